#pragma once
#include <gtk/gtk.h>

#include "platform/Editing.h"

namespace trelk {

// Sends the standard editing commands to the focused widget of the window that takes the keyboard:
// a web view gets WebKit's editing commands, a text field GTK's own. GTK 3's text fields keep no undo
// history, so Undo and Redo reach only web views.
class EditingGtk : public Editing {
 public:
  // With an application, its most recently focused window is the target while no window of the
  // program has the focus.
  explicit EditingGtk(GtkApplication* application = nullptr) : application_(application) {}

  void perform(EditCommand command) override;

  // The window whose focus the commands reach now, if any.
  GtkWindow* targetWindow() const;

 private:
  GtkApplication* application_;
};

}  // namespace trelk

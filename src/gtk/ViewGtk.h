#pragma once
#include <gtk/gtk.h>

namespace trelk {

// A view that a GTK container can hold: its one widget, owned by the view.
class ViewGtk {
 public:
  virtual ~ViewGtk() = default;
  virtual GtkWidget* widget() = 0;
  // Whether the window holding this view shows the application's menu bar: only the main window does,
  // as the one menu bar of the desktop the program was made for; the accelerators work in every window.
  virtual bool carriesMenuBar() const { return false; }
};

}  // namespace trelk

#pragma once
#include <gtk/gtk.h>

#include <functional>

#include "gtk/GObjectRef.h"
#include "gtk/SignalConnection.h"

namespace trelk {

// The offline screen: a symbol, two texts and the "Try Again" button, which Return runs as well
// wherever the keyboard focus is in the window.
class OfflineViewGtk {
 public:
  explicit OfflineViewGtk(std::function<void()> retry);
  ~OfflineViewGtk();
  OfflineViewGtk(const OfflineViewGtk&) = delete;
  OfflineViewGtk& operator=(const OfflineViewGtk&) = delete;

  GtkWidget* widget() const { return root_.get(); }
  GtkWidget* button() const { return button_; }

 private:
  void toplevelChanged();
  bool keyPressed(const GdkEventKey& event);

  std::function<void()> retry_;
  GObjectRef<GtkWidget> root_;
  GtkWidget* button_;  // a child of root_
  SignalConnection onClicked_;
  SignalConnection onHierarchy_;
  SignalConnection onKey_;  // on the window that holds the screen, watched weakly
};

}  // namespace trelk

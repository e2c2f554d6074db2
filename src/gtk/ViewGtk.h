#pragma once
#include <gtk/gtk.h>

namespace trelk {

// A view that a GTK container can hold: its one widget, owned by the view.
class ViewGtk {
 public:
  virtual ~ViewGtk() = default;
  virtual GtkWidget* widget() = 0;
};

}  // namespace trelk

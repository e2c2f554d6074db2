#pragma once
#include <gtk/gtk.h>

#include "gtk/GObjectRef.h"
#include "platform/Color.h"

namespace trelk {

// The launch cover: the page colour with the application's icon in its middle.
class LaunchCoverGtk {
 public:
  LaunchCoverGtk();
  ~LaunchCoverGtk();
  LaunchCoverGtk(const LaunchCoverGtk&) = delete;
  LaunchCoverGtk& operator=(const LaunchCoverGtk&) = delete;

  GtkWidget* widget() const { return root_.get(); }
  void setGround(const Color& ground);

 private:
  GObjectRef<GtkWidget> root_;
  GObjectRef<GtkCssProvider> colour_;
};

}  // namespace trelk

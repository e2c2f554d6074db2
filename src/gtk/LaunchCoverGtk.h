#pragma once
#include <gtk/gtk.h>

#include "gtk/GObjectRef.h"
#include "gtk/SignalConnection.h"
#include "platform/Color.h"

namespace trelk {

// The launch cover: the page colour with the application's icon in its middle, both drawn by the
// cover itself, so it has no parts of its own for assistive technologies to find. It is only a veil
// in front of the page while that loads.
class LaunchCoverGtk {
 public:
  LaunchCoverGtk();
  ~LaunchCoverGtk();
  LaunchCoverGtk(const LaunchCoverGtk&) = delete;
  LaunchCoverGtk& operator=(const LaunchCoverGtk&) = delete;

  GtkWidget* widget() const { return root_.get(); }
  void setGround(const Color& ground);

 private:
  void draw(cairo_t* cr);

  GObjectRef<GtkWidget> root_;
  SignalConnection onDraw_;
  Color ground_;
  cairo_surface_t* icon_ = nullptr;  // ours; drawn for iconScale_
  int iconScale_ = 0;
};

}  // namespace trelk

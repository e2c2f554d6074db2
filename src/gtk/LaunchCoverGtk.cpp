#include "gtk/LaunchCoverGtk.h"

#include <cmath>

#include "app/TrelkView.h"
#include "gtk/AppIconGtk.h"

namespace trelk {

LaunchCoverGtk::LaunchCoverGtk() : root_(GObjectRef<GtkWidget>::retain(gtk_drawing_area_new())) {
  GtkWidget* root = root_.get();
  // It takes the pointer's presses as a plain panel would, so none reaches the page behind it.
  gtk_widget_add_events(root, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_MOTION_MASK |
                                  GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  // GTK gives every widget an accessible object; this one only veils the page and says nothing, so
  // it is marked as one that assistive technologies pass over.
  atk_object_set_role(gtk_widget_get_accessible(root), ATK_ROLE_REDUNDANT_OBJECT);
  onDraw_ = SignalConnection(root, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
                               static_cast<LaunchCoverGtk*>(self)->draw(cr);
                               return TRUE;
                             }),
                             this);
  gtk_widget_show(root);
}

LaunchCoverGtk::~LaunchCoverGtk() {
  onDraw_.disconnect();
  gtk_widget_destroy(root_.get());
  if (icon_) cairo_surface_destroy(icon_);
}

void LaunchCoverGtk::setGround(const Color& ground) {
  ground_ = ground;
  gtk_widget_queue_draw(root_.get());
}

void LaunchCoverGtk::draw(cairo_t* cr) {
  GtkWidget* root = root_.get();
  // The page colour is opaque as the controller makes it.
  cairo_set_source_rgb(cr, ground_.red, ground_.green, ground_.blue);
  cairo_paint(cr);

  // The icon is drawn at the screen's pixel density, so it stays sharp on a high-density screen.
  int scale = gtk_widget_get_scale_factor(root);
  if (scale != iconScale_) {
    if (icon_) cairo_surface_destroy(icon_);
    icon_ = applicationIcon(static_cast<int>(LaunchCover::kIconSize), scale);
    iconScale_ = scale;
  }
  if (!icon_) return;
  // On whole pixels, so the icon is not smeared across two.
  double x = std::floor((gtk_widget_get_allocated_width(root) - LaunchCover::kIconSize) / 2);
  double y = std::floor((gtk_widget_get_allocated_height(root) - LaunchCover::kIconSize) / 2);
  cairo_set_source_surface(cr, icon_, x, y);
  cairo_paint_with_alpha(cr, LaunchCover::kIconOpacity);
}

}  // namespace trelk

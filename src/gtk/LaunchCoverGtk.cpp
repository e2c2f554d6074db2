#include "gtk/LaunchCoverGtk.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/TrelkView.h"
#include "gtk/AppIconGtk.h"

namespace trelk {

namespace {
int channel(double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }
}  // namespace

LaunchCoverGtk::LaunchCoverGtk()
    : root_(GObjectRef<GtkWidget>::retain(gtk_event_box_new())),
      colour_(GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new())) {
  GtkWidget* root = root_.get();
  gtk_style_context_add_provider(gtk_widget_get_style_context(root), GTK_STYLE_PROVIDER(colour_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  constexpr int size = static_cast<int>(LaunchCover::kIconSize);
  GtkWidget* icon = gtk_image_new();
  // The icon is drawn at the device's pixel density, so it stays sharp on a high-density screen.
  int scale = gtk_widget_get_scale_factor(root);
  if (cairo_surface_t* surface = applicationIcon(size, scale)) {
    gtk_image_set_from_surface(GTK_IMAGE(icon), surface);
    cairo_surface_destroy(surface);
  }
  gtk_widget_set_size_request(icon, size, size);
  gtk_widget_set_halign(icon, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(icon, GTK_ALIGN_CENTER);
  gtk_widget_set_opacity(icon, LaunchCover::kIconOpacity);
  gtk_container_add(GTK_CONTAINER(root), icon);
  gtk_widget_show_all(root);
}

LaunchCoverGtk::~LaunchCoverGtk() { gtk_widget_destroy(root_.get()); }

void LaunchCoverGtk::setGround(const Color& ground) {
  // The page colour is opaque as the controller makes it; the channels are clamped for CSS.
  std::string css = "* { background-color: rgb(" + std::to_string(channel(ground.red)) + "," +
                    std::to_string(channel(ground.green)) + "," + std::to_string(channel(ground.blue)) + "); }";
  gtk_css_provider_load_from_data(colour_.get(), css.c_str(), -1, nullptr);
}

}  // namespace trelk

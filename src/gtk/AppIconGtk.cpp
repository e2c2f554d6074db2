#include "gtk/AppIconGtk.h"

// Made by glib-compile-resources.
extern "C" void trelk_register_resource(void);

namespace trelk {

GdkPixbuf* applicationIconPixbuf(int size) {
  [[maybe_unused]] static const bool registered = [] {
    trelk_register_resource();
    return true;
  }();
  return gdk_pixbuf_new_from_resource_at_scale(kApplicationIconResource, size, size, TRUE, nullptr);
}

cairo_surface_t* applicationIcon(int size, int scale) {
  GdkPixbuf* pixbuf = applicationIconPixbuf(size * scale);
  if (!pixbuf) return nullptr;
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, scale, nullptr);
  g_object_unref(pixbuf);
  return surface;
}

}  // namespace trelk

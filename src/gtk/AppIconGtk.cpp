/*
 * Loads the application icon from resources compiled into the program. It picks the smallest drawn
 * size at least as large as asked, or the largest size, and scales the image when sizes differ.
 * applicationIcon wraps that pixbuf in a cairo surface for a screen scale.
 */
#include "gtk/AppIconGtk.h"

#include <iterator>
#include <string>

// Made by glib-compile-resources.
extern "C" void trelk_register_resource(void);

namespace trelk {

GdkPixbuf* applicationIconPixbuf(int size) {
  // Registers the resource bundle once per process, before the first lookup.
  [[maybe_unused]] static const bool registered = [] {
    trelk_register_resource();
    return true;
  }();
  if (size <= 0) return nullptr;
  int drawn = kApplicationIconSizes[std::size(kApplicationIconSizes) - 1];
  // With drawn sizes 64, 128 and 256, a request for 100 loads 128 and scales it down. A request
  // for 300 loads 256 and scales it up.
  for (int candidate : kApplicationIconSizes) {
    if (candidate >= size) {
      drawn = candidate;
      break;
    }
  }
  std::string resource = "/com/trelkterminal/app/icon-" + std::to_string(drawn) + ".png";
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_resource(resource.c_str(), nullptr);
  // A failed load returns null, and an exact size returns the loaded pixbuf unscaled;
  // g_steal_pointer hands ownership to the caller.
  if (!pixbuf || drawn == size) return static_cast<GdkPixbuf*>(g_steal_pointer(&pixbuf));
  return gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_HYPER);
}

cairo_surface_t* applicationIcon(int size, int scale) {
  // For size 48 at scale 2, a 96-pixel pixbuf becomes a surface that draws at 48 logical pixels.
  g_autoptr(GdkPixbuf) pixbuf = applicationIconPixbuf(size * scale);
  if (!pixbuf) return nullptr;
  return gdk_cairo_surface_create_from_pixbuf(pixbuf, scale, nullptr);
}

}  // namespace trelk

#pragma once
#include <gtk/gtk.h>

namespace trelk {

// The application's icon, compiled into the program.
inline constexpr const char* kApplicationIconResource = "/com/trelkterminal/app/com.trelkterminal.app.svg";

// The icon drawn at size x size logical pixels for a screen of this scale, or none when it cannot be
// loaded. The caller owns the surface.
cairo_surface_t* applicationIcon(int size, int scale);
// The icon at size x size pixels, or none. The caller owns the pixbuf.
GdkPixbuf* applicationIconPixbuf(int size);

}  // namespace trelk

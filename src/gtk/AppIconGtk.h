#pragma once
#include <gtk/gtk.h>

namespace trelk {

// The application's icon, compiled into the program as PNG files drawn at build time at these sizes
// (ascending, set in the build); any other size is scaled from the nearest larger one or the largest.
inline constexpr int kApplicationIconSizes[] = {TRELK_ICON_SIZES};

// The icon drawn at size x size logical pixels for a screen of this scale, or none when it cannot be
// loaded. The caller owns the surface.
cairo_surface_t* applicationIcon(int size, int scale);
// The icon at size x size pixels, or none. The caller owns the pixbuf.
GdkPixbuf* applicationIconPixbuf(int size);

}  // namespace trelk

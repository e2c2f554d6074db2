#pragma once
#include <gtk/gtk.h>

namespace trelk {

// Adds the style sheet to every window of the screen, above the theme, for the rest of the program's
// life. The first call with a sheet adds it; later ones do nothing.
void addScreenStyles(GdkScreen* screen, const char* css);

}  // namespace trelk

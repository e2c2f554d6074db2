#pragma once
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace trelk {

// The shipped program's platform: every port on GTK, WebKitGTK, libsoup and GLib. Windows belong to
// the application.
Platform makePlatformGtk(GtkApplication* application);

// The sign-in provider hosts of the build settings, in order.
std::vector<std::string> signInDomainsFromBuild();

}  // namespace trelk

/*
 * Opens a URL with the desktop's default handler and reports whether the launch succeeded.
 */
#include "gtk/WorkspaceGtk.h"

#include <gio/gio.h>

namespace trelk {

bool WorkspaceGtk::openURL(const Url& url) {
  g_autoptr(GError) error = nullptr;
  return g_app_info_launch_default_for_uri(url.text().c_str(), nullptr, &error);
}

}  // namespace trelk

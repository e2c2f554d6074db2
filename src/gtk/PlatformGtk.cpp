/*
 * Builds the GTK program's Platform, one object per port, and splits the build setting's sign-in
 * domains into a list. The main loop, defaults and web views are made first because later ports
 * take them. Windows take the defaults; the notification, remote-notification and Apple ID ports
 * take the main loop; web authentication sessions take the web views' context. Each of these ports
 * therefore shares one instance.
 */
#include "gtk/PlatformGtk.h"

#include <memory>

#include "BuildConfig.h"
#include "gtk/AlertsGtk.h"
#include "gtk/AppleIdAuthorizerGtk.h"
#include "gtk/BundleGtk.h"
#include "gtk/ClockGtk.h"
#include "gtk/DefaultsGtk.h"
#include "gtk/EditingGtk.h"
#include "gtk/FileSystemGtk.h"
#include "gtk/HttpClientGtk.h"
#include "gtk/MainLoopGtk.h"
#include "gtk/NotificationCenterGtk.h"
#include "gtk/PanelsGtk.h"
#include "gtk/RandomGtk.h"
#include "gtk/RemoteNotificationsGtk.h"
#include "gtk/WebAuthSessionGtk.h"
#include "gtk/WebViewsGtk.h"
#include "gtk/WindowsGtk.h"
#include "gtk/WorkspaceGtk.h"

namespace trelk {

Platform makePlatformGtk(GtkApplication* application) {
  Platform platform;
  auto mainLoop = std::make_shared<MainLoopGtk>();
  auto defaults = std::make_shared<DefaultsGtk>();
  auto webViews = std::make_shared<WebViewsGtk>();
  platform.mainLoop = mainLoop;
  platform.clock = std::make_shared<ClockGtk>();
  platform.bundle = std::make_shared<BundleGtk>();
  platform.workspace = std::make_shared<WorkspaceGtk>();
  platform.windows = std::make_shared<WindowsGtk>(defaults, application);
  platform.webViews = webViews;
  platform.alerts = std::make_shared<AlertsGtk>();
  platform.panels = std::make_shared<PanelsGtk>();
  platform.fileSystem = std::make_shared<FileSystemGtk>();
  platform.defaults = defaults;
  platform.httpClient = std::make_shared<HttpClientGtk>();
  platform.notificationCenter = std::make_shared<NotificationCenterGtk>(mainLoop);
  platform.remoteNotifications = std::make_shared<RemoteNotificationsGtk>(mainLoop);
  platform.webAuthSessions = std::make_shared<WebAuthSessionsGtk>(webViews->context());
  platform.appleIdAuthorizer = std::make_shared<AppleIdAuthorizerGtk>(mainLoop);
  platform.random = std::make_shared<RandomGtk>();
  // Only windows and editing are given the application.
  platform.editing = std::make_shared<EditingGtk>(application);
  return platform;
}

std::vector<std::string> signInDomainsFromBuild() {
  std::vector<std::string> domains;
  // A limit of -1 splits at every ';'. Empty pieces are skipped, so "a;;b;" gives {"a", "b"}.
  g_auto(GStrv) pieces = g_strsplit(build::signInDomains, ";", -1);
  for (gchar** piece = pieces; *piece; ++piece) {
    if (**piece) domains.emplace_back(*piece);
  }
  return domains;
}

}  // namespace trelk

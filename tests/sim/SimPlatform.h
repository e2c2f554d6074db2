/*
 * Builds one simulated object per port, each held by a shared pointer, so the test and the core
 * see the same instance. platform() packs them into a Platform, info() into an AppInfo, and
 * shared() combines both.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/Shared.h"
#include "platform/Platform.h"
#include "shared/AppInfo.h"
#include "sim/SimAlerts.h"
#include "sim/SimAppleIdAuthorizer.h"
#include "sim/SimBundle.h"
#include "sim/SimDefaults.h"
#include "sim/SimEditing.h"
#include "sim/SimFileSystem.h"
#include "sim/SimHttpClient.h"
#include "sim/SimMainLoop.h"
#include "sim/SimNotificationCenter.h"
#include "sim/SimPanels.h"
#include "sim/SimRandom.h"
#include "sim/SimRemoteNotifications.h"
#include "sim/SimWebAuthSessions.h"
#include "sim/SimWebView.h"
#include "sim/SimWindows.h"
#include "sim/SimWorkspace.h"

namespace trelk {

// Default origin for info().
inline constexpr const char* kSimOrigin = "https://trelkterminal.com";

// Every port simulated, and the Platform that hands them to the core.
struct SimPlatform {
  // Members are initialized in declaration order, so the loop must stay above alerts, panels and
  // http, which are built from it.
  std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
  std::shared_ptr<SimBundle> bundle = std::make_shared<SimBundle>();
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>();
  std::shared_ptr<SimWindows> windows = std::make_shared<SimWindows>();
  std::shared_ptr<SimWebViews> webViews = std::make_shared<SimWebViews>();
  std::shared_ptr<SimAlerts> alerts = std::make_shared<SimAlerts>(loop);
  // The loop is converted to a weak pointer, so the panels do not keep it alive.
  std::shared_ptr<SimPanels> panels = std::make_shared<SimPanels>(loop);
  std::shared_ptr<SimFileSystem> files = std::make_shared<SimFileSystem>();
  std::shared_ptr<SimDefaults> defaults = std::make_shared<SimDefaults>();
  std::shared_ptr<SimHttpClient> http = std::make_shared<SimHttpClient>(loop);
  std::shared_ptr<SimNotificationCenter> notificationCenter = std::make_shared<SimNotificationCenter>();
  std::shared_ptr<SimRemoteNotifications> remoteNotifications = std::make_shared<SimRemoteNotifications>();
  std::shared_ptr<SimWebAuthSessions> webAuthSessions = std::make_shared<SimWebAuthSessions>();
  std::shared_ptr<SimAppleIdAuthorizer> appleIdAuthorizer = std::make_shared<SimAppleIdAuthorizer>();
  std::shared_ptr<SimRandom> random = std::make_shared<SimRandom>();
  std::shared_ptr<SimEditing> editing = std::make_shared<SimEditing>();

  SimPlatform() {
    // The bundle's information dictionary starts with these values; a test may replace or extend
    // it after construction.
    bundle->infoDictionary = {{"CFBundleShortVersionString", "2.4"}, {"CFBundleVersion", "57"},
                              {"TrelkDistribution", "direct"}};
  }

  Platform platform() const {
    Platform p;
    p.mainLoop = loop;
    // The loop serves as both main loop and clock, so now() moves with the same virtual time that
    // runs the tasks.
    p.clock = loop;
    p.bundle = bundle;
    p.workspace = workspace;
    p.windows = windows;
    p.webViews = webViews;
    p.alerts = alerts;
    p.panels = panels;
    p.fileSystem = files;
    p.defaults = defaults;
    p.httpClient = http;
    p.notificationCenter = notificationCenter;
    p.remoteNotifications = remoteNotifications;
    p.webAuthSessions = webAuthSessions;
    p.appleIdAuthorizer = appleIdAuthorizer;
    p.random = random;
    p.editing = editing;
    return p;
  }

  // Makes a new AppInfo on each call, over the same bundle, with the given origin and this fixed
  // list of hosts.
  std::shared_ptr<AppInfo> info(std::string origin = kSimOrigin) const {
    return std::make_shared<AppInfo>(std::move(origin), bundle,
                                     std::vector<std::string>{"accounts.google.com", "appleid.apple.com",
                                                              "appleid.cdn-apple.com", "apis.google.com"});
  }

  // Each call makes a new Shared, but every one wraps the same simulated objects.
  std::shared_ptr<Shared> shared() const { return std::make_shared<Shared>(platform(), info()); }
};

}  // namespace trelk

#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gtk/FileSystemGtk.h"
#include "gtk/WebViewGtk.h"
#include "gtk/WindowsGtk.h"
#include "harness/GtkTestPlatform.h"
#include "harness/TestService.h"
#include "harness/TestWindow.h"
#include "host/TrelkController.h"
#include "sim/SimAlerts.h"
#include "sim/SimPanels.h"
#include "sim/SimWorkspace.h"

namespace trelk {
class Alerts;
class AppInfo;
}

namespace trelk::e2e {

// The terminal host on the GTK platform, with a recorded workspace, alerts and panels standing in for
// the browser and the user, and the real file system and windows.
class HostFixture : public testing::Test {
 protected:
  // The service listens on this loopback address.
  explicit HostFixture(const std::string& serviceHost = "127.0.0.1") : service("service", serviceHost) {}

  // Makes the host with this information and shows its web view in a window. Its alerts are the
  // recorded ones unless others are given.
  void startHost(std::shared_ptr<AppInfo> info, std::shared_ptr<Alerts> shownAlerts = nullptr);
  WebViewGtk& view() const { return dynamic_cast<WebViewGtk&>(*trelk->webView()); }
  // The shown page's title, or empty.
  std::string title() const;
  // Loads an own page with this body, titled by its path, and waits for it.
  void show(const std::string& path, const std::string& body);
  void run(const std::string& script) { trelk->webView()->evaluate(script); }

  TestService service;
  GtkTestPlatform gtk{service, directBundleInfo()};
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>();
  std::shared_ptr<SimAlerts> alerts = std::make_shared<SimAlerts>();
  std::shared_ptr<SimPanels> panels = std::make_shared<SimPanels>();
  std::shared_ptr<FileSystemGtk> files = std::make_shared<FileSystemGtk>();
  std::shared_ptr<WindowsGtk> windows = std::make_shared<WindowsGtk>(gtk.defaults);
  std::shared_ptr<TrelkController> trelk;
  std::unique_ptr<TestWindow> window;
};

}  // namespace trelk::e2e

#pragma once
#include <memory>

#include <nlohmann/json.hpp>

#include "gtk/BundleGtk.h"
#include "gtk/ClockGtk.h"
#include "gtk/DefaultsGtk.h"
#include "gtk/MainLoopGtk.h"
#include "gtk/WebViewsGtk.h"
#include "gtk/WorkspaceGtk.h"
#include "harness/TestService.h"
#include "platform/Platform.h"

namespace trelk {
class TrelkController;
}

namespace trelk::e2e {

// Bundle information as a test build gives it.
Json directBundleInfo(const std::string& version = "2.4");
Json storeBundleInfo(const std::string& version = "2.4");

// The real GTK platform for one test: its web views trust the test service's certificate (and only
// theirs do), its bundle is the test's. Ports this harness does not build stay empty.
struct GtkTestPlatform {
  GtkTestPlatform(const TestService& service, Json bundleInfo, WebViewsGtk::Options options = {});

  std::shared_ptr<MainLoopGtk> mainLoop = std::make_shared<MainLoopGtk>();
  std::shared_ptr<ClockGtk> clock = std::make_shared<ClockGtk>();
  std::shared_ptr<BundleGtk> bundle;
  std::shared_ptr<WorkspaceGtk> workspace = std::make_shared<WorkspaceGtk>();
  std::shared_ptr<WebViewsGtk> webViews;
  std::shared_ptr<DefaultsGtk> defaults = std::make_shared<DefaultsGtk>();

  Platform platform() const;

  // Starts the engine's network process with one load of a page of the service, so that a test that
  // times a load measures the load alone (starting the processes takes over a second here).
  void warmUp(TestService& service) const;
};

// The terminal host on this platform, with the test service as its origin.
std::shared_ptr<TrelkController> makeController(const GtkTestPlatform& platform, const TestService& service);

}  // namespace trelk::e2e

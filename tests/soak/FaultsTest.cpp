// Faults on the real engine: the web content process killed again and again, the service going away
// and coming back, and a damaged defaults file at start. Sizes: TRELK_SOAK_KILLS, TRELK_SOAK_OUTAGES.
#include <gtest/gtest.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "SoakSizes.h"
#include "app/AppDelegate.h"
#include "gtk/AppGtk.h"
#include "gtk/DefaultsGtk.h"
#include "gtk/WebViewGtk.h"
#include "gtk/WindowGtk.h"
#include "gtk/WindowsGtk.h"
#include "harness/GtkTestPlatform.h"
#include "harness/PageScripts.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/TestWindow.h"
#include "harness/WebProcesses.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "shared/AppInfo.h"

namespace trelk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr double kWait = 30;  // seconds for one step; generous for a loaded machine

// The terminal page numbers its loads, so a test sees each new one.
std::string numberedPage(int serial) {
  return "<!doctype html><title>terminal</title><script>window.serial = " + std::to_string(serial) + ";</script>";
}

class Faults : public testing::Test {
 protected:
  void SetUp() override {
    service.handle("/terminal", [this](const ServiceRequest&) {
      return ServiceResponse{200, "text/html; charset=utf-8", numberedPage(++serial), {}};
    });
    trelk = makeController(gtk, service);
    window = std::make_unique<TestWindow>(dynamic_cast<WebViewGtk&>(*trelk->webView()).widget());
    ASSERT_TRUE(waitForSerial(1));
  }

  void TearDown() override {
    window.reset();
    trelk.reset();
  }

  std::optional<Json> pageValue(const std::string& script) { return e2e::pageValue(*trelk->webView(), script, 5); }

  // The page of this load is showing and the host is not offline.
  bool waitForSerial(int expected) {
    double deadline = monotonicNow() + kWait;
    while (monotonicNow() < deadline) {
      if (pageValue("window.serial") == Json(expected) && !trelk->offline()) return true;
      runFor(0.05);
    }
    return false;
  }

  int serial = 0;
  TestService service;
  GtkTestPlatform gtk{service, storeBundleInfo()};
  std::shared_ptr<TrelkController> trelk;
  std::unique_ptr<TestWindow> window;
};

TEST_F(Faults, AKilledWebContentProcessIsFollowedByThePageComingBackEveryTime) {
  const int kills = soak::size("TRELK_SOAK_KILLS", 20);
  for (int i = 0; i < kills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i + 1));
    auto processes = webContentProcesses();
    ASSERT_EQ(processes.size(), 1u) << "one web content process shows the page";
    ASSERT_EQ(::kill(processes[0], SIGKILL), 0);
    // A new process that runs the page's script again. (The engine may take the page from its cache,
    // so the number of the load may stay.)
    double deadline = monotonicNow() + kWait;
    bool back = false;
    while (!back && monotonicNow() < deadline) {
      auto now = webContentProcesses();
      back = now.size() == 1 && now != processes && pageValue("typeof window.serial") == Json("number") &&
             !trelk->offline();
      if (!back) runFor(0.05);
    }
    ASSERT_TRUE(back) << "the page did not come back by itself";
  }
  EXPECT_FALSE(trelk->offline());
}

TEST_F(Faults, TheServiceGoingAwayAndComingBackShowsOfflineThenThePageEveryTime) {
  const int outages = soak::size("TRELK_SOAK_OUTAGES", 20);
  for (int i = 0; i < outages; ++i) {
    SCOPED_TRACE("outage " + std::to_string(i + 1));
    service.stop();
    trelk->retry();
    ASSERT_TRUE(runUntil([&] { return trelk->offline(); }, kWait)) << "no offline screen while the service is away";
    service.start();
    trelk->retry();
    ASSERT_TRUE(waitForSerial(i + 2)) << "the page did not come back with the service";
  }
}

// ---- A damaged defaults file at start

// The window's saved frame as the program reads it: under the autosave name, at (10, 20), 1000 x 700.
constexpr const char* kSavedFrame = R"({"TrelkTerminal": {"x": 10, "y": 20, "width": 1000, "height": 700}})";
constexpr int kSavedWidth = 1000;

struct DamagedDefaults {
  const char* what;
  std::string contents;
  int expectedWidth;  // the saved frame's when it is sound, otherwise the first window's
};

void PrintTo(const DamagedDefaults& damaged, std::ostream* out) { *out << damaged.what; }

std::string binaryNoise() {
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919 + 13) % 256);
  return noise;
}

class DamagedDefaultsFile : public testing::TestWithParam<DamagedDefaults> {
 protected:
  void SetUp() override {
    fs::create_directories(DefaultsGtk::defaultFile().parent_path());
    std::ofstream(DefaultsGtk::defaultFile(), std::ios::binary) << GetParam().contents;
    service.page("/terminal", "<!doctype html><title>terminal</title>");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(DefaultsGtk::defaultFile(), ignored);
  }

  TestService service;
  GtkTestPlatform gtk{service, storeBundleInfo()};
};

constexpr int kFirstWidth = static_cast<int>(AppDelegate::kContentSize.width);

// The saved frame cut off, buried in noise, in a file that is no dictionary, or itself damaged; the
// sound frame shows that the damage is where the program reads.
INSTANTIATE_TEST_SUITE_P(
    Contents, DamagedDefaultsFile,
    testing::Values(
        DamagedDefaults{"SoundFrame", kSavedFrame, kSavedWidth},
        DamagedDefaults{"Truncated", std::string(kSavedFrame).substr(0, 50), kFirstWidth},
        DamagedDefaults{"TruncatedToNothing", "", kFirstWidth},
        DamagedDefaults{"Garbage", "\x7f" "ELF garbage {{{ ]]] \"" + std::string(kSavedFrame) + binaryNoise(), kFirstWidth},
        DamagedDefaults{"NotAnObject", "[" + std::string(kSavedFrame) + "]", kFirstWidth},
        DamagedDefaults{"FrameNotAnObject", R"({"TrelkTerminal": [10, 20, 1000, 700]})", kFirstWidth},
        DamagedDefaults{"FrameWithATextNumber", R"({"TrelkTerminal": {"x": 10, "y": 20, "width": "1000", "height": 700}})",
                        kFirstWidth},
        DamagedDefaults{"FrameWithANegativeSize", R"({"TrelkTerminal": {"x": 10, "y": 20, "width": 1000, "height": -700}})",
                        kFirstWidth}),
    [](const testing::TestParamInfo<DamagedDefaults>& param) { return param.param.what; });

TEST_P(DamagedDefaultsFile, TheAppStartsShowsThePageAndTakesOnlyASoundSavedFrame) {
  auto defaults = std::make_shared<DefaultsGtk>();  // read at start, as the program does
  AppGtk::Options options;
  options.applicationId = "com.trelkterminal.app.soak";
  options.flags = G_APPLICATION_NON_UNIQUE;
  options.makePlatform = [this, defaults](GtkApplication* application) {
    Platform platform = gtk.platform();
    platform.defaults = defaults;
    platform.windows = std::make_shared<WindowsGtk>(defaults, application);
    return platform;
  };
  options.makeInfo = [this](const Platform& platform) -> std::shared_ptr<const AppInfo> {
    return std::make_shared<AppInfo>(service.origin(), platform.bundle);
  };
  AppGtk app(options);
  GError* error = nullptr;
  ASSERT_TRUE(g_application_register(G_APPLICATION(app.application()), nullptr, &error));
  g_application_activate(G_APPLICATION(app.application()));

  ASSERT_TRUE(app.delegate() && app.delegate()->window);
  auto* window = dynamic_cast<WindowGtk&>(*app.delegate()->window).gtkWindow();
  EXPECT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, kWait));
  EXPECT_TRUE(runUntil([&] { return app.delegate()->trelk->painted() && !app.delegate()->trelk->offline(); }, kWait));
  EXPECT_EQ(service.requestsFor("/terminal").size(), 1u);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, GetParam().expectedWidth);
}

}  // namespace
}  // namespace trelk::e2e

// The terminal host on the real engine: the user agent the service sees, the page colour, the offline
// state and retry, the end of the web content process, the cover timer and the request timeout.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk/WebViewGtk.h"
#include "harness/GtkTestPlatform.h"
#include "harness/PageScripts.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/TestWindow.h"
#include "harness/WebProcesses.h"
#include "host/TrelkController.h"

namespace trelk {
namespace {

using e2e::directBundleInfo;
using e2e::GtkTestPlatform;
using e2e::makeController;
using e2e::monotonicNow;
using e2e::pageValue;
using e2e::runFor;
using e2e::runUntil;
using e2e::storeBundleInfo;
using e2e::TestService;
using e2e::TestWindow;

constexpr double kWait = 20;  // seconds; generous for a loaded machine

constexpr const char* kTerminalPage =
    "<!doctype html><title>Terminal</title><body style='background: rgb(250, 250, 250)'>terminal</body>";

constexpr GdkRGBA kWhite{1, 1, 1, 1};

WebViewGtk& gtkView(const TrelkController& trelk) { return dynamic_cast<WebViewGtk&>(*trelk.webView()); }

// The page's title as the engine reads it now, or none.
std::optional<Json> pageTitle(const TrelkController& trelk) { return pageValue(*trelk.webView(), "document.title", kWait); }

// The controller's page state, sampled at every change with the time it changed.
struct StateLog {
  explicit StateLog(TrelkController& trelk)
      : subscription(trelk.observe([this, &trelk] {
          offline.emplace_back(trelk.offline(), monotonicNow());
          painted.emplace_back(trelk.painted(), monotonicNow());
        })) {}
  // When the value first became `value`, at or after `since`.
  std::optional<double> firstTime(const std::vector<std::pair<bool, double>>& log, bool value, double since = 0) const {
    for (const auto& [v, t] : log) {
      if (v == value && t >= since) return t;
    }
    return std::nullopt;
  }
  std::vector<std::pair<bool, double>> offline;
  std::vector<std::pair<bool, double>> painted;
  Observers::Subscription subscription;
};

// The host of a direct build with the terminal page served, its web view shown in a window.
struct ShownHost {
  explicit ShownHost(TestService& service) : platform(service, directBundleInfo()) {
    service.page("/terminal", kTerminalPage);
    trelk = makeController(platform, service);
    shown.emplace(gtkView(*trelk).widget());
  }
  GtkTestPlatform platform;
  std::shared_ptr<TrelkController> trelk;
  std::optional<TestWindow> shown;
};

class TerminalHostTest : public testing::Test {
 protected:
  TestService service;
};

struct AgentCase {
  const char* what;
  Json bundle;
  std::string ending;
};

class UserAgentTest : public TerminalHostTest, public testing::WithParamInterface<AgentCase> {};

TEST_P(UserAgentTest, TheServiceSeesTheApplicationNameAfterTheEnginesStandardAgent) {
  service.page("/terminal", kTerminalPage);
  GtkTestPlatform platform(service, GetParam().bundle);
  auto trelk = makeController(platform, service);
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/terminal").empty(); }, kWait));

  // The engine's own "Version/… Safari/…" gives way to the application's: parsers read the first pair.
  std::string agent = service.requestsFor("/terminal")[0].header("User-Agent");
  g_autoptr(WebKitSettings) standard = webkit_settings_new();
  std::string engine = webkit_settings_get_user_agent(standard);
  ASSERT_NE(engine.find(" Version/"), std::string::npos) << engine;
  EXPECT_EQ(agent, engine.substr(0, engine.find(" Version/")) + " Version/26.0 Safari/605.1.15 " + GetParam().ending);
  EXPECT_EQ(agent.find("Version/"), agent.rfind("Version/")) << agent;
  EXPECT_TRUE(agent.ends_with(GetParam().ending)) << agent;
}

INSTANTIATE_TEST_SUITE_P(
    Flavours, UserAgentTest,
    testing::Values(AgentCase{"Direct", directBundleInfo("2.4"), "TrelkTerminal/2.4 (desktop; macOS; direct)"},
                    AgentCase{"Store", storeBundleInfo("2.4"), "TrelkTerminal/2.4 (desktop; macOS)"},
                    AgentCase{"NoVersion", Json{{"TrelkDistribution", "direct"}},
                              "TrelkTerminal/1.0 (desktop; macOS; direct)"}),
    [](const testing::TestParamInfo<AgentCase>& param) { return std::string(param.param.what); });

TEST_F(TerminalHostTest, ALightPageBodySetsGroundAndLeavesTheEnginesWhitePageBase) {
  ShownHost host(service);
  auto& trelk = host.trelk;
  std::vector<Color> announced;
  trelk->onGround = [&](const Color& color) { announced.push_back(color); };

  const Color light{250.0 / 255, 250.0 / 255, 250.0 / 255, 1};
  ASSERT_TRUE(runUntil([&] { return trelk->ground() == light; }, kWait));
  EXPECT_EQ(announced, std::vector<Color>{light});
  // The page colour is for what lies around the page; a page without a background shows white.
  GdkRGBA base{};
  webkit_web_view_get_background_color(gtkView(*trelk).webKitView(), &base);
  EXPECT_TRUE(gdk_rgba_equal(&base, &kWhite));
  EXPECT_FALSE(trelk->offline());
}

TEST_F(TerminalHostTest, ARefusedConnectionSetsOfflineAndRetryAfterTheServiceReturnsShowsThePage) {
  service.stop();
  ShownHost host(service);
  auto& trelk = host.trelk;
  ASSERT_TRUE(runUntil([&] { return trelk->offline(); }, kWait));
  runFor(0.5);
  EXPECT_TRUE(trelk->offline());  // no error page of the engine's own came to clear it

  service.start();
  trelk->retry();
  EXPECT_FALSE(trelk->offline());
  ASSERT_TRUE(runUntil([&] { return service.requestsFor("/terminal").size() == 1; }, kWait));
  ASSERT_TRUE(runUntil([&] { return trelk->painted(); }, kWait));
  EXPECT_FALSE(trelk->offline());
  EXPECT_EQ(pageTitle(*trelk), Json("Terminal"));
  EXPECT_EQ(trelk->webView()->url(), Url::parse(service.url("/terminal")));
}

TEST_F(TerminalHostTest, AKilledWebContentProcessLoadsThePageAgain) {
  ShownHost host(service);
  auto& trelk = host.trelk;
  ASSERT_TRUE(runUntil([&] { return trelk->painted(); }, kWait));

  auto processes = e2e::webContentProcesses();
  ASSERT_EQ(processes.size(), 1u);
  StateLog log(*trelk);
  double killed = monotonicNow();
  ASSERT_EQ(::kill(processes[0], SIGKILL), 0);

  // retry() brings the cover back; the page's next finished load takes it away after 0.6 seconds,
  // long before the 10-second cover timer would. (The engine may take the page from its cache.)
  ASSERT_TRUE(runUntil([&] { return log.firstTime(log.painted, false, killed).has_value(); }, kWait));
  ASSERT_TRUE(runUntil([&] { return trelk->painted(); }, kWait));
  EXPECT_LT(*log.firstTime(log.painted, true, killed) - killed, 8.0);
  EXPECT_EQ(pageTitle(*trelk), Json("Terminal"));
  EXPECT_FALSE(trelk->offline());
  auto now = e2e::webContentProcesses();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], processes[0]);
}

TEST_F(TerminalHostTest, PaintedTurnsTrueAboutSixTenthsOfASecondAfterTheFirstFinishedLoad) {
  ShownHost host(service);
  auto& trelk = host.trelk;
  std::optional<double> finished;
  SignalConnection watch(gtkView(*trelk).webKitView(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer time) {
                           auto& when = *static_cast<std::optional<double>*>(time);
                           if (event == WEBKIT_LOAD_FINISHED && !when) when = monotonicNow();
                         }),
                         &finished);
  StateLog log(*trelk);
  ASSERT_TRUE(runUntil([&] { return trelk->painted(); }, kWait));
  ASSERT_TRUE(finished.has_value());
  double after = *log.firstTime(log.painted, true) - *finished;
  EXPECT_GE(after, 0.55);
  EXPECT_LE(after, 2.0);
}

TEST_F(TerminalHostTest, APathThatNeverAnswersEndsOfflineAfterTheTimeout) {
  service.neverAnswer("/terminal");
  // Long enough that even a loaded machine has sent the request well before it ends, and shorter than
  // the cover's 10 seconds.
  constexpr double kTimeout = 7;
  GtkTestPlatform platform(service, directBundleInfo(), {.loadTimeoutOverride = kTimeout});
  platform.warmUp(service);
  double start = monotonicNow();
  auto trelk = makeController(platform, service);
  StateLog log(*trelk);
  ASSERT_TRUE(runUntil([&] { return trelk->offline(); }, kWait));
  double after = *log.firstTime(log.offline, true) - start;
  EXPECT_GE(after, kTimeout);
  EXPECT_LE(after, kTimeout + 5);
  auto requests = service.requestsFor("/terminal");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_LT(requests[0].time, start + after) << "the request must be waiting when the load times out";
  // The cover stays until its 10 seconds are up, not taken away by the offline screen.
  auto uncovered = log.firstTime(log.painted, true);
  EXPECT_TRUE(!uncovered || *uncovered > start + after);
}

}  // namespace
}  // namespace trelk

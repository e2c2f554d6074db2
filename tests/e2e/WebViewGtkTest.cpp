// The WebView port on WebKitGTK against the local HTTPS service: what the core is told about loads,
// failures and time-outs, script results, the window lookup and the persistent website data.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "gtk/WebViewGtk.h"
#include "gtk/WebViewsGtk.h"
#include "gtk/WindowLookup.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/TestWindow.h"
#include "platform/WebViewValues.h"
#include "sim/SimWindows.h"

namespace trelk {

// Only domain and code are compared, and PrintTo lets gtest print a LoadError when a mismatch is
// reported; together they let EXPECT_EQ compare whole vectors of failures.
bool operator==(const LoadError& a, const LoadError& b) { return a.domain == b.domain && a.code == b.code; }
void PrintTo(const LoadError& error, std::ostream* out) { *out << error.domain << " " << error.code; }

}  // namespace trelk

namespace trelk::e2e {
namespace {

// An upper bound for each runUntil wait, not how long a step is expected to take; a wait that runs
// out makes runUntil answer false.
constexpr double kWait = 20;  // seconds; generous for a loaded machine

constexpr const char* kPage = "<!doctype html><title>page</title><body>hello</body>";

// What the core would be told by one web view.
struct Events {
  int finishes = 0;
  std::vector<LoadError> failures;
  // Kept in step with failures: each entry is the monotonic time at which the matching failure
  // arrived, so tests can subtract a start taken before the load.
  std::vector<double> failureTimes;
  int terminations = 0;
};

class WebViewGtkTest : public testing::Test {
 protected:
  std::shared_ptr<WebViewsGtk> makeViews(WebViewsGtk::Options options = {}) {
    auto views = std::make_shared<WebViewsGtk>(options);
    webkit_web_context_allow_tls_certificate_for_host(views->context(), service.certificate(), "127.0.0.1");
    return views;
  }

  // The callbacks hold events by reference, so events must outlive the view; this is why
  // viewOnPage keeps its Events in a fixture member.
  std::shared_ptr<WebViewGtk> makeView(WebViewsGtk& views, Events& events) {
    auto view = std::dynamic_pointer_cast<WebViewGtk>(views.make(WebViewConfiguration{}));
    view->onFinish = [&events] { ++events.finishes; };
    view->onFail = [&events](const LoadError& error) {
      events.failures.push_back(error);
      events.failureTimes.push_back(monotonicNow());
    };
    view->onTerminate = [&events] { ++events.terminations; };
    return view;
  }

  // A web view whose web and network processes are running, so a short timeout measures the load
  // alone (starting them takes over a second here).
  std::shared_ptr<WebViewGtk> makeWarmView(WebViewsGtk& views, Events& events) {
    auto view = makeView(views, events);
    service.page("/warm-up", kPage);
    EXPECT_TRUE(loadsToTheEnd(*view, events, "/warm-up"));
    // Assigned in place rather than replaced, because the view's callbacks still point at this
    // object; the warm-up finish is not counted afterwards.
    events = Events{};
    return view;
  }

  // Loads a page of the service and answers whether its load finished in time.
  bool loadsToTheEnd(WebViewGtk& view, const Events& events, const std::string& path) {
    // Counting from the current value lets this work on a view that has already finished loads: it
    // waits for exactly one more finish.
    int finishes = events.finishes;
    // A 60 second timeout, far beyond kWait, so the load fails the wait before it could time out.
    view.load(url(path), 60);
    return runUntil([&] { return events.finishes == finishes + 1; }, kWait);
  }

  // A view of web views of its own that has loaded "/page"; none if that load did not finish.
  std::shared_ptr<WebViewGtk> viewOnPage() {
    service.page("/page", kPage);
    pageViews = makeViews();
    auto view = makeView(*pageViews, pageEvents);
    // Gives null instead of asserting, since ASSERT_* only works in functions returning void;
    // callers check the result with ASSERT_TRUE.
    return loadsToTheEnd(*view, pageEvents, "/page") ? view : nullptr;
  }

  Url url(const std::string& path) const { return *Url::parse(service.url(path)); }

  TestService service;
  // Holds the web views of viewOnPage for the life of the test so the view it returns stays
  // usable.
  std::shared_ptr<WebViewsGtk> pageViews;
  Events pageEvents;  // of the view on the page
};

TEST_F(WebViewGtkTest, AFinishedLoadIsReportedOnceAndTheEndOfAFailedOneNever) {
  auto view = viewOnPage();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->url(), url("/page"));

  // With the service stopped the next load cannot connect, giving a failure after a finished load.
  service.stop();
  view->load(url("/page?again"), 60);
  ASSERT_TRUE(runUntil([&] { return !pageEvents.failures.empty(); }, kWait));
  // Leaves time for a late second failure or a finish to arrive, so the equality checks below
  // would see it.
  runFor(0.5);
  EXPECT_EQ(pageEvents.failures, (std::vector<LoadError>{{kUrlErrorDomain, kUrlErrorCannotConnectToHost}}));
  // Still the single finish of "/page"; the failed load added none.
  EXPECT_EQ(pageEvents.finishes, 1);
}

TEST_F(WebViewGtkTest, ALoadThatNeverCommitsTimesOutOnceAndItsStopIsNotReportedAsWell) {
  service.neverAnswer("/silent");
  auto views = makeViews();
  Events events;
  auto view = makeWarmView(*views, events);
  double start = monotonicNow();
  view->load(url("/silent"), 2.0);
  ASSERT_TRUE(runUntil([&] { return !events.failures.empty(); }, kWait));
  // Start was taken before load, so a failure at least 2.0 seconds later shows the 2.0 second
  // timeout was not cut short.
  EXPECT_GE(events.failureTimes[0] - start, 2.0);
  // Waits past the failure so a second report, such as the engine's stop of the timed-out load,
  // would be caught.
  runFor(1.5);
  EXPECT_EQ(events.failures, (std::vector<LoadError>{{kUrlErrorDomain, kUrlErrorTimedOut}}));
  EXPECT_EQ(events.finishes, 0);
  // One request shows the time-out did not retry the load.
  EXPECT_EQ(service.requestsFor("/silent").size(), 1u);
}

TEST_F(WebViewGtkTest, TheTestOverrideReplacesTheTimeoutTheCoreAsksFor) {
  service.neverAnswer("/silent");
  // The override of 0.5 seconds replaces the 60 passed to load below; the view is not warmed, so
  // the upper bound of 5 seconds leaves room for process start-up and still rules out 60.
  auto views = makeViews({.loadTimeoutOverride = 0.5});
  Events events;
  auto view = makeView(*views, events);
  double start = monotonicNow();
  view->load(url("/silent"), 60);
  ASSERT_TRUE(runUntil([&] { return !events.failures.empty(); }, kWait));
  EXPECT_EQ(events.failures[0], (LoadError{kUrlErrorDomain, kUrlErrorTimedOut}));
  EXPECT_GE(events.failureTimes[0] - start, 0.5);
  EXPECT_LT(events.failureTimes[0] - start, 5.0);
}

TEST_F(WebViewGtkTest, ALaterLoadReplacesTheTimerOfTheOneItCancels) {
  service.neverAnswer("/silent");
  service.page("/page", kPage);
  auto views = makeViews();
  Events events;
  auto view = makeWarmView(*views, events);
  view->load(url("/silent"), 2.0);
  // Waits until the request reaches the service, so the first load is really in flight when the
  // second replaces it.
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/silent").empty(); }, kWait));
  view->load(url("/page"), 2.0);
  ASSERT_TRUE(runUntil([&] { return events.finishes == 1; }, kWait));
  // 2.5 seconds outlast the 2.0 second timeout of the first load, so a timer left over from it
  // would fire here.
  runFor(2.5);
  // The replaced navigation is cancelled, as the engine reports it; nothing times out.
  EXPECT_EQ(events.failures, (std::vector<LoadError>{{kUrlErrorDomain, kUrlErrorCancelled}}));
  EXPECT_EQ(events.finishes, 1);
}

TEST_F(WebViewGtkTest, AReloadIsTimedLikeTheLoadBeforeIt) {
  service.page("/page", kPage);
  auto views = makeViews();
  Events events;
  auto view = makeWarmView(*views, events);
  view->load(url("/page"), 2.0);
  ASSERT_TRUE(runUntil([&] { return events.finishes == 1; }, kWait));
  // The first load finished, so only the reload meets the silent path; a reload timed with 60
  // seconds would not fail within kWait.
  service.neverAnswer("/page");
  view->reload();
  ASSERT_TRUE(runUntil([&] { return !events.failures.empty(); }, kWait));
  runFor(0.5);
  EXPECT_EQ(events.failures, (std::vector<LoadError>{{kUrlErrorDomain, kUrlErrorTimedOut}}));
  // Two requests for "/page": the load and the reload; warm-up used its own path.
  EXPECT_EQ(service.requestsFor("/page").size(), 2u);
}

TEST_F(WebViewGtkTest, ACommittedLoadIsNotTimedOutWhileItsResourcesLoad) {
  service.page("/slow", "<!doctype html><body>text<img src='/silent-image'></body>");
  service.neverAnswer("/silent-image");
  auto views = makeViews();
  Events events;
  auto view = makeWarmView(*views, events);
  view->load(url("/slow"), 2.0);
  // The image request shows the page committed and is loading its resources before the wait
  // starts.
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/silent-image").empty(); }, kWait));
  // Longer than the 2.0 second timeout, which must not apply once the page has committed.
  runFor(2.5);
  EXPECT_TRUE(events.failures.empty());
}

TEST_F(WebViewGtkTest, AnUntrustedCertificateFailsAsAUrlLoadingErrorWithoutAnErrorPage) {
  // Its certificate is not the one makeViews allows, so the TLS handshake is expected to fail.
  TestService stranger("stranger");  // a certificate these web views do not trust
  stranger.page("/page", kPage);
  auto views = makeViews();
  Events events;
  auto view = makeView(*views, events);
  view->load(*Url::parse(stranger.url("/page")), 60);
  ASSERT_TRUE(runUntil([&] { return !events.failures.empty(); }, kWait));
  runFor(0.5);
  ASSERT_EQ(events.failures.size(), 1u);
  EXPECT_EQ(events.failures[0].domain, kUrlErrorDomain);
  // The exact code is left open; it only has to differ from the cancellation reported when a load
  // is replaced.
  EXPECT_NE(events.failures[0].code, kUrlErrorCancelled);
  EXPECT_EQ(events.finishes, 0);
  // No request reached the stranger, so the load failed before any HTTP request was sent.
  EXPECT_TRUE(stranger.requests().empty());
}

TEST_F(WebViewGtkTest, ScriptResultsArriveAsJsonAndUndefinedOrFailedScriptsAsNone) {
  auto view = viewOnPage();
  ASSERT_TRUE(view);

  struct Case {
    const char* script;
    std::optional<Json> expected;
  };
  // A transparent background comes back as a string, numbers and objects as Json, and undefined,
  // thrown errors and syntax errors as no value at all.
  for (const auto& c : std::vector<Case>{
           {"getComputedStyle(document.body).backgroundColor", Json("rgba(0, 0, 0, 0)")},
           {"document.title", Json("page")},
           {"1 + 2", Json(3)},
           {"0.5", Json(0.5)},
           {"({a: [1, null, 'x'], b: true})", Json{{"a", {1, nullptr, "x"}}, {"b", true}}},
           {"null", Json(nullptr)},
           {"undefined", std::nullopt},
           {"throw new Error('no')", std::nullopt},
           {"this is not a script", std::nullopt},
       }) {
    SCOPED_TRACE(c.script);
    bool arrived = false;
    std::optional<Json> result;
    view->evaluate(c.script, [&](std::optional<Json> value) {
      arrived = true;
      result = std::move(value);
    });
    // Stops the test at the first script whose callback never came, naming it through
    // SCOPED_TRACE.
    ASSERT_TRUE(runUntil([&] { return arrived; }, kWait));
    EXPECT_EQ(result, c.expected);
  }

  // A script for no result runs all the same.
  view->evaluate("document.title = 'changed'");
  std::optional<Json> title;
  view->evaluate("document.title", [&](std::optional<Json> value) { title = std::move(value); });
  ASSERT_TRUE(runUntil([&] { return title.has_value(); }, kWait));
  EXPECT_EQ(title, Json("changed"));
}

// Without a GPU the views paint in software; a page must still be able to draw with WebGL.
TEST_F(WebViewGtkTest, APageDrawsWithWebGlWhateverTheRenderingChoice) {
  auto view = viewOnPage();
  ASSERT_TRUE(view);
  // Clears a WebGL canvas to opaque green and reads one pixel back, giving [0, 255, 0, 255];
  // without a context the string 'no context' comes back and fails the comparison.
  constexpr const char* kDrawGreen = R"((() => {
    const gl = document.createElement('canvas').getContext('webgl');
    if (!gl) return 'no context';
    gl.clearColor(0, 1, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    const pixel = new Uint8Array(4);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    return Array.from(pixel);
  })())";
  std::optional<Json> pixel;
  view->evaluate(kDrawGreen, [&](std::optional<Json> value) { pixel = std::move(value); });
  ASSERT_TRUE(runUntil([&] { return pixel.has_value(); }, kWait));
  EXPECT_EQ(pixel, Json({0, 255, 0, 255}));
}

TEST_F(WebViewGtkTest, ScriptsForNoResultAskedForInOneTurnAllRunInOrderThoughSomeThrow) {
  auto view = viewOnPage();
  ASSERT_TRUE(view);
  view->evaluate("window.seen = []");

  // Each variant pushes i before it throws, calls an undefined function or ends in a line comment,
  // so every i is still expected in order.
  auto script = [](int i) {
    std::string push = "window.seen.push(" + std::to_string(i) + ")";
    switch (i % 10) {
      case 3: return push + "; throw new Error('no')";
      case 5: return push + "; notDefinedAnywhere()";
      case 7: return push + " // the rest of the line";
      default: return push;
    }
  };
  auto seen = [&] {
    std::optional<Json> result;
    // An absent result becomes the string "none", so the wait still ends and the comparison fails
    // instead of the wait timing out.
    view->evaluate("window.seen", [&](std::optional<Json> value) { result = value.value_or(Json("none")); });
    EXPECT_TRUE(runUntil([&] { return result.has_value(); }, kWait));
    return result.value_or(Json());
  };

  // A script for a result runs after those asked for before it.
  Json expected = Json::array();
  // Forty scripts for no result in one turn of the run loop, followed by one for a result in
  // seen().
  for (int i = 0; i < 40; ++i) {
    view->evaluate(script(i));
    expected.push_back(i);
  }
  EXPECT_EQ(seen(), expected);

  // And they run without one too.
  for (int i = 40; i < 80; ++i) {
    view->evaluate(script(i));
    expected.push_back(i);
  }
  // The title is read from the engine directly below, not by a script for a result, so the second
  // batch runs with no such script queued behind it.
  view->evaluate("document.title = 'done'");
  ASSERT_TRUE(runUntil([&] { return g_strcmp0(webkit_web_view_get_title(view->webKitView()), "done") == 0; }, kWait));
  EXPECT_EQ(seen(), expected);
}

TEST_F(WebViewGtkTest, AResultThatArrivesAfterTheWebViewIsGoneIsDropped) {
  auto view = viewOnPage();
  ASSERT_TRUE(view);
  bool called = false;
  view->evaluate("document.title", [&](std::optional<Json>) { called = true; });
  // The view is gone while the result is still pending; the callback must not run, since it refers
  // to locals of this test.
  view.reset();
  // One second is time enough for the result to have arrived if it were going to be delivered.
  runFor(1.0);
  EXPECT_FALSE(called);
}

TEST_F(WebViewGtkTest, TheWindowIsThePortWindowRegisteredOnTheToplevelShowingTheView) {
  auto views = makeViews();
  Events events;
  auto view = makeView(*views, events);
  EXPECT_EQ(view->window(), nullptr);  // not placed

  // TestWindow puts the view's widget into a toplevel that no port window is registered for yet.
  TestWindow shown(view->widget());
  EXPECT_EQ(view->window(), nullptr);  // a window no port object owns

  auto window = std::make_shared<SimWindow>();
  // Registering ties the port window to that GtkWindow, which window() then finds from the
  // widget's toplevel.
  registerWindow(shown.window(), window);
  EXPECT_EQ(view->window(), window);
  EXPECT_EQ(lookupWindow(shown.window()), window);

  // After the last shared pointer goes the lookup answers null, so the registration does not keep
  // the port window alive.
  window.reset();  // the port object owns the GtkWindow, never the other way round
  EXPECT_EQ(view->window(), nullptr);
  unregisterWindow(shown.window());
  EXPECT_EQ(lookupWindow(shown.window()), nullptr);
}

TEST_F(WebViewGtkTest, CookiesOutliveTheWebContextThatStoredThem) {
  service.handle("/set", [](const ServiceRequest&) {
    // Max-Age makes the cookie persistent rather than a session one, so it has to be written to
    // disk to be seen again; Secure is met because the service speaks HTTPS.
    return ServiceResponse{200, "text/html", kPage, {{"Set-Cookie", "session=kept; Max-Age=3600; Secure; Path=/"}}};
  });
  service.page("/check", kPage);
  {
    auto views = makeViews();
    Events events;
    auto view = makeView(*views, events);
    ASSERT_TRUE(loadsToTheEnd(*view, events, "/set"));
  }
  EXPECT_TRUE(std::filesystem::exists(WebViewsGtk::dataDirectory()));

  auto views = makeViews();
  Events events;
  auto view = makeView(*views, events);
  ASSERT_TRUE(loadsToTheEnd(*view, events, "/check"));
  ASSERT_EQ(service.requestsFor("/check").size(), 1u);
  // The cookie came back through a new context, read from the data directory.
  EXPECT_EQ(service.requestsFor("/check")[0].header("Cookie"), "session=kept");
}

TEST_F(WebViewGtkTest, ThePopupOfAViewSharesItsUserAgent) {
  auto views = makeViews();
  WebViewConfiguration configuration;
  configuration.applicationNameForUserAgent = "Name/1 (test)";
  auto opener = std::dynamic_pointer_cast<WebViewGtk>(views->make(configuration));
  g_autoptr(WebKitSettings) standard = webkit_settings_new();
  std::string agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(opener->webKitView()));
  std::string engine = webkit_settings_get_user_agent(standard);
  // The application name replaces the default agent from " Version/" on, so a default "A B
  // Version/C D" becomes "A B Name/1 (test)".
  EXPECT_EQ(agent, engine.substr(0, engine.find(" Version/")) + " Name/1 (test)");

  WebViewConfiguration popupConfiguration;
  // No application name is set for the popup; it has to take the opener's agent and context from
  // relatedView.
  popupConfiguration.relatedView = opener;
  auto popup = std::dynamic_pointer_cast<WebViewGtk>(views->make(popupConfiguration));
  EXPECT_EQ(webkit_web_view_get_context(popup->webKitView()), views->context());
  EXPECT_EQ(webkit_settings_get_user_agent(webkit_web_view_get_settings(popup->webKitView())), agent);
}

}  // namespace
}  // namespace trelk::e2e

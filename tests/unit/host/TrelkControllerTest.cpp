/*
 * Drives a TrelkController on the simulated platform and checks what it does from the outside. The
 * tests cover how it sets up and loads its web view, and when its cover becomes painted: a
 * 10-second timer started at construction, or a 0.6-second timer after a finished load. They also
 * cover how load failures set the offline flag, how retry reloads or loads home, and how the
 * page's background colour text is parsed and applied. Time moves only through sim.loop->advance
 * and runUntilIdle, so every timer and queued block fires inside those calls in a fixed order. The
 * last tests destroy the controller and check that later engine callbacks have no effect.
 */
#include "host/TrelkController.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "HostFixture.h"
#include "platform/WebViewValues.h"

namespace trelk {
namespace {

using Controller = HostFixture;

// The call order must match exactly: the message handler is registered first, then the gesture,
// magnification and colour settings, and the single load comes last with a timeout of 60. The
// under-page colour starts at 32/255, 32/255, 35/255, which is the default the colour tests later
// fall back to.
TEST_F(Controller, ConfiguresItsWebViewThenRequestsTheTerminalPage) {
  const auto& configuration = web().configuration;
  EXPECT_EQ(configuration.applicationNameForUserAgent,
            "Version/26.0 Safari/605.1.15 TrelkTerminal/2.4 (desktop; macOS; direct)");
  EXPECT_TRUE(configuration.elementFullscreenEnabled);
  EXPECT_TRUE(configuration.javaScriptCanOpenWindowsAutomatically);
  EXPECT_EQ(web().calls, (std::vector<std::string>{"addScriptMessageHandler:trelkNative",
                                                   "setAllowsBackForwardNavigationGestures",
                                                   "setAllowsMagnification", "setUnderPageBackgroundColor",
                                                   "load"}));
  EXPECT_EQ(web().allowsBackForwardNavigationGestures, false);
  EXPECT_EQ(web().allowsMagnification, true);
  EXPECT_EQ(web().underPageBackgroundColor, (Color{32.0 / 255, 32.0 / 255, 35.0 / 255, 1}));
  ASSERT_EQ(web().loads.size(), 1u);
  EXPECT_EQ(web().loads[0].url, "https://trelkterminal.com/terminal");
  EXPECT_EQ(web().loads[0].timeout, 60);
  EXPECT_FALSE(trelk->offline());
  EXPECT_FALSE(trelk->painted());
}

// This test runs without the fixture, so each case gets a fresh SimPlatform whose info dictionary
// is set before make reads it. The version comes from CFBundleShortVersionString and is 1.0 when
// that key is absent. The "; direct" part is added inside the parentheses only when
// TrelkDistribution is "direct".
TEST(ControllerUserAgent, FollowsTheVersionAndTheFlavour) {
  struct Case {
    Json info;
    const char* name;
  } cases[] = {
      {{{"CFBundleShortVersionString", "2.4"}}, "Version/26.0 Safari/605.1.15 TrelkTerminal/2.4 (desktop; macOS)"},
      {{{"TrelkDistribution", "direct"}}, "Version/26.0 Safari/605.1.15 TrelkTerminal/1.0 (desktop; macOS; direct)"},
      {Json::object(), "Version/26.0 Safari/605.1.15 TrelkTerminal/1.0 (desktop; macOS)"},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.bundle->infoDictionary = c.info;
    // make builds the web view at once, so made[0] exists as soon as it returns.
    auto trelk = TrelkController::make(sim.shared());
    EXPECT_EQ(sim.webViews->made[0]->configuration.applicationNameForUserAgent, c.name);
  }
}

// The cover timer counts from construction: 9.99 seconds is not enough, and 10.01 seconds is.
TEST_F(Controller, PaintsTenSecondsAfterStartWhenNoLoadFinishes) {
  sim.loop->advance(9.99);
  EXPECT_FALSE(trelk->painted());
  sim.loop->advance(0.02);
  EXPECT_TRUE(trelk->painted());
}

// A load that finishes at 2 s starts a 0.6-second timer, so painting happens between 2.59 s and
// 2.61 s. The following 20 seconds pass the 10-second mark with no announcement, which shows the
// start timer was dropped and did not fire again.
TEST_F(Controller, PaintsSixTenthsOfASecondAfterTheFirstFinishAndDropsTheTenSecondTimer) {
  sim.loop->advance(2);
  finishLoad();
  sim.loop->advance(0.59);
  EXPECT_FALSE(trelk->painted());
  sim.loop->advance(0.02);
  EXPECT_TRUE(trelk->painted());
  int announcements = 0;
  auto subscription = trelk->observe([&] { ++announcements; });
  sim.loop->advance(20);
  EXPECT_EQ(announcements, 0);
}

// While the alert is showing, the loop moves 15 seconds, which is past either timer's due time.
// Painting must stay false until the alert is answered, then happen in the next runUntilIdle
// without any further time passing.
TEST_F(Controller, ACoverFiringThatFallsDueDuringAPageAlertWaitsUntilTheAlertIsAnswered) {
  // A finished load starts the 0.6-second timer; without one the 10-second timer runs.
  for (bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "0.6 s after a finished load" : "10 s after start");
    // retry returns to the start state, so each pass begins unpainted with a fresh 10-second timer
    // counted from this point.
    trelk->retry();
    double start = sim.loop->elapsed();
    if (finished) finishLoad();
    bool paintedDuringAlert = true;
    // whileShowing runs inside runAlertPanel, so the 15 seconds pass before runAlertPanel returns.
    sim.alerts->whileShowing = [&](const Alert&) {
      sim.loop->advance(15);
      paintedDuringAlert = trelk->painted();
    };
    bool answered = false;
    web().runAlertPanel("Wait", [&] { answered = true; });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(paintedDuringAlert);
    sim.loop->runUntilIdle();
    EXPECT_TRUE(trelk->painted());
    EXPECT_EQ(sim.loop->elapsed(), start + 15) << "at once when the alert ends, not later";
  }
}

// The start timer falls due at 10 s and fires at 11 s while the alert is up, so its firing is
// held. retry then replaces it with a new timer due at 11 + 10 = 21 s. The held firing must be
// thrown away when the alert ends, and the new timer paints only once 9.9 + 0.1 more seconds have
// passed.
TEST_F(Controller, ACoverTimerReplacedWhileItsFiringWaitsForAnAlertNeverFires) {
  sim.alerts->whileShowing = [&](const Alert&) {
    sim.loop->advance(11);
    trelk->retry();  // as the end of the page's content process would
  };
  web().runAlertPanel("Wait", [] {});
  sim.loop->runUntilIdle();
  EXPECT_FALSE(trelk->painted());
  sim.loop->advance(9.9);
  EXPECT_FALSE(trelk->painted());
  sim.loop->advance(0.1);
  EXPECT_TRUE(trelk->painted());
}

// A connection failure sets offline but leaves the 10-second cover timer running, and painting
// does not clear the offline flag.
TEST_F(Controller, AStartWithoutNetworkIsOfflineAndStillPaintsAtTenSeconds) {
  web().fail(kUrlErrorDomain, kUrlErrorCannotConnectToHost);
  EXPECT_TRUE(trelk->offline());
  sim.loop->advance(10);
  EXPECT_TRUE(trelk->painted());
  EXPECT_TRUE(trelk->offline());
}

// Only the three network codes in the URL error domain count as offline. Cancellation, the two
// WebKit-domain codes and errors from other domains all leave offline false. Each pass calls retry
// first, so one case's flag cannot carry over into the next.
TEST_F(Controller, ClassifiesLoadFailuresByDomainAndCode) {
  struct Case {
    const char* domain;
    long code;
    bool offline;
  } cases[] = {
      {kUrlErrorDomain, kUrlErrorCancelled, false},
      {kWebKitErrorDomain, 102, false},
      {kUrlErrorDomain, kUrlErrorTimedOut, true},
      {kUrlErrorDomain, kUrlErrorCannotFindHost, true},
      {kUrlErrorDomain, kUrlErrorSecureConnectionFailed, true},
      {kWebKitErrorDomain, 101, false},
      {"WebKitNetworkError", -999, false},
      {"g-io-error-quark", 39, false},
  };
  for (const auto& c : cases) {
    trelk->retry();
    web().fail(c.domain, c.code);
    EXPECT_EQ(trelk->offline(), c.offline) << c.domain << " " << c.code;
  }
}

// A finished load clears an earlier offline flag and queues one script that reads the body's
// computed background colour. The answer is not applied during answerScript. The red channel keeps
// its default of 32/255 until runUntilIdle runs the queued task, and then each channel becomes
// 250/255 with alpha 1.
TEST_F(Controller, AFinishedLoadClearsOfflineAndReadsThePageColour) {
  web().fail(kUrlErrorDomain, kUrlErrorTimedOut);
  finishLoad();
  EXPECT_FALSE(trelk->offline());
  ASSERT_EQ(web().pendingScripts.size(), 1u);
  EXPECT_EQ(web().pendingScripts[0].script, "getComputedStyle(document.body).backgroundColor");
  web().answerScript(Json("rgb(250, 250, 250)"));
  EXPECT_EQ(trelk->ground().red, 32.0 / 255) << "the colour is applied in a later task";
  sim.loop->runUntilIdle();
  EXPECT_EQ(trelk->ground(), (Color{250.0 / 255, 250.0 / 255, 250.0 / 255, 1}));
}

// An absent result, a number and JSON null are each ignored, so the ground stays at its default.
// Each pass finishes a load again so that a colour script is waiting to be answered.
TEST_F(Controller, IgnoresAPageColourResultThatIsNotText) {
  for (auto result : {std::optional<Json>(), std::optional<Json>(Json(42)), std::optional<Json>(Json(nullptr))}) {
    finishLoad();
    web().answerScript(result);
    sim.loop->runUntilIdle();
    EXPECT_EQ(trelk->ground(), (Color{32.0 / 255, 32.0 / 255, 35.0 / 255, 1}));
  }
}

// The popup shares the main configuration, but its failure, finish and end never change offline,
// never queue the colour script and never reload or load either view. The main view's later
// failure still sets offline, so the popup's finish did not clear it.
TEST_F(Controller, PopupWebViewsChangeNothingHere) {
  auto made = web().createWebView(web().configuration, PopupRequest{Url::parse("about:blank"), false, false});
  ASSERT_NE(made, nullptr);
  auto& popup = static_cast<SimWebView&>(*made);
  popup.fail(kUrlErrorDomain, kUrlErrorTimedOut);
  EXPECT_FALSE(trelk->offline());
  web().fail(kUrlErrorDomain, kUrlErrorTimedOut);
  popup.finish();
  EXPECT_TRUE(trelk->offline());
  EXPECT_TRUE(web().pendingScripts.empty());
  popup.terminate();
  EXPECT_EQ(web().loads.size(), 1u);
  EXPECT_EQ(web().reloads, 0);
  EXPECT_EQ(popup.reloads, 0);
}

// Only an https URL on the home host or its www form reloads, with any path and query. Plain http,
// another host, about:blank or no current URL at all loads home again with the same timeout of 60.
// Counts are compared as differences because the fixture's first load and earlier cases add up.
TEST_F(Controller, RetryReloadsAnOwnPageAndLoadsHomeOtherwise) {
  struct Case {
    std::optional<const char*> current;
    bool reloads;
  } cases[] = {
      {"https://trelkterminal.com/terminal/deck?tab=2", true},
      {"https://www.trelkterminal.com/", true},
      {"https://example.com/", false},
      {"http://trelkterminal.com/terminal", false},
      {"about:blank", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    web().currentURL = c.current ? Url::parse(*c.current) : std::nullopt;
    int reloads = web().reloads;
    std::size_t loads = web().loads.size();
    trelk->retry();
    EXPECT_EQ(web().reloads - reloads, c.reloads ? 1 : 0) << c.current.value_or("none");
    EXPECT_EQ(web().loads.size() - loads, c.reloads ? 0u : 1u) << c.current.value_or("none");
    if (!c.reloads) {
      EXPECT_EQ(web().loads.back().url, "https://trelkterminal.com/terminal");
      EXPECT_EQ(web().loads.back().timeout, 60);
    }
  }
}

// The load finishes at 0 s, so the cover paints at 0.6 s, and the later failure does not undo
// that. retry at 1 s clears both painted and offline and restarts the 10-second timer from 1 s.
// The cover is still unpainted at 10.9 s and painted by 11.1 s.
TEST_F(Controller, RetryReturnsToTheStartState) {
  finishLoad();
  sim.loop->advance(1);
  web().fail(kUrlErrorDomain, kUrlErrorTimedOut);
  ASSERT_TRUE(trelk->painted());
  trelk->retry();
  EXPECT_FALSE(trelk->painted());
  EXPECT_FALSE(trelk->offline());
  sim.loop->advance(9.9);
  EXPECT_FALSE(trelk->painted());
  sim.loop->advance(0.2);
  EXPECT_TRUE(trelk->painted());
}

// When the content process ends after the cover has painted, the controller acts as if retry were
// called. With a current URL on its own site it reloads once, and the cover goes back to
// unpainted.
TEST_F(Controller, AnEndedContentProcessRetries) {
  web().currentURL = Url::parse("https://trelkterminal.com/terminal");
  sim.loop->advance(10);
  web().terminate();
  EXPECT_EQ(web().reloads, 1);
  EXPECT_FALSE(trelk->painted());
}

// Both ControllerGround tests use this function, so the same table is checked under the default
// locale and under a decimal-comma locale. Only rgb, rgba and color(srgb ...) texts give a colour.
// Alpha always comes out as 1, and rgba with alpha 0, hex and named colours give none. Channels
// are divided by 255 without clamping, so 300 becomes 300/255 and srgb's 0.5 becomes 0.5/255.
void expectPageColourTextsParsed() {
  struct Case {
    const char* text;
    std::optional<Color> color;
  } cases[] = {
      {"rgb(32, 32, 35)", Color{32.0 / 255, 32.0 / 255, 35.0 / 255, 1}},
      {"rgba(250, 250, 250, 0.8)", Color{250.0 / 255, 250.0 / 255, 250.0 / 255, 1}},
      {"rgba(0, 0, 0, 0)", std::nullopt},
      {"#ffffff", std::nullopt},
      {"white", std::nullopt},
      {"color(srgb 0.5 0.5 0.5)", Color{0.5 / 255, 0.5 / 255, 0.5 / 255, 1}},
      {"color(display-p3 1 0 0)", std::nullopt},
      {"rgb(1.2.3, 4, 5, 6)", Color{4.0 / 255, 5.0 / 255, 6.0 / 255, 1}},  // the dotted piece is dropped
      {"rgb(. 7, 8, 9)", Color{7.0 / 255, 8.0 / 255, 9.0 / 255, 1}},
      {"rgb(300, 0, 0)", Color{300.0 / 255, 0, 0, 1}},
      {"rgba(1, 2, 3, 0.5, 0)", Color{1.0 / 255, 2.0 / 255, 3.0 / 255, 1}},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    // Each case gets a fresh platform, so it starts from the default ground with no hook calls
    // left from an earlier case.
    auto trelk = TrelkController::make(sim.shared());
    int hooks = 0;
    trelk->onGround = [&](const Color&) { ++hooks; };
    Color before = trelk->ground();
    trelk->applyGround(c.text);
    // When nothing parses, the ground, the hook count and the web view's under-page colour all
    // stay as they were.
    EXPECT_EQ(trelk->ground(), c.color.value_or(before)) << c.text;
    EXPECT_EQ(hooks, c.color ? 1 : 0) << c.text;
    EXPECT_EQ(sim.webViews->made[0]->underPageBackgroundColor, c.color.value_or(before)) << c.text;
  }
}

TEST(ControllerGround, ParsesThePageColourText) { expectPageColourTextsParsed(); }

// GTK applies the user's locale at start-up; a decimal comma must not change how the text reads.
TEST(ControllerGround, ParsesThePageColourTextAlikeUnderADecimalCommaLocale) {
  // The locale name is copied into a std::string because the next setlocale call may overwrite the
  // buffer it returns. It is restored at the end so later tests run in the same locale.
  std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps generates de_DE.UTF-8";
  // This confirms a comma really is the decimal point, so the table runs where locale-aware number
  // reading would expect "0,8" instead of "0.8".
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  expectPageColourTextsParsed();
  std::setlocale(LC_ALL, before.c_str());
}

// applyGround tells observers and calls onGround on every call, even when the colour does not
// change, so applying the same text twice counts two of each.
TEST_F(Controller, AnnouncesEveryAssignmentEvenOfTheSameColour) {
  int announcements = 0, hooks = 0;
  auto subscription = trelk->observe([&] { ++announcements; });
  trelk->onGround = [&](const Color&) { ++hooks; };
  trelk->applyGround("rgb(10, 10, 10)");
  trelk->applyGround("rgb(10, 10, 10)");
  EXPECT_EQ(announcements, 2);
  EXPECT_EQ(hooks, 2);
}

// Once the cover has painted, openPath runs its script at once. Each later finish queues exactly
// one delivery block and starts no cover timer, so two finishes add exactly two pending entries.
TEST_F(Controller, EveryFinishQueuesItsOwnDeliveryBlock) {
  sim.loop->advance(10);
  ASSERT_TRUE(trelk->painted());
  trelk->openPath("/a");  // painted: evaluated at once
  ASSERT_EQ(web().scripts.size(), 1u);
  std::size_t timersBefore = sim.loop->pending();
  finishLoad();
  finishLoad();
  EXPECT_EQ(sim.loop->pending(), timersBefore + 2) << "two delivery blocks and no cover timer";
}

TEST_F(Controller, APathHeldDuringTheFirstLoadReachesThePageAfterItPaints) {
  trelk->openPath("/terminal?x=1");
  EXPECT_TRUE(web().scripts.empty());
  sim.loop->advance(2);
  finishLoad();
  sim.loop->advance(1.49);
  EXPECT_TRUE(web().scripts.empty());
  sim.loop->advance(0.02);
  ASSERT_EQ(web().scripts.size(), 1u);
  EXPECT_EQ(web().scripts[0], R"(window.trelkAppOpen && window.trelkAppOpen(["/terminal?x=1"][0]))");
  EXPECT_FALSE(trelk->pendingOpen());
}

// The controller is destroyed while a finish's timers and colour script are still outstanding. A
// late script answer and 30 seconds of timers must leave the web view's under-page colour at its
// default.
TEST(ControllerLifetime, LateTimersScriptsAndBlocksDoNothingOnceTheControllerIsGone) {
  SimPlatform sim;
  auto trelk = TrelkController::make(sim.shared());
  auto web = sim.webViews->made[0];
  web->finish();
  std::weak_ptr<TrelkController> weak = trelk;
  trelk.reset();
  // This shows that nothing else, such as a callback the engine holds, keeps the controller alive.
  EXPECT_TRUE(weak.expired());
  web->answerScript(Json("rgb(1, 2, 3)"));
  sim.loop->advance(30);
  EXPECT_EQ(web->underPageBackgroundColor, (Color{32.0 / 255, 32.0 / 255, 35.0 / 255, 1}));
}

// Once the controller is gone, every answer flips: navigation is cancelled, a downloadable
// response is allowed, media is denied, popups no longer depend on features and no popup view is
// made.
TEST(ControllerLifetime, TheEnginesQuestionsGetTheSafeAnswerOnceTheControllerIsGone) {
  SimPlatform sim;
  auto trelk = TrelkController::make(sim.shared());
  auto web = sim.webViews->made[0];
  const Url home = sim.info()->homeURL();
  // What a live controller answers, so that each answer below is the one for a controller that has gone.
  ASSERT_EQ(web->decideAction(NavigationAction{home}), ActionPolicy::Allow);
  ASSERT_EQ(web->decideResponse(NavigationResponse{false, true}), ResponsePolicy::Download);
  ASSERT_EQ(web->decideMedia(*home.host(), CaptureType::Microphone), MediaDecision::Prompt);
  ASSERT_TRUE(web->popupDependsOnFeatures(PopupRequest{home}));
  trelk.reset();

  EXPECT_EQ(web->decideAction(NavigationAction{home}), ActionPolicy::Cancel);
  EXPECT_EQ(web->decideResponse(NavigationResponse{false, true}), ResponsePolicy::Allow);
  EXPECT_EQ(web->decideMedia(*home.host(), CaptureType::Microphone), MediaDecision::Deny);
  EXPECT_FALSE(web->popupDependsOnFeatures(PopupRequest{home}));
  EXPECT_EQ(web->createWebView(WebViewConfiguration(), PopupRequest{home}), nullptr);
  // Events reach nobody.
  web->onFinish();
  web->onFail(LoadError{});
  web->onTerminate();
  web->onClose();
  web->onDownload(std::make_shared<Download>());
  // A handler that was still reached could have made another web view or shown an alert; neither
  // may happen.
  EXPECT_EQ(sim.webViews->made.size(), 1u);
  EXPECT_TRUE(sim.alerts->shown.empty());
}

}  // namespace
}  // namespace trelk

/*
 * Tests AppDelegate against the sim platform, mostly through AppFixture. They cover loading before
 * any window exists, the exact order of window setup, the page colour driving the window's
 * background and appearance, and one window that is shown, closed and reopened. They also cover
 * launch order against the update checker, how notifications are presented and clicked, and push
 * registration. Notification clicks and push requests run as tasks on the sim loop, so tests drain
 * it with runUntilIdle before checking.
 */
#include "app/AppDelegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppFixture.h"
#include "push/TrelkPush.h"
#include "update/TrelkUpdate.h"

namespace trelk::test {
namespace {

using Strings = std::vector<std::string>;

TEST(AppDelegate, MakesTheControllerAndStartsLoadingBeforeAnyWindow) {
  AppFixture f;
  ASSERT_NE(f.app->trelk, nullptr);
  EXPECT_EQ(f.app->window, nullptr);
  EXPECT_TRUE(f.sim.windows->made.empty());
  // The web view is already loading when the delegate is made, before showWindow.
  ASSERT_EQ(f.webView().loads.size(), 1u);
  EXPECT_EQ(f.webView().loads[0].url, "https://trelkterminal.com/terminal");
}

TEST(AppDelegate, MakeWindowAppliesTheTwelveSettingsInOrder) {
  AppFixture f;
  auto made = f.app->makeWindow();
  auto& window = static_cast<SimWindow&>(*made);

  // The whole log is compared, so order matters. The sim's setFrameUsingName answers false by
  // default, so center follows it, and the autosave name is set last.
  EXPECT_EQ(window.calls, (Strings{"setTitle:Trelk Terminal", "setAppearance:dark",
                                   "setTitlebarAppearsTransparent:yes", "setReleasedWhenClosed:no",
                                   "setMinSize:960x620", "setBackgroundColor", "setContentView",
                                   "setFrameUsingName:TrelkTerminal", "center",
                                   "setFrameAutosaveName:TrelkTerminal"}));
  EXPECT_EQ(window.contentSize, (Size{1440, 900}));
  EXPECT_EQ(window.style, (WindowStyle{true, true, true, true}));
  EXPECT_EQ(window.backgroundColor, f.app->trelk->ground());
  EXPECT_EQ(window.content, f.content);
  EXPECT_EQ(f.viewsMadeFor, (std::vector{f.app->trelk}));
  // The delegate answers close requests, and the hook follows the page colour.
  EXPECT_TRUE(window.shouldClose);
  EXPECT_TRUE(f.app->trelk->onGround);
}

TEST(AppDelegate, ASavedFrameIsUsedInsteadOfCentring) {
  struct SavedFrameWindows : SimWindows {
    std::shared_ptr<Window> makeWindow(Size contentSize, WindowStyle style) override {
      auto window = SimWindows::makeWindow(contentSize, style);
      // The base class has just pushed the window, so made.back() is this window. Flipping the
      // flag makes setFrameUsingName answer true.
      made.back()->hasSavedFrame = true;
      return window;
    }
  };
  SimPlatform sim;
  sim.windows = std::make_shared<SavedFrameWindows>();
  // The content factory ignores its argument and returns a new empty View.
  auto app = AppDelegate::make(sim.shared(), [](auto&) { return std::make_shared<View>(); });
  app->showWindow();
  auto& window = *sim.windows->made.front();
  EXPECT_FALSE(window.centered);
  // The autosave name is still set when a saved frame was used.
  EXPECT_EQ(window.autosaveName, "TrelkTerminal");
}

TEST(AppDelegate, TheWindowStartsDarkWhateverThePageColour) {
  AppFixture f;
  // The colour is applied before any window exists. The new window takes it as its background, but
  // its appearance still starts dark.
  f.app->trelk->applyGround("rgb(250, 250, 250)");
  f.app->showWindow();
  EXPECT_EQ(f.window().appearance, Appearance::Dark);
  EXPECT_EQ(f.window().backgroundColor, (Color{250.0 / 255, 250.0 / 255, 250.0 / 255, 1}));
}

TEST(AppDelegate, ThePageColourSetsTheBackgroundThenTheAppearance) {
  AppFixture f;
  f.app->showWindow();
  // Clearing the log leaves only the calls that the colour hook makes.
  f.window().calls.clear();

  f.app->trelk->applyGround("rgb(250, 250, 250)");
  EXPECT_EQ(f.window().backgroundColor, (Color{250.0 / 255, 250.0 / 255, 250.0 / 255, 1}));
  EXPECT_EQ(f.window().appearance, Appearance::Light);

  f.app->trelk->applyGround("rgb(10, 10, 12)");
  EXPECT_EQ(f.window().appearance, Appearance::Dark);
  // Each colour gives a background call, then an appearance call: 250, 250, 250 counts as light,
  // and 10, 10, 12 as dark.
  EXPECT_EQ(f.window().calls, (Strings{"setBackgroundColor", "setAppearance:light", "setBackgroundColor",
                                       "setAppearance:dark"}));
}

TEST(AppDelegate, TheColourHookHoldsTheWindowWeaklyAndDoesNothingOnceItIsGone) {
  AppFixture f;
  std::weak_ptr<Window> weak;
  {
    auto made = f.app->makeWindow();
    weak = made;
    // With the sim's list cleared and the local pointer gone, an expired weak pointer shows that
    // nothing else keeps the window alive.
    f.sim.windows->made.clear();
  }
  EXPECT_TRUE(weak.expired());
  // The controller still records the colour when there is no window.
  f.app->trelk->applyGround("rgb(250, 250, 250)");  // must not touch the dead window
  EXPECT_EQ(f.app->trelk->ground(), (Color{250.0 / 255, 250.0 / 255, 250.0 / 255, 1}));
}

TEST(AppDelegate, ShowWindowMakesTheWindowOnceShowsItAndActivatesTheApplication) {
  AppFixture f;
  f.app->showWindow();
  ASSERT_EQ(f.sim.windows->made.size(), 1u);
  EXPECT_TRUE(f.window().visible);
  EXPECT_EQ(f.window().calls.back(), "makeKeyAndOrderFront");
  EXPECT_EQ(f.sim.windows->activations, 1);

  // A second call reuses the window but activates the application again.
  f.app->showWindow();
  EXPECT_EQ(f.sim.windows->made.size(), 1u);
  EXPECT_EQ(f.sim.windows->activations, 2);
}

TEST(AppDelegate, ClosingHidesTheWindowAndReopenShowsTheSameOne) {
  AppFixture f;
  f.app->showWindow();
  auto before = f.app->window;

  // The close goes through the delegate's hook, which hides the window with orderOut instead of
  // releasing it.
  f.window().requestClose();
  EXPECT_FALSE(f.window().visible);
  EXPECT_EQ(f.window().calls.back(), "orderOut");
  EXPECT_FALSE(f.window().releasedWhenClosed);

  for (bool hasVisibleWindows : {false, true}) {
    // Reopen answers false whether or not windows are visible, and it shows the same window.
    EXPECT_FALSE(f.app->applicationShouldHandleReopen(hasVisibleWindows));
    EXPECT_EQ(f.app->window, before);
    EXPECT_TRUE(f.window().visible);
  }
  EXPECT_EQ(f.sim.windows->made.size(), 1u);
  EXPECT_EQ(f.window().calls.back(), "makeKeyAndOrderFront");
}

TEST(AppDelegate, AtTheEndOfLaunchingTheWindowIsShownBeforeTheUpdateCheckerStarts) {
  struct OrderWindows : SimWindows {
    // Weak: the shared state holds these windows through its platform.
    std::weak_ptr<Shared> shared;
    // It starts true, so a run that never activates fails the check below.
    bool checkerStartedAtActivation = true;
    void activate() override {
      SimWindows::activate();
      checkerStartedAtActivation = shared.lock()->update().timer() != nullptr;
    }
  };
  SimPlatform sim;
  auto windows = std::make_shared<OrderWindows>();
  sim.windows = windows;
  auto shared = sim.shared();
  windows->shared = shared;
  auto app = AppDelegate::make(shared, [](auto&) { return std::make_shared<View>(); });

  app->applicationWillFinishLaunching();
  app->applicationDidFinishLaunching();

  EXPECT_TRUE(sim.windows->made.front()->visible);
  EXPECT_FALSE(windows->checkerStartedAtActivation);
  EXPECT_NE(shared->update().timer(), nullptr);
}

struct PresentationCase {
  const char* name;
  Json userInfo;
  unsigned options;
};

TEST(AppDelegate, PresentsAlertsWithBannerListAndSoundAndEverythingElseInTheListOnly) {
  // Only the exact lowercase text "alerts" gives 26. Other case, empty text, a number, a missing
  // kind, an empty payload or a non-dictionary all give 8.
  const PresentationCase cases[] = {
      {"alerts", {{"kind", "alerts"}}, 26},
      {"capitalised", {{"kind", "Alerts"}}, 8},
      {"empty text", {{"kind", ""}}, 8},
      {"number", {{"kind", 26}}, 8},
      {"no kind", {{"path", "/terminal"}}, 8},
      {"empty payload", Json::object(), 8},
      {"not a dictionary", Json::array({"alerts"}), 8},
  };
  AppFixture f;
  f.app->applicationWillFinishLaunching();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Answered inside the callback, before it returns.
    EXPECT_EQ(f.sim.notificationCenter->present(c.userInfo), c.options);
  }
}

TEST(AppDelegate, AClickedNotificationShowsTheWindowThenOpensThePathThenCompletes) {
  AppFixture f;
  f.app->applicationWillFinishLaunching();

  bool shownWhenDone = false, activatedWhenDone = false;
  std::optional<std::string> heldWhenDone;
  auto centre = f.sim.notificationCenter;
  // The completion records the state at the moment it runs, which is after the task has done its
  // work.
  centre->didReceive(Json{{"path", "/terminal"}, {"kind", "alerts"}}, [&] {
    shownWhenDone = f.app->window && f.window().visible;
    activatedWhenDone = f.sim.windows->activations == 1;
    // The page is not painted yet, so the path is held by the controller.
    heldWhenDone = f.app->trelk->pendingOpen();
  });
  // The work runs in a task on the main thread, not inside the callback.
  EXPECT_EQ(f.app->window, nullptr);

  f.sim.loop->runUntilIdle();
  EXPECT_TRUE(shownWhenDone);
  EXPECT_TRUE(activatedWhenDone);
  EXPECT_EQ(heldWhenDone, "/terminal");
}

TEST(AppDelegate, AClickOnAPaintedPageHandsThePathToThePageBeforeCompleting) {
  AppFixture f;
  f.app->applicationWillFinishLaunching();
  // Once the page is painted, a clicked path goes to the page as a script instead of being held.
  f.paint();
  ASSERT_TRUE(f.app->trelk->painted());

  std::vector<std::string> scriptsWhenDone;
  f.sim.notificationCenter->didReceive(Json{{"path", "/deck?id=4"}},
                                       [&] { scriptsWhenDone = f.webView().scripts; });
  f.sim.loop->runUntilIdle();
  ASSERT_FALSE(scriptsWhenDone.empty());
  // The path is embedded as a JSON array element and indexed with [0].
  EXPECT_EQ(scriptsWhenDone.back(), R"(window.trelkAppOpen && window.trelkAppOpen(["/deck?id=4"][0]))");
}

TEST(AppDelegate, AClickWithoutATextPathShowsTheWindowAndOpensNothing) {
  const std::pair<const char*, Json> cases[] = {
      {"empty path", {{"path", ""}}},
      {"number", {{"path", 7}}},
      {"no path", {{"kind", "alerts"}}},
      {"not a dictionary", Json("path")},
  };
  for (const auto& [name, userInfo] : cases) {
    SCOPED_TRACE(name);
    // A fresh fixture for each case keeps windows and held paths from carrying over.
    AppFixture f;
    f.app->applicationWillFinishLaunching();
    auto done = f.sim.notificationCenter->click(userInfo);
    f.sim.loop->runUntilIdle();
    // The completion still runs when there is nothing to open.
    EXPECT_TRUE(*done);
    EXPECT_TRUE(f.window().visible);
    EXPECT_EQ(f.app->trelk->pendingOpen(), std::nullopt);
  }
}

TEST(AppDelegate, AClickWhileHiddenBringsBackTheSameWindow) {
  AppFixture f;
  f.app->applicationWillFinishLaunching();
  f.app->showWindow();
  auto before = f.app->window;
  f.window().requestClose();

  // Clicking while the window is hidden brings back the same window; no second window is made.
  auto done = f.sim.notificationCenter->click(Json{{"path", "/terminal"}});
  f.sim.loop->runUntilIdle();
  EXPECT_TRUE(*done);
  EXPECT_EQ(f.app->window, before);
  EXPECT_TRUE(f.window().visible);
  EXPECT_EQ(f.sim.windows->made.size(), 1u);
}

TEST(AppDelegate, PassesTheRegistrationOutcomeToPush) {
  AppFixture f;
  std::vector<Json> replies;
  auto ask = [&] { f.shared->push().register_([&](Json reply) { replies.push_back(reply); }); };

  // The request reaches the sim only after the loop runs, so each ask is drained before the sim
  // answers.
  ask();
  f.sim.loop->runUntilIdle();
  f.sim.remoteNotifications->succeed({0x00, 0xab, 0x10});
  f.sim.loop->runUntilIdle();
  ASSERT_EQ(replies.size(), 1u);
  // Each token byte becomes two lowercase hex digits, keeping leading zeros: 0x00, 0xab, 0x10
  // gives "00ab10".
  EXPECT_EQ(replies[0]["token"], "00ab10");

  ask();
  f.sim.loop->runUntilIdle();
  f.sim.remoteNotifications->fail();
  f.sim.loop->runUntilIdle();
  ASSERT_EQ(replies.size(), 2u);
  // A failed registration answers with an error object instead of a token.
  EXPECT_EQ(replies[1], (Json{{"error", "register"}}));
}

}  // namespace
}  // namespace trelk::test

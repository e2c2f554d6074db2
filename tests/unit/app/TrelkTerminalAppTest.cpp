/*
 * Tests the command menus that TrelkTerminalApp declares over an AppDelegate on the simulated
 * platform: where each entry is placed, its titles and key equivalents, and what each action does.
 * Actions send page commands to the web view, editing commands to the focus, open service pages in
 * the browser, reload, zoom within bounds, or start update checks. Scene builds on AppFixture,
 * makes the scene from the fixture's delegate and takes its command entries once. choose finds an
 * item by title across all entries and runs it, and rows flattens items so a whole menu compares
 * in one assertion.
 */
#include "app/TrelkTerminalApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppFixture.h"
#include "update/TrelkUpdate.h"

namespace trelk::test {
namespace {

// Compact form of a menu item for comparison. Modifiers default to Command, so most expected rows
// give only a title and a key, and the defaulted == compares all three fields.
struct Row {
  std::string title;
  std::optional<char> key;
  KeyModifiers modifiers = KeyModifiers::Command;
  bool operator==(const Row&) const = default;
};

// A divider becomes "---" in place of its title, so an expected list shows where each divider
// falls.
std::vector<Row> rows(const std::vector<MenuItem>& items) {
  std::vector<Row> result;
  for (const auto& item : items) result.push_back({item.isDivider() ? "---" : item.title, item.key, item.modifiers});
  return result;
}

std::vector<Row> rows(const CommandEntry& entry) { return rows(entry.items); }

// Returns the first item, across every entry in order, whose title matches exactly. It throws when
// none does, so a renamed or missing item fails the test rather than running nothing. The
// reference points into entries, which must outlive its use.
const MenuItem& item(const std::vector<CommandEntry>& entries, const std::string& title) {
  for (const auto& entry : entries) {
    for (const auto& candidate : entry.items) {
      if (candidate.title == title) return candidate;
    }
  }
  throw std::runtime_error("no menu item " + title);
}

// Members initialise in declaration order, so the delegate from AppFixture exists before scene
// uses it and scene exists before entries reads commands(). choose works only on this one list,
// taken at construction.
struct Scene : AppFixture {
  TrelkTerminalApp scene{app};
  std::vector<CommandEntry> entries = scene.commands();
  void choose(const std::string& title) { item(entries, title).action(); }
};

// Entry 2 has an empty item list at the new-item placement, and entry 3 is the only one with its
// own menu title.
TEST(TrelkTerminalApp, DeclaresTheSixCommandEntriesInOrder) {
  Scene s;
  ASSERT_EQ(s.entries.size(), 6u);
  const CommandPlacement placements[] = {CommandPlacement::AfterAppInfo, CommandPlacement::ReplacingAppSettings,
                                         CommandPlacement::ReplacingNewItem, CommandPlacement::Menu,
                                         CommandPlacement::AfterToolbar, CommandPlacement::ReplacingHelp};
  // Placements are compared index by index, and the index is streamed so a failure names the
  // entry.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(s.entries[i].placement, placements[i]) << i;

  // The default simulated bundle shows the update item, unlike every distribution value tried in
  // OffersTheUpdateCheckOnlyInTheDirectBuild.
  EXPECT_EQ(rows(s.entries[0]), (std::vector<Row>{{"Check for Updates\u2026", std::nullopt}}));
  EXPECT_EQ(rows(s.entries[1]), (std::vector<Row>{{"Settings\u2026", ','}}));
  EXPECT_TRUE(s.entries[2].items.empty());
  EXPECT_EQ(s.entries[3].menuTitle, "Go");
  EXPECT_EQ(rows(s.entries[3]), (std::vector<Row>{{"Terminal", '1'},
                                                  {"Deck", '2'},
                                                  {"Community", '3'},
                                                  {"Portfolio", '4'},
                                                  {"---", std::nullopt},
                                                  {"Account", std::nullopt}}));
  EXPECT_EQ(rows(s.entries[4]), (std::vector<Row>{{"Reload", 'r'},
                                                  {"---", std::nullopt},
                                                  {"Actual Size", '0'},
                                                  {"Zoom In", '+'},
                                                  {"Zoom Out", '-'}}));
  EXPECT_EQ(rows(s.entries[5]), (std::vector<Row>{{"Trelk Help", std::nullopt},
                                                  {"Privacy Policy", std::nullopt},
                                                  {"Terms of Service", std::nullopt}}));
}

// Redo shares 'z' with Undo and differs only by ShiftCommand. Dividers are skipped when running
// actions, and the six commands reach sim.editing in menu order.
TEST(TrelkTerminalApp, TheStandardEditItemsSendTheirCommandsToTheFocus) {
  Scene s;
  auto items = s.scene.editItems();
  EXPECT_EQ(rows(items), (std::vector<Row>{{"Undo", 'z'},
                                           {"Redo", 'z', KeyModifiers::ShiftCommand},
                                           {"---", std::nullopt},
                                           {"Cut", 'x'},
                                           {"Copy", 'c'},
                                           {"Paste", 'v'},
                                           {"Select All", 'a'}}));
  for (const auto& item : items) {
    if (!item.isDivider()) item.action();
  }
  EXPECT_EQ(s.sim.editing->performed, (std::vector<EditCommand>{EditCommand::Undo, EditCommand::Redo, EditCommand::Cut,
                                                                EditCommand::Copy, EditCommand::Paste,
                                                                EditCommand::SelectAll}));
  EXPECT_EQ(s.webView().scripts.size(), 0u) << "nothing goes to the page as a page command";
}

// A missing key, a capitalised "Direct", "store" and a Boolean true all leave entry 0 empty. The
// entry itself stays, so the six positions never shift.
TEST(TrelkTerminalApp, OffersTheUpdateCheckOnlyInTheDirectBuild) {
  const std::pair<const char*, Json> flavours[] = {
      {"absent", Json()}, {"capital D", "Direct"}, {"store", "store"}, {"Boolean", true}};
  for (const auto& [name, value] : flavours) {
    SCOPED_TRACE(name);
    SimPlatform sim;
    if (value.is_null()) sim.bundle->infoDictionary.erase("TrelkDistribution");
    else sim.bundle->infoDictionary["TrelkDistribution"] = value;
    // Each case gets its own SimPlatform, so a bundle change cannot leak into the next case.
    TrelkTerminalApp scene{AppDelegate::make(sim.shared(), [](auto&) { return std::make_shared<View>(); })};
    auto entries = scene.commands();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_TRUE(entries[0].items.empty());
  }
}

// Settings and Account both send "account". Each command goes inside a guarded call, so a page
// without trelkAppCommand ignores it.
TEST(TrelkTerminalApp, PageSectionItemsSendTheirPageCommands) {
  const std::pair<const char*, const char*> cases[] = {
      {"Settings\u2026", "account"}, {"Terminal", "terminal"},   {"Deck", "deck"},
      {"Community", "community"},    {"Portfolio", "portfolio"}, {"Account", "account"},
  };
  Scene s;
  for (const auto& [title, command] : cases) {
    s.choose(title);
    EXPECT_EQ(s.webView().scripts.back(),
              std::string("window.trelkAppCommand && window.trelkAppCommand('") + command + "')")
        << title;
  }
  // The settings item makes no window of its own; it only reaches the page.
  EXPECT_TRUE(s.sim.windows->made.empty()) << "no settings window";
}

// A not-connected failure marks the controller offline. The first Reload clears that and loads
// again, giving two loads, because the current URL is not yet a service page.
TEST(TrelkTerminalApp, ReloadRetriesWhileCoveredAndWhileOffline) {
  Scene s;
  s.webView().fail(kUrlErrorDomain, kUrlErrorNotConnectedToInternet);
  ASSERT_TRUE(s.app->trelk->offline());

  s.choose("Reload");
  EXPECT_FALSE(s.app->trelk->offline());
  EXPECT_EQ(s.webView().loads.size(), 2u) << "no page of the service yet: the terminal page again";

  // A service URL plus a paint makes the second Reload use the web view's reload. It also puts the
  // cover back, so painted turns false.
  s.webView().currentURL = Url::parse("https://trelkterminal.com/terminal?tab=2");
  s.paint();
  s.choose("Reload");
  EXPECT_FALSE(s.app->trelk->painted());
  EXPECT_EQ(s.webView().reloads, 1);
}

TEST(TrelkTerminalApp, HelpItemsOpenTheServicePagesInTheBrowser) {
  Scene s;
  for (const char* title : {"Trelk Help", "Privacy Policy", "Terms of Service"}) s.choose(title);
  EXPECT_EQ(s.sim.workspace->opened,
            (std::vector<std::string>{"https://trelkterminal.com/support", "https://trelkterminal.com/privacy",
                                      "https://trelkterminal.com/terms"}));
  // The single load is the initial one: help pages never replace the terminal page.
  EXPECT_EQ(s.webView().loads.size(), 1u);
}

// Each Zoom In adds 0.1 to the current factor in floating point, so rounding builds up, for
// example 1.1 + 0.1 = 1.2000000000000002. The tenth sum passes 2 and is clamped, and later steps
// stay at 2.
TEST(TrelkTerminalApp, TenZoomInsFromActualSizeEndAtExactlyTwo) {
  Scene s;
  std::vector<double> seen;
  for (int i = 0; i < 12; ++i) {
    s.choose("Zoom In");
    seen.push_back(s.webView().zoom);
  }
  EXPECT_EQ(seen[0], 1.1);
  EXPECT_EQ(seen[1], 1.2000000000000002);
  // Nine left-to-right additions of 0.1 must match exactly, which shows the step is a plain
  // addition and not a snap to a grid.
  EXPECT_EQ(seen[8], 1.0 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1 + 0.1);
  EXPECT_EQ(seen[9], 2.0) << "the sum 2.000000000000001 is clamped";
  EXPECT_EQ(seen[10], 2.0);
  EXPECT_EQ(seen[11], 2.0);
}

// From 1.0, five subtractions of 0.1 reach 0.5000000000000001, which is kept because it is not
// below 0.5. The sixth gives 0.40000000000000013, which is raised to 0.5.
TEST(TrelkTerminalApp, ZoomOutRaisesToTheLowerBoundOnlyWhenBelowIt) {
  Scene s;
  std::vector<double> seen;
  for (int i = 0; i < 7; ++i) {
    s.choose("Zoom Out");
    seen.push_back(s.webView().zoom);
  }
  EXPECT_EQ(seen[4], 0.5000000000000001);
  EXPECT_EQ(seen[5], 0.5) << "the sum 0.40000000000000013 is raised";
  EXPECT_EQ(seen[6], 0.5);
}

// Zoom starts from the web view's own factor, not a counter. 3.7 - 0.1 = 3.6 passes the lower
// bound and is then clamped to 2.0, while 0.1 + 0.1 = 0.2 is raised to 0.5.
TEST(TrelkTerminalApp, ZoomReadsTheFactorTheWebViewReportsAndActualSizeResetsIt) {
  Scene s;
  s.webView().zoom = 3.7;  // set by something else: the upper bound applies after the lower one
  s.choose("Zoom Out");
  EXPECT_EQ(s.webView().zoom, 2.0);
  s.webView().zoom = 0.1;
  s.choose("Zoom In");
  EXPECT_EQ(s.webView().zoom, 0.5);

  // After Actual Size, two steps give the same 1.2000000000000002 as from a fresh start.
  s.choose("Actual Size");
  EXPECT_EQ(s.webView().zoom, 1.0);
  s.choose("Zoom In");
  s.choose("Zoom In");
  EXPECT_EQ(s.webView().zoom, 1.2000000000000002);
}

// The action only posts the check to the main loop, so no request exists until the loop runs.
TEST(TrelkTerminalApp, CheckForUpdatesRunsAManualCheckInALaterTask) {
  Scene s;
  s.choose("Check for Updates\u2026");
  EXPECT_TRUE(s.sim.http->requests.empty()) << "the action returns before the check starts";
  s.sim.loop->runUntilIdle();
  ASSERT_EQ(s.sim.http->requests.size(), 1u);

  // Still fetching, no alert up: a second choice starts a second check.
  s.choose("Check for Updates\u2026");
  s.sim.loop->runUntilIdle();
  EXPECT_EQ(s.sim.http->requests.size(), 2u);

  // Each check ends on its own answer; a manual one reports its failure.
  s.sim.http->answer(SimHttpClient::reply("", 500));
  s.sim.http->answer(SimHttpClient::reply("", 500));
  s.sim.loop->runUntilIdle();
  EXPECT_EQ(s.sim.alerts->shown.size(), 2u);
}

// Every check fails with a 500, so each one shows an alert whose window can be inspected.
TEST(TrelkTerminalApp, TheUpdateCheckersAlertsBelongToTheMainWindowWhileItShows) {
  Scene s;
  s.sim.http->response = SimHttpClient::reply("", 500);
  auto check = [&] {
    s.choose("Check for Updates\u2026");
    s.sim.loop->runUntilIdle();
    return s.sim.alerts->shown.back().window;
  };
  s.app->showWindow();
  EXPECT_EQ(check(), s.app->window);
  // After requestClose hides the window, the alert has no parent window instead of a hidden one.
  s.window().requestClose();
  ASSERT_FALSE(s.window().isVisible());
  EXPECT_EQ(check(), nullptr) << "no alert by a hidden window";
}

// A reply with a build offer keeps an alert up. The whileShowing hook chooses the item again
// during that alert, and the request count stays at one.
TEST(TrelkTerminalApp, CheckForUpdatesDoesNothingWhileTheOfferIsShowing) {
  Scene s;
  s.sim.http->response = SimHttpClient::reply(R"({"build": 99, "url": "https://trelkterminal.com/get"})");
  std::size_t requestsWhileShowing = 0;
  bool wasShowing = false;
  s.sim.alerts->whileShowing = [&](const Alert&) {
    wasShowing = s.shared->update().showing();
    s.choose("Check for Updates\u2026");
    s.sim.loop->runUntilIdle();
    requestsWhileShowing = s.sim.http->requests.size();
  };
  s.choose("Check for Updates\u2026");
  s.sim.loop->runUntilIdle();

  ASSERT_EQ(s.sim.alerts->shown.size(), 1u);
  EXPECT_TRUE(wasShowing);
  EXPECT_EQ(requestsWhileShowing, 1u);
}

}  // namespace
}  // namespace trelk::test

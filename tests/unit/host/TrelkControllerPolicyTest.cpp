/*
 * Checks the controller's policy decisions through simulated web views. It covers which
 * navigations load, download or are handed to the system's workspace, and it checks that the
 * top-frame content rules given to the engine agree with those decisions. It also tests which
 * hosts count as sign-in hosts, which new-window requests make popup windows, how popups close and
 * which media captures are prompted. Popups are opened the way a page opens them: by createWebView
 * on the main view, with a configuration related to the first made web view. rulesLetLoad replays
 * a rule list in the order the engine reads it, and expectRulesMatchTheCore compares that result
 * with decideAction in both the main view and a popup, address by address.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "HostFixture.h"
#include "platform/WebViewValues.h"

namespace trelk {
namespace {

// A sign-in page that must load in popups and be refused in the main view.
constexpr const char* kSignInPage = "https://accounts.google.com/o/oauth2/auth";

class Policy : public HostFixture {
 protected:
  // A popup web view, made the way the page makes one; the workspace forgets what it opened meanwhile.
  SimWebView& openPopup(const std::string& url = "about:blank") {
    auto made = web().createWebView(popupConfiguration(), PopupRequest{Url::parse(url), false, false});
    sim.workspace->opened.clear();
    // The cast dereferences the made view, so callers pass only addresses for which a popup is
    // made, such as about:blank or a sign-in page.
    return dynamic_cast<SimWebView&>(*made);
  }
  WebViewConfiguration popupConfiguration() {
    WebViewConfiguration configuration = web().configuration;
    // The first made web view is the main one. APopupIsAFixedSignInWindow… checks that this link
    // reaches the popup's configuration.
    configuration.relatedView = sim.webViews->made.at(0);
    return configuration;
  }
  // Popups are indexed in the order they were made.
  SimWindow& popupWindow(std::size_t index) { return dynamic_cast<SimWindow&>(*trelk->popups().at(index)); }
};

enum class Asker { InMain, InPopup };

// In ActionCase, handedToSystem means the workspace must have opened exactly this address and
// nothing else. The download field marks the action as a download request.
struct ActionCase {
  const char* url;  // nullptr: the request has no URL
  TargetFrame frame;
  Asker asker;
  ActionPolicy expected;
  bool handedToSystem;
  bool download = false;
};

std::string describe(const ActionCase& c) {
  // Indexing by int(c.frame) relies on TargetFrame listing None, Main, Sub and Unknown in that
  // order.
  const char* frames[] = {"none", "main", "sub", "unknown"};
  return std::string(c.url ? c.url : "(no URL)") + " frame " + frames[int(c.frame)] +
         (c.asker == Asker::InMain ? " in the main web view" : " in a popup") + (c.download ? " marked download" : "");
}

TEST_F(Policy, NavigationActionsFollowTheRulesInOrder) {
  using enum TargetFrame;
  using enum Asker;
  // The rules apply in this order. No URL cancels. A download request wins over everything else.
  // Subframes load anything. In-page schemes are allowed only in lower case. Own pages are allowed
  // over https, and sign-in hosts only in a popup. An unknown frame loads. Anything else is
  // cancelled and opened by the system, e.g. "ABOUT:blank" exactly as written.
  const ActionCase cases[] = {
      {nullptr, Main, InMain, ActionPolicy::Cancel, false},
      {nullptr, Main, InPopup, ActionPolicy::Cancel, false},
      // A download comes before every other rule.
      {"https://trelkterminal.com/export", Main, InMain, ActionPolicy::Download, false, true},
      {"https://example.com/file.zip", Sub, InMain, ActionPolicy::Download, false, true},
      {"https://example.com/file.zip", Main, InPopup, ActionPolicy::Download, false, true},
      {"https://example.com/file.zip", Unknown, InMain, ActionPolicy::Download, false, true},
      // Frames load whatever the page gives them.
      {"https://example.com/embed", Sub, InMain, ActionPolicy::Allow, false},
      {"http://example.com/embed", Sub, InPopup, ActionPolicy::Allow, false},
      {"mailto:someone@example.com", Sub, InMain, ActionPolicy::Allow, false},
      // In-page schemes, exactly as written.
      {"about:blank", Main, InMain, ActionPolicy::Allow, false},
      {"about:srcdoc", None, InPopup, ActionPolicy::Allow, false},
      {"blob:https://trelkterminal.com/5d7c", Main, InMain, ActionPolicy::Allow, false},
      {"data:text/plain,hello", Main, InPopup, ActionPolicy::Allow, false},
      {"ABOUT:blank", Main, InMain, ActionPolicy::Cancel, true},
      {"Data:text/plain,hello", Main, InPopup, ActionPolicy::Cancel, true},
      {"BLOB:https://trelkterminal.com/5d7c", Main, InMain, ActionPolicy::Cancel, true},
      // The service's own pages, over https only.
      {"https://trelkterminal.com/terminal?x=1", Main, InMain, ActionPolicy::Allow, false},
      {"https://www.trelkterminal.com/support", None, InMain, ActionPolicy::Allow, false},
      {"https://trelkterminal.com/terminal", Main, InPopup, ActionPolicy::Allow, false},
      {"http://trelkterminal.com/terminal", Main, InMain, ActionPolicy::Cancel, true},
      {"https://app.trelkterminal.com/", Main, InMain, ActionPolicy::Cancel, true},
      {"https://TrelkTerminal.com/terminal", Main, InMain, ActionPolicy::Cancel, true},
      // Sign-in providers load only in popups.
      {kSignInPage, Main, InMain, ActionPolicy::Cancel, true},
      {kSignInPage, Main, InPopup, ActionPolicy::Allow, false},
      {"https://eu.appleid.apple.com/auth", None, InPopup, ActionPolicy::Allow, false},
      {"https://evilappleid.apple.com/auth", Main, InPopup, ActionPolicy::Cancel, true},
      {"http://accounts.google.com/", Main, InPopup, ActionPolicy::Cancel, true},
      {"https://example.com/", Main, InPopup, ActionPolicy::Cancel, true},
      {"https://example.com/", None, InMain, ActionPolicy::Cancel, true},
      {"mailto:someone@example.com", Main, InMain, ActionPolicy::Cancel, true},
      // Not yet knowing the frame, the load goes on: the engine's top-frame rules stop it if it may not load
      // there, and nothing leaves the app from a frame inside a page.
      {"https://example.com/", Unknown, InMain, ActionPolicy::Allow, false},
      {"http://example.com/", Unknown, InPopup, ActionPolicy::Allow, false},
      {kSignInPage, Unknown, InMain, ActionPolicy::Allow, false},
      {kSignInPage, Unknown, InPopup, ActionPolicy::Allow, false},
      {"https://trelkterminal.com/terminal", Unknown, InMain, ActionPolicy::Allow, false},
      {"about:blank", Unknown, InMain, ActionPolicy::Allow, false},
      {"mailto:someone@example.com", Unknown, InMain, ActionPolicy::Allow, false},
      {"x-unknown:launch", Unknown, InPopup, ActionPolicy::Allow, false},
  };
  SimWebView& popup = openPopup();
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c));
    // Clearing before each case lets the check compare against this one case's address.
    sim.workspace->opened.clear();
    SimWebView& asker = c.asker == Asker::InMain ? web() : popup;
    // Every non-null address must parse; otherwise a case would be tested silently as a request
    // with no URL.
    NavigationAction action{c.url ? Url::parse(c.url) : std::nullopt, c.download, c.frame};
    if (c.url) {
      ASSERT_TRUE(action.url);
    }
    EXPECT_EQ(asker.decideAction(action), c.expected);
    std::vector<std::string> opened;
    if (c.handedToSystem) opened.push_back(c.url);
    EXPECT_EQ(sim.workspace->opened, opened);
  }
}

// The top-frame rules as the engine applies them: the first rule stops every top-level document, a later
// "ignore-previous-rules" rule whose pattern matches lets it load, a later "block" stops it again.
bool rulesLetLoad(const Json& rules, const std::string& address) {
  // Starting from false matches the first rule, which blocks every top-level document.
  bool allowed = false;
  for (const auto& rule : rules) {
    const auto& trigger = rule.at("trigger");
    EXPECT_EQ(trigger.at("resource-type"), Json::array({"document"}));
    EXPECT_EQ(trigger.at("load-context"), Json::array({"top-frame"}));
    std::string action = rule.at("action").at("type");
    std::string pattern = trigger.at("url-filter");
    // The engine's regular expressions have no disjunction.
    EXPECT_EQ(pattern.find('|'), std::string::npos) << pattern;
    if (std::regex_search(address, std::regex(pattern))) allowed = action == "ignore-previous-rules";
  }
  return allowed;
}

// What a web view's top frame meets: the rules it shares with its popups, then its own.
Json rulesOf(const SimWebView& view) {
  Json rules = view.configuration.topFrameRules;
  // The order matters because the last match decides: the shared rules come first and the view's
  // own rules can override them.
  for (const auto& rule : view.configuration.ownTopFrameRules) rules.push_back(rule);
  return rules;
}

// Each web view's rules let load exactly what the core keeps in that web view's top frame, for
// addresses as the engine reports them.
void expectRulesMatchTheCore(SimWebView& main, SimWebView& popup, const std::vector<std::string>& addresses) {
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    auto url = Url::parse(address);
    ASSERT_TRUE(url);
    // Each address is asked as a plain main-frame navigation, not a download, so the core's answer
    // depends only on the address and the asking view.
    NavigationAction action{url, false, TargetFrame::Main};
    EXPECT_EQ(rulesLetLoad(rulesOf(main), address), main.decideAction(action) == ActionPolicy::Allow);
    EXPECT_EQ(rulesLetLoad(rulesOf(popup), address), popup.decideAction(action) == ActionPolicy::Allow);
  }
}

TEST_F(Policy, TheTopFrameRulesLetLoadExactlyWhatAWebViewKeepsInItsTopFrame) {
  // Addresses as the engine reports them: lower-case scheme and host, a path after the authority, the
  // default port dropped.
  const std::vector<std::string> addresses = {
      "https://trelkterminal.com/terminal",
      "https://trelkterminal.com:8443/terminal?filter%5Bname%5D=x",
      "https://www.trelkterminal.com/support",
      "https://user:pw@trelkterminal.com/",
      "about:blank",
      "about:srcdoc",
      "blob:https://trelkterminal.com/5d7c",
      "data:text/html,hi",
      "http://trelkterminal.com/terminal",
      "https://trelkterminal.com.evil.example/",
      "https://trelkterminal.com:pw@evil.example/",
      "https://trelkterminal.com@evil.example/",
      "https://evil.example/?https://trelkterminal.com/",
      // An own host after "@" outside the authority.
      "https://evil.example/@trelkterminal.com/",
      "https://evil.example?x@trelkterminal.com/",
      "https://evil.example/?x@trelkterminal.com/",
      "https://evil.example/#@www.trelkterminal.com/",
      "https://app.trelkterminal.com/",
      "https://wwwxtrelkterminal.com/",
      "https://example.com/",
      "mailto:someone@example.com",
      "x-unknown:launch",
      "javascript:alert(1)",
      kSignInPage,
      "https://a.b.accounts.google.com:443/x",
      "https://accounts.google.com:8443/x",
      "https://evilaccounts.google.com/",
      "https://accounts.google.com.evil.example/",
      "https://accounts.google.com:pw@evil.example/",
      "https://evil.example/@accounts.google.com/",
      "https://evil.example?x@a.accounts.google.com/",
      "https://appleid.apple.com/auth/authorize?state=x",
      "https://appleid.cdn-apple.com/appleauth/static/jsapi/appleid/1/en_US/appleid.auth.js",
      "http://accounts.google.com/",
      "https://google.com/",
  };
  // The popup runs the same comparison as the main view, because its rules and its decisions
  // differ from the main view's.
  SimWebView& popup = openPopup();
  expectRulesMatchTheCore(web(), popup, addresses);
  // The main web view refuses the sign-in pages that its popups load.
  EXPECT_FALSE(rulesLetLoad(rulesOf(web()), kSignInPage));
  EXPECT_TRUE(rulesLetLoad(rulesOf(popup), kSignInPage));
  // The first shared rule is this case-sensitive block of every top-frame document; the later
  // ignore-previous-rules entries lift it.
  EXPECT_EQ(web().configuration.topFrameRules.at(0),
            (Json{{"trigger",
                   {{"url-filter", ".*"},
                    {"url-filter-is-case-sensitive", true},
                    {"resource-type", {"document"}},
                    {"load-context", {"top-frame"}}}},
                  {"action", {{"type", "block"}}}}));
}

// An IPv6 address is a host without its brackets, as the engine's sender checks report it, and in
// brackets in an address.
TEST(PolicyOrigins, AnIpv6OriginIsOwnInTheCoreAndInTheRules) {
  // Builds its own platform and controller so the origin can be a bracketed IPv6 address with a
  // port.
  SimPlatform sim;
  auto info = sim.info("https://[::1]:8443");
  auto trelk = TrelkController::make(std::make_shared<Shared>(sim.platform(), info));
  EXPECT_EQ(info->ownHosts(), (std::set<std::string>{"::1", "www.::1"}));
  SimWebView& main = *sim.webViews->made.at(0);
  auto popup = main.createWebView(main.configuration, PopupRequest{Url::parse("about:blank"), false, false});
  ASSERT_NE(popup, nullptr);
  // "[::11]" checks that the own host must end where the address's host ends; "[::2]" checks a
  // different address.
  expectRulesMatchTheCore(main, dynamic_cast<SimWebView&>(*popup),
                          {"https://[::1]:8443/terminal", "https://[::1]/terminal", "https://[::1]:8443/",
                           "https://[::2]:8443/", "https://[::11]:8443/", "http://[::1]:8443/",
                           "https://evil.example/@[::1]:8443/", "https://u:p@[::1]:8443/"});
  EXPECT_TRUE(rulesLetLoad(rulesOf(main), "https://[::1]:8443/terminal"));
  // Media checks receive the bare host, so only "::1" is prompted and the bracketed form is
  // denied.
  EXPECT_EQ(main.decideMedia("::1", CaptureType::Microphone), MediaDecision::Prompt);
  EXPECT_EQ(main.decideMedia("[::1]", CaptureType::Microphone), MediaDecision::Deny);
}

TEST_F(Policy, ATopFrameLoadTheEngineStoppedIsDecidedAgainAsAMainFrameNavigation) {
  // The engine reports the stopped load as a main-frame navigation: the address goes to the system.
  NavigationAction action{Url::parse("https://example.com/page"), false, TargetFrame::Unknown};
  EXPECT_EQ(web().decideAction(action), ActionPolicy::Allow);
  EXPECT_TRUE(sim.workspace->opened.empty());

  // The same address, reported again with a main frame, now falls to the final rule: it is
  // cancelled and handed to the system.
  action.targetFrame = TargetFrame::Main;
  EXPECT_EQ(web().decideAction(action), ActionPolicy::Cancel);
  EXPECT_EQ(sim.workspace->opened, std::vector<std::string>{"https://example.com/page"});
}

TEST_F(Policy, ResponsesAreShownWhenTheEngineCanShowThemAndDownloadedOtherwise) {
  SimWebView& popup = openPopup();
  // The frame does not change the outcome. The first field alone chooses between showing the
  // response and downloading it.
  for (SimWebView* view : {&web(), &popup}) {
    for (bool mainFrame : {true, false}) {
      EXPECT_EQ(view->decideResponse(NavigationResponse{true, mainFrame}), ResponsePolicy::Allow);
      EXPECT_EQ(view->decideResponse(NavigationResponse{false, mainFrame}), ResponsePolicy::Download);
    }
  }
}

TEST_F(Policy, SignInHostsAreTheListedDomainsAndTheirSubdomainsOverHttps) {
  // Only https counts, with the listed host in exact lower case or any subdomain of it, on any
  // port. Hosts that merely share a suffix, or that put a listed name in front of another domain,
  // do not count.
  const std::pair<const char*, bool> cases[] = {
      {"https://accounts.google.com/", true},
      {"https://appleid.apple.com/auth/authorize", true},
      {"https://appleid.cdn-apple.com/appleauth/static/jsapi/appleid/1/en_US/appleid.auth.js", true},
      {"https://apis.google.com/js/platform.js", true},
      {"https://a.b.accounts.google.com/", true},
      {"https://accounts.google.com:8443/path?q=1#f", true},
      {"http://accounts.google.com/", false},
      {"HTTPS://accounts.google.com/", false},
      {"https://ACCOUNTS.google.com/", false},
      {"https://evilaccounts.google.com/", false},
      {"https://accounts.google.com.example.com/", false},
      {"https://google.com/", false},
      {"https://apple.com/", false},
      {"about:blank", false},
      {"data:text/plain,accounts.google.com", false},
  };
  for (const auto& [text, expected] : cases) {
    auto url = Url::parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(trelk->isSignInHost(*url), expected) << text;
  }
}

TEST(PolicySettings, SignInHostsComeFromTheBuildSetting) {
  SimPlatform sim;
  // The third argument replaces the default sign-in list, so the default sign-in page is no longer
  // a sign-in host.
  auto info = std::make_shared<AppInfo>(kSimOrigin, sim.bundle, std::vector<std::string>{"login.example.org"});
  auto trelk = TrelkController::make(std::make_shared<Shared>(sim.platform(), info));
  EXPECT_TRUE(trelk->isSignInHost(*Url::parse("https://eu.login.example.org/")));
  EXPECT_FALSE(trelk->isSignInHost(*Url::parse(kSignInPage)));
}

// hasTargetFrame says the request names a target frame, hasWidth says its window features give a
// width, and makesPopup is the expected outcome.
struct PopupCase {
  const char* url;
  bool hasTargetFrame;
  bool hasWidth;
  bool makesPopup;
};

TEST_F(Policy, NewWindowRequestsMakePopupsOnlyForSignInBlankAndSizedOwnPages) {
  // A sign-in host or exactly "about:blank" always makes a popup. An own https page makes one only
  // when a width is given and no target frame is named. Everything else makes no window and is
  // opened by the system.
  const PopupCase cases[] = {
      {kSignInPage, false, false, true},
      {kSignInPage, true, true, true},
      {"https://appleid.apple.com/auth", true, false, true},
      {"about:blank", false, false, true},
      {"about:blank", true, false, true},
      {"about:blank#top", false, true, false},
      {"about:blank?x=1", false, true, false},
      {"https://trelkterminal.com/live/connect", false, true, true},
      {"https://www.trelkterminal.com/live/connect", false, true, true},
      {"https://trelkterminal.com/live/connect", false, false, false},
      {"https://trelkterminal.com/live/connect", true, true, false},
      {"http://trelkterminal.com/live/connect", false, true, false},
      {"https://example.com/", false, true, false},
      {"http://accounts.google.com/", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    sim.workspace->opened.clear();
    std::size_t windows = sim.windows->made.size();
    std::size_t popups = trelk->popups().size();
    auto made = web().createWebView(popupConfiguration(), PopupRequest{Url::parse(c.url), c.hasTargetFrame, c.hasWidth});
    EXPECT_EQ(made != nullptr, c.makesPopup);
    EXPECT_EQ(trelk->popups().size(), popups + (c.makesPopup ? 1 : 0));
    // A made popup adds exactly one simulated window and one entry in the controller's list.
    EXPECT_EQ(sim.windows->made.size(), windows + (c.makesPopup ? 1 : 0));
    EXPECT_EQ(sim.workspace->opened, c.makesPopup ? std::vector<std::string>{} : std::vector<std::string>{c.url});
  }
}

TEST_F(Policy, OnlyAnOwnPageInANewWindowWaitsForTheWindowFeatures) {
  const std::pair<PopupRequest, bool> cases[] = {
      {{Url::parse("https://trelkterminal.com/live/connect"), false, false}, true},
      {{Url::parse("https://www.trelkterminal.com/live/connect"), false, false}, true},
      {{Url::parse("https://trelkterminal.com/live/connect"), true, false}, false},
      {{Url::parse(kSignInPage), false, false}, false},
      {{Url::parse("about:blank"), false, false}, false},
      {{Url::parse("https://example.com/"), false, false}, false},
      {{Url::parse("http://trelkterminal.com/live/connect"), false, false}, false},
      {{std::nullopt, false, false}, false},
  };
  for (const auto& [request, depends] : cases) {
    SCOPED_TRACE(request.url ? request.url->text() : "(no URL)");
    // Only an own https page without a target frame depends on the features, since its outcome
    // turns on hasWidth.
    EXPECT_EQ(web().popupDependsOnFeatures(request), depends);
    // Where the features do not matter, the answer is the same with and without a width.
    if (!depends) {
      PopupRequest withWidth = request;
      withWidth.hasWidth = true;
      // Both calls may make popups, and that is harmless here: only whether each call returns a
      // view is compared.
      EXPECT_EQ(web().createWebView(popupConfiguration(), request) != nullptr,
                web().createWebView(popupConfiguration(), withWidth) != nullptr);
    }
  }
  // A popup applies the same rule to its own new-window requests.
  EXPECT_TRUE(openPopup().popupDependsOnFeatures({Url::parse("https://trelkterminal.com/x"), false, false}));
}

TEST_F(Policy, ANewWindowRequestWithoutAnAddressDoesNothing) {
  // With no address, nothing is made, nothing is handed to the system and no popup is listed, even
  // with a width.
  EXPECT_EQ(web().createWebView(popupConfiguration(), PopupRequest{std::nullopt, false, true}), nullptr);
  EXPECT_TRUE(sim.windows->made.empty());
  EXPECT_TRUE(sim.workspace->opened.empty());
  EXPECT_TRUE(trelk->popups().empty());
}

TEST_F(Policy, APopupIsAFixedSignInWindowAroundAWebViewMadeWithTheGivenConfiguration) {
  auto made = web().createWebView(popupConfiguration(),
                                  PopupRequest{Url::parse("https://trelkterminal.com/live/connect"), false, true});
  ASSERT_NE(made, nullptr);
  auto& popup = dynamic_cast<SimWebView&>(*made);
  EXPECT_EQ(popup.configuration.relatedView.lock(), sim.webViews->made.at(0));
  EXPECT_EQ(popup.configuration.applicationNameForUserAgent, web().configuration.applicationNameForUserAgent);

  SimWindow& window = popupWindow(0);
  // The window is a fixed 520×680 titled and closable "Sign in" window that is kept after closing.
  // The calls list fixes the order of setup: title, release flag, content, centring, then front.
  // Activations staying at zero shows the app is not activated.
  EXPECT_EQ(window.contentSize, (Size{520, 680}));
  EXPECT_EQ(window.style, (WindowStyle{.titled = true, .closable = true}));
  EXPECT_EQ(window.title, "Sign in");
  EXPECT_FALSE(window.releasedWhenClosed);
  EXPECT_EQ(window.content, made);
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"setTitle:Sign in", "setReleasedWhenClosed:no", "setContentView",
                                                    "center", "makeKeyAndOrderFront"}));
  EXPECT_EQ(sim.windows->activations, 0);

  // The controller answers for the popup too: popup rules, and popups of its own.
  EXPECT_EQ(popup.decideAction(NavigationAction{Url::parse(kSignInPage), false, TargetFrame::Main}),
            ActionPolicy::Allow);
  EXPECT_NE(popup.createWebView(popupConfiguration(), PopupRequest{Url::parse("about:blank"), false, false}), nullptr);
  EXPECT_EQ(trelk->popups().size(), 2u);
}

TEST_F(Policy, APopupWhosePageClosesItselfIsHiddenAndDroppedKeepingTheOthersInOrder) {
  SimWebView& first = openPopup();
  SimWebView& second = openPopup(kSignInPage);
  SimWebView& third = openPopup();
  // Copies of the window pointers let the checks follow each window after the list changes.
  auto firstWindow = trelk->popups()[0], secondWindow = trelk->popups()[1], thirdWindow = trelk->popups()[2];

  second.onClose();
  // Dropping the second keeps the first and third in their original order, and its window is
  // ordered out, not closed.
  EXPECT_EQ(trelk->popups(), (std::vector<std::shared_ptr<Window>>{firstWindow, thirdWindow}));
  EXPECT_FALSE(secondWindow->isVisible());
  EXPECT_EQ(dynamic_cast<SimWindow&>(*secondWindow).calls.back(), "orderOut");
  EXPECT_TRUE(firstWindow->isVisible());

  // Closing the same page again, or the main page, changes nothing.
  sim.loop->runUntilIdle();
  web().onClose();
  EXPECT_EQ(trelk->popups(), (std::vector<std::shared_ptr<Window>>{firstWindow, thirdWindow}));

  third.onClose();
  first.onClose();
  // Closing the remaining two in reverse order empties the list.
  EXPECT_TRUE(trelk->popups().empty());
}

TEST_F(Policy, AClosedPopupLetsGoOfItsWindowAfterTheCloseEvent) {
  openPopup();
  std::weak_ptr<Window> window = trelk->popups()[0];
  // Clearing the simulator's own lists, and keeping only the main view, leaves the controller as
  // the only holder of the popup's window and view.
  sim.windows->made.clear();
  auto view = std::dynamic_pointer_cast<SimWebView>(window.lock()->contentView());
  sim.webViews->made.resize(1);
  std::weak_ptr<WebView> weakView = view;
  view->onClose();
  // The window survives while the close event is still running. It is released only when the loop
  // runs, together with its view.
  EXPECT_FALSE(window.expired());  // still running inside its web view's event
  view.reset();
  sim.loop->runUntilIdle();
  EXPECT_TRUE(window.expired());
  EXPECT_TRUE(weakView.expired());
}

TEST_F(Policy, TheUserClosingAPopupKeepsItInTheList) {
  openPopup();
  // A close requested by the user only hides the window. Only the page closing itself through
  // onClose removes it from the list.
  popupWindow(0).requestClose();
  EXPECT_FALSE(popupWindow(0).visible);
  EXPECT_EQ(trelk->popups().size(), 1u);
}

TEST_F(Policy, OnlyTheMicrophoneAloneFromAnOwnHostIsPrompted) {
  using enum CaptureType;
  // Only the microphone on its own, from exactly an own host in lower case, is prompted. A camera
  // request, another host, a different case, a trailing dot or an empty host is denied.
  const std::tuple<const char*, CaptureType, MediaDecision> cases[] = {
      {"trelkterminal.com", Microphone, MediaDecision::Prompt},
      {"www.trelkterminal.com", Microphone, MediaDecision::Prompt},
      {"trelkterminal.com", Camera, MediaDecision::Deny},
      {"trelkterminal.com", CameraAndMicrophone, MediaDecision::Deny},
      {"example.com", Microphone, MediaDecision::Deny},
      {"app.trelkterminal.com", Microphone, MediaDecision::Deny},
      {"TRELKTERMINAL.COM", Microphone, MediaDecision::Deny},
      {"trelkterminal.com.", Microphone, MediaDecision::Deny},
      {"", Microphone, MediaDecision::Deny},
  };
  SimWebView& popup = openPopup();
  for (const auto& [host, type, expected] : cases) {
    EXPECT_EQ(web().decideMedia(host, type), expected) << host;
    // The popup must give the same answer for every case.
    EXPECT_EQ(popup.decideMedia(host, type), expected) << host;
  }
}

}  // namespace
}  // namespace trelk

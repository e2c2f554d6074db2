/*
 * Tests the bridge between page scripts and TrelkController. Messages the page posts under
 * "trelkNative" are accepted only from the main frame of an exact own host, with a whole 64-bit id
 * and a text cmd. They run in a later main-loop task and are answered by a
 * window.__trelkNative(id, json) script. Further tests cover command handlers (ground,
 * openExternal, push, sign-in), reply encoding, openPath holding until paint, and the letter
 * filter on page commands. BridgeTest's post runs the loop after each message so replies are
 * already in scripts.
 */
#include "host/Bridge.h"

#include <gtest/gtest.h>

#include "HostFixture.h"
#include "platform/WebViewValues.h"
#include "push/TrelkPush.h"
#include "signin/TrelkSignIn.h"

namespace trelk {
namespace {

class BridgeTest : public HostFixture {
 protected:
  // Posts a body as the terminal page would, then lets the main thread run.
  void post(const Json& body, bool mainFrame = true, const std::string& host = "trelkterminal.com") {
    // The loop must run after posting, because commands never run inside the engine callback.
    web().post("trelkNative", body, mainFrame, host);
    sim.loop->runUntilIdle();
  }
  std::vector<std::string>& scripts() { return web().scripts; }
};

// The unknown command "nope" always draws an error reply, so a reply proves acceptance and silence
// proves rejection. Hosts match exactly and case-sensitively, with only the bare and www forms
// allowed. Ids must be integer-valued within signed 64 bits, so 4.0 and the lowest value pass
// while 4.5 and 2^63 fail.
TEST_F(BridgeTest, AcceptsOnlyTopLevelOwnDocumentsWithAWholeIdAndATextCommand) {
  struct Case {
    const char* name;
    Json body;
    bool mainFrame;
    const char* host;
    std::optional<const char*> reply;
  } cases[] = {
      {"accepted", {{"id", 4}, {"cmd", "nope"}}, true, "trelkterminal.com",
       "window.__trelkNative && window.__trelkNative(4, {\"error\":\"unknown\"})"},
      {"www host", {{"id", 4}, {"cmd", "nope"}}, true, "www.trelkterminal.com",
       "window.__trelkNative && window.__trelkNative(4, {\"error\":\"unknown\"})"},
      {"id 4.0", {{"id", 4.0}, {"cmd", "nope"}}, true, "trelkterminal.com",
       "window.__trelkNative && window.__trelkNative(4, {\"error\":\"unknown\"})"},
      {"negative id", {{"id", -12}, {"cmd", "nope"}}, true, "trelkterminal.com",
       "window.__trelkNative && window.__trelkNative(-12, {\"error\":\"unknown\"})"},
      {"lowest id", {{"id", -9223372036854775807LL - 1}, {"cmd", "nope"}}, true, "trelkterminal.com",
       "window.__trelkNative && window.__trelkNative(-9223372036854775808, {\"error\":\"unknown\"})"},
      {"embedded document", {{"id", 4}, {"cmd", "nope"}}, false, "trelkterminal.com", std::nullopt},
      {"host in other case", {{"id", 4}, {"cmd", "nope"}}, true, "TrelkTerminal.com", std::nullopt},
      {"other host", {{"id", 4}, {"cmd", "nope"}}, true, "evil.com", std::nullopt},
      {"sub-domain", {{"id", 4}, {"cmd", "nope"}}, true, "app.trelkterminal.com", std::nullopt},
      {"no host", {{"id", 4}, {"cmd", "nope"}}, true, "", std::nullopt},
      {"text body", "hello", true, "trelkterminal.com", std::nullopt},
      {"number body", 4, true, "trelkterminal.com", std::nullopt},
      {"array body", Json::array({4, "nope"}), true, "trelkterminal.com", std::nullopt},
      {"id 4.5", {{"id", 4.5}, {"cmd", "nope"}}, true, "trelkterminal.com", std::nullopt},
      {"id text", {{"id", "4"}, {"cmd", "nope"}}, true, "trelkterminal.com", std::nullopt},
      {"id null", {{"id", nullptr}, {"cmd", "nope"}}, true, "trelkterminal.com", std::nullopt},
      {"id true", {{"id", true}, {"cmd", "nope"}}, true, "trelkterminal.com", std::nullopt},
      {"id too large", {{"id", 9223372036854775808ULL}, {"cmd", "nope"}}, true, "trelkterminal.com", std::nullopt},
      {"id 2^63 as float", {{"id", 9223372036854775808.0}, {"cmd", "nope"}}, true, "trelkterminal.com",
       std::nullopt},
      {"no id", {{"cmd", "nope"}}, true, "trelkterminal.com", std::nullopt},
      {"cmd number", {{"id", 4}, {"cmd", 3}}, true, "trelkterminal.com", std::nullopt},
      {"no cmd", {{"id", 4}}, true, "trelkterminal.com", std::nullopt},
  };
  for (const auto& c : cases) {
    // Clearing scripts first means each case sees only its own reply.
    scripts().clear();
    post(c.body, c.mainFrame, c.host);
    if (c.reply) {
      EXPECT_EQ(scripts(), std::vector<std::string>{*c.reply}) << c.name;
    } else {
      EXPECT_TRUE(scripts().empty()) << c.name;
    }
  }
}

// Nothing runs until the loop does, so the reply appears only after runUntilIdle.
TEST_F(BridgeTest, RunsTheCommandInALaterTaskNotInsideTheEngineCallback) {
  web().post("trelkNative", {{"id", 1}, {"cmd", "nope"}}, true, "trelkterminal.com");
  EXPECT_TRUE(scripts().empty());
  sim.loop->runUntilIdle();
  EXPECT_EQ(scripts().size(), 1u);
}

// Once the controller is released, a later post produces no script and is simply dropped.
TEST_F(BridgeTest, DropsEverythingOnceTheHostIsGone) {
  auto view = sim.webViews->made[0];
  trelk.reset();
  view->post("trelkNative", {{"id", 1}, {"cmd", "nope"}}, true, "trelkterminal.com");
  sim.loop->runUntilIdle();
  EXPECT_TRUE(view->scripts.empty());
}

// With the controller and platform replaced, the loop expires even though this test still holds
// the web view. The web view therefore keeps no strong reference to it, and a later post does
// nothing.
TEST_F(BridgeTest, AWebViewOutlivingTheAppDoesNotKeepTheMainLoopAlive) {
  auto view = sim.webViews->made[0];
  std::weak_ptr<SimMainLoop> loop = sim.loop;
  trelk.reset();
  sim = SimPlatform();
  EXPECT_TRUE(loop.expired());
  view->post("trelkNative", {{"id", 1}, {"cmd", "nope"}}, true, "trelkterminal.com");
  EXPECT_TRUE(view->scripts.empty());
}

// ground sends no reply even with an id. A non-text colour or missing args leaves the previous
// colour in place.
TEST_F(BridgeTest, GroundRecoloursWithoutAReply) {
  post({{"id", 1}, {"cmd", "ground"}, {"args", {{"color", "rgb(250, 250, 250)"}}}});
  EXPECT_EQ(trelk->ground(), (Color{250.0 / 255, 250.0 / 255, 250.0 / 255, 1}));
  post({{"id", 2}, {"cmd", "ground"}, {"args", {{"color", 5}}}});
  post({{"id", 3}, {"cmd", "ground"}});
  EXPECT_TRUE(scripts().empty());
  EXPECT_EQ(trelk->ground(), (Color{250.0 / 255, 250.0 / 255, 250.0 / 255, 1}));
}

// Only a lowercase https scheme opens. Every case still replies {} with its id, so the page never
// waits.
TEST_F(BridgeTest, OpensOnlyHttpsAddressesAndAlwaysRepliesEmpty) {
  struct Case {
    Json args;
    bool opens;
  } cases[] = {
      {{{"url", "https://example.com/docs?q=1"}}, true},
      {{{"url", "http://example.com/"}}, false},
      {{{"url", "HTTPS://example.com/"}}, false},
      {{{"url", "not a url"}}, false},
      {{{"url", 7}}, false},
      {Json::object(), false},
  };
  for (const auto& c : cases) {
    scripts().clear();
    sim.workspace->opened.clear();
    post({{"id", 7}, {"cmd", "openExternal"}, {"args", c.args}});
    EXPECT_EQ(sim.workspace->opened.size(), c.opens ? 1u : 0u) << c.args.dump();
    EXPECT_EQ(scripts(), std::vector<std::string>{"window.__trelkNative && window.__trelkNative(7, {})"});
  }
}

// "signin" differs from "signIn" only by case and is unknown, and so is the empty name.
TEST_F(BridgeTest, MatchesCommandNamesExactly) {
  post({{"id", 1}, {"cmd", "signin"}});
  post({{"id", 2}, {"cmd", ""}});
  EXPECT_EQ(scripts(), (std::vector<std::string>{
                           "window.__trelkNative && window.__trelkNative(1, {\"error\":\"unknown\"})",
                           "window.__trelkNative && window.__trelkNative(2, {\"error\":\"unknown\"})"}));
}

// Ids are not deduplicated: each request is answered.
TEST_F(BridgeTest, TwoRequestsWithTheSameNumberGetTwoReplies) {
  post({{"id", 9}, {"cmd", "nope"}});
  post({{"id", 9}, {"cmd", "nope"}});
  EXPECT_EQ(scripts().size(), 2u);
}

// Replies are compact JSON with no spaces, with quotes, backslashes and newlines escaped inside
// strings.
TEST_F(BridgeTest, RepliesEscapeTextsInsideCompactJson) {
  trelk->reply(3, {{"error", "failed"}, {"message", "say \"hi\"\\ \n done"}});
  EXPECT_EQ(scripts().back(),
            R"(window.__trelkNative && window.__trelkNative(3, {"error":"failed","message":"say \"hi\"\\ \n done"}))");
}

// Invalid UTF-8 cannot be serialised, so the reply is dropped rather than sent half-written.
TEST_F(BridgeTest, AReplyThatCannotBeWrittenIsNotSent) {
  trelk->reply(3, {{"message", std::string("bad \xff utf-8")}});
  EXPECT_TRUE(scripts().empty());
}

// After ten seconds on the loop, paths that pass are sent at once. Empty, relative,
// protocol-relative and full URLs are neither sent nor held.
TEST_F(BridgeTest, PagePathsMustBeAbsoluteAndNotProtocolRelative) {
  sim.loop->advance(10);
  for (const char* path : {"", "terminal", "//evil.com/x", "https://trelkterminal.com/terminal"}) {
    trelk->openPath(path);
  }
  EXPECT_TRUE(scripts().empty());
  EXPECT_FALSE(trelk->pendingOpen());
  trelk->openPath("/");
  trelk->openPath(R"(/a?q="x"\y)");
  // The path goes in as a one-element JSON array indexed with [0], so its quotes and backslashes
  // arrive escaped.
  EXPECT_EQ(scripts(), (std::vector<std::string>{R"(window.trelkAppOpen && window.trelkAppOpen(["/"][0]))",
                                                 R"(window.trelkAppOpen && window.trelkAppOpen(["/a?q=\"x\"\\y"][0]))"}));
}

// Only the last valid path is held: "//dropped" does not replace "/second".
TEST_F(BridgeTest, HoldsOnlyTheLastPathUntilThePageHasPaintedAndDeliversItAfterALoad) {
  trelk->openPath("/first");
  trelk->openPath("/second");
  trelk->openPath("//dropped");
  EXPECT_EQ(trelk->pendingOpen(), "/second");
  // Loads finish every half second, each putting the cover back for 0.6 s: the first load's delivery
  // (1.5 s after it) comes while the cover is still up.
  for (int load = 0; load < 3; ++load) {
    finishLoad();
    sim.loop->advance(0.5);
  }
  // Loads finish at 0, 0.5 and 1.0, so the first delivery falls at 1.5 while the cover from the
  // 1.0 load lasts until 1.6. The path is held again.
  EXPECT_EQ(trelk->pendingOpen(), "/second") << "not painted yet: held again";
  EXPECT_TRUE(scripts().empty());
  sim.loop->advance(0.2);  // the cover went at 1.6 s
  trelk->openPath("/now");
  EXPECT_EQ(scripts(), (std::vector<std::string>{R"(window.trelkAppOpen && window.trelkAppOpen(["/now"][0]))"}));
  EXPECT_EQ(trelk->pendingOpen(), "/second") << "a path sent at once leaves the held one";
  // At 2.0 the second load's delivery (0.5 + 1.5) sends the held path and clears it.
  sim.loop->advance(0.3);  // the second load's delivery
  EXPECT_EQ(scripts().back(), R"(window.trelkAppOpen && window.trelkAppOpen(["/second"][0]))");
  EXPECT_FALSE(trelk->pendingOpen());
}

// Only letters and the combining marks that follow a letter are kept; digits, spaces, punctuation,
// quotes, backslashes and bad bytes are dropped. No kept character can close the single-quoted
// argument.
TEST_F(BridgeTest, PageCommandsKeepWholeLettersOnly) {
  struct Case {
    const char* name;
    const char* kept;
  } cases[] = {
      {"account", "account"},
      {"deck 2", "deck"},
      {"a'b\"c\\d", "abcd"},
      {"</script>", "script"},
      {"caf\u00e9", "caf\u00e9"},
      {"cafe\u0301", "cafe\u0301"},  // e with a combining accent stays whole
      {"\u043f\u043e\u0440\u0442\u0444\u0435\u043b\u044c", "\u043f\u043e\u0440\u0442\u0444\u0435\u043b\u044c"},
      {"\u65e5\u672c", "\u65e5\u672c"},
      {"\u0301x", "x"},  // a lone combining mark is no letter
      {"123 !?\n\t", ""},
      {"bad\xff", "bad"},
  };
  for (const auto& c : cases) {
    trelk->sendCommand(c.name);
    EXPECT_EQ(scripts().back(), std::string("window.trelkAppCommand && window.trelkAppCommand('") + c.kept + "')")
        << c.name;
  }
}

}  // namespace
}  // namespace trelk

namespace trelk {
namespace {

// pushRegister waits for the platform, and a later openExternal is answered first. When
// didRegister arrives, the bytes 0x0a 0xff are sent as the hex token "0aff".
TEST_F(BridgeTest, AWaitingRegistrationDoesNotHoldBackLaterRequests) {
  sim.notificationCenter->status = AuthorizationStatus::Authorized;
  post({{"id", 1}, {"cmd", "pushRegister"}});
  post({{"id", 2}, {"cmd", "openExternal"}, {"args", {{"url", "https://example.com/"}}}});
  EXPECT_EQ(scripts(), std::vector<std::string>{"window.__trelkNative && window.__trelkNative(2, {})"});
  // The application delegate hands the platform's outcome to push.
  trelk->shared()->push().didRegister({0x0a, 0xff});
  sim.loop->runUntilIdle();
  ASSERT_EQ(scripts().size(), 2u);
  EXPECT_EQ(scripts()[1],
            R"(window.__trelkNative && window.__trelkNative(1, {"bundle":"com.trelkterminal.app","env":"production","platform":"apns","token":"0aff"}))");
}

// The settings page opens in the workspace, and the reply is the empty object.
TEST_F(BridgeTest, NotificationSettingsOpenThenAnEmptyReply) {
  post({{"id", 5}, {"cmd", "openNotificationSettings"}});
  EXPECT_EQ(sim.workspace->opened.size(), 1u);
  EXPECT_EQ(scripts(), std::vector<std::string>{"window.__trelkNative && window.__trelkNative(5, {})"});
}

// The session is anchored on the window hosting the web view. Its one query item is the state,
// which is echoed back so the completion is accepted.
TEST_F(BridgeTest, SignInAnchorsOnTheWebViewsWindowAndRepliesWithTheToken) {
  auto window = std::make_shared<SimWindow>();
  web().hostWindow = window;
  post({{"id", 3}, {"cmd", "signIn"}, {"args", Json::array({"apple"})}});
  auto session = sim.webAuthSessions->last();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->anchor, window);
  auto items = session->url.queryItems();
  ASSERT_EQ(items.size(), 1u) << "args that are no dictionary give the empty provider: Google";
  session->complete("trelkterminal://signin?state=" + *items[0].value + "&id_token=tok&name=Ann");
  sim.loop->runUntilIdle();
  EXPECT_EQ(scripts(), std::vector<std::string>{
                           R"(window.__trelkNative && window.__trelkNative(3, {"id_token":"tok","name":"Ann"}))"});
}

// A state that does not match fails with a fixed sentence. Because the web view has no window,
// signIn keeps no anchor.
TEST_F(BridgeTest, ASignInErrorBecomesTheFailureReplyWithItsSentence) {
  post({{"id", 4}, {"cmd", "signIn"}, {"args", {{"provider", "google"}}}});
  ASSERT_TRUE(sim.webAuthSessions->last());
  EXPECT_TRUE(trelk->shared()->signIn().window.expired()) << "a web view in no window gives no anchor";
  sim.webAuthSessions->last()->complete("trelkterminal://signin?state=wrong&id_token=tok");
  sim.loop->runUntilIdle();
  EXPECT_EQ(scripts(), std::vector<std::string>{
                           R"(window.__trelkNative && window.__trelkNative(4, {"error":"failed","message":"Sign-in could not be confirmed. Try again."}))"});
}

}  // namespace
}  // namespace trelk

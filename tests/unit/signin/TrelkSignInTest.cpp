/*
 * Drives TrelkSignIn on a SimPlatform. The provider string and the distribution choose between the
 * platform's Apple ID authorization controller and a web authentication session opened on the
 * service's sign-in page. The SignIn fixture starts each request with a callback that stores its
 * SignInOutcome in an indexed slot, and fails the test if a request is answered twice. Browser
 * sessions deliver their result through a task on the simulated main loop, so tests run the loop
 * before checking. Apple controllers answer inside succeed, cancel or fail. The parameterized
 * callback cases fix how the callback query is read: state first, then cancel, then token and
 * name.
 */
#include "signin/TrelkSignIn.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimPlatform.h"

namespace trelk {
namespace {

// The reply that cancellation produces on both routes: a Json object whose cancelled field is
// true.
const Json kCancelled = {{"cancelled", true}};
// Exact sentences the three error descriptions must carry; the tests compare recorded outcomes
// against them.
const std::string kStateText = "Sign-in could not be confirmed. Try again.";
const std::string kNoTokenText = "Sign-in did not finish. Try again.";
const std::string kStartText = "Sign-in could not open. Try again.";

// Renders an outcome as comparable text. An unset slot reads as waiting, a Json reply as its dump,
// and an Error as domain, code and description, so one string comparison checks both the kind and
// the content.
std::string describe(const std::optional<SignInOutcome>& outcome) {
  if (!outcome) return "(waiting)";
  if (auto* reply = std::get_if<Json>(&*outcome)) return reply->dump();
  const auto& error = std::get<Error>(*outcome);
  return "error " + error.domain + " " + std::to_string(error.code) + ": " + error.description;
}

// These overloads let an expected Error, or a SignInError converted through toError, be written in
// the same form as a recorded outcome.
std::string describe(const Error& error) { return describe(SignInOutcome{error}); }
std::string describe(SignInError error) { return describe(toError(error)); }

class SignIn : public testing::Test {
 protected:
  // Writes or removes the distribution mark, then replaces signIn with one created after the
  // change, so the new instance is built against the updated bundle.
  void setDirect(bool direct) {
    if (direct) {
      sim.bundle->infoDictionary["TrelkDistribution"] = "direct";
    } else {
      sim.bundle->infoDictionary.erase("TrelkDistribution");
    }
    signIn = std::make_shared<TrelkSignIn>(sim.platform(), sim.info());
  }

  // Starts a sign-in whose outcome lands in outcomes[index].
  std::size_t start(const std::string& provider) {
    // The slot is created before signIn is called because some answers arrive inside that call,
    // such as a failed random draw or a session that cannot start.
    std::size_t index = outcomes.size();
    outcomes.emplace_back();
    signIn->signIn(provider, [this, index](SignInOutcome outcome) {
      // In a lambda, ASSERT_FALSE only returns from the lambda, but it still marks the test failed
      // when one request receives a second answer.
      ASSERT_FALSE(outcomes[index]) << "answered twice";
      outcomes[index] = std::move(outcome);
    });
    return index;
  }

  // An open sheet holds its sign-in until it ends, so a test leaves none open.
  void TearDown() override { closeOpenSheets(); }
  // Closes every session that is still open, then runs the loop so the answers queued by closing
  // reach the outcomes vector while the fixture still exists.
  void closeOpenSheets() {
    for (const auto& session : sim.webAuthSessions->sessions) {
      if (!session->completed()) session->close();
    }
    sim.loop->runUntilIdle();
  }

  // Sessions are kept in creation order, so index 0 belongs to the first browser request; at()
  // throws if that many sessions were never made.
  SimWebAuthSession& sheet(std::size_t index = 0) { return *sim.webAuthSessions->sessions.at(index); }
  // The state the sheet's URL carries.
  std::string sentState(std::size_t index = 0) { return *sheet(index).url.queryItems().at(0).value; }

  SimPlatform sim;
  std::shared_ptr<TrelkSignIn> signIn = std::make_shared<TrelkSignIn>(sim.platform(), sim.info());
  // One slot per started request, indexed as start returned; nullopt means the request has no
  // answer yet.
  std::vector<std::optional<SignInOutcome>> outcomes;
};

// Only the exact string apple outside the direct build goes to the Apple ID controller, which asks
// for full name and email and performs once. In the direct build, apple goes to the browser with
// an extra provider query. Every other string, including Apple and apple with a trailing space,
// goes to the browser with no extra query, using the trelkterminal callback scheme and a session
// that is not ephemeral.
TEST_F(SignIn, RoutesAppleToTheSystemSheetOutsideTheDirectBuildAndEverythingElseToTheBrowser) {
  struct Case {
    const char* provider;
    bool direct;
    const char* route;  // "sheet", or the query after the state
  } cases[] = {
      {"apple", false, "sheet"}, {"apple", true, "&provider=apple"}, {"Apple", false, ""},
      {"Apple", true, ""},       {"google", false, ""},              {"google", true, ""},
      {"", false, ""},           {"github", true, ""},               {"apple ", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + (c.direct ? " direct" : " store"));
    // A fresh SimPlatform per case keeps sessions and controllers from earlier cases out of the
    // counts; setDirect then rebuilds signIn against it.
    sim = SimPlatform();
    setDirect(c.direct);
    start(c.provider);
    if (std::string(c.route) == "sheet") {
      ASSERT_TRUE(sim.webAuthSessions->sessions.empty());
      ASSERT_EQ(sim.appleIdAuthorizer->controllers.size(), 1u);
      EXPECT_EQ(sim.appleIdAuthorizer->last()->scopes,
                (std::vector<AppleIdScope>{AppleIdScope::FullName, AppleIdScope::Email}));
      EXPECT_EQ(sim.appleIdAuthorizer->last()->performed, 1);
      EXPECT_TRUE(signIn->appleWaiting());
    } else {
      ASSERT_TRUE(sim.appleIdAuthorizer->controllers.empty());
      ASSERT_EQ(sim.webAuthSessions->sessions.size(), 1u);
      // The expected address is rebuilt from the state the session actually carries, so this line
      // checks everything except the random state itself.
      EXPECT_EQ(sheet().url.text(),
                "https://trelkterminal.com/live/app-signin.php?state=" + sentState() + c.route);
      EXPECT_EQ(sheet().callbackScheme, "trelkterminal");
      EXPECT_EQ(sheet().ephemeral, false) << "shares the browser's website data";
      EXPECT_EQ(sheet().starts, 1);
      EXPECT_EQ(signIn->webSession(), sim.webAuthSessions->last());
    }
    // Closes leftover sessions and empties the outcome slots so the next case starts from index 0.
    closeOpenSheets();
    outcomes.clear();
  }
}

// Base64 without padding turns every 3 bytes into 4 characters, so 24 bytes give 32. The two
// scripted draws fix the first two states exactly. The third draw is unscripted, so only its
// length, alphabet and difference from the first state are checked. Each request makes one draw.
TEST_F(SignIn, DrawsAFreshStateOf32Base64UrlCharactersFrom24RandomBytes) {
  sim.random->scripted.push_back(std::vector<std::uint8_t>(24, 0xff));
  sim.random->scripted.push_back({0xfb, 0xff, 0xbf, 0xfb, 0xff, 0xbf, 0xfb, 0xff, 0xbf, 0xfb, 0xff, 0xbf,
                                  0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8b, 0x30, 0xd3, 0x8f});
  start("google");
  start("google");
  start("google");
  EXPECT_EQ(sentState(0), std::string(32, '_'));
  EXPECT_EQ(sentState(1), "-_-_-_-_-_-_-_-_ABCDEFGHIJKLMNOP");
  EXPECT_EQ(sentState(2).size(), 32u);
  EXPECT_EQ(sentState(2).find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(sentState(2), sentState(0));
  EXPECT_EQ(sim.random->draws, 3);
}

// A failed random draw answers with the start error during the signIn call itself, and no session
// is ever created.
TEST_F(SignIn, DoesNotOpenTheSheetWhenTheRandomSourceFails) {
  sim.random->failing = true;
  start("google");
  EXPECT_TRUE(sim.webAuthSessions->sessions.empty());
  EXPECT_EQ(describe(outcomes[0]), describe(SignInError::start));
}

// A session whose start fails answers at once with the start error and never becomes webSession.
// Running the loop afterwards would trip the answered-twice assertion if a second answer had been
// queued.
TEST_F(SignIn, ASheetThatCannotStartFailsAndIsNotKept) {
  sim.webAuthSessions->startSucceeds = false;
  start("google");
  EXPECT_EQ(describe(outcomes[0]), describe(SignInError::start));
  EXPECT_EQ(std::get<Error>(*outcomes[0]).description, kStartText);
  EXPECT_EQ(signIn->webSession(), nullptr);
  sim.loop->runUntilIdle();  // nothing else arrives
}

// One callback URL and the text that describe must produce for its outcome.
struct CallbackCase {
  const char* name;
  std::string url;  // "S" stands for the state that was sent; "" for no URL at all
  std::string expected;
};

class SignInCallback : public SignIn, public testing::WithParamInterface<CallbackCase> {};

// Replaces S with the sent state only where S is a whole value, meaning it follows = and is
// followed by & or the end. For example, state=S&id_token=T becomes state= plus the real state,
// while state=s and name=Ada stay untouched.
std::string withState(std::string text, const std::string& state) {
  for (auto at = text.find("=S"); at != std::string::npos; at = text.find("=S", at + 1)) {
    if (at + 2 == text.size() || text[at + 2] == '&') text.replace(at + 1, 1, state);
  }
  return text;
}

// The answer arrives only after the loop runs, and the same step that answers also clears
// webSession.
TEST_P(SignInCallback, ReadsTheCallbackInOrder) {
  start("google");
  std::string state = sentState();
  if (GetParam().url.empty()) {
    sheet().complete(std::nullopt, std::nullopt);
  } else {
    sheet().complete(withState(GetParam().url, state));
  }
  EXPECT_FALSE(outcomes[0]) << "handed to a task on the main thread";
  EXPECT_NE(signIn->webSession(), nullptr);
  sim.loop->runUntilIdle();
  EXPECT_EQ(describe(outcomes[0]), GetParam().expected);
  EXPECT_EQ(signIn->webSession(), nullptr);
}

// Expected replies always carry a name field, which is empty when the callback gives no usable
// name.
const std::string kSignedIn = R"({"id_token":"T","name":"Ada L"})";
const std::string kTokenOnly = R"({"id_token":"T","name":""})";

// Only the query is read. The first state item must equal the sent state exactly. A cancel item
// written with =, even with an empty value, wins over a token. The first id_token is used and must
// not be empty. Percent escapes are decoded but + stays +, and decoded values that are not valid
// UTF-8 count as absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInCallback,
    testing::Values(
        CallbackCase{"TokenAndName", "trelkterminal://signin?state=S&id_token=T&name=Ada%20L", kSignedIn},
        CallbackCase{"HostAndPathAreNotRead", "trelkterminal://elsewhere/x?name=Ada%20L&id_token=T&state=S",
                     kSignedIn},
        CallbackCase{"NoName", "trelkterminal://signin?state=S&id_token=T", kTokenOnly},
        CallbackCase{"PlusStaysAPlusAndPercentsDecode", "trelkterminal://signin?state=S&id_token=a+b%2Bc%3D&name=",
                     R"({"id_token":"a+b+c=","name":""})"},
        CallbackCase{"FirstTokenCounts", "trelkterminal://signin?state=S&id_token=T&id_token=U", kTokenOnly},
        CallbackCase{"EmptyToken", "trelkterminal://signin?state=S&id_token=", describe(SignInError::noToken)},
        CallbackCase{"NoToken", "trelkterminal://signin?state=S&name=Ada", describe(SignInError::noToken)},
        CallbackCase{"MissingStateWithToken", "trelkterminal://signin?id_token=T", describe(SignInError::state)},
        CallbackCase{"MissingStateWithCancel", "trelkterminal://signin?cancel=1", describe(SignInError::state)},
        CallbackCase{"StateInOtherCase", "trelkterminal://signin?state=s&id_token=T", describe(SignInError::state)},
        CallbackCase{"FirstStateMatchesSecondDiffers", "trelkterminal://signin?state=S&state=x&id_token=T",
                     kTokenOnly},
        CallbackCase{"FirstStateDiffersSecondMatches", "trelkterminal://signin?state=x&state=S&id_token=T",
                     describe(SignInError::state)},
        CallbackCase{"FirstStateWithoutValue", "trelkterminal://signin?state&state=S&id_token=T",
                     describe(SignInError::state)},
        CallbackCase{"CancelWithValueBeatsAToken", "trelkterminal://signin?state=S&cancel=1&id_token=T",
                     kCancelled.dump()},
        CallbackCase{"CancelWithEmptyValue", "trelkterminal://signin?state=S&cancel=", kCancelled.dump()},
        CallbackCase{"CancelWithoutEqualsIsNoCancel", "trelkterminal://signin?state=S&cancel&id_token=T",
                     kTokenOnly},
        CallbackCase{"CancelWithoutEqualsAndNoToken", "trelkterminal://signin?state=S&cancel",
                     describe(SignInError::noToken)},
        // Values that are not UTF-8 once decoded count as absent.
        CallbackCase{"NameNotUtf8", "trelkterminal://signin?state=S&id_token=T&name=Ada%FF", kTokenOnly},
        CallbackCase{"NameASurrogate", "trelkterminal://signin?state=S&id_token=T&name=%ED%A0%80", kTokenOnly},
        CallbackCase{"NameOverlong", "trelkterminal://signin?state=S&id_token=T&name=%C0%AF", kTokenOnly},
        CallbackCase{"TokenNotUtf8", "trelkterminal://signin?state=S&id_token=T%C3&name=Ada",
                     describe(SignInError::noToken)},
        // As the engine writes the address: these characters stay raw, a stray "%" stays itself.
        CallbackCase{"NameWithRawCharacters", "trelkterminal://signin?state=S&id_token=T&name=Ada|L[1]{2}^`%zz",
                     R"({"id_token":"T","name":"Ada|L[1]{2}^`%zz"})"},
        CallbackCase{"NoQuery", "trelkterminal://signin", describe(SignInError::state)},
        CallbackCase{"NeitherUrlNorError", "", describe(SignInError::state)}),
    [](const auto& param) { return std::string(param.param.name); });

// When the session reports an error, the URL is never read. The web authentication session domain
// with code 1 becomes the cancelled reply, while any other code or domain is passed through
// unchanged.
TEST_F(SignIn, TheSheetsErrorsCancelOrPassThroughWithoutLookingAtTheUrl) {
  struct Case {
    Error error;
    std::string expected;
  } cases[] = {
      {{kWebAuthSessionErrorDomain, 1, "closed"}, kCancelled.dump()},
      {{kWebAuthSessionErrorDomain, 2, "no presentation"}, describe(Error{kWebAuthSessionErrorDomain, 2, "no presentation"})},
      {{"Elsewhere", 1, "network down"}, describe(Error{"Elsewhere", 1, "network down"})},
  };
  for (const auto& c : cases) {
    outcomes.clear();
    sim.webAuthSessions->sessions.clear();
    start("google");
    // A URL that would sign in is ignored once there is an error.
    sheet().complete(Url::parse("trelkterminal://signin?state=" + sentState() + "&id_token=T"), c.error);
    sim.loop->runUntilIdle();
    EXPECT_EQ(describe(outcomes[0]), c.expected);
    EXPECT_EQ(signIn->webSession(), nullptr);
  }
}

// Each answer is checked against the state of its own request. The first session still signs in
// with its own state after the second has replaced it as webSession.
TEST_F(SignIn, OverlappingBrowserSignInsEachAnswerOnlyTheirOwnRequest) {
  start("google");
  start("apple");
  ASSERT_EQ(signIn->webSession(), sim.webAuthSessions->sessions[1]) << "the newer sheet replaces the older";
  // The older sheet's state does not fit the newer request, and the reverse.
  sheet(0).complete("trelkterminal://signin?state=" + sentState(0) + "&id_token=first");
  sim.loop->runUntilIdle();
  EXPECT_EQ(describe(outcomes[0]), R"({"id_token":"first","name":""})");
  EXPECT_FALSE(outcomes[1]);
  EXPECT_EQ(signIn->webSession(), nullptr) << "the end of either sheet empties it";
  // The second session, given the first request's state, fails with the state error, so states are
  // compared per request and not against the latest one drawn.
  sheet(1).complete("trelkterminal://signin?state=" + sentState(0) + "&id_token=second");
  sim.loop->runUntilIdle();
  EXPECT_EQ(describe(outcomes[1]), describe(SignInError::state));
}

// ---- Apple ID sheet

class AppleSignIn : public SignIn {
 protected:
  // Every Apple test starts outside the direct build, so apple goes to the system controller.
  void SetUp() override { setDirect(false); }
  // Controllers are kept in creation order, one per apple request.
  SimAppleIdController& controller(std::size_t index = 0) { return *sim.appleIdAuthorizer->controllers.at(index); }
  // Turns text into the raw identity token bytes a controller hands back.
  static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
};

// Given and family names are joined with one space only when both are present. An empty given name
// still counts as present and gives a leading space. A name with neither part, or no name at all,
// gives an empty name.
TEST_F(AppleSignIn, JoinsTheNamePartsThatArePresentWithOneSpace) {
  struct Case {
    std::optional<PersonNameComponents> fullName;
    const char* name;
  } cases[] = {
      {PersonNameComponents{"Ada", "Lovelace"}, "Ada Lovelace"},
      {PersonNameComponents{std::nullopt, "Lovelace"}, "Lovelace"},
      {PersonNameComponents{"Ada", std::nullopt}, "Ada"},
      {PersonNameComponents{"", "Lovelace"}, " Lovelace"},
      {PersonNameComponents{std::nullopt, std::nullopt}, ""},
      {std::nullopt, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    start("apple");
    // The controller answers synchronously, so the outcome is checked without running the loop,
    // and the Apple wait is already over.
    controller(i).succeed(AppleIdAuthorization{AppleIdCredential{bytes("tok.en"), cases[i].fullName}});
    EXPECT_EQ(describe(outcomes[i]), Json({{"id_token", "tok.en"}, {"name", cases[i].name}}).dump());
    EXPECT_FALSE(signIn->appleWaiting());
  }
}

// A credential that has no token, or whose token bytes are not valid UTF-8, gives the no-token
// error with its sentence. The final request shows that valid multi-byte text passes through
// unchanged.
TEST_F(AppleSignIn, ACredentialWithoutAUsableTokenDidNotFinish) {
  std::optional<AppleIdCredential> credentials[] = {
      std::nullopt,                                                  // another kind of credential
      AppleIdCredential{std::nullopt, PersonNameComponents{"Ada", "L"}},  // no token
      AppleIdCredential{std::vector<std::uint8_t>{0x61, 0xff}, {}},       // not UTF-8
      AppleIdCredential{std::vector<std::uint8_t>{0xc0, 0x80}, {}},       // overlong
      AppleIdCredential{std::vector<std::uint8_t>{0xed, 0xa0, 0x80}, {}}, // a surrogate
      AppleIdCredential{std::vector<std::uint8_t>{0xe2, 0x82}, {}},       // cut short
  };
  for (std::size_t i = 0; i < std::size(credentials); ++i) {
    start("apple");
    controller(i).succeed(AppleIdAuthorization{credentials[i]});
    EXPECT_EQ(describe(outcomes[i]), describe(SignInError::noToken)) << i;
    EXPECT_EQ(std::get<Error>(*outcomes[i]).description, kNoTokenText);
  }
  start("apple");
  controller(std::size(credentials)).succeed(AppleIdAuthorization{AppleIdCredential{bytes("é😀"), {}}});
  EXPECT_EQ(describe(outcomes.back()), R"({"id_token":"é😀","name":""})");
}

// A controller cancel becomes the cancelled reply. Failures, including other codes in the Apple ID
// error domain, pass through as the same Error.
TEST_F(AppleSignIn, CancellingTheSheetCancelsAndOtherErrorsPassThrough) {
  start("apple");
  controller(0).cancel();
  EXPECT_EQ(describe(outcomes[0]), kCancelled.dump());
  const Error others[] = {{kAppleIdAuthorizationErrorDomain, 1000, "unknown"}, {"Elsewhere", 1001, "other"}};
  for (std::size_t i = 0; i < std::size(others); ++i) {
    start("apple");
    controller(i + 1).fail(others[i]);
    EXPECT_EQ(describe(outcomes[i + 1]), describe(others[i]));
  }
  EXPECT_FALSE(signIn->appleWaiting());
}

// A second apple request answers the waiting one as cancelled at once and takes its place. Answers
// go to whichever request is waiting, not to the controller that was asked, so the older
// controller's late success serves the newer request and the newer controller's cancel then finds
// nobody waiting.
TEST_F(AppleSignIn, ANewerRequestCancelsTheWaitingOneAndTheNextAnswerGoesToTheNewer) {
  start("apple");
  start("apple");
  EXPECT_EQ(describe(outcomes[0]), kCancelled.dump()) << "at once";
  EXPECT_FALSE(outcomes[1]);
  // The older controller was not stopped; whichever answers first answers the waiting request.
  controller(0).succeed(AppleIdAuthorization{AppleIdCredential{bytes("late"), {}}});
  EXPECT_EQ(describe(outcomes[1]), R"({"id_token":"late","name":""})");
  controller(1).cancel();  // nobody waits any more: nothing happens
  EXPECT_FALSE(signIn->appleWaiting());
}

// Answers that arrive with no request waiting are dropped rather than stored, so a later request
// waits for an answer of its own.
TEST_F(AppleSignIn, AnAnswerWithNobodyWaitingDoesNothing) {
  start("apple");
  controller(0).cancel();
  ASSERT_EQ(describe(outcomes[0]), kCancelled.dump());
  // The sheet answers again after its request was answered: nobody waits for it.
  controller(0).cancel();
  controller(0).succeed(AppleIdAuthorization{AppleIdCredential{bytes("x"), {}}});
  EXPECT_FALSE(signIn->appleWaiting());
  start("apple");
  EXPECT_FALSE(outcomes[1]) << "a stale answer is not kept for the next request";
  controller(1).succeed(AppleIdAuthorization{AppleIdCredential{bytes("y"), {}}});
  EXPECT_EQ(describe(outcomes[1]), R"({"id_token":"y","name":""})");
}

// The Apple wait and the browser session are tracked separately, so closing the browser session
// cancels only its own request and leaves the Apple request waiting.
TEST_F(AppleSignIn, AnAppleAndABrowserSignInDoNotAffectEachOther) {
  start("apple");
  start("google");
  sheet().close();
  sim.loop->runUntilIdle();
  EXPECT_EQ(describe(outcomes[1]), kCancelled.dump());
  EXPECT_FALSE(outcomes[0]);
  EXPECT_TRUE(signIn->appleWaiting());
}

// ---- Anchor

TEST_F(SignIn, AnchorsTheSheetOnItsWindowElseTheKeyWindowElseANewPlainWindow) {
  // The anchor is chosen in this order: signIn->window, then the key window, then a newly made
  // window with default style.
  std::shared_ptr<Window> own = std::make_shared<SimWindow>();
  std::shared_ptr<Window> key = std::make_shared<SimWindow>();
  sim.windows->key = key;
  signIn->window = own;
  start("google");
  EXPECT_EQ(sheet(0).anchor, own);

  // Drops the session's reference to the window; once the test's handle is also released, choosing
  // the key window shows that signIn->window does not keep the window alive.
  sheet(0).anchor.reset();
  own.reset();  // closed and released
  start("google");
  EXPECT_EQ(sheet(1).anchor, key);

  sim.windows->key.reset();
  // Rebuilding signIn leaves it with no window of its own. The apple request then shows that the
  // Apple controller uses the same fallback and gets a newly made plain window.
  setDirect(false);
  start("apple");
  auto plain = sim.appleIdAuthorizer->last()->anchor;
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(sim.windows->made.size(), 1u);
  EXPECT_EQ(plain, sim.windows->made[0]);
  EXPECT_EQ(sim.windows->made[0]->style, WindowStyle{});
}

// Each SignInError has its fixed sentence, and the state and start cases carry different Error
// codes.
TEST(SignInErrorText, EachCaseHasItsSentence) {
  EXPECT_STREQ(errorDescription(SignInError::state), "Sign-in could not be confirmed. Try again.");
  EXPECT_STREQ(errorDescription(SignInError::noToken), "Sign-in did not finish. Try again.");
  EXPECT_STREQ(errorDescription(SignInError::start), "Sign-in could not open. Try again.");
  EXPECT_EQ(toError(SignInError::state).description, kStateText);
  EXPECT_NE(toError(SignInError::state).code, toError(SignInError::start).code);
}

}  // namespace
}  // namespace trelk

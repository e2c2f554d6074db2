/*
 * Tests TrelkPush, which answers the page's requests for a push registration. register_ takes a
 * reply callback. Depending on the notification authorization status it replies at once with a
 * refusal, asks the user first, waits for the status, or asks the platform to register and keeps
 * the callback waiting. A later didRegister answers every waiting callback with a record holding
 * the hex token and bundle identifier, and didFail answers them with the failure object. Either
 * call then empties the waiting list.
 */
#include "push/TrelkPush.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/SimPlatform.h"

namespace trelk {
namespace {

// Besides a token record, these are the only two replies a request can get.
const Json kRefusal = {{"denied", true}};
const Json kFailure = {{"error", "register"}};

// This builds the reply expected for a successful registration. platform and env are the same in
// every expected record; only the token and bundle vary.
Json record(const std::string& token, const std::string& bundle = "com.trelkterminal.app") {
  return {{"token", token}, {"platform", "apns"}, {"bundle", bundle}, {"env", "production"}};
}

class Push : public testing::Test {
 protected:
  // Starts a page request; its reply lands in `replies` under its index.
  std::size_t request() {
    // The slot is reserved before register_ runs because the reply can arrive inside register_
    // itself, when the platform reports during the registration call.
    std::size_t index = replies.size();
    replies.emplace_back();
    push->register_([this, index](Json reply) {
      ASSERT_TRUE(replies[index].is_null()) << "answered twice";
      replies[index] = std::move(reply);
    });
    return index;
  }

  SimPlatform sim;
  std::shared_ptr<TrelkPush> push = std::make_shared<TrelkPush>(sim.platform(), sim.info());
  std::vector<Json> replies;  // null while unanswered
};

struct StatusCase {
  const char* name;
  AuthorizationStatus status;
  bool registers;
};

// Runs over every status except NotDetermined, which asks the user and is tested on its own.
class PushStatus : public Push, public testing::WithParamInterface<StatusCase> {};

// Only Denied replies with the refusal and skips registering. Every other status, including a
// value outside the named enumerators, registers without asking the user.
TEST_P(PushStatus, RegistersWithoutAskingUnlessDenied) {
  sim.notificationCenter->status = GetParam().status;
  request();
  EXPECT_TRUE(sim.notificationCenter->requestedOptions.empty()) << "the user is not asked";
  if (GetParam().registers) {
    EXPECT_EQ(sim.remoteNotifications->registerCalls, 1);
    EXPECT_TRUE(replies[0].is_null());
    // The bytes 0xde and 0xad give the token text "dead".
    push->didRegister({0xde, 0xad});
    EXPECT_EQ(replies[0], record("dead"));
  } else {
    EXPECT_EQ(sim.remoteNotifications->registerCalls, 0);
    EXPECT_EQ(replies[0], kRefusal);
  }
}

// The last argument names each case after its status, so a failure shows which status it was.
INSTANTIATE_TEST_SUITE_P(
    EveryStatusButNotDetermined, PushStatus,
    testing::Values(StatusCase{"Denied", AuthorizationStatus::Denied, false},
                    StatusCase{"Authorized", AuthorizationStatus::Authorized, true},
                    StatusCase{"Provisional", AuthorizationStatus::Provisional, true},
                    StatusCase{"Ephemeral", AuthorizationStatus::Ephemeral, true},
                    StatusCase{"Unsupported", AuthorizationStatus::Unsupported, true},
                    StatusCase{"NotListed", static_cast<AuthorizationStatus>(9), true}),
    [](const auto& param) { return std::string(param.param.name); });

// An undecided status asks the user once and sends no reply until the user answers. Registration
// follows only a grant that has no error. A fresh platform for each case keeps the counts and the
// pending answer apart.
TEST_F(Push, AsksTheUndecidedUserWithBadgeSoundAndAlertAndRegistersOnlyWhenGranted) {
  struct Case {
    bool granted;
    std::optional<Error> error;
    bool registers;
  } cases[] = {
      {true, std::nullopt, true},
      {false, std::nullopt, false},
      {true, Error{"SimNotificationCenter", 1, "failed"}, false},  // an error refuses even with a grant
      {false, Error{"SimNotificationCenter", 1, "failed"}, false},
  };
  for (const auto& c : cases) {
    SimPlatform fresh;
    auto subject = std::make_shared<TrelkPush>(fresh.platform(), fresh.info());
    fresh.notificationCenter->status = AuthorizationStatus::NotDetermined;
    std::optional<Json> reply;
    subject->register_([&](Json r) { reply = std::move(r); });
    ASSERT_EQ(fresh.notificationCenter->requestedOptions, std::vector<unsigned>{7});
    EXPECT_FALSE(reply) << "waits for the user's answer";
    fresh.notificationCenter->answerAuthorization(c.granted, c.error);
    EXPECT_EQ(fresh.remoteNotifications->registerCalls, c.registers ? 1 : 0);
    if (c.registers) {
      EXPECT_FALSE(reply);
      // didFail delivers the failure object here, which shows the request was waiting after
      // registration started.
      subject->didFail();
      EXPECT_EQ(reply, kFailure);
    } else {
      EXPECT_EQ(reply, kRefusal);
    }
  }
}

// While no status is known, nothing is registered or answered; the decision waits for the status
// answer.
TEST_F(Push, WaitsForTheStatusBeforeDecidingAnything) {
  sim.notificationCenter->status.reset();
  request();
  EXPECT_EQ(sim.remoteNotifications->registerCalls, 0);
  sim.notificationCenter->answerStatus(AuthorizationStatus::Authorized);
  EXPECT_EQ(sim.remoteNotifications->registerCalls, 1);
}

// Each request calls the platform's registration again, yet a single outcome answers all waiting
// requests with the same reply and then empties the list.
TEST_F(Push, AnswersEveryWaitingRequestAlikeThenForgetsThem) {
  request();
  request();
  EXPECT_EQ(sim.remoteNotifications->registerCalls, 2) << "each request registers again";
  EXPECT_EQ(push->waitingCount(), 2u);
  push->didRegister({0x01});
  EXPECT_EQ(replies[0], record("01"));
  EXPECT_EQ(replies[1], record("01"));
  EXPECT_EQ(push->waitingCount(), 0u);

  request();
  request();
  push->didFail();
  EXPECT_EQ(replies[2], kFailure);
  EXPECT_EQ(replies[3], kFailure);
  EXPECT_EQ(push->waitingCount(), 0u);
}

// An outcome that arrives with nobody waiting is neither stored nor replayed for a later request.
TEST_F(Push, AnOutcomeWithNobodyWaitingIsDroppedAndTheNextRequestRegistersAgain) {
  push->didRegister({0x01});
  push->didFail();
  request();
  EXPECT_EQ(sim.remoteNotifications->registerCalls, 1);
  EXPECT_TRUE(replies[0].is_null()) << "nothing was kept from the earlier outcome";
  push->didRegister({0x02});
  EXPECT_EQ(replies[0], record("02"));
}

TEST_F(Push, AnOutcomeReportedFromInsideTheRegistrationCallFindsTheRequestWaiting) {
  // The outcome arrives during the platform's registration call, so the request must already be on
  // the waiting list by then.
  sim.remoteNotifications->onRegisterCall = [this] { push->didRegister({0xab}); };
  request();
  EXPECT_EQ(replies[0], record("ab"));
}

// A request made from inside a reply callback is not answered by the outcome being delivered; it
// stays waiting for the next outcome.
TEST_F(Push, ARequestMadeWhileAnsweringWaitsForTheNextOutcome) {
  push->register_([this](Json) { request(); });
  push->didRegister({0x01});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].is_null());
  EXPECT_EQ(push->waitingCount(), 1u);
  push->didFail();
  EXPECT_EQ(replies[0], kFailure);
}

// The status answer arrives after the last shared_ptr to TrelkPush is gone, and it neither replies
// nor registers.
TEST_F(Push, AStatusAnswerAfterPushIsGoneDoesNothing) {
  sim.notificationCenter->status.reset();
  bool answered = false;
  push->register_([&](Json) { answered = true; });
  push.reset();
  sim.notificationCenter->answerStatus(AuthorizationStatus::Authorized);
  EXPECT_FALSE(answered);
  EXPECT_EQ(sim.remoteNotifications->registerCalls, 0);
}

// tokenHex gives one two-digit lower-case string per byte, keeping leading zeros, and an empty
// list for no bytes.
TEST(PushToken, WritesEachByteAsTwoLowerCaseHexDigitsInOrder) {
  EXPECT_EQ(TrelkPush::tokenHex({0x00, 0x0a, 0x0f, 0x10, 0x7f, 0xab, 0xff}),
            (std::vector<std::string>{"00", "0a", "0f", "10", "7f", "ab", "ff"}));
  EXPECT_TRUE(TrelkPush::tokenHex({}).empty());
}

// An empty byte list gives an empty token string in the record.
TEST_F(Push, AnEmptyTokenGivesAnEmptyTokenEntry) {
  request();
  push->didRegister({});
  EXPECT_EQ(replies[0], record(""));
}

// The bundle identifier is read when the outcome arrives, not when the request was made.
TEST_F(Push, UsesTheBundleIdentifierReadWhenTheOutcomeArrives) {
  request();
  sim.bundle->bundleIdentifier = "org.example.other";
  push->didRegister({0x01});
  EXPECT_EQ(replies[0], record("01", "org.example.other"));
}

// Without a bundle identifier, both the registration record and the settings link use the fixed
// fallback identifier, the same one record() uses by default.
TEST_F(Push, FallsBackToTheProductIdentifierWithoutABundleIdentifier) {
  sim.bundle->bundleIdentifier.reset();
  request();
  push->didRegister({0x01});
  EXPECT_EQ(replies[0], record("01", "com.trelkterminal.app"));
  push->openSettings();
  EXPECT_EQ(sim.workspace->opened,
            std::vector<std::string>{
                "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=com.trelkterminal.app"});
}

// openSettings opens a settings link with the bundle identifier as its id value. It opens nothing
// when the identifier cannot form a URL, as with one that contains spaces.
TEST_F(Push, OpensTheSettingsLinkForTheBundleUnlessItMakesNoURL) {
  sim.bundle->bundleIdentifier = "org.example.app";
  push->openSettings();
  sim.bundle->bundleIdentifier = "not an identifier";
  push->openSettings();
  EXPECT_EQ(sim.workspace->opened,
            std::vector<std::string>{
                "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=org.example.app"});
}

}  // namespace
}  // namespace trelk

/*
 * Answers a registration request with a JSON object. The answer is a refusal when notifications
 * are denied or not granted; otherwise it carries the device token, platform, bundle identifier
 * and environment, or an error once registration fails. register_ first asks the notification
 * center for the authorization status and asks the user only when that status is not yet
 * determined. It then queues the completion and starts remote registration, and didRegister or
 * didFail answers every queued completion at once. Callbacks hold only a weak reference, so a
 * completion whose TrelkPush is gone is dropped rather than called.
 */
#include "push/TrelkPush.h"

#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/Bundle.h"
#include "platform/RemoteNotifications.h"
#include "platform/Url.h"
#include "platform/Workspace.h"
#include "shared/AppInfo.h"

namespace trelk {

namespace {

Json refusal() { return Json{{"denied", true}}; }

}  // namespace

TrelkPush::TrelkPush(const Platform& platform, std::shared_ptr<const AppInfo> info)
    : center_(platform.notificationCenter),
      remote_(platform.remoteNotifications),
      workspace_(platform.workspace),
      info_(std::move(info)) {}

void TrelkPush::register_(OneShot<void(Json)> completion) {
  center_->getAuthorizationStatus(
      [weak = weak_from_this(), completion = std::move(completion)](AuthorizationStatus status) mutable {
        if (auto self = weak.lock()) self->continueWithStatus(status, std::move(completion));
      });
}

void TrelkPush::continueWithStatus(AuthorizationStatus status, OneShot<void(Json)> completion) {
  switch (status) {
    case AuthorizationStatus::Denied:
      completion(refusal());
      return;
    case AuthorizationStatus::NotDetermined:
      center_->requestAuthorization(
          kAuthorizationOptions,
          [weak = weak_from_this(), completion = std::move(completion)](
              bool granted, std::optional<Error> error) mutable {
            auto self = weak.lock();
            if (!self) return;
            // An error refuses even when granted is true, and nothing is queued then.
            if (error || !granted) {
              completion(refusal());
              return;
            }
            self->registerAndWait(std::move(completion));
          });
      return;
    default:
      // Authorised, provisional, ephemeral, and whatever else the platform says.
      registerAndWait(std::move(completion));
      return;
  }
}

void TrelkPush::registerAndWait(OneShot<void(Json)> completion) {
  // Appended first: an outcome reported straight from the call must find this request waiting.
  waiting_.push_back(std::move(completion));
  remote_->registerForRemoteNotifications();
}

void TrelkPush::didRegister(const std::vector<std::uint8_t>& token) {
  std::string text;
  for (const auto& piece : tokenHex(token)) text += piece;
  // Two lowercase hex digits per byte, joined in order: bytes 0x0a, 0xff give "0aff".
  answerAll(Json{{"token", text}, {"platform", kPlatform}, {"bundle", bundleIdentifier()}, {"env", kEnvironment}});
}

void TrelkPush::didFail() { answerAll(Json{{"error", kRegistrationFailure}}); }

void TrelkPush::answerAll(const Json& reply) {
  // Taken out before answering, so a request made while answering waits for the next outcome.
  auto answered = std::exchange(waiting_, {});
  // Every request queued before this outcome gets the same reply, however many there were.
  for (auto& completion : answered) completion(reply);
}

std::vector<std::string> TrelkPush::tokenHex(const std::vector<std::uint8_t>& token) {
  std::vector<std::string> pieces;
  pieces.reserve(token.size());
  for (std::uint8_t byte : token) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(byte));
    pieces.emplace_back(digits);
  }
  return pieces;
}

void TrelkPush::openSettings() {
  // A link that fails to parse opens nothing and reports nothing to the caller.
  auto link = Url::parse(kSettingsLink + bundleIdentifier());
  if (!link) return;
  workspace_->openURL(*link);
}

std::string TrelkPush::bundleIdentifier() const {
  return info_->bundle().identifier().value_or(kBundleFallback);
}

}  // namespace trelk

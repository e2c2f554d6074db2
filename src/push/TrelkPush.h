#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Json.h"
#include "platform/NotificationCenter.h"
#include "platform/OneShot.h"
#include "platform/Platform.h"

namespace trelk {

class AppInfo;
class RemoteNotifications;
class Workspace;

// Registration for remote notifications, answered with a record for the page, and the link into the
// system's notification settings.
class TrelkPush : public std::enable_shared_from_this<TrelkPush> {
 public:
  TrelkPush(const Platform& platform, std::shared_ptr<const AppInfo> info);

  // `register` is a keyword in C++, hence the underscore. Ends with a page reply, never an error.
  void register_(OneShot<void(Json)> completion);
  void openSettings();
  void didRegister(const std::vector<std::uint8_t>& token);
  void didFail();
  static std::vector<std::string> tokenHex(const std::vector<std::uint8_t>& token);

  static constexpr const char* kPlatform = "apns";
  static constexpr const char* kEnvironment = "production";
  static constexpr const char* kBundleFallback = "com.trelkterminal.app";
  static constexpr const char* kSettingsLink =
      "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=";
  static constexpr const char* kRegistrationFailure = "register";
  static constexpr unsigned kAuthorizationOptions =
      kAuthorizationOptionBadge | kAuthorizationOptionSound | kAuthorizationOptionAlert;

  // The requests that wait for the next registration outcome.
  std::size_t waitingCount() const { return waiting_.size(); }

 private:
  void continueWithStatus(AuthorizationStatus status, OneShot<void(Json)> completion);
  void registerAndWait(OneShot<void(Json)> completion);
  void answerAll(const Json& reply);
  std::string bundleIdentifier() const;

  std::shared_ptr<NotificationCenter> center_;
  std::shared_ptr<RemoteNotifications> remote_;
  std::shared_ptr<Workspace> workspace_;
  std::shared_ptr<const AppInfo> info_;
  std::vector<OneShot<void(Json)>> waiting_;
};

}  // namespace trelk

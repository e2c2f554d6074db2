#pragma once
#include <functional>
#include <optional>

#include "platform/Error.h"
#include "platform/Json.h"
#include "platform/OneShot.h"

namespace trelk {

// Whether this application may show notifications. Other values than these may arrive (a newer
// system's), and the platform may have no answer at all (Unsupported); callers treat every value they
// do not know alike.
enum class AuthorizationStatus : int {
  Unsupported = -1,
  NotDetermined = 0,
  Denied = 1,
  Authorized = 2,
  Provisional = 3,
  Ephemeral = 4,
};

// Authorisation options, combined as a mask.
inline constexpr unsigned kAuthorizationOptionBadge = 1;
inline constexpr unsigned kAuthorizationOptionSound = 2;
inline constexpr unsigned kAuthorizationOptionAlert = 4;

// How an arriving notification is presented while the application is in front, combined as a mask.
inline constexpr unsigned kPresentationOptionSound = 2;
inline constexpr unsigned kPresentationOptionList = 8;
inline constexpr unsigned kPresentationOptionBanner = 16;

// The system's notification centre. Completions arrive on the main thread, each exactly once.
class NotificationCenter {
 public:
  virtual ~NotificationCenter() = default;
  virtual void getAuthorizationStatus(OneShot<void(AuthorizationStatus)> completion) = 0;
  // The system may ask the user here. Answers whether permission was granted, and an error or none.
  virtual void requestAuthorization(unsigned options,
                                    OneShot<void(bool granted, std::optional<Error> error)> completion) = 0;

  // The delegate's part, set by whoever becomes the centre's delegate. userInfo is the notification's
  // payload dictionary (an object, possibly empty).
  // A notification arrives while the application is in front: answer the presentation options.
  std::function<void(const Json& userInfo, OneShot<void(unsigned options)> completion)> willPresent;
  // The user clicked a notification: call the completion when done with it.
  std::function<void(const Json& userInfo, OneShot<void()> completion)> didReceive;
};

}  // namespace trelk

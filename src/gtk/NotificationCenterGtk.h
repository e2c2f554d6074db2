#pragma once
#include <memory>

#include "platform/NotificationCenter.h"

namespace trelk {

class MainLoop;

// Linux has no notification permission to read or ask for: the status is Unsupported, an authorisation
// request is refused with an error that says so, and no remote notification ever arrives to be
// presented or clicked.
class NotificationCenterGtk : public NotificationCenter {
 public:
  static constexpr const char* kDomain = "NotificationCenter";
  static constexpr long kUnavailable = 1;
  static constexpr const char* kUnavailableText = "Notification permission is not available on this system.";

  explicit NotificationCenterGtk(std::shared_ptr<MainLoop> mainLoop) : mainLoop_(std::move(mainLoop)) {}
  void getAuthorizationStatus(OneShot<void(AuthorizationStatus)> completion) override;
  void requestAuthorization(unsigned options,
                            OneShot<void(bool granted, std::optional<Error> error)> completion) override;

 private:
  std::shared_ptr<MainLoop> mainLoop_;
};

}  // namespace trelk

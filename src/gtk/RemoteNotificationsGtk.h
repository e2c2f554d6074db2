#pragma once
#include <memory>

#include "platform/RemoteNotifications.h"

namespace trelk {

class MainLoop;

// Linux has no push service for this application: every registration fails, on the next turn of the
// main loop, with an error that says so.
class RemoteNotificationsGtk : public RemoteNotifications, public std::enable_shared_from_this<RemoteNotificationsGtk> {
 public:
  static constexpr const char* kDomain = "RemoteNotifications";
  static constexpr long kUnavailable = 1;
  static constexpr const char* kUnavailableText = "Push notifications are not available on this system.";

  explicit RemoteNotificationsGtk(std::shared_ptr<MainLoop> mainLoop) : mainLoop_(std::move(mainLoop)) {}
  void registerForRemoteNotifications() override;

 private:
  std::shared_ptr<MainLoop> mainLoop_;
};

}  // namespace trelk

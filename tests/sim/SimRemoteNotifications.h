#pragma once
#include <functional>

#include "platform/RemoteNotifications.h"

namespace trelk {

// Records registration calls; the test reports the outcome with succeed() or fail(), or from inside
// the call through onRegisterCall.
class SimRemoteNotifications : public RemoteNotifications {
 public:
  void registerForRemoteNotifications() override;
  void succeed(const std::vector<std::uint8_t>& token);
  void fail(const Error& error = Error{"SimRemoteNotifications", 1, "registration failed"});

  int registerCalls = 0;
  std::function<void()> onRegisterCall;
};

}  // namespace trelk

#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Error.h"

namespace trelk {

// Registration of this installation with the push service. The call returns at once; the outcome
// arrives later, on the main thread, through exactly one of the two events, which the application
// delegate sets.
class RemoteNotifications {
 public:
  virtual ~RemoteNotifications() = default;
  virtual void registerForRemoteNotifications() = 0;

  std::function<void(const std::vector<std::uint8_t>& deviceToken)> didRegister;
  std::function<void(const Error& error)> didFail;
};

}  // namespace trelk

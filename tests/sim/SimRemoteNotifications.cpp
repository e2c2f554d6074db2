/*
 * Counts registrations and runs the test's hook. succeed() and fail() call the core's delegate
 * callbacks only when they are set.
 */
#include "sim/SimRemoteNotifications.h"

namespace trelk {

void SimRemoteNotifications::registerForRemoteNotifications() {
  ++registerCalls;
  if (onRegisterCall) onRegisterCall();
}

void SimRemoteNotifications::succeed(const std::vector<std::uint8_t>& token) {
  if (didRegister) didRegister(token);
}

void SimRemoteNotifications::fail(const Error& error) {
  if (didFail) didFail(error);
}

}  // namespace trelk

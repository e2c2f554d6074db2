/*
 * Answers notification permission queries with fixed results, delivered through the main loop on a
 * later turn, not inside the call.
 */
#include "gtk/NotificationCenterGtk.h"

#include "platform/MainLoop.h"

namespace trelk {

void NotificationCenterGtk::getAuthorizationStatus(OneShot<void(AuthorizationStatus)> completion) {
  // Moved into a shared_ptr so that the posted std::function, which must be copyable, can carry
  // it.
  auto held = std::make_shared<decltype(completion)>(std::move(completion));
  mainLoop_->post([held] { (*held)(AuthorizationStatus::Unsupported); });
}

void NotificationCenterGtk::requestAuthorization(unsigned, OneShot<void(bool, std::optional<Error>)> completion) {
  auto held = std::make_shared<decltype(completion)>(std::move(completion));
  mainLoop_->post([held] { (*held)(false, Error{kDomain, kUnavailable, kUnavailableText}); });
}

}  // namespace trelk

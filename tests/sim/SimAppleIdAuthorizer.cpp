/*
 * Makes simulated authorization controllers and keeps each one in controllers. A test then drives
 * a controller through succeed, fail or cancel, which call the matching completion callback only
 * if one is set.
 */
#include "sim/SimAppleIdAuthorizer.h"

namespace trelk {

void SimAppleIdController::performRequests() {
  ++performed;
  // performed counts every call, while the anchor is taken only when a presentation callback is
  // set.
  if (presentationAnchor) anchor = presentationAnchor();
}

void SimAppleIdController::succeed(const AppleIdAuthorization& authorization) {
  if (didCompleteWithAuthorization) didCompleteWithAuthorization(*this, authorization);
}

void SimAppleIdController::fail(const Error& error) {
  if (didCompleteWithError) didCompleteWithError(*this, error);
}

void SimAppleIdController::cancel() {
  fail(Error{kAppleIdAuthorizationErrorDomain, kAppleIdAuthorizationErrorCanceled, "cancelled"});
}

std::shared_ptr<AppleIdController> SimAppleIdAuthorizer::makeController(const std::vector<AppleIdScope>& scopes) {
  auto controller = std::make_shared<SimAppleIdController>(scopes);
  controllers.push_back(controller);
  return controller;
}

}  // namespace trelk

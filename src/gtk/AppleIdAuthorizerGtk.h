#pragma once
#include <memory>

#include "platform/AppleIdAuthorizer.h"

namespace trelk {

class MainLoop;

// Linux has no Apple ID sheet: every request fails, on the next turn of the main loop, with an error
// that says so.
class AppleIdAuthorizerGtk : public AppleIdAuthorizer {
 public:
  static constexpr const char* kUnavailableText = "Sign in with Apple is not available on this system.";

  explicit AppleIdAuthorizerGtk(std::shared_ptr<MainLoop> mainLoop) : mainLoop_(std::move(mainLoop)) {}
  std::shared_ptr<AppleIdController> makeController(const std::vector<AppleIdScope>& scopes) override;

 private:
  std::shared_ptr<MainLoop> mainLoop_;
};

}  // namespace trelk

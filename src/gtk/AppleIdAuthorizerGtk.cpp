#include "gtk/AppleIdAuthorizerGtk.h"

#include "platform/MainLoop.h"

namespace trelk {

namespace {

class UnavailableController : public AppleIdController, public std::enable_shared_from_this<UnavailableController> {
 public:
  explicit UnavailableController(std::shared_ptr<MainLoop> mainLoop) : mainLoop_(std::move(mainLoop)) {}

  void performRequests() override {
    // Held by the task until it has answered, as the platform holds a controller whose sheet is up.
    mainLoop_->post([self = shared_from_this()] {
      if (self->didCompleteWithError) {
        self->didCompleteWithError(*self, Error{kAppleIdAuthorizationErrorDomain, kAppleIdAuthorizationErrorUnavailable,
                                                AppleIdAuthorizerGtk::kUnavailableText});
      }
    });
  }

 private:
  std::shared_ptr<MainLoop> mainLoop_;
};

}  // namespace

std::shared_ptr<AppleIdController> AppleIdAuthorizerGtk::makeController(const std::vector<AppleIdScope>&) {
  return std::make_shared<UnavailableController>(mainLoop_);
}

}  // namespace trelk

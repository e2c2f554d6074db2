#pragma once
#include <memory>
#include <vector>

#include "platform/AppleIdAuthorizer.h"

namespace trelk {

// One Apple ID request; the test answers it with succeed() or fail().
class SimAppleIdController : public AppleIdController {
 public:
  explicit SimAppleIdController(std::vector<AppleIdScope> requested) : scopes(std::move(requested)) {}
  void performRequests() override;
  void succeed(const AppleIdAuthorization& authorization);
  void fail(const Error& error);
  void cancel();

  const std::vector<AppleIdScope> scopes;
  int performed = 0;
  std::shared_ptr<Window> anchor;  // what presentationAnchor answered when the sheet was shown
};

class SimAppleIdAuthorizer : public AppleIdAuthorizer {
 public:
  std::shared_ptr<AppleIdController> makeController(const std::vector<AppleIdScope>& scopes) override;
  std::shared_ptr<SimAppleIdController> last() const { return controllers.empty() ? nullptr : controllers.back(); }

  std::vector<std::shared_ptr<SimAppleIdController>> controllers;
};

}  // namespace trelk

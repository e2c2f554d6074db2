#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Window.h"

namespace trelk {

// The Apple ID sheet's errors: the user cancelled it; the system has no such sheet.
inline constexpr const char* kAppleIdAuthorizationErrorDomain = "AppleIdAuthorizationError";
inline constexpr long kAppleIdAuthorizationErrorCanceled = 1001;
inline constexpr long kAppleIdAuthorizationErrorUnavailable = 1003;

enum class AppleIdScope { FullName, Email };

struct PersonNameComponents {
  std::optional<std::string> givenName;
  std::optional<std::string> familyName;
};

struct AppleIdCredential {
  std::optional<std::vector<std::uint8_t>> identityToken;
  std::optional<PersonNameComponents> fullName;
};

// A successful answer of the sheet: an Apple ID credential, or none when the authorization carries
// another kind of credential.
struct AppleIdAuthorization {
  std::optional<AppleIdCredential> credential;
};

// One Apple ID request with its sheet. After performRequests() the platform answers through exactly one
// of the two events, on the main thread.
class AppleIdController {
 public:
  virtual ~AppleIdController() = default;
  virtual void performRequests() = 0;

  std::function<std::shared_ptr<Window>()> presentationAnchor;
  std::function<void(AppleIdController&, const AppleIdAuthorization&)> didCompleteWithAuthorization;
  std::function<void(AppleIdController&, const Error&)> didCompleteWithError;
};

class AppleIdAuthorizer {
 public:
  virtual ~AppleIdAuthorizer() = default;
  // A controller for one new request asking for these scopes, in this order.
  virtual std::shared_ptr<AppleIdController> makeController(const std::vector<AppleIdScope>& scopes) = 0;
};

}  // namespace trelk

#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/AppleIdAuthorizer.h"
#include "platform/Error.h"
#include "platform/Json.h"
#include "platform/OneShot.h"
#include "platform/Platform.h"
#include "platform/Url.h"
#include "platform/Window.h"
#include "signin/SignInError.h"

namespace trelk {

class AppInfo;
class WebAuthSession;

// A page reply, or an error whose description becomes the reply's "message".
using SignInOutcome = std::variant<Json, Error>;
using SignInContinuation = OneShot<void(SignInOutcome)>;

// Identity token and name for the page, from the Apple ID sheet or the browser sheet.
class TrelkSignIn : public std::enable_shared_from_this<TrelkSignIn> {
 public:
  TrelkSignIn(const Platform& platform, std::shared_ptr<const AppInfo> info);

  // The window that anchors the sheets; set by the bridge before each sign-in.
  std::weak_ptr<Window> window;

  void signIn(const std::string& provider, OneShot<void(SignInOutcome)> completion);

  static constexpr const char* kApple = "apple";
  static constexpr const char* kGoogle = "google";
  static constexpr const char* kSignInPath = "/live/app-signin.php";
  static constexpr const char* kCallbackScheme = "trelkterminal";
  static constexpr const char* kEmptyCallback = "trelkterminal://signin";
  static constexpr std::size_t kStateBytes = 24;

  // The value of the first item with this name; none when it was written without "=" or is missing.
  static std::optional<std::string> queryValue(const std::string& name, const std::vector<QueryItem>& items);

  const std::shared_ptr<WebAuthSession>& webSession() const { return webSession_; }
  bool appleWaiting() const { return static_cast<bool>(appleContinuation_); }

 private:
  // Browser sign-in on the service's page, for "apple" or "google".
  void web(const std::string& provider, SignInContinuation continuation);
  void startWebSession(SignInContinuation continuation, const Url& components, const std::string& state);
  void finishWeb(std::optional<Url> url, std::optional<Error> error, const std::string& state,
                 SignInContinuation continuation);

  // Apple ID sign-in through the system's sheet; the sheet's answers reach it only through the
  // handlers given to its controller.
  void apple(SignInContinuation continuation);
  void beginApple(SignInContinuation continuation, const std::shared_ptr<AppleIdController>& controller);
  void didCompleteWithAuthorization(const AppleIdAuthorization& authorization);
  void didCompleteWithError(const Error& error);

  // The window on which either sheet is shown.
  std::shared_ptr<Window> presentationAnchor();

  Platform platform_;
  std::shared_ptr<const AppInfo> info_;
  SignInContinuation appleContinuation_;
  std::shared_ptr<WebAuthSession> webSession_;
};

}  // namespace trelk

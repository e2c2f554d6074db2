#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/OneShot.h"
#include "platform/Url.h"
#include "platform/Window.h"

namespace trelk {

// The browser sheet's errors: the user closed it.
inline constexpr const char* kWebAuthSessionErrorDomain = "WebAuthenticationSessionError";
inline constexpr long kWebAuthSessionErrorCanceledLogin = 1;

// A browser sheet that shows a page and ends on the first navigation to its callback scheme.
class WebAuthSession {
 public:
  virtual ~WebAuthSession() = default;
  // Asked for the window on which to show the sheet when it starts.
  std::function<std::shared_ptr<Window>()> presentationAnchor;
  // False: the sheet shares the browser's cookies and website data.
  virtual void setPrefersEphemeralWebBrowserSession(bool ephemeral) = 0;
  // Shows the sheet; false when it could not be shown.
  virtual bool start() = 0;
};

// The completion receives the callback URL or an error (or, rarely, neither), once, on the main thread.
using WebAuthCompletion = OneShot<void(std::optional<Url> callbackURL, std::optional<Error> error)>;

class WebAuthSessions {
 public:
  virtual ~WebAuthSessions() = default;
  virtual std::shared_ptr<WebAuthSession> make(const Url& url, const std::string& callbackScheme,
                                               WebAuthCompletion completion) = 0;
};

}  // namespace trelk

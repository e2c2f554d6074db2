#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WebAuthSession.h"

namespace trelk {

// One browser sheet as the core made it. It stays reachable through SimWebAuthSessions after the core
// lets it go, so a test can still end it.
class SimWebAuthSession : public WebAuthSession {
 public:
  SimWebAuthSession(Url sheetUrl, std::string scheme, WebAuthCompletion completion, bool startAnswer)
      : url(std::move(sheetUrl)), callbackScheme(std::move(scheme)), completion_(std::move(completion)),
        startAnswer_(startAnswer) {}

  void setPrefersEphemeralWebBrowserSession(bool value) override { ephemeral = value; }
  bool start() override;

  // Ends the sheet as the platform would (at most once).
  void complete(std::optional<Url> callbackURL, std::optional<Error> error = std::nullopt);
  void complete(const std::string& callbackURL);
  // The user closed the sheet.
  void close();
  // Ended, or never shown: it will not answer (again).
  bool completed() const { return !completion_; }

  const Url url;
  const std::string callbackScheme;
  std::optional<bool> ephemeral;
  int starts = 0;
  std::shared_ptr<Window> anchor;  // what presentationAnchor answered at start

 private:
  WebAuthCompletion completion_;
  bool startAnswer_;
};

class SimWebAuthSessions : public WebAuthSessions {
 public:
  std::shared_ptr<WebAuthSession> make(const Url& url, const std::string& callbackScheme,
                                       WebAuthCompletion completion) override;
  std::shared_ptr<SimWebAuthSession> last() const { return sessions.empty() ? nullptr : sessions.back(); }

  bool startSucceeds = true;
  std::vector<std::shared_ptr<SimWebAuthSession>> sessions;
};

}  // namespace trelk

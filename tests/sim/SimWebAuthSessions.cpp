/*
 * Each session made is kept in `sessions`. start() counts the call, asks the core for its anchor
 * and returns the scripted answer. The complete() forms hand the result to the core's completion.
 */
#include "sim/SimWebAuthSessions.h"

#include <cassert>

namespace trelk {

bool SimWebAuthSession::start() {
  ++starts;
  if (presentationAnchor) anchor = presentationAnchor();
  // A sheet that could not be shown never ends, so it lets go of its completion.
  if (!startAnswer_) completion_ = {};
  return startAnswer_;
}

void SimWebAuthSession::complete(std::optional<Url> callbackURL, std::optional<Error> error) {
  assert(completion_ && "a browser sheet ended twice");
  // Without assertions, a second end is silently ignored.
  if (!completion_) return;
  completion_(std::move(callbackURL), std::move(error));
}

void SimWebAuthSession::complete(const std::string& callbackURL) {
  auto parsed = Url::parse(callbackURL);
  assert(parsed && "not a URL");
  complete(parsed, std::nullopt);
}

void SimWebAuthSession::close() {
  // Reported with the cancel code, as when the user closes the sheet.
  complete(std::nullopt, Error{kWebAuthSessionErrorDomain, kWebAuthSessionErrorCanceledLogin, "closed"});
}

std::shared_ptr<WebAuthSession> SimWebAuthSessions::make(const Url& url, const std::string& callbackScheme,
                                                         WebAuthCompletion completion) {
  // Every session takes the value startSucceeds has when it is made.
  auto session = std::make_shared<SimWebAuthSession>(url, callbackScheme, std::move(completion), startSucceeds);
  sessions.push_back(session);
  return session;
}

}  // namespace trelk

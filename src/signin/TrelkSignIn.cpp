/*
 * Runs sign-in through either the system's Apple ID sheet or the service's page in a browser
 * sheet, and turns each result into a page reply or an Error. signIn picks the route. The browser
 * route sends a random state, keeps the session in webSession_ and checks the callback's query on
 * the main loop. The Apple route keeps one pending continuation in appleContinuation_, which the
 * controller's handlers take and answer. Both sheets take their window from presentationAnchor.
 */
#include "signin/TrelkSignIn.h"

#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/MainLoop.h"
#include "platform/Random.h"
#include "platform/WebAuthSession.h"
#include "shared/AppInfo.h"

namespace trelk {

namespace {

// The reply for a sign-in the user cancelled; neither route reports it as an error.
Json cancelled() { return Json{{"cancelled", true}}; }

// Standard base64, then "+" to "-", "/" to "_" and no "=".
std::string base64url(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  std::size_t i = 0;
  // Each full group of three bytes gives four characters; a tail of one byte gives two and a tail
  // of two gives three, so the 24 state bytes give exactly 32 characters.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text += kAlphabet[(n >> 18) & 63];
    text += kAlphabet[(n >> 12) & 63];
    text += kAlphabet[(n >> 6) & 63];
    text += kAlphabet[n & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    text += kAlphabet[(n >> 18) & 63];
    text += kAlphabet[(n >> 12) & 63];
    if (rest == 2) text += kAlphabet[(n >> 6) & 63];
  }
  return text;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::vector<std::uint8_t>& bytes) {
  struct Lead {
    std::uint8_t mask, value;
    std::size_t length;
    std::uint32_t min;
  };
  // Each row holds a lead-byte mask and pattern, the sequence length, and the smallest code point
  // that length may carry; a byte matching no row, such as a lone continuation byte, fails.
  static constexpr Lead kLeads[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const Lead* lead = nullptr;
    for (const auto& candidate : kLeads) {
      if ((bytes[i] & candidate.mask) == candidate.value) lead = &candidate;
    }
    if (!lead || i + lead->length > bytes.size()) return false;
    std::uint32_t cp = bytes[i] & static_cast<std::uint8_t>(~lead->mask);
    for (std::size_t k = 1; k < lead->length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (bytes[i + k] & 0x3F);
    }
    // The minimum rejects overlong forms: 0xC0 0x80 decodes to 0, below 0x80, so it fails.
    if (cp < lead->min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += lead->length;
  }
  return true;
}

// Given name, then family name, joined by one space; a missing part is skipped, so only a family
// name gives just that name, and no components give "".
std::string joinedName(const std::optional<PersonNameComponents>& fullName) {
  if (!fullName) return {};
  std::string name;
  bool first = true;
  for (const auto& part : {fullName->givenName, fullName->familyName}) {
    if (!part) continue;
    if (!first) name += ' ';
    name += *part;
    first = false;
  }
  return name;
}

}  // namespace

TrelkSignIn::TrelkSignIn(const Platform& platform, std::shared_ptr<const AppInfo> info)
    : platform_(platform), info_(std::move(info)) {}

void TrelkSignIn::signIn(const std::string& provider, OneShot<void(SignInOutcome)> completion) {
  // Any provider other than "apple", unknown ones included, goes to the Google browser sign-in;
  // Apple uses the browser only in the direct build.
  if (provider != kApple) {
    web(kGoogle, std::move(completion));
  } else if (info_->isDirectDistribution()) {
    web(kApple, std::move(completion));
  } else {
    apple(std::move(completion));
  }
}

// ---- Browser sheet

void TrelkSignIn::web(const std::string& provider, SignInContinuation continuation) {
  auto bytes = platform_.random->bytes(kStateBytes);
  if (!bytes || bytes->size() != kStateBytes) {
    // Without a secret state the callback cannot be trusted, so the sheet is not opened at all.
    continuation(toError(SignInError::start));
    return;
  }
  // The encoded state goes out in the query and must come back unchanged in the callback.
  std::string state = base64url(*bytes);
  std::vector<QueryItem> items{{"state", state}};
  if (provider == kApple) items.push_back({"provider", std::string(kApple)});
  Url url = info_->serviceURL(kSignInPath).withQueryItems(items);
  startWebSession(std::move(continuation), url, state);
}

void TrelkSignIn::startWebSession(SignInContinuation continuation, const Url& components,
                                  const std::string& state) {
  // Shared by the sheet's completion and the refusal to start; whichever comes first answers.
  auto shared = std::make_shared<SignInContinuation>(std::move(continuation));
  // The completion captures a strong reference to the object and posts its work to the main loop
  // before touching any member; the result pair is boxed so the posted closure can be copied.
  auto session = platform_.webAuthSessions->make(
      components, kCallbackScheme,
      [self = shared_from_this(), shared, state](std::optional<Url> url, std::optional<Error> error) {
        auto task = std::make_shared<std::pair<std::optional<Url>, std::optional<Error>>>(std::move(url),
                                                                                          std::move(error));
        self->platform_.mainLoop->post([self, shared, state, task] {
          if (!*shared) return;
          self->finishWeb(std::move(task->first), std::move(task->second), state, std::move(*shared));
        });
      });
  session->presentationAnchor = [weak = weak_from_this()]() -> std::shared_ptr<Window> {
    auto self = weak.lock();
    return self ? self->presentationAnchor() : nullptr;
  };
  session->setPrefersEphemeralWebBrowserSession(false);
  // Kept so the session stays reachable while the sheet is up; cleared when it finishes or fails
  // to start.
  webSession_ = session;
  if (!session->start()) {
    webSession_.reset();
    if (*shared) (*shared)(toError(SignInError::start));
  }
}

void TrelkSignIn::finishWeb(std::optional<Url> url, std::optional<Error> error, const std::string& state,
                            SignInContinuation continuation) {
  // Cleared before any answer, so a sign-in started from within the answer can set its own
  // session.
  webSession_.reset();
  if (error) {
    // Only the session's own cancel code becomes a cancelled reply; every other error goes to the
    // page as it is.
    if (error->domain == kWebAuthSessionErrorDomain && error->code == kWebAuthSessionErrorCanceledLogin) {
      continuation(cancelled());
    } else {
      continuation(std::move(*error));
    }
    return;
  }
  // With no callback URL, the empty callback has no query, so the state test below fails and the
  // answer is the state error.
  if (!url) url = Url::parse(kEmptyCallback);
  std::vector<QueryItem> items;
  if (url) items = url->queryItems();

  if (queryValue("state", items) != state) {
    continuation(toError(SignInError::state));
    return;
  }
  // Only an item written with "=" counts: "cancel=" cancels, while a bare "cancel" does not.
  if (queryValue("cancel", items)) {
    continuation(cancelled());
    return;
  }
  // A value that decodes to bytes that are not UTF-8 could not be written into the page's reply: it
  // counts as absent, so the page is always answered.
  auto text = [&items](const std::string& name) -> std::optional<std::string> {
    auto value = queryValue(name, items);
    if (value && !isValidUtf8(std::vector<std::uint8_t>(value->begin(), value->end()))) return std::nullopt;
    return value;
  };
  // An empty or missing token is the noToken error; a missing or unusable name becomes "".
  if (auto token = text("id_token"); token && !token->empty()) {
    continuation(Json{{"id_token", *token}, {"name", text("name").value_or("")}});
    return;
  }
  continuation(toError(SignInError::noToken));
}

std::optional<std::string> TrelkSignIn::queryValue(const std::string& name, const std::vector<QueryItem>& items) {
  for (const auto& item : items) {
    if (item.name == name) return item.value;
  }
  return std::nullopt;
}

// ---- Apple ID sheet

void TrelkSignIn::apple(SignInContinuation continuation) {
  // Asks for full name and email; the handlers hold the object weakly, so answers that arrive
  // after it is gone are dropped.
  auto controller = platform_.appleIdAuthorizer->makeController({AppleIdScope::FullName, AppleIdScope::Email});
  std::weak_ptr<TrelkSignIn> weak = weak_from_this();
  controller->didCompleteWithAuthorization = [weak](AppleIdController&, const AppleIdAuthorization& authorization) {
    if (auto self = weak.lock()) self->didCompleteWithAuthorization(authorization);
  };
  controller->didCompleteWithError = [weak](AppleIdController&, const Error& error) {
    if (auto self = weak.lock()) self->didCompleteWithError(error);
  };
  controller->presentationAnchor = [weak]() -> std::shared_ptr<Window> {
    auto self = weak.lock();
    return self ? self->presentationAnchor() : nullptr;
  };
  // The request holds its controller until it is answered.
  SignInContinuation holding = [controller, continuation = std::move(continuation)](SignInOutcome outcome) mutable {
    continuation(std::move(outcome));
  };
  beginApple(std::move(holding), controller);
}

void TrelkSignIn::beginApple(SignInContinuation continuation, const std::shared_ptr<AppleIdController>& controller) {
  // Only one Apple request waits at a time: a still-pending earlier one is answered cancelled
  // before the new sheet starts.
  auto older = std::exchange(appleContinuation_, std::move(continuation));
  if (older) older(cancelled());
  controller->performRequests();
}

void TrelkSignIn::didCompleteWithAuthorization(const AppleIdAuthorization& authorization) {
  // Taken before answering, so a request made while answering is not cleared with this one.
  auto waiting = std::exchange(appleContinuation_, {});
  if (!waiting) return;
  const auto& credential = authorization.credential;
  // A credential without a token, or whose token bytes are not UTF-8, is the noToken error, since
  // the token goes into the reply as text.
  if (!credential || !credential->identityToken || !isValidUtf8(*credential->identityToken)) {
    waiting(toError(SignInError::noToken));
    return;
  }
  const auto& bytes = *credential->identityToken;
  std::string token(bytes.begin(), bytes.end());
  waiting(Json{{"id_token", token}, {"name", joinedName(credential->fullName)}});
}

void TrelkSignIn::didCompleteWithError(const Error& error) {
  auto waiting = std::exchange(appleContinuation_, {});
  if (!waiting) return;
  // As on the browser sheet, only the system's cancel code becomes a cancelled reply.
  if (error.domain == kAppleIdAuthorizationErrorDomain && error.code == kAppleIdAuthorizationErrorCanceled) {
    waiting(cancelled());
  } else {
    waiting(error);
  }
}

// ---- Anchor

std::shared_ptr<Window> TrelkSignIn::presentationAnchor() {
  // The bridge's window comes first, then the key window, then a new window built from the default
  // size and style.
  if (auto anchor = window.lock()) return anchor;
  if (auto key = platform_.windows->keyWindow()) return key;
  return platform_.windows->makeWindow(Size{}, WindowStyle{});
}

}  // namespace trelk

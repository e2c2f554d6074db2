// The host's side of the page bridge: command dispatch, replies, page paths and page commands.
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "host/TrelkController.h"
#include "platform/Workspace.h"
#include "push/TrelkPush.h"
#include "signin/TrelkSignIn.h"

namespace trelk {

namespace {

constexpr const char* kReplyStart = "window.__trelkNative && window.__trelkNative(";
constexpr const char* kReplyEnd = ")";
constexpr const char* kOpenStart = "window.trelkAppOpen && window.trelkAppOpen(";
// The path travels as a one-element JSON array that is then indexed; for "/a" the script ends
// trelkAppOpen(["/a"][0]).
constexpr const char* kOpenEnd = "[0])";
// The command sits inside a single-quoted literal; sendCommand keeps only letters, so no quote can
// end that literal.
constexpr const char* kCommandStart = "window.trelkAppCommand && window.trelkAppCommand('";
constexpr const char* kCommandEnd = "')";

constexpr const char* kPushRegister = "pushRegister";
constexpr const char* kOpenNotificationSettings = "openNotificationSettings";
constexpr const char* kSignIn = "signIn";
constexpr const char* kGround = "ground";
constexpr const char* kOpenExternal = "openExternal";

// Compact JSON, or nothing when the value cannot be written (text that is not valid UTF-8).
std::optional<std::string> writeJson(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::string textArgument(const Json& args, const char* key) {
  auto it = args.find(key);
  // A missing or non-string value gives an empty string.
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void TrelkController::handle(const std::string& cmd, const Json& args, std::int64_t id) {
  // Each callback holds the controller, so a late push or sign-in answer can still reply.
  auto self = shared_from_this();
  if (cmd == kPushRegister) {
    shared_->push().register_([self, id](Json reply) { self->reply(id, reply); });
  } else if (cmd == kOpenNotificationSettings) {
    shared_->push().openSettings();
    reply(id, Json::object());
  } else if (cmd == kSignIn) {
    auto& signIn = shared_->signIn();
    // The sign-in UI is shown over this web view's window.
    signIn.window = webView_->window();
    signIn.signIn(textArgument(args, "provider"), [self, id](SignInOutcome outcome) {
      if (auto* reply = std::get_if<Json>(&outcome)) {
        self->reply(id, *reply);
      } else {
        // A failure reaches the page as {"error":"failed","message":<description>}.
        self->reply(id, Json{{"error", "failed"}, {"message", std::get<Error>(outcome).description}});
      }
    });
  } else if (cmd == kGround) {
    auto color = args.find("color");
    if (color != args.end() && color->is_string()) applyGround(color->get<std::string>());
  } else if (cmd == kOpenExternal) {
    auto text = args.find("url");
    if (text != args.end() && text->is_string()) {
      auto url = Url::parse(text->get<std::string>());
      // Only https URLs are opened, but a reply is sent either way.
      if (url && url->scheme() == "https") platform().workspace->openURL(*url);
    }
    reply(id, Json::object());
  } else {
    // Unknown commands are answered with {"error":"unknown"}.
    reply(id, Json{{"error", "unknown"}});
  }
}

void TrelkController::reply(std::int64_t id, const Json& payload) {
  auto json = writeJson(payload);
  // A payload that cannot be written gets no reply at all.
  if (!json) return;
  // For id 7 and an empty payload this runs "window.__trelkNative && window.__trelkNative(7, {})".
  webView_->evaluate(kReplyStart + std::to_string(id) + ", " + *json + kReplyEnd);
}

void TrelkController::openPath(const std::string& path) {
  // The path must start with exactly one "/": "", "a" and "//host" are all refused.
  if (path.empty() || path[0] != '/' || path.rfind("//", 0) == 0) return;
  if (!painted_) {
    // Only one path is held; a later one replaces an earlier one.
    pendingOpen_ = path;
    return;
  }
  auto json = writeJson(Json::array({path}));
  if (!json) return;
  webView_->evaluate(kOpenStart + *json + kOpenEnd);
}

void TrelkController::deliverPendingOpen() {
  if (!pendingOpen_) return;
  std::string path = std::move(*pendingOpen_);
  // Cleared before openPath, so if the page is still unpainted openPath stores the path again.
  pendingOpen_.reset();
  openPath(path);
}

void TrelkController::sendCommand(const std::string& name) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  icu::UnicodeString letters;
  // If the break iterator cannot be made, no letters are kept and an empty command is sent.
  if (U_SUCCESS(status)) {
    clusters->setText(text);
    for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
      // Keeps a whole character cluster when its first code point is alphabetic, so "new-tab"
      // becomes "newtab".
      if (u_hasBinaryProperty(text.char32At(start), UCHAR_ALPHABETIC)) {
        letters.append(text, start, end - start);
      }
    }
  }
  std::string kept;
  letters.toUTF8String(kept);
  webView_->evaluate(kCommandStart + kept + kCommandEnd);
}

}  // namespace trelk

// A page message from hostile input: the sender's frame and host, then the body, posted to the real
// controller's "trelkNative" handler on the simulated platform. Whatever the page sends, every script
// that reaches the page must be a well-formed reply, and a sender the bridge must refuse gets nothing.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/TrelkController.h"
#include "push/TrelkPush.h"
#include "sim/SimPlatform.h"

namespace {

using namespace trelk;

constexpr std::string_view kReplyStart = "window.__trelkNative && window.__trelkNative(";
constexpr std::string_view kSettingsScheme = "x-apple.systempreferences:";

// The first byte says who sent the message and how the awaited services answer.
struct Sender {
  bool mainFrame;
  std::string host;
  bool pushSucceeds;
  bool sheetClosed;
  bool inWindow;
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "bridge_message: %s: %s\n", what, detail.c_str());
  std::abort();
}

Sender readSender(std::string_view& input) {
  std::uint8_t flags = input.empty() ? 0 : static_cast<std::uint8_t>(input[0]);
  if (!input.empty()) input.remove_prefix(1);
  Sender sender{(flags & 1) != 0, {}, (flags & 8) != 0, (flags & 16) != 0, (flags & 32) != 0};
  switch ((flags >> 1) & 3) {
    case 0: sender.host = "trelkterminal.com"; break;
    case 1: sender.host = "www.trelkterminal.com"; break;
    case 2: sender.host = "TrelkTerminal.com"; break;
    default: {
      // The host is written out, up to the first line break.
      auto end = input.find('\n');
      sender.host = std::string(input.substr(0, end));
      input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
  }
  return sender;
}

// Each script evaluated in the page must be the guarded reply call with a decimal id and a JSON object.
void checkReplies(const std::vector<std::string>& scripts) {
  for (const auto& script : scripts) {
    if (script.rfind(kReplyStart, 0) != 0 || script.back() != ')') fail("not a reply script", script);
    std::string_view rest(script);
    rest.remove_prefix(kReplyStart.size());
    rest.remove_suffix(1);
    auto comma = rest.find(", ");
    if (comma == std::string_view::npos || comma == 0) fail("reply without an id", script);
    std::string_view id = rest.substr(0, comma);
    if (id.front() == '-') id.remove_prefix(1);
    if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) fail("bad reply id", script);
    Json payload = Json::parse(rest.substr(comma + 2), nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) fail("reply payload is not a JSON object", script);
  }
}

void answerWaitingServices(SimPlatform& sim, Shared& shared, const Sender& sender) {
  if (shared.push().waitingCount() > 0) {
    if (sender.pushSucceeds) shared.push().didRegister({0xde, 0xad, 0xbe, 0xef});
    else shared.push().didFail();
  }
  for (const auto& session : sim.webAuthSessions->sessions) {
    if (session->completed()) continue;
    if (sender.sheetClosed) {
      session->close();
      continue;
    }
    std::string state;
    for (const auto& item : session->url.queryItems()) {
      if (item.name == "state" && item.value) state = *item.value;
    }
    session->complete("trelkterminal://signin?state=" + state + "&id_token=t0k&name=A%20B");
  }
  sim.loop->runUntilIdle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const Sender sender = readSender(input);
  // What does not parse is posted as the text it is, as a page may post a string.
  Json body = Json::parse(input, nullptr, false);
  if (body.is_discarded()) body = std::string(input);

  SimPlatform sim;
  auto shared = sim.shared();
  auto trelk = TrelkController::make(shared);
  auto& web = *sim.webViews->made.at(0);
  if (sender.inWindow) web.hostWindow = sim.windows->makeWindow(Size{}, WindowStyle{});

  web.post(TrelkController::kMessageHandlerName, body, sender.mainFrame, sender.host);
  sim.loop->runUntilIdle();
  answerWaitingServices(sim, *shared, sender);

  bool trusted = sender.mainFrame && shared->info()->ownHosts().count(sender.host) > 0;
  if (!trusted && (!web.scripts.empty() || !sim.workspace->opened.empty() || !sim.webAuthSessions->sessions.empty()))
    fail("a refused sender got an answer", sender.host);
  // One message, at most one reply, and it carries the message's own id.
  if (web.scripts.size() > 1) fail("more than one reply to one message", web.scripts.back());
  if (!web.scripts.empty()) {
    std::string_view script = web.scripts[0];
    script.remove_prefix(kReplyStart.size());
    std::int64_t replied = 0;
    std::from_chars(script.data(), script.data() + script.size(), replied);
    if (!body.is_object() || !body.contains("id") || body["id"] != Json(replied))
      fail("a reply with another id", web.scripts[0]);
  }

  // The dispatch directly: the input text as a command name, and as a reply that may not be UTF-8.
  std::int64_t id = static_cast<std::int64_t>(std::hash<std::string_view>{}(input));
  trelk->handle(std::string(input), body.is_object() ? body : Json::object(), id);
  if (body.is_object()) trelk->reply(id, body);
  std::size_t before = web.scripts.size();
  trelk->reply(id, Json{{"message", std::string(input)}});
  // Text that is not UTF-8 is not sent at all; anything sent reaches the page unchanged.
  if (web.scripts.size() > before) {
    std::string_view script = web.scripts.back();
    auto json = script.substr(script.find(", ") + 2);
    json.remove_suffix(1);
    Json sent = Json::parse(json, nullptr, false);
    if (!sent.is_object() || !sent.contains("message") || sent["message"] != input)
      fail("reply text changed", web.scripts.back());
  }
  sim.loop->runUntilIdle();
  answerWaitingServices(sim, *shared, sender);
  checkReplies(web.scripts);
  for (const auto& url : sim.workspace->opened) {
    if (url.rfind("https:", 0) != 0 && url.rfind(kSettingsScheme, 0) != 0) fail("opened a non-https address", url);
  }
  return 0;
}

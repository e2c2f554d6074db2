/*
 * Accepts script messages only from the main frame of a page on one of the app's own hosts, and
 * only when the body is an object with a whole-number "id" and a string "cmd". Anything that fails
 * a check is dropped with no reply. A message that passes is queued on the main loop as a call to
 * the controller's handle. If the controller or the loop has already gone, the message is dropped.
 */
#include "host/Bridge.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "host/TrelkController.h"
#include "platform/MainLoop.h"
#include "platform/WebViewValues.h"
#include "shared/AppInfo.h"

namespace trelk {

namespace {

// A number whose value is whole and fits a signed 64-bit integer. Booleans are not numbers here.
std::optional<std::int64_t> requestNumber(const Json& value) {
  if (value.is_number_integer()) {
    // An unsigned value above INT64_MAX is refused rather than wrapped to a negative id; 2^63
    // given as an unsigned integer gives nullopt.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    double number = value.get<double>();
    // 2^63 itself does not fit; -2^63 does.
    if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) return std::nullopt;
    // The range check above makes this cast defined.
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

}  // namespace

void Bridge::receive(const ScriptMessage& message) {
  // Messages from subframes are ignored.
  if (!message.isMainFrame) return;
  if (info_->ownHosts().count(message.originHost) == 0) return;
  const Json& body = message.body;
  if (!body.is_object()) return;
  auto id = body.contains("id") ? requestNumber(body.at("id")) : std::nullopt;
  if (!id) return;
  if (!body.contains("cmd") || !body.at("cmd").is_string()) return;
  auto host = controller.lock();
  auto mainLoop = mainLoop_.lock();
  if (!host || !mainLoop) return;
  // A missing or non-object "args" becomes an empty object, so handle always receives an object.
  Json args = body.contains("args") && body.at("args").is_object() ? body.at("args") : Json::object();
  // The task holds the controller strongly, so it lives until the command runs; dispatch happens
  // after receive returns.
  mainLoop->post([host, cmd = body.at("cmd").get<std::string>(), args = std::move(args), id = *id] {
    host->handle(cmd, args, id);
  });
}

}  // namespace trelk

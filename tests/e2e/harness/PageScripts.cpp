#include "harness/PageScripts.h"

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "harness/RunLoop.h"
#include "platform/WebView.h"

namespace trelk::e2e {

std::optional<Json> pageValue(WebView& view, const std::string& script, double timeoutSeconds) {
  // Shared with the callback, which may outlive this wait when the page is slow.
  struct Answer {
    bool arrived = false;
    std::optional<Json> value;
  };
  auto answer = std::make_shared<Answer>();
  view.evaluate(script, [answer](std::optional<Json> value) {
    answer->value = std::move(value);
    answer->arrived = true;
  });
  if (!runUntil([&answer] { return answer->arrived; }, timeoutSeconds)) return std::nullopt;
  return std::move(answer->value);
}

}  // namespace trelk::e2e

#pragma once
#include <optional>
#include <string>

#include "platform/Json.h"

namespace trelk {
class WebView;
}

namespace trelk::e2e {

// Evaluates the script in the view's page and runs the main loop until its value arrives: none when the
// script gives no value (undefined, an error) or when nothing arrives in time. A value that arrives
// after the wait is dropped.
std::optional<Json> pageValue(WebView& view, const std::string& script, double timeoutSeconds = 10);

}  // namespace trelk::e2e

#pragma once
#include <memory>

#include "platform/Window.h"

namespace trelk {

// The window an alert belongs to: this one while it is on screen. A hidden window takes no alert, as
// the window manager would place the alert by a window nobody sees.
inline std::shared_ptr<Window> shownOrNone(std::shared_ptr<Window> window) {
  return window && window->isVisible() ? window : nullptr;
}

}  // namespace trelk

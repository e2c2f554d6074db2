/*
 * Sim windows that keep each setting in a public field and log each call in order. SimWindows
 * makes them, keeps every one, and returns whatever window a test puts in `key`. It also counts
 * activate calls. Defaults are set so that a test sees what the caller changes:
 * `releasedWhenClosed` starts true, and a window starts hidden, not centred and without a saved
 * frame.
 */
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace trelk {

// A window that records every call in order, as "name" or "name:value".
class SimWindow : public Window {
 public:
  Size contentSize;
  WindowStyle style;
  std::vector<std::string> calls;
  std::string title;
  std::optional<Appearance> appearance;
  bool titlebarTransparent = false;
  // It starts true so that a caller's setReleasedWhenClosed(false) shows up in the state as well
  // as in the log.
  bool releasedWhenClosed = true;
  Size minSize;
  std::optional<Color> backgroundColor;
  std::shared_ptr<View> content;
  std::optional<std::string> autosaveName;
  bool visible = false;
  // Only center() sets this.
  bool centered = false;
  // What setFrameUsingName answers: whether a frame is "saved".
  bool hasSavedFrame = false;

  void setTitle(const std::string& value) override;
  void setAppearance(Appearance value) override;
  void setTitlebarAppearsTransparent(bool value) override;
  void setReleasedWhenClosed(bool value) override;
  void setMinSize(Size value) override;
  void setBackgroundColor(Color value) override;
  void setContentView(std::shared_ptr<View> view) override;
  std::shared_ptr<View> contentView() const override { return content; }
  bool setFrameUsingName(const std::string& name) override;
  bool setFrameAutosaveName(const std::string& name) override;
  void center() override;
  void makeKeyAndOrderFront() override;
  void orderOut() override;
  bool isVisible() const override { return visible; }

  // The user (or a Close command) asks the window to close.
  void requestClose();
};

class SimWindows : public Windows {
 public:
  std::vector<std::shared_ptr<SimWindow>> made;
  // Null until a test assigns it, so keyWindow answers null by default.
  std::shared_ptr<Window> key;

  std::shared_ptr<Window> makeWindow(Size contentSize, WindowStyle style) override;
  std::shared_ptr<Window> keyWindow() const override { return key; }
  // Only activate() raises this count; nothing resets it.
  int activations = 0;
  void activate() override { ++activations; }
};

}  // namespace trelk

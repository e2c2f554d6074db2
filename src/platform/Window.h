#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/Color.h"

namespace trelk {

// Anything a window can show as its content.
class View {
 public:
  virtual ~View() = default;
};

enum class Appearance { Light, Dark };

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct WindowStyle {
  bool titled = false;
  bool closable = false;
  bool miniaturizable = false;
  bool resizable = false;
  bool operator==(const WindowStyle&) const = default;
};

// A top-level window. Closing only orders it out unless the core says otherwise through shouldClose.
class Window {
 public:
  virtual ~Window() = default;
  virtual void setTitle(const std::string& title) = 0;
  virtual void setAppearance(Appearance appearance) = 0;
  virtual void setTitlebarAppearsTransparent(bool transparent) = 0;
  virtual void setReleasedWhenClosed(bool released) = 0;
  // The smallest size of the whole window, title bar included.
  virtual void setMinSize(Size size) = 0;
  virtual void setBackgroundColor(Color color) = 0;
  virtual void setContentView(std::shared_ptr<View> view) = 0;
  virtual std::shared_ptr<View> contentView() const = 0;
  // Applies the frame saved under the name; false when none is saved or it cannot be used.
  virtual bool setFrameUsingName(const std::string& name) = 0;
  // From now on the frame is saved under the name; false when the name is taken.
  virtual bool setFrameAutosaveName(const std::string& name) = 0;
  virtual void center() = 0;
  virtual void makeKeyAndOrderFront() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;

  // The delegate's answer to a close request (close button, Close command); closes when true.
  std::function<bool(Window&)> shouldClose;
};

// Makes windows and knows the key window.
class Windows {
 public:
  virtual ~Windows() = default;
  // A window whose content area (below the title bar) has this size.
  virtual std::shared_ptr<Window> makeWindow(Size contentSize, WindowStyle style) = 0;
  virtual std::shared_ptr<Window> keyWindow() const = 0;
  // Makes this application the active one, even while another application is active.
  virtual void activate() = 0;
};

}  // namespace trelk

#pragma once
#include <gtk/gtk.h>

#include <memory>

#include "gtk/GObjectRef.h"
#include "gtk/WindowGtk.h"
#include "platform/Window.h"

namespace trelk {

class Defaults;

// Makes WindowGtks, knows the key window, and activates the application.
class WindowsGtk : public Windows {
 public:
  // With an application, windows are its GtkApplicationWindows and show the menu bar it is given.
  explicit WindowsGtk(std::shared_ptr<Defaults> defaults, GtkApplication* application = nullptr);
  WindowsGtk(const WindowsGtk&) = delete;
  WindowsGtk& operator=(const WindowsGtk&) = delete;

  // The menu bar of windows made from now on.
  void setMenuBar(GMenuModel* menuBar);

  std::shared_ptr<Window> makeWindow(Size contentSize, WindowStyle style) override;
  std::shared_ptr<Window> keyWindow() const override;
  void activate() override;

 private:
  std::shared_ptr<Defaults> defaults_;
  GtkApplication* application_;
  GObjectRef<GMenuModel> menuBar_;
  std::shared_ptr<WindowGtk::Family> family_ = std::make_shared<WindowGtk::Family>();
};

}  // namespace trelk

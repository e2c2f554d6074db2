#include "gtk/WindowsGtk.h"

#include "gtk/WindowLookup.h"

namespace trelk {

WindowsGtk::WindowsGtk(std::shared_ptr<Defaults> defaults, GtkApplication* application)
    : defaults_(std::move(defaults)), application_(application) {}

void WindowsGtk::setMenuBar(GMenuModel* menuBar) { menuBar_ = GObjectRef<GMenuModel>::retain(menuBar); }

std::shared_ptr<Window> WindowsGtk::makeWindow(Size contentSize, WindowStyle style) {
  return WindowGtk::make(application_, menuBar_.get(), defaults_, family_, contentSize, style);
}

std::shared_ptr<Window> WindowsGtk::keyWindow() const { return lookupWindow(activeWindow()); }

void WindowsGtk::activate() {
  // An X11 or Wayland client activates itself by presenting a window: the one last brought to the
  // front, so that it stays the key window.
  auto window = family_->lastPresented.lock();
  if (window && window->isVisible()) gtk_window_present(window->gtkWindow());
}

}  // namespace trelk

/*
 * Each Window setter logs its name, and the value where the value is simple, in `calls`, then
 * stores the value in a public field. A test can then check both the final state and the exact
 * order of setup. SimWindows::makeWindow stores the requested size and style and keeps every
 * window it makes. requestClose lets a test act as the user, going through the `shouldClose` hook.
 */
#include "sim/SimWindows.h"

namespace trelk {

void SimWindow::setTitle(const std::string& value) {
  calls.push_back("setTitle:" + value);
  title = value;
}
void SimWindow::setAppearance(Appearance value) {
  calls.push_back(value == Appearance::Dark ? "setAppearance:dark" : "setAppearance:light");
  appearance = value;
}
void SimWindow::setTitlebarAppearsTransparent(bool value) {
  calls.push_back(std::string("setTitlebarAppearsTransparent:") + (value ? "yes" : "no"));
  titlebarTransparent = value;
}
void SimWindow::setReleasedWhenClosed(bool value) {
  calls.push_back(std::string("setReleasedWhenClosed:") + (value ? "yes" : "no"));
  releasedWhenClosed = value;
}
void SimWindow::setMinSize(Size value) {
  // Sizes are cut to whole numbers for the log, so 960 x 620 gives "setMinSize:960x620".
  calls.push_back("setMinSize:" + std::to_string(int(value.width)) + "x" + std::to_string(int(value.height)));
  minSize = value;
}
void SimWindow::setBackgroundColor(Color value) {
  calls.push_back("setBackgroundColor");
  backgroundColor = value;
}
void SimWindow::setContentView(std::shared_ptr<View> view) {
  calls.push_back("setContentView");
  content = std::move(view);
}
bool SimWindow::setFrameUsingName(const std::string& name) {
  calls.push_back("setFrameUsingName:" + name);
  // The frame is never changed here. The answer comes only from `hasSavedFrame`, so a test chooses
  // whether the caller sees a saved frame.
  return hasSavedFrame;
}
bool SimWindow::setFrameAutosaveName(const std::string& name) {
  calls.push_back("setFrameAutosaveName:" + name);
  autosaveName = name;
  // The name is always accepted.
  return true;
}
void SimWindow::center() {
  calls.push_back("center");
  centered = true;
}
void SimWindow::makeKeyAndOrderFront() {
  calls.push_back("makeKeyAndOrderFront");
  visible = true;
}
void SimWindow::orderOut() {
  calls.push_back("orderOut");
  visible = false;
}
void SimWindow::requestClose() {
  // With no hook the window just hides. A hook that answers false keeps it visible. The close
  // itself is not logged, and `visible` is cleared directly rather than through orderOut.
  if (!shouldClose || shouldClose(*this)) visible = false;
}

std::shared_ptr<Window> SimWindows::makeWindow(Size contentSize, WindowStyle style) {
  auto window = std::make_shared<SimWindow>();
  window->contentSize = contentSize;
  window->style = style;
  // `made` holds a strong reference, so clearing it can let the window be freed.
  made.push_back(window);
  return window;
}

}  // namespace trelk

#pragma once
#include <gtk/gtk.h>

namespace trelk::e2e {

// A plain shown window that borrows a widget (a web view) for the test, and gives it back, undamaged,
// when it goes.
class TestWindow {
 public:
  explicit TestWindow(GtkWidget* child, int width = 800, int height = 600);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  GtkWindow* window() const { return window_; }

 private:
  GtkWindow* window_;
  GtkWidget* child_;
};

}  // namespace trelk::e2e

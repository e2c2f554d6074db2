/*
 * Puts a borrowed widget into a new shown toplevel window for as long as the test holds this
 * object.
 */
#include "harness/TestWindow.h"

namespace trelk::e2e {

TestWindow::TestWindow(GtkWidget* child, int width, int height)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), child_(child) {
  gtk_window_set_default_size(window_, width, height);
  gtk_container_add(GTK_CONTAINER(window_), child_);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

TestWindow::~TestWindow() {
  // The child is detached first so the window's destroy does not reach it. This is skipped when
  // the child has since been given another parent.
  if (gtk_widget_get_parent(child_) == GTK_WIDGET(window_)) gtk_container_remove(GTK_CONTAINER(window_), child_);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace trelk::e2e

/*
 * Takes a fresh snapshot of GTK's toplevel list on each call, filters it to the visible windows,
 * and picks the last one a predicate accepts, such as a message dialog whose text is then read.
 */
#include "harness/Toplevels.h"

namespace trelk::e2e {

std::vector<GtkWindow*> shownToplevels() {
  GList* toplevels = gtk_window_list_toplevels();
  std::vector<GtkWindow*> shown;
  for (GList* item = toplevels; item; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) shown.push_back(GTK_WINDOW(item->data));
  }
  // Frees only the list nodes, because the windows themselves stay owned by GTK.
  g_list_free(toplevels);
  return shown;
}

GtkWindow* lastShown(const std::function<bool(GtkWindow*)>& pick) {
  GtkWindow* found = nullptr;
  for (GtkWindow* window : shownToplevels()) {
    // The match is overwritten on each hit, so the last match in list order wins.
    if (pick(window)) found = window;
  }
  return found;
}

GtkDialog* shownAlert() {
  return GTK_DIALOG(lastShown([](GtkWindow* window) { return GTK_IS_MESSAGE_DIALOG(window); }));
}

std::string dialogText(GtkDialog* dialog) {
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

}  // namespace trelk::e2e

#pragma once
#include <gtk/gtk.h>

#include <memory>

#include "gtk/GObjectData.h"
#include "platform/Window.h"

namespace trelk {

// A port Window registers itself on its GtkWindow, so that code holding only a widget (a web view
// asking which window shows it) finds the port object. The GtkWindow keeps a weak pointer: the port
// object owns the GtkWindow, not the other way round.
inline constexpr GObjectData<std::weak_ptr<Window>> kWindowData{"trelk-window"};

inline void registerWindow(GtkWindow* gtkWindow, std::weak_ptr<Window> window) {
  kWindowData.emplace(gtkWindow, std::move(window));
}

inline void unregisterWindow(GtkWindow* gtkWindow) { kWindowData.clear(gtkWindow); }

// The port Window registered on this GtkWindow, or none.
inline std::shared_ptr<Window> lookupWindow(GtkWindow* gtkWindow) {
  auto* holder = gtkWindow ? kWindowData.get(gtkWindow) : nullptr;
  return holder ? holder->lock() : nullptr;
}

// The toplevel window that has the keyboard's focus (the key window), or none; a popup menu is none.
inline GtkWindow* activeWindow() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* active = nullptr;
  for (GList* item = toplevels; item && !active; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_window_is_active(window) && gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL) active = window;
  }
  g_list_free(toplevels);
  return active;
}

// The port Window whose GtkWindow holds this widget, or none (not placed in a window, or in one that
// no port Window owns).
inline std::shared_ptr<Window> windowShowing(GtkWidget* widget) {
  if (!widget) return nullptr;
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (!toplevel || !gtk_widget_is_toplevel(toplevel) || !GTK_IS_WINDOW(toplevel)) return nullptr;
  return lookupWindow(GTK_WINDOW(toplevel));
}

}  // namespace trelk

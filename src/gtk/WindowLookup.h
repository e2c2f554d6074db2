#pragma once
#include <gtk/gtk.h>

#include <memory>

#include "platform/Window.h"

namespace trelk {

// A port Window registers itself on its GtkWindow, so that code holding only a widget (a web view
// asking which window shows it) finds the port object. The GtkWindow keeps a weak pointer: the port
// object owns the GtkWindow, not the other way round.
inline constexpr const char* kWindowDataKey = "trelk-window";

inline void registerWindow(GtkWindow* gtkWindow, std::weak_ptr<Window> window) {
  g_object_set_data_full(G_OBJECT(gtkWindow), kWindowDataKey, new std::weak_ptr<Window>(std::move(window)),
                         [](gpointer holder) { delete static_cast<std::weak_ptr<Window>*>(holder); });
}

inline void unregisterWindow(GtkWindow* gtkWindow) {
  g_object_set_data(G_OBJECT(gtkWindow), kWindowDataKey, nullptr);
}

// The port Window registered on this GtkWindow, or none.
inline std::shared_ptr<Window> lookupWindow(GtkWindow* gtkWindow) {
  if (!gtkWindow) return nullptr;
  auto* holder = static_cast<std::weak_ptr<Window>*>(g_object_get_data(G_OBJECT(gtkWindow), kWindowDataKey));
  return holder ? holder->lock() : nullptr;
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

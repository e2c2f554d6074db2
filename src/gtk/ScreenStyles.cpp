#include "gtk/ScreenStyles.h"

#include <set>
#include <string>

namespace trelk {

void addScreenStyles(GdkScreen* screen, const char* css) {
  static std::set<std::string> added;
  if (!added.insert(css).second) return;
  // The screen keeps the provider as long as it lives.
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace trelk

#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace trelk::e2e {

// The toplevel windows on screen now, in GTK's order.
std::vector<GtkWindow*> shownToplevels();

// The last of them that `pick` takes, if any.
GtkWindow* lastShown(const std::function<bool(GtkWindow*)>& pick);

// The last message dialog on screen, if any: the program's alerts and questions are message dialogs.
GtkDialog* shownAlert();

// The main text of a message dialog.
std::string dialogText(GtkDialog* dialog);

}  // namespace trelk::e2e

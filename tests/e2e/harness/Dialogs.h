#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "gtk/SourceGuard.h"

namespace trelk::e2e {

// Acts on a dialog from inside the loop that runs it. From the moment `find` finds one, `act` runs on it
// every few milliseconds until that dialog goes. A fatal failure inside `act`, or a dialog still up
// `patience` seconds after it came, ends the dialog (as its cancel, or by destroying an alert) so that
// the code that runs it returns, and the test fails at once and says why. Stops when the watch goes.
[[nodiscard]] SourceGuard whenShown(std::function<GtkDialog*()> find, std::function<void(GtkDialog*)> act,
                                    double patience = 10);

// Whether the dialog is on screen with its buttons laid out.
bool laidOut(GtkDialog* dialog);

// The titles of a dialog's buttons from left to right, as they are laid out on the screen.
std::vector<std::string> buttonsLeftToRight(GtkDialog* dialog);

// The button that gives this answer.
GtkWidget* buttonFor(GtkDialog* dialog, int response);

// What a dialog with answer buttons shows and where its keys go.
struct DialogFacts {
  std::string text;
  std::vector<std::string> buttonsLeftToRight;
  bool firstIsDefault = false;  // the button that answers first (0) is the one Return activates
  bool firstHasFocus = false;
  bool fieldHasFocus = false;
};
DialogFacts factsOf(GtkDialog* dialog);

// Presses a key in the window, as the keyboard would.
void press(GtkWindow* window, guint keyval, GdkModifierType modifiers = GdkModifierType(0));

}  // namespace trelk::e2e

/*
 * Helps end-to-end tests drive GTK dialogs from inside the main loop that runs them. whenShown
 * polls on a timer for the dialog the caller's finder returns and runs the caller's action on it
 * each tick. When the action fails fatally or the dialog outlives its patience, whenShown ends the
 * dialog so the code blocked on it returns. laidOut, buttonsLeftToRight and factsOf read a
 * dialog's buttons by walking response ids up from 0 until one has no button. press builds a key
 * press and sends it through GTK's own event dispatch.
 */
#include "harness/Dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "harness/RunLoop.h"
#include "harness/Toplevels.h"

namespace trelk::e2e {

namespace {

// Polling period for whenShown; with the default patience of 10 s this gives about 500 looks at a
// dialog before it is ended.
constexpr guint kTickMilliseconds = 20;

// Ends a dialog whatever it asks for: an alert waiting for one of several buttons ignores its close
// button, and ends when it is destroyed; a file chooser ends on its cancel.
void dismiss(GtkDialog* dialog) {
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
  } else {
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  }
}

}  // namespace

SourceGuard whenShown(std::function<GtkDialog*()> find, std::function<void(GtkDialog*)> act, double patience) {
  // The timer closure holds the watch by shared_ptr, so this state outlives whenShown and lasts as
  // long as the returned guard keeps the source alive.
  struct Watch {
    std::function<GtkDialog*()> find;
    std::function<void(GtkDialog*)> act;
    double patience;
    GtkDialog* dialog = nullptr;  // the one acted on, watched weakly
    bool acted = false;
    bool failed = false;
    double shownAt = 0;

    // The weak pointer writes null into dialog when the widget is finalized; removing it here
    // keeps GObject from writing into a Watch that has been freed.
    ~Watch() {
      if (dialog) g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    }
  };
  auto watch = std::make_shared<Watch>(Watch{std::move(find), std::move(act), patience});
  return SourceGuard::timeout(kTickMilliseconds, [watch] {
    GtkDialog* dialog = watch->find();
    // Once a dialog has been acted on, the watch ends when the finder sees no dialog or a
    // different one. The weakly held pointer turns null once the acted-on dialog is finalized, so
    // a new dialog found afterwards also ends the watch.
    if (watch->acted && (!dialog || dialog != watch->dialog)) return SourceGuard::Again::No;
    if (!dialog) return SourceGuard::Again::Yes;
    // The first sighting starts the patience clock, so patience counts from when the dialog
    // appeared, not from when the watch was set.
    if (!watch->acted) {
      watch->acted = true;
      watch->dialog = dialog;
      watch->shownAt = monotonicNow();
      g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&watch->dialog));
    }
    // failed is set at most once, so the timeout is reported once even though dismissal repeats on
    // every later tick.
    if (!watch->failed && monotonicNow() - watch->shownAt > watch->patience) {
      ADD_FAILURE() << "the dialog was still up after " << watch->patience << " s, so it was ended";
      watch->failed = true;
    }
    if (!watch->failed) {
      watch->act(dialog);
      // An ASSERT that fails inside act sets a fatal failure; after that act never runs again and
      // the dialog is dismissed on this tick and every later one.
      watch->failed = testing::Test::HasFatalFailure();
    }
    // A chooser ignores an answer given before it has settled: it is told again until it goes.
    if (watch->failed) dismiss(dialog);
    // Polling continues even after dismissal; the watch stops only at the check above, once the
    // dialog is no longer the one found.
    return SourceGuard::Again::Yes;
  });
}

GtkWidget* buttonFor(GtkDialog* dialog, int response) { return gtk_dialog_get_widget_for_response(dialog, response); }

bool laidOut(GtkDialog* dialog) {
  if (!gtk_widget_get_mapped(GTK_WIDGET(dialog))) return false;
  // Response ids are tried from 0 upward and the walk stops at the first id with no button, so
  // buttons must answer 0, 1, 2 and so on without a gap to be seen.
  for (int response = 0; GtkWidget* button = buttonFor(dialog, response); ++response) {
    // A width of one pixel or less is taken to mean GTK has not yet given the button its size.
    if (gtk_widget_get_allocated_width(button) <= 1) return false;
  }
  return true;
}

DialogFacts factsOf(GtkDialog* dialog) {
  DialogFacts facts;
  facts.text = dialogText(dialog);
  facts.buttonsLeftToRight = buttonsLeftToRight(dialog);
  GtkWidget* first = buttonFor(dialog, 0);
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  // Both first-button facts are false when the dialog has no button for response 0.
  facts.firstIsDefault = first && gtk_window_get_default_widget(GTK_WINDOW(dialog)) == first;
  facts.firstHasFocus = first && focus == first;
  facts.fieldHasFocus = focus && GTK_IS_ENTRY(focus);
  return facts;
}

std::vector<std::string> buttonsLeftToRight(GtkDialog* dialog) {
  std::vector<std::pair<int, std::string>> placed;
  for (int response = 0; GtkWidget* button = buttonFor(dialog, response); ++response) {
    int x = 0, y = 0;
    // x is the button's left edge in the dialog's own coordinates, which is the sort key below.
    gtk_widget_translate_coordinates(button, GTK_WIDGET(dialog), 0, 0, &x, &y);
    placed.emplace_back(x, gtk_button_get_label(GTK_BUTTON(button)));
  }
  // By place alone: buttons not laid out yet keep the order of their answers.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> titles;
  for (auto& [x, title] : placed) titles.push_back(std::move(title));
  return titles;
}

void press(GtkWindow* window, guint keyval, GdkModifierType modifiers) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free releases this window reference together with the event.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = modifiers;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // The keycode and group come from the first keymap entry for the keyval, so handlers that match
  // on hardware keycode see the press too; with no entry both stay zero.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                        &count) && count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // Dispatch is synchronous, so every handler for the key has run by the time press returns.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace trelk::e2e

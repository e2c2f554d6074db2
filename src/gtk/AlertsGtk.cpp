#include "gtk/AlertsGtk.h"

#include <gtk/gtk.h>

#include <optional>

#include "gtk/GObjectRef.h"
#include "gtk/MainLoopGtk.h"
#include "gtk/WindowGtk.h"
#include "gtk/WindowLookup.h"

namespace trelk {

namespace {

constexpr const char* kOkButton = "OK";
constexpr int kFieldWidth = 280;
constexpr int kFieldHeight = 24;

GtkWindow* parentFor(const Alert& alert) {
  if (auto owner = std::dynamic_pointer_cast<WindowGtk>(alert.window)) return owner->gtkWindow();
  return activeWindow();
}

}  // namespace

AlertAnswer AlertsGtk::runModal(const Alert& alert) {
  std::vector<std::string> buttons = alert.buttons.empty() ? std::vector<std::string>{kOkButton} : alert.buttons;
  GtkWidget* dialog = gtk_message_dialog_new(parentFor(alert), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE,
                                             "%s", alert.messageText.c_str());
  // Held past its destruction, for a dialog destroyed under the nested loop.
  auto held = GObjectRef<GtkWidget>::retain(dialog);
  if (gtk_window_get_transient_for(GTK_WINDOW(dialog))) {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  }
  if (!alert.informativeText.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.informativeText.c_str());
  }
  // In the desktop's order: the first, default button at the trailing edge, the others before it. The
  // button box lays its buttons out in the order they are added. Shown, the dialog gives the focus to
  // its default button, or first to a prompt's field, where Return activates the default all the same.
  for (std::size_t i = buttons.size(); i-- > 0;) {
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<int>(i));
    // Titles are plain text, not mnemonics.
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  GtkWidget* field = nullptr;
  if (alert.textField) {
    field = gtk_entry_new();
    gtk_widget_set_size_request(field, kFieldWidth, kFieldHeight);
    gtk_entry_set_text(GTK_ENTRY(field), alert.textField->c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
    gtk_widget_set_halign(field, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), field);
    gtk_widget_show(field);
  }

  // Escape or the window's close button answer the button that backs out, and the only button of a
  // one-button alert; otherwise the alert waits for a button.
  std::optional<int> closed;
  if (alert.cancelButton && *alert.cancelButton < buttons.size()) closed = static_cast<int>(*alert.cancelButton);
  if (!closed && buttons.size() == 1) closed = 0;
  int response = GTK_RESPONSE_DELETE_EVENT;
  MainLoopGtk::Modal modal;
  while (response == GTK_RESPONSE_DELETE_EVENT) {
    response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == GTK_RESPONSE_DELETE_EVENT && closed) response = *closed;
  }
  AlertAnswer answer;
  // A dialog destroyed under us answers with no button.
  answer.response = kAlertFirstButtonReturn + (response >= 0 ? response : static_cast<int>(buttons.size()));
  if (field && response >= 0) answer.fieldText = gtk_entry_get_text(GTK_ENTRY(field));
  gtk_widget_destroy(dialog);
  return answer;
}

void AlertsGtk::runError(const std::string& description, std::shared_ptr<Window> window) {
  Alert alert;
  alert.messageText = description;
  alert.buttons = {kOkButton};
  alert.window = std::move(window);
  runModal(alert);
}

}  // namespace trelk

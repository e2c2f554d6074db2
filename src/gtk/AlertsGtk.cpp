#include "gtk/AlertsGtk.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "gtk/GObjectRef.h"
#include "gtk/MainLoopGtk.h"
#include "gtk/WindowGtk.h"
#include "gtk/WindowLookup.h"

namespace trelk {

namespace {

constexpr const char* kOkButton = "OK";
constexpr const char* kCancelButton = "Cancel";
constexpr int kFieldWidth = 280;
constexpr int kFieldHeight = 24;

GtkWindow* parentFor(const Alert& alert) {
  if (auto owner = std::dynamic_pointer_cast<WindowGtk>(alert.window)) return owner->gtkWindow();
  return activeWindow();
}

// Button titles are plain text: each underline, which would mark a mnemonic, is doubled.
std::string escapeMnemonics(const std::string& title) {
  std::string text;
  for (char c : title) {
    if (c == '_') text += '_';
    text += c;
  }
  return text;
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
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), escapeMnemonics(buttons[i]).c_str(), static_cast<int>(i));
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

  // Escape or the window's close button count as "Cancel" where there is one, and as the only
  // button of a one-button alert; otherwise the alert waits for a button.
  auto cancel = std::find(buttons.begin(), buttons.end(), kCancelButton);
  int response = GTK_RESPONSE_DELETE_EVENT;
  MainLoopGtk::Modal modal;
  while (response == GTK_RESPONSE_DELETE_EVENT) {
    response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == GTK_RESPONSE_DELETE_EVENT && cancel != buttons.end()) {
      response = static_cast<int>(cancel - buttons.begin());
    } else if (response == GTK_RESPONSE_DELETE_EVENT && buttons.size() == 1) {
      response = 0;
    }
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

#include "gtk/MediaPromptGtk.h"


namespace trelk {

namespace {

constexpr const char* kQuestion = "Allow “%s” to use your microphone?";
constexpr const char* kDenyButton = "Don’t Allow";
constexpr const char* kAllowButton = "Allow";

}  // namespace

void askForMicrophone(WebKitWebView* view, const std::string& host, WebKitPermissionRequest* request) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, kQuestion, host.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), kDenyButton, GTK_RESPONSE_REJECT, kAllowButton, GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  // Every way the dialog ends answers the request once: only "Allow" allows.
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* ended, int response, gpointer data) {
                          auto* asked = static_cast<WebKitPermissionRequest*>(data);
                          if (response == GTK_RESPONSE_ACCEPT) {
                            webkit_permission_request_allow(asked);
                          } else {
                            webkit_permission_request_deny(asked);
                          }
                          g_signal_handlers_disconnect_matched(ended, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
                          gtk_widget_destroy(GTK_WIDGET(ended));
                        }),
                        g_object_ref(request), [](gpointer data, GClosure*) { g_object_unref(data); },
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace trelk

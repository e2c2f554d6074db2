// The engine floor: the smallest GTK 3 + WebKitGTK program that shows a page and answers the page's
// messages to "trelkNative" through the stock script message signal, replying with a script as the
// app does. It is the baseline the benchmarks hold the app against, for the bridge, start-up and
// memory alike.
//
//   bench-minimal-view [--app-rendering] URL [CERTIFICATE.pem]
//
// A certificate, when given, is trusted for 127.0.0.1 (the benchmark's local service), the way the
// app's test builds trust theirs. --app-rendering makes the app's one rendering choice (software
// painting where there is no GPU), so that memory can be compared like for like.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "gtk/RenderingGtk.h"

namespace {

constexpr const char* kHandlerName = "trelkNative";
constexpr const char* kUnknownReply = R"({"error":"unknown"})";
constexpr int kWidth = 1440;
constexpr int kHeight = 900;

void messageReceived(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  JSCValue* body = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(body)) return;
  g_autoptr(JSCValue) id = jsc_value_object_get_property(body, "id");
  if (!jsc_value_is_number(id)) return;
  std::string script = "window.__trelkNative && window.__trelkNative(" +
                       std::to_string(static_cast<long long>(jsc_value_to_double(id))) + ", " + kUnknownReply + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool appRendering = argc > 1 && std::string(argv[1]) == "--app-rendering";
  if (appRendering) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    g_printerr("usage: %s [--app-rendering] URL [CERTIFICATE.pem]\n", argv[0]);
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  if (argc > 2) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GTlsCertificate) certificate = g_tls_certificate_new_from_file(argv[2], &error);
    if (!certificate) {
      g_printerr("%s: %s\n", argv[2], error->message);
      return 2;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, "127.0.0.1");
  }

  WebKitSettings* settings = webkit_settings_new();
  if (appRendering) trelk::chooseRendering(settings);
  WebKitUserContentManager* userContent = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", userContent, nullptr));
  g_object_unref(settings);
  g_signal_connect(userContent, (std::string("script-message-received::") + kHandlerName).c_str(),
                   G_CALLBACK(messageReceived), view);
  webkit_user_content_manager_register_script_message_handler(userContent, kHandlerName);
  g_object_unref(userContent);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The app's first window size, so both draw the same area.
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_main();
  return 0;
}

// The engine floor: the smallest GTK 3 + WebKitGTK program that shows a page and answers the page's
// messages to "trelkNative" through the stock script message signal, replying with a script as the
// app does. It is the baseline the benchmarks hold the app against, for the bridge, start-up and
// memory alike.
//
//   bench-minimal-view [--app-rendering] [--set PROPERTY=VALUE]... URL [CERTIFICATE.pem]
//
// A certificate, when given, is trusted for 127.0.0.1 (the benchmark's local service), the way the
// app's test builds trust theirs. --app-rendering makes the app's one rendering choice (CPU
// painting where there is no GPU), so that frames and memory can be compared like for like. --set sets any
// WebKitSettings property by name (enums by nick: hardware-acceleration-policy=never), after the
// rendering choice, so that the engine's choices can be measured one by one.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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

// Sets a settings property from its text; false when there is no such property or the text does not fit.
bool setProperty(WebKitSettings* settings, const std::string& assignment) {
  auto equals = assignment.find('=');
  if (equals == std::string::npos) return false;
  std::string name = assignment.substr(0, equals);
  std::string text = assignment.substr(equals + 1);
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(settings), name.c_str());
  if (!spec) return false;
  GType type = G_PARAM_SPEC_VALUE_TYPE(spec);
  if (type == G_TYPE_BOOLEAN) {
    g_object_set(settings, name.c_str(), static_cast<gboolean>(text == "true" || text == "1"), nullptr);
  } else if (type == G_TYPE_UINT) {
    g_object_set(settings, name.c_str(), static_cast<guint>(std::strtoul(text.c_str(), nullptr, 10)), nullptr);
  } else if (type == G_TYPE_INT) {
    g_object_set(settings, name.c_str(), static_cast<gint>(std::strtol(text.c_str(), nullptr, 10)), nullptr);
  } else if (type == G_TYPE_STRING) {
    g_object_set(settings, name.c_str(), text.c_str(), nullptr);
  } else if (G_TYPE_IS_ENUM(type)) {
    g_autoptr(GEnumClass) values = G_ENUM_CLASS(g_type_class_ref(type));
    GEnumValue* value = g_enum_get_value_by_nick(values, text.c_str());
    if (!value) return false;
    g_object_set(settings, name.c_str(), value->value, nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool appRendering = false;
  std::vector<std::string> assignments;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--app-rendering") appRendering = true;
    else if (arg == "--set" && i + 1 < argc) assignments.emplace_back(argv[++i]);
    else positional.push_back(std::move(arg));
  }
  if (positional.empty() || positional.size() > 2) {
    g_printerr("usage: %s [--app-rendering] [--set PROPERTY=VALUE]... URL [CERTIFICATE.pem]\n", argv[0]);
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  if (positional.size() > 1) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GTlsCertificate) certificate = g_tls_certificate_new_from_file(positional[1].c_str(), &error);
    if (!certificate) {
      g_printerr("%s: %s\n", positional[1].c_str(), error->message);
      return 2;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, "127.0.0.1");
  }

  WebKitSettings* settings = webkit_settings_new();
  if (appRendering) trelk::chooseRendering(settings);
  for (const auto& assignment : assignments) {
    if (!setProperty(settings, assignment)) {
      g_printerr("cannot set %s\n", assignment.c_str());
      return 2;
    }
  }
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
  webkit_web_view_load_uri(view, positional[0].c_str());
  gtk_main();
  return 0;
}

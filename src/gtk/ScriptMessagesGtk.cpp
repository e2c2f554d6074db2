#include "gtk/ScriptMessagesGtk.h"

#include <set>

#include "gtk/WebViewGtk.h"
#include "gtk/webext/ScriptMessageProtocol.h"

namespace trelk {

namespace {

constexpr const char* kNamesKey = "trelk-script-message-names";

std::set<std::string>* namesOf(WebKitWebContext* context) {
  auto* names = static_cast<std::set<std::string>*>(g_object_get_data(G_OBJECT(context), kNamesKey));
  if (!names) {
    names = new std::set<std::string>;
    g_object_set_data_full(G_OBJECT(context), kNamesKey, names,
                           [](gpointer data) { delete static_cast<std::set<std::string>*>(data); });
  }
  return names;
}

GVariant* namesVariant(const std::set<std::string>& names) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE(webext::kHandlerNamesFormat));
  for (const auto& name : names) g_variant_builder_add(&builder, "s", name.c_str());
  return g_variant_builder_end(&builder);
}

gboolean messageReceived(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), webext::kScriptMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(webext::kScriptMessageFormat))) return TRUE;
  g_autofree char* name = nullptr;
  gboolean mainFrame = FALSE;
  g_autofree char* host = nullptr;
  g_autofree char* body = nullptr;
  g_variant_get(parameters, webext::kScriptMessageFormat, &name, &mainFrame, &host, &body);
  ScriptMessage scriptMessage;
  scriptMessage.isMainFrame = mainFrame;
  scriptMessage.originHost = host;
  // The extension wrote it with the engine's JSON writer; anything unreadable reaches the bridge as a
  // body it refuses.
  scriptMessage.body = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (scriptMessage.body.is_discarded()) scriptMessage.body = nullptr;
  std::string handlerName = name;

  auto* webView = static_cast<WebViewGtk*>(data);
  if (webView->deliverScriptMessage(handlerName, scriptMessage)) return TRUE;
  if (auto opener = std::dynamic_pointer_cast<WebViewGtk>(webView->configuration().relatedView.lock())) {
    opener->deliverScriptMessage(handlerName, scriptMessage);
  }
  return TRUE;
}

}  // namespace

void ScriptMessagesGtk::attachContext(WebKitWebContext* context, const char* extensionDirectory) {
  namesOf(context);
  g_signal_connect_data(context, "initialize-web-extensions",
                        G_CALLBACK(+[](WebKitWebContext* webContext, gpointer directory) {
                          webkit_web_context_set_web_extensions_directory(webContext,
                                                                          static_cast<const char*>(directory));
                          webkit_web_context_set_web_extensions_initialization_user_data(
                              webContext, namesVariant(*namesOf(webContext)));
                        }),
                        g_strdup(extensionDirectory), +[](gpointer directory, GClosure*) { g_free(directory); },
                        GConnectFlags(0));
}

void ScriptMessagesGtk::addName(WebKitWebView* view, const std::string& name) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  auto* names = namesOf(context);
  if (!names->insert(name).second) return;
  webkit_web_context_send_message_to_all_extensions(
      context, webkit_user_message_new(webext::kHandlerNames, namesVariant(*names)));
}

SignalConnection ScriptMessagesGtk::connect(WebViewGtk& webView) {
  return SignalConnection(webView.webKitView(), "user-message-received", G_CALLBACK(messageReceived), &webView);
}

}  // namespace trelk

#include "gtk/ScriptMessagesGtk.h"

#include <cctype>
#include <optional>
#include <set>
#include <string>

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

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The "\uXXXX" escape at this place of the text, if there is one.
std::optional<unsigned> escapeAt(const std::string& text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!isHexDigit(text[i])) return std::nullopt;
  }
  return static_cast<unsigned>(std::stoul(text.substr(at + 2, 4), nullptr, 16));
}

// The engine's JSON writer escapes a string's lone surrogate as "\uD800", which JSON readers refuse:
// each one becomes the replacement character, as any text the page cannot have meant, so the message
// still reaches the bridge. Pairs stay as they are.
std::string withLoneSurrogatesReplaced(const std::string& json) {
  std::string mended;
  mended.reserve(json.size());
  for (std::size_t at = 0; at < json.size();) {
    if (json[at] != '\\' || at + 1 >= json.size()) {
      mended += json[at++];
      continue;
    }
    auto unit = escapeAt(json, at);
    if (!unit) {
      mended.append(json, at, 2);  // an escape of another kind, an escaped backslash among them
      at += 2;
      continue;
    }
    bool high = *unit >= 0xD800 && *unit <= 0xDBFF;
    bool low = *unit >= 0xDC00 && *unit <= 0xDFFF;
    auto next = high ? escapeAt(json, at + 6) : std::nullopt;
    if (high && next && *next >= 0xDC00 && *next <= 0xDFFF) {
      mended.append(json, at, 12);
      at += 12;
    } else {
      mended += (high || low) ? "\\uFFFD" : json.substr(at, 6);
      at += 6;
    }
  }
  return mended;
}

Json readBody(const char* text) {
  Json body = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) body = Json::parse(withLoneSurrogatesReplaced(text), nullptr, /*allow_exceptions=*/false);
  // Anything still unreadable reaches the bridge as a body it refuses.
  return body.is_discarded() ? Json(nullptr) : body;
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
  scriptMessage.body = readBody(body);
  std::string handlerName = name;

  // A popup shares the handlers of the web view it was opened from, also when that one is a popup.
  auto* webView = static_cast<WebViewGtk*>(data);
  if (webView->deliverScriptMessage(handlerName, scriptMessage)) return TRUE;
  auto opener = std::dynamic_pointer_cast<WebViewGtk>(webView->configuration().relatedView.lock());
  while (opener && !opener->deliverScriptMessage(handlerName, scriptMessage)) {
    opener = std::dynamic_pointer_cast<WebViewGtk>(opener->configuration().relatedView.lock());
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

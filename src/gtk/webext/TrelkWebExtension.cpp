// Loaded into every web process. Defines window.webkit.messageHandlers.<name>.postMessage in every frame
// and forwards each posted body to the view with the facts the bridge checks: whether the sending frame
// is a main frame and its document's security-origin host. Both come from the engine (the frame object
// and an isolated script world); nothing the page can redefine takes part.
//
// It also applies the top-frame rules that the view gives one page alone: a top-level request that they
// block is stopped before it leaves, and its address goes to the view.
#include <webkit2/webkit-web-extension.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gtk/webext/ScriptMessageProtocol.h"

namespace {

WebKitWebExtension* extension = nullptr;
// A world of our own: the page cannot reach its globals, so what we read there is the engine's.
WebKitScriptWorld* senderWorld = nullptr;
std::set<std::string> handlerNames;

// Each document gets a number of its own, kept on its global object in our world, so that a function
// made for one document cannot speak for another one shown in the same frame. The number lives as long
// as the document: a page that comes back from the back/forward cache brings its number back with it.
constexpr const char* kDocumentKey = "trelkDocument";
double lastDocument = 0;

double documentNumber(WebKitFrame* frame) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, senderWorld);
  g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
  g_autoptr(JSCValue) number = jsc_value_object_get_property(global, kDocumentKey);
  return number && jsc_value_is_number(number) ? jsc_value_to_double(number) : 0;
}

double numberDocument(WebKitFrame* frame) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, senderWorld);
  g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
  g_autoptr(JSCValue) number = jsc_value_new_number(context, ++lastDocument);
  jsc_value_object_set_property(global, kDocumentKey, number);
  return lastDocument;
}

struct PostTarget {
  GWeakRef frame;
  double document = 0;
  guint64 pageId = 0;
  std::string name;
  // The document's origin host, read at its first post: a document keeps its origin for life, and
  // reading it runs a script, which would cost every message.
  std::optional<std::string> host;
};

void freeTarget(gpointer data) {
  auto* target = static_cast<PostTarget*>(data);
  g_weak_ref_clear(&target->frame);
  delete target;
}

// "https://host:port" gives "host", an IPv6 address without its brackets as URL parsers give a host;
// an opaque origin ("null") has none.
std::string originHost(WebKitFrame* frame) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, senderWorld);
  g_autoptr(JSCValue) origin = jsc_context_evaluate(context, "self.origin", -1);
  if (!origin || !jsc_value_is_string(origin)) return {};
  g_autofree char* text = jsc_value_to_string(origin);
  g_autofree char* host = nullptr;
  if (!text || !g_uri_split_network(text, G_URI_FLAGS_NONE, nullptr, &host, nullptr, nullptr)) return {};
  return host ? host : "";
}

void postMessage(JSCValue* body, gpointer data) {
  auto* target = static_cast<PostTarget*>(data);
  g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&target->frame));
  if (!frame || documentNumber(frame) != target->document) return;
  WebKitWebPage* page = webkit_web_extension_get_page(extension, target->pageId);
  if (!page) return;
  // Serialised here with the engine's own JSON writer; a value it cannot write is not sent.
  g_autofree char* json = jsc_value_to_json(body, 0);
  if (!json) return;
  gboolean mainFrame = webkit_frame_is_main_frame(frame);
  if (!target->host) target->host = originHost(frame);
  GVariant* parameters =
      g_variant_new(trelk::webext::kScriptMessageFormat, target->name.c_str(), mainFrame, target->host->c_str(), json);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(trelk::webext::kScriptMessage, parameters),
                                       nullptr, nullptr, nullptr);
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  double document = numberDocument(frame);
  if (handlerNames.empty()) return;

  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_autoptr(JSCValue) handlers = jsc_value_new_object(context, nullptr, nullptr);
  for (const auto& name : handlerNames) {
    auto* target = new PostTarget;
    g_weak_ref_init(&target->frame, frame);
    target->document = document;
    target->pageId = webkit_web_page_get_id(page);
    target->name = name;
    g_autoptr(JSCValue) post = jsc_value_new_function(context, "postMessage", G_CALLBACK(postMessage), target,
                                                      freeTarget, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    g_autoptr(JSCValue) handler = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_set_property(handler, "postMessage", post);
    jsc_value_object_set_property(handlers, name.c_str(), handler);
  }
  g_autoptr(JSCValue) webkit = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_set_property(webkit, "messageHandlers", handlers);
  g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
  jsc_value_object_set_property(global, "webkit", webkit);
}

void addNames(GVariant* names) {
  if (!names || !g_variant_is_of_type(names, G_VARIANT_TYPE(trelk::webext::kHandlerNamesFormat))) return;
  GVariantIter iter;
  const char* name = nullptr;
  g_variant_iter_init(&iter, names);
  while (g_variant_iter_next(&iter, "&s", &name)) handlerNames.insert(name);
}

// Top-frame rules of a page ---------------------------------------------------------------------------

struct PageRule {
  std::unique_ptr<GRegex, decltype(&g_regex_unref)> pattern{nullptr, g_regex_unref};
  bool blocks = false;
};
std::map<guint64, std::vector<PageRule>> pageRules;

void setPageRules(GVariant* rules) {
  if (!rules || !g_variant_is_of_type(rules, G_VARIANT_TYPE(trelk::webext::kPageRulesFormat))) return;
  pageRules.clear();
  GVariantIter pages;
  guint64 page = 0;
  GVariantIter* list = nullptr;
  g_variant_iter_init(&pages, rules);
  while (g_variant_iter_next(&pages, "{ta(sb)}", &page, &list)) {
    auto& read = pageRules[page];
    const char* pattern = nullptr;
    gboolean blocks = FALSE;
    while (g_variant_iter_next(list, "(&sb)", &pattern, &blocks)) {
      PageRule rule;
      rule.pattern.reset(g_regex_new(pattern, G_REGEX_OPTIMIZE, G_REGEX_MATCH_DEFAULT, nullptr));
      rule.blocks = blocks;
      read.push_back(std::move(rule));
    }
    g_variant_iter_free(list);
  }
}

// As the engine applies content rules: the last rule whose pattern matches decides, and nothing blocks
// without one. A pattern that does not compile matches where that is the safe side.
bool blockedBy(const std::vector<PageRule>& rules, const char* address) {
  bool blocked = false;
  for (const auto& rule : rules) {
    bool matches =
        rule.pattern ? g_regex_match(rule.pattern.get(), address, G_REGEX_MATCH_DEFAULT, nullptr) : rule.blocks;
    if (matches) blocked = rule.blocks;
  }
  return blocked;
}

// The engine marks a top-level document request with this destination, a frame's with "iframe".
constexpr const char* kTopLevelDestination = "document";

gboolean sendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  auto rules = pageRules.find(webkit_web_page_get_id(page));
  if (rules == pageRules.end()) return FALSE;
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  const char* address = webkit_uri_request_get_uri(request);
  if (g_strcmp0(destination, kTopLevelDestination) != 0 || !address || !blockedBy(rules->second, address)) {
    return FALSE;
  }
  GVariant* stopped = g_variant_new(trelk::webext::kStoppedRequestFormat, address);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(trelk::webext::kStoppedRequest, stopped),
                                       nullptr, nullptr, nullptr);
  // Answering TRUE would load an empty page in place of the one shown; another address fails the load
  // before anything is sent, and the page stays.
  webkit_uri_request_set_uri(request, trelk::webext::kStoppedAddress);
  return FALSE;
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
}

gboolean messageFromContext(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, trelk::webext::kHandlerNames) == 0) {
    addNames(webkit_user_message_get_parameters(message));
  } else if (g_strcmp0(name, trelk::webext::kPageRules) == 0) {
    setPageRules(webkit_user_message_get_parameters(message));
  } else {
    return FALSE;
  }
  return TRUE;
}

void readInitialization(GVariant* data) {
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(trelk::webext::kInitializationFormat))) return;
  g_autoptr(GVariant) names = g_variant_get_child_value(data, 0);
  g_autoptr(GVariant) rules = g_variant_get_child_value(data, 1);
  addNames(names);
  setPageRules(rules);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* webExtension,
                                                                                 GVariant* userData) {
  extension = webExtension;
  senderWorld = webkit_script_world_new_with_name("trelk-sender");
  readInitialization(userData);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                   nullptr);
  g_signal_connect(webExtension, "page-created", G_CALLBACK(pageCreated), nullptr);
  g_signal_connect(webExtension, "user-message-received", G_CALLBACK(messageFromContext), nullptr);
}

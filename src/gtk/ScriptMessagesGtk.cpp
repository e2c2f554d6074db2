#include "gtk/ScriptMessagesGtk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "BuildConfig.h"
#include "platform/WebViewValues.h"

#include "gtk/GObjectData.h"
#include "gtk/PageRulesGtk.h"
#include "gtk/WebViewGtk.h"
#include "gtk/webext/ScriptMessageProtocol.h"

namespace trelk {

namespace {

// The context owns the names.
constexpr GObjectData<std::set<std::string>> kNames{"trelk-script-message-names"};

std::set<std::string>* namesOf(WebKitWebContext* context) { return &kNames.ensure(context); }

GVariant* namesVariant(const std::set<std::string>& names) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE(webext::kHandlerNamesFormat));
  for (const auto& name : names) g_variant_builder_add(&builder, "s", name.c_str());
  return g_variant_builder_end(&builder);
}

// What a web process's extension reads when it starts: the handler names and the page rules.
GVariant* initializationData(WebKitWebContext* context) {
  GVariant* parts[] = {namesVariant(*namesOf(context)), PageRulesGtk::all(context)};
  return g_variant_new_tuple(parts, 2);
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

enum class Owner { UserOrRoot, Anyone };

// Only the owner may change the entry, and the entry itself must be the user's or root's; a folder above
// it may belong to anyone (in a user namespace root's own show as an unmapped owner) and others may write
// it only if it is sticky, so that no one else can move or replace what lies in it. A group that may
// write is others, even the user's own: accounts can share it without being listed as its members. So
// is an access ACL that lets anyone else write, as its mask then shows in the group's bits.
bool writableOnlyByOwner(const std::filesystem::path& path, Owner owner, bool sticky) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  if (owner == Owner::UserOrRoot && status.st_uid != 0 && status.st_uid != geteuid()) return false;
  bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return !othersWrite || (sticky && (status.st_mode & S_ISVTX));
}

std::optional<std::string> unsafeEntry(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!writableOnlyByOwner(entry.path(), Owner::UserOrRoot, false)) return entry.path().string();
  }
  if (error) return folder.string();
  // The folder's own writers and those of every folder above it could swap it.
  if (!writableOnlyByOwner(folder, Owner::UserOrRoot, false)) return folder.string();
  for (auto above = folder.parent_path(); ; above = above.parent_path()) {
    if (!writableOnlyByOwner(above, Owner::Anyone, true)) return above.string();
    if (above == above.parent_path()) break;
  }
  return std::nullopt;
}

std::optional<std::string> findExtensionDirectory() {
  std::error_code error;
  auto program = std::filesystem::canonical("/proc/self/exe", error);
  if (error) {
    std::fprintf(stderr, "trelk-terminal: cannot find the running program; the page bridge is off\n");
    return std::nullopt;
  }
  auto buildTree = std::filesystem::weakly_canonical(build::buildDirectory, error);
  auto [inTree, treeEnd] = std::mismatch(buildTree.begin(), buildTree.end(), program.begin(), program.end());
  std::filesystem::path folder = !error && inTree == buildTree.end()
                                     ? std::filesystem::path(build::buildExtensionDirectory)
                                     : program.parent_path() / build::installedExtensionDirectory;
  folder = std::filesystem::weakly_canonical(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "trelk-terminal: the web process extension is missing (%s); the page bridge is off\n",
                 folder.c_str());
    return std::nullopt;
  }
  if (auto unsafe = unsafeEntry(folder)) {
    std::fprintf(stderr,
                 "trelk-terminal: %s may be changed by other users, so the web process extension in %s is not "
                 "loaded; the page bridge is off\n",
                 unsafe->c_str(), folder.c_str());
    return std::nullopt;
  }
  return folder.string();
}

}  // namespace

std::optional<std::string> ScriptMessagesGtk::extensionDirectory() {
  static const std::optional<std::string> found = findExtensionDirectory();
  return found;
}

void ScriptMessagesGtk::attachContext(WebKitWebContext* context, const std::optional<std::string>& extensionDirectory) {
  namesOf(context);
  if (!extensionDirectory) return;
  // Web processes in the engine's sandbox see only the folders they are given.
  webkit_web_context_add_path_to_sandbox(context, extensionDirectory->c_str(), /*read_only=*/TRUE);
  g_signal_connect_data(context, "initialize-web-extensions",
                        G_CALLBACK(+[](WebKitWebContext* webContext, gpointer directory) {
                          webkit_web_context_set_web_extensions_directory(webContext,
                                                                          static_cast<const char*>(directory));
                          webkit_web_context_set_web_extensions_initialization_user_data(
                              webContext, initializationData(webContext));
                        }),
                        g_strdup(extensionDirectory->c_str()), +[](gpointer directory, GClosure*) { g_free(directory); },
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

#pragma once
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "gtk/SignalConnection.h"

namespace trelk {

class WebViewGtk;

// Script messages through the web process extension (src/gtk/webext): it defines the registered
// handler names in every frame and sends each posted body, with the sending frame's main-frame flag and
// security-origin host, to the view as a user message. WebKitGTK's own script-message signal carries no
// frame information, so the sender checks could not be made with it.
class ScriptMessagesGtk {
 public:
  // Loads the extension into the context's web processes, each told the names registered so far. With
  // no folder, no extension is loaded and the page has no bridge.
  static void attachContext(WebKitWebContext* context, const std::optional<std::string>& extensionDirectory);
  // The extension's folder: the build tree's for a program run from the build tree, otherwise the
  // installed one beside the running program. None, said once on standard error, when someone other
  // than the user or root could change what is in it: its code runs in the signed-in page's process.
  static std::optional<std::string> extensionDirectory();
  // Makes the name known to the context's web processes, present and future. Define names before the
  // page loads: a document that has already started keeps the names it was given.
  static void addName(WebKitWebView* view, const std::string& name);
  // Receives the extension's messages for this view and hands them to its handlers, or to those of the
  // view it was opened from, whose handlers a popup shares.
  [[nodiscard]] static SignalConnection connect(WebViewGtk& webView);
};

}  // namespace trelk

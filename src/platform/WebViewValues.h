#pragma once
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Json.h"

// The values that cross the web view port with a Json inside, apart from WebView.h so that only the
// code that reads or fills them pays for the full JSON library.
namespace trelk {

class WebView;

// A message posted to a named script message handler, with what the engine says of its sender.
struct ScriptMessage {
  bool isMainFrame = false;
  std::string originHost;  // the posting document's security-origin host; empty when it has none
  Json body;
};

struct WebViewConfiguration {
  std::string applicationNameForUserAgent;
  bool elementFullscreenEnabled = false;
  bool javaScriptCanOpenWindowsAutomatically = false;
  // The addresses that may load as the web view's top-level document, as a content rule list in the
  // engine's JSON format: the engine stops every other top-level load before it sends a request. Null
  // for no rules.
  Json topFrameRules;
  // Rules in the same format that this web view alone applies to its top frame after topFrameRules, and
  // its popups do not: the engine stops a top-level request they block before it leaves, and asks
  // again with the main frame. Null for none.
  Json ownTopFrameRules;
  // Set by the engine in the configuration it hands to createWebView: the asking web view, whose
  // website data and script message handlers the new one shares.
  std::weak_ptr<WebView> relatedView;
};

}  // namespace trelk

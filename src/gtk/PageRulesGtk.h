#pragma once
#include <webkit2/webkit2.h>

#include "platform/Json.h"

namespace trelk {

// Top-frame rules that one web view applies alone. A popup shares its opener's web process and content
// rules, so these are applied by the web process extension, which knows each request's page, before
// the request leaves: it stops a top-level request that they block, and tells the view its address.
class PageRulesGtk {
 public:
  // The view's page applies these rules (the engine's content rule format), in every web process it
  // runs in from now on.
  static void set(WebKitWebView* view, const Json& rules);
  // Every page's rules, as the extension reads them.
  static GVariant* all(WebKitWebContext* context);
};

}  // namespace trelk

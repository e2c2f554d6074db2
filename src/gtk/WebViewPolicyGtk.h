#pragma once
#include <webkit2/webkit2.h>

#include <deque>
#include <string>
#include <vector>

#include "gtk/SignalConnection.h"
#include "platform/WebView.h"

namespace trelk {

class WebViewGtk;

// The engine's questions about where content goes, new windows, media, page dialogs and downloads,
// put to the core through the port events of one WebViewGtk.
//
// WebKitGTK does not say which frame a navigation action targets. The core answers "defer" for an
// address whose frame matters; the navigation goes on, and the core is asked again with the frame
// once the response tells it, or with the main frame when the main frame's load fails first.
class WebViewPolicyGtk {
 public:
  explicit WebViewPolicyGtk(WebViewGtk& owner);
  ~WebViewPolicyGtk();
  WebViewPolicyGtk(const WebViewPolicyGtk&) = delete;
  WebViewPolicyGtk& operator=(const WebViewPolicyGtk&) = delete;

  void disconnect();

  // A main-frame load failed. True when the failure belongs to a navigation the core deferred and has
  // now settled, so that it is no load failure of the page.
  bool settleFailedLoad(const char* failingUri, const LoadError& error);

  // The web view that a popup's WebViews::make must adopt instead of making one, taken once.
  static WebKitWebView* takeProvisionalView();

  gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

 private:
  gboolean decideNavigation(WebKitPolicyDecision* decision, TargetFrame frame);
  gboolean decideResponse(WebKitResponsePolicyDecision* decision);
  GtkWidget* create(WebKitNavigationAction* action);
  gboolean permissionRequest(WebKitPermissionRequest* request);
  gboolean scriptDialog(WebKitScriptDialog* dialog);
  gboolean runFileChooser(WebKitFileChooserRequest* request);
  void loadChanged(WebKitLoadEvent event);
  static void downloadStarted(WebKitDownload* download);
  bool takeDeferred(const std::string& uri);

  WebViewGtk& owner_;
  WebKitWebView* view_;
  // Addresses of navigations the core deferred, waiting for their response or failure.
  std::deque<std::string> deferred_;
  // The host of the page's top-level document as last committed.
  std::string committedHost_;
  std::vector<SignalConnection> connections_;
};

}  // namespace trelk

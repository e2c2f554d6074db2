#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtk/GObjectRef.h"
#include "gtk/SignalConnection.h"
#include "platform/WebView.h"

namespace trelk {

class WebViewGtk;

// The engine's questions about where content goes, new windows, media, page dialogs and downloads,
// put to the core through the port events of one WebViewGtk.
//
// WebKitGTK does not say which frame a navigation action targets, only which one a redirect is for. The
// web view's content rules (the core's top-frame rules) stop a top-level load that may not happen before
// it sends anything, and the load fails as blocked: the core is then asked again with the main frame.
// The rules the main web view applies alone are applied by the web process extension, which reports
// what it stopped.
class WebViewQuestionsGtk {
 public:
  explicit WebViewQuestionsGtk(WebViewGtk& owner);
  ~WebViewQuestionsGtk();
  WebViewQuestionsGtk(const WebViewQuestionsGtk&) = delete;
  WebViewQuestionsGtk& operator=(const WebViewQuestionsGtk&) = delete;

  void disconnect();

  // A main-frame load failed. True when the top-frame rules stopped it before it sent anything: the core
  // has been asked about the stopped address, and the page stays, so that it is no load failure.
  bool stoppedByRules(const char* failingUri, const LoadError& error);

  // The web view's top-frame rules come from fetch (again: compiled anew); navigations wait until they
  // are in place, so none goes before them.
  void useTopFrameRules(std::function<void(bool again)> fetch);
  // The compiled rules, or none when the engine refused them: every navigation whose frame is unknown
  // is then judged as the main frame's. Stored: loaded as an earlier start stored them.
  void attachTopFrameRules(WebKitUserContentFilter* filter, bool stored);
  // The web content process ended. Stored rules damaged past their header end it as soon as they are
  // applied, so they are compiled anew before the page loads again.
  void contentProcessEnded();

  // Asks the core for a popup of this web view. adopt: the view WebKit already made for it, which
  // WebViews::make then takes (through takePopupBeingMade) instead of making one.
  std::shared_ptr<WebViewGtk> askForPopup(const PopupRequest& request, WebKitWebView* adopt);
  // The view WebKit made for the popup the core is being asked for, taken once.
  WebKitWebView* takePopupBeingMade() { return std::exchange(popupBeingMade_, nullptr); }

  gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

 private:
  gboolean decideNavigation(WebKitPolicyDecision* decision, TargetFrame frame);
  // Frames whose navigations are judged as the main frame's: no rules stop their top-level loads.
  bool topFrameUnguarded() const;
  gboolean userMessage(WebKitUserMessage* message);
  gboolean decideResponse(WebKitResponsePolicyDecision* decision);
  GtkWidget* create(WebKitNavigationAction* action);
  gboolean permissionRequest(WebKitPermissionRequest* request);
  gboolean scriptDialog(WebKitScriptDialog* dialog);
  gboolean runFileChooser(WebKitFileChooserRequest* request);
  void loadChanged(WebKitLoadEvent event);
  static void downloadStarted(WebKitDownload* download);

  WebViewGtk& owner_;
  WebKitWebView* view_;
  std::function<void(bool again)> fetchRules_;
  bool rulesPending_ = false;
  bool rulesRefused_ = false;
  bool rulesStored_ = false;
  // Decisions asked while the rules were not yet in place.
  std::vector<std::pair<GObjectRef<WebKitPolicyDecision>, WebKitPolicyDecisionType>> held_;
  // The host of the page's top-level document as last committed.
  std::string committedHost_;
  WebKitWebView* popupBeingMade_ = nullptr;
  std::vector<SignalConnection> connections_;
};

}  // namespace trelk

#pragma once
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/GObjectRef.h"
#include "gtk/SignalConnection.h"
#include "gtk/SourceGuard.h"
#include "gtk/ViewGtk.h"
#include "gtk/WebViewQuestionsGtk.h"
#include "platform/WebView.h"
#include "platform/WebViewValues.h"

namespace trelk {

// The WebView port on a WebKitWebView. The web view is owned here and destroyed with this object,
// wherever it was placed.
class WebViewGtk : public WebView, public ViewGtk, public std::enable_shared_from_this<WebViewGtk> {
 public:
  // Takes the new (floating) web view. A load timeout override, when given, replaces every timeout
  // the core asks for (tests only).
  WebViewGtk(WebKitWebView* view, WebViewConfiguration configuration, std::optional<double> loadTimeoutOverride);
  ~WebViewGtk() override;
  WebViewGtk(const WebViewGtk&) = delete;
  WebViewGtk& operator=(const WebViewGtk&) = delete;

  void load(const Url& url, double timeoutSeconds) override;
  void reload() override;
  std::optional<Url> url() const override;
  void evaluate(const std::string& script) override;
  void evaluate(const std::string& script, std::function<void(std::optional<Json>)> result) override;
  void addScriptMessageHandler(const std::string& name, std::function<void(const ScriptMessage&)> handler) override;
  void setUnderPageBackgroundColor(Color color) override;
  void setAllowsBackForwardNavigationGestures(bool allows) override;
  void setAllowsMagnification(bool allows) override;
  double pageZoom() const override;
  void setPageZoom(double zoom) override;
  std::shared_ptr<Window> window() const override;

  GtkWidget* widget() override { return GTK_WIDGET(view_.get()); }
  WebKitWebView* webKitView() const { return view_.get(); }
  const WebViewConfiguration& configuration() const { return configuration_; }

  // Hands a message posted in the page to the handler registered under its name; false when there is
  // none. The messages come from the web process extension.
  bool deliverScriptMessage(const std::string& name, const ScriptMessage& message);
  std::vector<std::string> scriptMessageHandlerNames() const;

  // Navigation, popup, media, dialog and download questions of the engine.
  WebViewQuestionsGtk& questions() { return questions_; }

 private:
  // Loading: finish, failure, time-out and the end of the web process.
  void connectLoadSignals();
  void loadChanged(WebKitLoadEvent event);
  void loadFailed(const LoadError& error, const char* failingUri);
  void armLoadTimer(std::optional<double> seconds);
  void loadTimedOut();
  // Sends the scripts batched for no result now, as one evaluation.
  void flushBatchedScripts();

  GObjectRef<WebKitWebView> view_;
  WebViewConfiguration configuration_;
  std::optional<double> loadTimeoutOverride_;
  std::map<std::string, std::function<void(const ScriptMessage&)>> messageHandlers_;

  // The timeout of the last load we requested, for reloads.
  std::optional<double> requestTimeout_;
  SourceGuard loadTimer_;
  // The timer belongs to a request whose load has not started yet: events until then belong to the
  // navigation it replaces.
  bool timerAwaitsStart_ = false;
  // The current load failed (or timed out), so its end is no finish.
  bool loadFailed_ = false;
  // The current load was stopped for its time-out, which has been reported in place of what follows.
  bool loadTimedOut_ = false;

  // Scripts for no result asked for in this turn of the loop, in order, and the flush that sends them.
  std::vector<std::string> batchedScripts_;
  SourceGuard batchFlush_;

  WebViewQuestionsGtk questions_{*this};
  // Last, so they are disconnected before anything else goes.
  std::vector<SignalConnection> connections_;
};

}  // namespace trelk

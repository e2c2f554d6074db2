#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WebView.h"
#include "platform/WebViewValues.h"

namespace trelk {

// A scripted web view: it records what the core asks of it, and a test fires the engine's events.
class SimWebView : public WebView {
 public:
  struct Load {
    std::string url;
    double timeout = 0;
  };
  struct PendingScript {
    std::string script;
    std::function<void(std::optional<Json>)> result;
  };

  WebViewConfiguration configuration;
  std::vector<Load> loads;
  int reloads = 0;
  std::optional<Url> currentURL;
  // Every script evaluated without a result, in order.
  std::vector<std::string> scripts;
  // Scripts evaluated for a result, waiting for the test to answer them.
  std::vector<PendingScript> pendingScripts;
  std::map<std::string, std::function<void(const ScriptMessage&)>> messageHandlers;
  std::optional<Color> underPageBackgroundColor;
  std::optional<bool> allowsBackForwardNavigationGestures;
  std::optional<bool> allowsMagnification;
  double zoom = 1.0;
  // The window showing this view, held weakly: the window owns the view.
  std::weak_ptr<Window> hostWindow;
  // Every call in order, by name, to check orders of construction.
  std::vector<std::string> calls;

  void load(const Url& url, double timeoutSeconds) override;
  void reload() override;
  std::optional<Url> url() const override { return currentURL; }
  void evaluate(const std::string& script) override;
  void evaluate(const std::string& script, std::function<void(std::optional<Json>)> result) override;
  void addScriptMessageHandler(const std::string& name,
                               std::function<void(const ScriptMessage&)> handler) override;
  void setUnderPageBackgroundColor(Color color) override;
  void setAllowsBackForwardNavigationGestures(bool allows) override;
  void setAllowsMagnification(bool allows) override;
  double pageZoom() const override { return zoom; }
  void setPageZoom(double value) override;
  std::shared_ptr<Window> window() const override { return hostWindow.lock(); }

  // Engine events
  void finish() { if (onFinish) onFinish(); }
  void fail(const std::string& domain, long code) { if (onFail) onFail(LoadError{domain, code}); }
  void terminate() { if (onTerminate) onTerminate(); }
  // Posts a message to the named handler, as the engine would.
  void post(const std::string& handler, const Json& body, bool isMainFrame, const std::string& originHost);
  // Answers the oldest script still waiting for its result.
  void answerScript(std::optional<Json> value);
};

// Makes sim web views and keeps every one it made.
class SimWebViews : public WebViews {
 public:
  std::vector<std::shared_ptr<SimWebView>> made;
  std::shared_ptr<WebView> make(const WebViewConfiguration& configuration) override;
};

}  // namespace trelk

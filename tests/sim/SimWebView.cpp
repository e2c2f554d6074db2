/*
 * Records every call it gets as a name in `calls` and keeps the arguments in public fields, so a
 * test can check both what the core asked and the order it asked in. Scripts evaluated for a
 * result wait in `pendingScripts` until the test calls answerScript. post delivers a message to a
 * handler the core registered. SimWebViews::make copies the related view's handlers into a popup.
 */
#include "platform/WebViewValues.h"
#include "sim/SimWebView.h"

namespace trelk {

void SimWebView::load(const Url& url, double timeoutSeconds) {
  calls.push_back("load");
  // Only the URL's text is kept, so tests compare plain strings.
  loads.push_back(Load{url.text(), timeoutSeconds});
}

void SimWebView::reload() {
  calls.push_back("reload");
  ++reloads;
}

void SimWebView::evaluate(const std::string& script) {
  calls.push_back("evaluate");
  scripts.push_back(script);
}

void SimWebView::evaluate(const std::string& script, std::function<void(std::optional<Json>)> result) {
  calls.push_back("evaluateForResult");
  // The callback is not run here; it waits in first-in, first-out order for answerScript. The
  // separate call name tells this apart from a plain evaluate.
  pendingScripts.push_back(PendingScript{script, std::move(result)});
}

void SimWebView::addScriptMessageHandler(const std::string& name,
                                         std::function<void(const ScriptMessage&)> handler) {
  calls.push_back("addScriptMessageHandler:" + name);
  // A second registration under the same name replaces the first handler, though both calls stay
  // in `calls`.
  messageHandlers[name] = std::move(handler);
}

void SimWebView::setUnderPageBackgroundColor(Color color) {
  calls.push_back("setUnderPageBackgroundColor");
  underPageBackgroundColor = color;
}

void SimWebView::setAllowsBackForwardNavigationGestures(bool allows) {
  calls.push_back("setAllowsBackForwardNavigationGestures");
  allowsBackForwardNavigationGestures = allows;
}

void SimWebView::setAllowsMagnification(bool allows) {
  calls.push_back("setAllowsMagnification");
  allowsMagnification = allows;
}

void SimWebView::setPageZoom(double value) {
  calls.push_back("setPageZoom");
  zoom = value;
}

void SimWebView::post(const std::string& handler, const Json& body, bool isMainFrame,
                      const std::string& originHost) {
  // Posting is not logged in `calls`. A name with no registered handler drops the message without
  // any error.
  auto it = messageHandlers.find(handler);
  if (it != messageHandlers.end()) it->second(ScriptMessage{isMainFrame, originHost, body});
}

void SimWebView::answerScript(std::optional<Json> value) {
  // With nothing waiting, the answer is discarded.
  if (pendingScripts.empty()) return;
  auto pending = std::move(pendingScripts.front());
  // The entry is taken out of the queue before its callback runs. A callback that evaluates
  // another script for a result then appends to the queue safely and is not answered by this same
  // call.
  pendingScripts.erase(pendingScripts.begin());
  pending.result(std::move(value));
}

std::shared_ptr<WebView> SimWebViews::make(const WebViewConfiguration& configuration) {
  auto view = std::make_shared<SimWebView>();
  view->configuration = configuration;
  // A popup shares the asking web view's script message handlers.
  if (auto related = std::dynamic_pointer_cast<SimWebView>(configuration.relatedView.lock())) {
    // The handlers are copied once, when the view is made, so handlers added to the related view
    // later are not seen here. An expired related view, or one that is not a SimWebView, leaves
    // the popup with no handlers.
    view->messageHandlers = related->messageHandlers;
  }
  made.push_back(view);
  return view;
}

}  // namespace trelk

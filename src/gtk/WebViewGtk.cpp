#include "gtk/WebViewGtk.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "gtk/LoadErrorGtk.h"
#include "gtk/ScriptMessagesGtk.h"
#include "gtk/WindowLookup.h"
#include "platform/WebViewValues.h"

namespace trelk {

namespace {

// A script result as JSON: undefined, a failed script and values JSON cannot hold give none.
std::optional<Json> jsonFrom(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return std::nullopt;
  g_autofree char* text = jsc_value_to_json(value, 0);
  if (!text) return std::nullopt;
  Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

// What an evaluation waits with: the result may come after the web view is gone, or never.
struct PendingResult {
  std::weak_ptr<WebViewGtk> owner;
  std::function<void(std::optional<Json>)> result;
};

void resultArrived(GObject* source, GAsyncResult* asyncResult, gpointer data) {
  std::unique_ptr<PendingResult> pending(static_cast<PendingResult*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), asyncResult, &error);
  if (pending->owner.expired()) return;
  pending->result(error ? std::nullopt : jsonFrom(value));
}


}  // namespace

WebViewGtk::WebViewGtk(WebKitWebView* view, WebViewConfiguration configuration,
                       std::optional<double> loadTimeoutOverride)
    : view_(GObjectRef<WebKitWebView>::retain(view)),
      configuration_(std::move(configuration)),
      loadTimeoutOverride_(loadTimeoutOverride) {
  connectLoadSignals();
  connections_.push_back(ScriptMessagesGtk::connect(*this));
}

WebViewGtk::~WebViewGtk() {
  connections_.clear();
  // Scripts not yet sent go with the page.
  batchFlush_.remove();
  batchedScripts_.clear();
  questions_.disconnect();
  loadTimer_.remove();
  // Whoever placed the widget only borrowed it: take it out of its container and close the page.
  gtk_widget_destroy(widget());
}

// Loading ------------------------------------------------------------------------------------------

void WebViewGtk::connectLoadSignals() {
  connections_.emplace_back(view_.get(), "load-changed",
                            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                              static_cast<WebViewGtk*>(self)->loadChanged(event);
                            }),
                            this);
  // Answering TRUE keeps WebKit from loading an error page of its own, whose finish would read as the
  // page being back.
  connections_.emplace_back(view_.get(), "load-failed",
                            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self) {
                              static_cast<WebViewGtk*>(self)->loadFailed(loadErrorFor(error->domain, error->code), uri);
                              return gboolean(TRUE);
                            }),
                            this);
  connections_.emplace_back(view_.get(), "load-failed-with-tls-errors",
                            G_CALLBACK(+[](WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self) {
                              static_cast<WebViewGtk*>(self)->loadFailed(untrustedCertificateError(), uri);
                              return gboolean(TRUE);
                            }),
                            this);
  connections_.emplace_back(view_.get(), "web-process-terminated",
                            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                              auto* webView = static_cast<WebViewGtk*>(self);
                              // Before the core loads the page again.
                              webView->questions_.contentProcessEnded();
                              if (webView->onTerminate) webView->onTerminate();
                            }),
                            this);
}

void WebViewGtk::load(const Url& url, double timeoutSeconds) {
  // Scripts asked for before the load belong to the page it replaces.
  flushBatchedScripts();
  requestTimeout_ = timeoutSeconds;
  armLoadTimer(timeoutSeconds);
  webkit_web_view_load_uri(view_.get(), url.text().c_str());
}

void WebViewGtk::reload() {
  flushBatchedScripts();
  armLoadTimer(requestTimeout_);
  // The engine reloads only a page that committed: a first load that never did (its web process ended
  // first) is asked for again.
  const char* uri = webkit_web_view_get_uri(view_.get());
  if (uri && !webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_.get()))) {
    webkit_web_view_load_uri(view_.get(), uri);
    return;
  }
  webkit_web_view_reload(view_.get());
}

void WebViewGtk::armLoadTimer(std::optional<double> seconds) {
  loadTimer_.remove();
  timerAwaitsStart_ = false;
  if (!seconds) return;
  auto limit = timeLimitFor(loadTimeoutOverride_.value_or(*seconds));
  if (!limit) return;
  timerAwaitsStart_ = true;
  loadTimer_ = SourceGuard::timeout(*limit, [this] {
    loadTimedOut();
    return SourceGuard::Again::No;
  });
}

void WebViewGtk::loadTimedOut() {
  timerAwaitsStart_ = false;
  loadFailed_ = true;
  // Stopping fails the load as cancelled a moment later; that failure is this time-out, not news.
  loadTimedOut_ = true;
  webkit_web_view_stop_loading(view_.get());
  if (onFail) onFail({kUrlErrorDomain, kUrlErrorTimedOut});
}

void WebViewGtk::loadChanged(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      timerAwaitsStart_ = false;
      loadFailed_ = false;
      loadTimedOut_ = false;
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED:
      if (!timerAwaitsStart_) loadTimer_.remove();
      break;
    case WEBKIT_LOAD_FINISHED:
      // WebKit ends a failed load with a finish too.
      if (!timerAwaitsStart_) loadTimer_.remove();
      if (!loadFailed_ && onFinish) onFinish();
      break;
  }
}

void WebViewGtk::loadFailed(const LoadError& error, const char* failingUri) {
  if (!timerAwaitsStart_) loadTimer_.remove();
  loadFailed_ = true;
  if (loadTimedOut_) return;
  if (questions_.stoppedByRules(failingUri, error)) return;
  if (onFail) onFail(error);
}

// Scripts ------------------------------------------------------------------------------------------

// Each evaluation is its own round trip to the web process, so a burst of replies would queue one
// behind another there: the scripts asked for in one turn go together, in order, at the end of it.
void WebViewGtk::evaluate(const std::string& script) {
  batchedScripts_.push_back(script);
  if (batchFlush_.active()) return;
  batchFlush_ = SourceGuard::idle([this] {
    flushBatchedScripts();
    return SourceGuard::Again::No;
  });
  // Ahead of everything else the loop has ready, so the batch waits for no more than this turn.
  g_source_set_priority(batchFlush_.source(), G_PRIORITY_HIGH);
}

void WebViewGtk::flushBatchedScripts() {
  batchFlush_.remove();
  auto scripts = std::exchange(batchedScripts_, {});
  if (scripts.empty()) return;
  std::string batch;
  if (scripts.size() == 1) {
    batch = std::move(scripts.front());
  } else {
    // A script that throws must not keep the ones after it from running, as it would not have alone.
    // The line breaks keep a closing line comment in a script from swallowing the catch.
    constexpr std::string_view kTry = "try {\n";
    constexpr std::string_view kCatch = "\n} catch (e) {}\n";
    std::size_t size = 0;
    for (const auto& script : scripts) size += kTry.size() + script.size() + kCatch.size();
    batch.reserve(size);
    for (const auto& script : scripts) batch.append(kTry).append(script).append(kCatch);
  }
  webkit_web_view_evaluate_javascript(view_.get(), batch.data(), static_cast<gssize>(batch.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void WebViewGtk::evaluate(const std::string& script, std::function<void(std::optional<Json>)> result) {
  // Scripts asked for earlier run earlier.
  flushBatchedScripts();
  // The result's callback takes this over.
  auto pending = std::make_unique<PendingResult>(weak_from_this(), std::move(result));
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, resultArrived, pending.release());
}

void WebViewGtk::addScriptMessageHandler(const std::string& name,
                                         std::function<void(const ScriptMessage&)> handler) {
  messageHandlers_[name] = std::move(handler);
  ScriptMessagesGtk::addName(view_.get(), name);
}

bool WebViewGtk::deliverScriptMessage(const std::string& name, const ScriptMessage& message) {
  auto found = messageHandlers_.find(name);
  if (found == messageHandlers_.end() || !found->second) return false;
  found->second(message);
  return true;
}

std::vector<std::string> WebViewGtk::scriptMessageHandlerNames() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : messageHandlers_) names.push_back(name);
  return names;
}

// Appearance and input -----------------------------------------------------------------------------

// The under-page colour is what shows outside the page's bounds. WebKitGTK on GTK 3 has no such area
// (it does not scroll past the page's edges), and its background colour is the page's base, drawn under
// every page without a background of its own: that stays the engine's white, as in a browser. What lies
// around the web view, the window and its title bar, carries the page colour.
void WebViewGtk::setUnderPageBackgroundColor(Color) {}

void WebViewGtk::setAllowsBackForwardNavigationGestures(bool allows) {
  webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view_.get()), allows);
}

void WebViewGtk::setAllowsMagnification(bool allows) {
  // WebKitGTK has no switch for pinch zoom: a pinch on a touchpad or touch screen always magnifies.
  // Allowing it is therefore what the engine does anyway; refusing it cannot be honoured, and nothing
  // in this program asks for that.
  (void)allows;
}

double WebViewGtk::pageZoom() const { return webkit_web_view_get_zoom_level(view_.get()); }

void WebViewGtk::setPageZoom(double zoom) { webkit_web_view_set_zoom_level(view_.get(), zoom); }

std::optional<Url> WebViewGtk::url() const {
  const char* uri = webkit_web_view_get_uri(view_.get());
  if (!uri) return std::nullopt;
  return Url::parse(uri);
}

std::shared_ptr<Window> WebViewGtk::window() const { return windowShowing(GTK_WIDGET(view_.get())); }

}  // namespace trelk

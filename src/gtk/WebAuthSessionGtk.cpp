/*
 * Runs a sign-in page in a modal window of its own and reports its outcome once, through the
 * completion. start() builds the web view, in the shared context or in a fresh ephemeral one with
 * the sandbox applied, connects the policy, title and delete signals, shows the window and takes a
 * reference to itself. A navigation to the callback scheme, or closing the window, calls end(),
 * which waits for an idle turn and only then calls close() and the completion, so the window is
 * destroyed after the signal handler has returned. WebAuthSessionsGtk only makes sessions over its
 * one context.
 */
#include "gtk/WebAuthSessionGtk.h"

#include "gtk/WebSandboxGtk.h"
#include "gtk/WindowGtk.h"

namespace trelk {

WebAuthSessionGtk::WebAuthSessionGtk(WebKitWebContext* context, Url url, std::string callbackScheme,
                                     WebAuthCompletion completion)
    : context_(GObjectRef<WebKitWebContext>::retain(context)),
      url_(std::move(url)),
      callbackScheme_(std::move(callbackScheme)),
      completion_(std::move(completion)) {}

WebAuthSessionGtk::~WebAuthSessionGtk() { close(); }

bool WebAuthSessionGtk::start() {
  // A session starts at most once; a second call answers false and changes nothing.
  if (started_) return false;
  started_ = true;

  // g_autoptr drops this function's reference to an ephemeral context when start returns; without
  // ephemeral_ the shared context is used as is.
  g_autoptr(WebKitWebContext) ephemeralContext = nullptr;
  WebKitWebContext* context = context_.get();
  if (ephemeral_) {
    g_autoptr(WebKitWebsiteDataManager) store = webkit_website_data_manager_new_ephemeral();
    ephemeralContext = webkit_web_context_new_with_website_data_manager(store);
    // Applied before any load starts a web process in the new context, as apply() requires.
    WebSandboxGtk::apply(ephemeralContext);
    context = ephemeralContext;
  }
  webView_ = GObjectRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context)));
  onDecidePolicy_ = SignalConnection(webView_.get(), "decide-policy", G_CALLBACK(onDecidePolicy), this);
  onTitle_ = SignalConnection(webView_.get(), "notify::title", G_CALLBACK(onTitle), this);

  window_ = GObjectRef<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = window_.get();
  // With no host the whole URL text is the title until onTitle puts the page's own non-empty title
  // in its place.
  gtk_window_set_title(window, url_.host().value_or(url_.text()).c_str());
  gtk_window_set_default_size(window, kWidth, kHeight);
  gtk_window_set_modal(window, TRUE);
  if (presentationAnchor) anchor_ = presentationAnchor();
  // Without an anchor, or with one that is not a GTK window, the sheet is centred on the screen
  // instead.
  if (auto* anchor = dynamic_cast<WindowGtk*>(anchor_.get())) {
    gtk_window_set_transient_for(window, anchor->gtkWindow());
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    // A window of the application takes the menus' keys, though only the main window shows the menu bar.
    if (GtkApplication* application = gtk_window_get_application(anchor->gtkWindow())) {
      gtk_window_set_application(window, application);
    }
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  onDelete_ = SignalConnection(window, "delete-event", G_CALLBACK(onDelete), this);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webView_.get()));
  gtk_widget_show_all(GTK_WIDGET(window));

  // Taken only once the window shows; end's idle function moves it out, so the sheet outlives its
  // maker's last reference until then.
  keepAlive_ = shared_from_this();
  webkit_web_view_load_uri(webView_.get(), url_.text().c_str());
  return true;
}

bool WebAuthSessionGtk::isCallback(const char* uri) const {
  if (!uri) return false;
  g_autofree char* scheme = g_uri_parse_scheme(uri);
  // Schemes compare without regard to case, as the engine itself treats them.
  return scheme && g_ascii_strcasecmp(scheme, callbackScheme_.c_str()) == 0;
}

gboolean WebAuthSessionGtk::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebAuthSessionGtk*>(data);
  // Only navigations and new-window requests are checked; responses and other decisions get the
  // engine's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!self->isCallback(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  self->end(Url::parse(uri), std::nullopt);
  return TRUE;
}

gboolean WebAuthSessionGtk::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebAuthSessionGtk*>(data);
  // Answering TRUE keeps GTK from destroying the window now; close() in the deferred end destroys
  // it.
  self->end(std::nullopt, Error{kWebAuthSessionErrorDomain, kWebAuthSessionErrorCanceledLogin, kClosedText});
  return TRUE;
}

void WebAuthSessionGtk::onTitle(WebKitWebView* webView, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebAuthSessionGtk*>(data);
  const char* title = webkit_web_view_get_title(webView);
  if (title && *title) gtk_window_set_title(self->window_.get(), title);
}

void WebAuthSessionGtk::end(std::optional<Url> url, std::optional<Error> error) {
  // Any later callback navigation or close request is dropped, so end's work runs at most once.
  if (ending_) return;
  ending_ = true;
  // The sheet keeps itself until it has ended, also when its maker has let it go.
  if (!keepAlive_) keepAlive_ = shared_from_this();
  // The window and its web view go only after the signal that ended the sheet has returned.
  endLater_ = SourceGuard::idle([this, url = std::move(url), error = std::move(error)]() mutable {
    // Perhaps the last reference: the sheet, and this guard with it, then goes as this returns, which
    // SourceGuard allows from within its own function.
    auto self = std::move(keepAlive_);
    close();
    // Moved out before the call so the completion runs once, and after close(), so the window is
    // already gone when it runs.
    auto completion = std::move(completion_);
    if (completion) completion(std::move(url), std::move(error));
    return SourceGuard::Again::No;
  });
}

void WebAuthSessionGtk::close() {
  // Disconnected first, so destroying the window below calls none of this sheet's handlers;
  // close() also runs from the destructor, after an end or without any start.
  onDecidePolicy_.disconnect();
  onTitle_.disconnect();
  onDelete_.disconnect();
  if (webView_) webkit_web_view_stop_loading(webView_.get());
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
  window_.reset();
  webView_.reset();
  anchor_.reset();
}

WebAuthSessionsGtk::WebAuthSessionsGtk(WebKitWebContext* context)
    : context_(GObjectRef<WebKitWebContext>::retain(context)) {}

std::shared_ptr<WebAuthSession> WebAuthSessionsGtk::make(const Url& url, const std::string& callbackScheme,
                                                         WebAuthCompletion completion) {
  // Each call makes a new session that has not started; nothing shows until the caller calls
  // start().
  return std::make_shared<WebAuthSessionGtk>(context_.get(), url, callbackScheme, std::move(completion));
}

}  // namespace trelk

#include "gtk/WebAuthSessionGtk.h"

#include "gtk/WebSandboxGtk.h"
#include "gtk/WindowGtk.h"

namespace trelk {

WebAuthSessionGtk::WebAuthSessionGtk(WebKitWebContext* context, Url url, std::string callbackScheme,
                                     WebAuthCompletion completion)
    : context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))),
      url_(std::move(url)),
      callbackScheme_(std::move(callbackScheme)),
      completion_(std::move(completion)) {}

WebAuthSessionGtk::~WebAuthSessionGtk() {
  close();
  g_object_unref(context_);
}

bool WebAuthSessionGtk::start() {
  if (started_) return false;
  started_ = true;

  g_autoptr(WebKitWebContext) ephemeralContext = nullptr;
  WebKitWebContext* context = context_;
  if (ephemeral_) {
    g_autoptr(WebKitWebsiteDataManager) store = webkit_website_data_manager_new_ephemeral();
    ephemeralContext = webkit_web_context_new_with_website_data_manager(store);
    WebSandboxGtk::apply(ephemeralContext);
    context = ephemeralContext;
  }
  webView_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context)));
  g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(webView_, "notify::title", G_CALLBACK(onTitle), this);

  window_ = GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  gtk_window_set_title(GTK_WINDOW(window_), url_.host().value_or(url_.text()).c_str());
  gtk_window_set_default_size(window_, kWidth, kHeight);
  gtk_window_set_modal(window_, TRUE);
  if (presentationAnchor) anchor_ = presentationAnchor();
  if (auto* anchor = dynamic_cast<WindowGtk*>(anchor_.get())) {
    gtk_window_set_transient_for(window_, anchor->gtkWindow());
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER_ON_PARENT);
    // A window of the application takes the menus' keys, though only the main window shows the menu bar.
    if (GtkApplication* application = gtk_window_get_application(anchor->gtkWindow())) {
      gtk_window_set_application(window_, application);
    }
  } else {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
  gtk_widget_show_all(GTK_WIDGET(window_));

  keepAlive_ = shared_from_this();
  webkit_web_view_load_uri(webView_, url_.text().c_str());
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
  self->end(std::nullopt, Error{kWebAuthSessionErrorDomain, kWebAuthSessionErrorCanceledLogin, kClosedText});
  return TRUE;
}

void WebAuthSessionGtk::onTitle(WebKitWebView* webView, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebAuthSessionGtk*>(data);
  const char* title = webkit_web_view_get_title(webView);
  if (title && *title) gtk_window_set_title(self->window_, title);
}

void WebAuthSessionGtk::end(std::optional<Url> url, std::optional<Error> error) {
  if (ending_) return;
  ending_ = true;
  struct Ending {
    std::shared_ptr<WebAuthSessionGtk> self;
    std::optional<Url> url;
    std::optional<Error> error;
  };
  // The window and its web view go only after the signal that ended the sheet has returned.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* ending = static_cast<Ending*>(data);
        auto self = ending->self;
        self->close();
        auto completion = std::move(self->completion_);
        self->keepAlive_.reset();
        if (completion) completion(std::move(ending->url), std::move(ending->error));
        return G_SOURCE_REMOVE;
      },
      new Ending{keepAlive_ ? keepAlive_ : shared_from_this(), std::move(url), std::move(error)},
      [](gpointer data) { delete static_cast<Ending*>(data); });
}

void WebAuthSessionGtk::close() {
  if (webView_) {
    g_signal_handlers_disconnect_by_data(webView_, this);
    webkit_web_view_stop_loading(webView_);
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
    window_ = nullptr;
  }
  if (webView_) {
    g_object_unref(webView_);
    webView_ = nullptr;
  }
  anchor_.reset();
}

WebAuthSessionsGtk::WebAuthSessionsGtk(WebKitWebContext* context)
    : context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))) {}

WebAuthSessionsGtk::~WebAuthSessionsGtk() { g_object_unref(context_); }

std::shared_ptr<WebAuthSession> WebAuthSessionsGtk::make(const Url& url, const std::string& callbackScheme,
                                                         WebAuthCompletion completion) {
  return std::make_shared<WebAuthSessionGtk>(context_, url, callbackScheme, std::move(completion));
}

}  // namespace trelk

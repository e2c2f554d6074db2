#pragma once
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "gtk/GObjectRef.h"
#include "gtk/SignalConnection.h"
#include "gtk/SourceGuard.h"
#include "platform/WebAuthSession.h"

namespace trelk {

// The browser sheet on Linux: a modal sign-in window, transient for the anchor window, with a web view
// of its own in the given web context (so it shares the app's cookies and website data, or a fresh
// ephemeral store when asked). It ends on the first navigation to the callback scheme, with that URL,
// and closing the window is the user's cancel. Once started, the sheet keeps itself alive until it has
// ended, also when its maker lets it go.
class WebAuthSessionGtk : public WebAuthSession, public std::enable_shared_from_this<WebAuthSessionGtk> {
 public:
  static constexpr const char* kClosedText = "The user closed the sign-in window.";
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 640;

  WebAuthSessionGtk(WebKitWebContext* context, Url url, std::string callbackScheme, WebAuthCompletion completion);
  ~WebAuthSessionGtk() override;
  WebAuthSessionGtk(const WebAuthSessionGtk&) = delete;
  WebAuthSessionGtk& operator=(const WebAuthSessionGtk&) = delete;

  void setPrefersEphemeralWebBrowserSession(bool ephemeral) override { ephemeral_ = ephemeral; }
  bool start() override;

  // The sheet's window while it shows (for tests and tools); none before start and after the end.
  GtkWindow* window() const { return window_.get(); }
  WebKitWebView* webView() const { return webView_.get(); }

 private:
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void onTitle(WebKitWebView*, GParamSpec*, gpointer self);
  bool isCallback(const char* uri) const;
  // Ends the sheet once, after the signal that asks for it has returned.
  void end(std::optional<Url> url, std::optional<Error> error);
  void close();

  GObjectRef<WebKitWebContext> context_;
  Url url_;
  std::string callbackScheme_;
  WebAuthCompletion completion_;
  bool ephemeral_ = false;
  bool started_ = false;
  bool ending_ = false;
  std::shared_ptr<Window> anchor_;  // kept while the sheet shows, as the platform keeps its anchor
  std::shared_ptr<WebAuthSessionGtk> keepAlive_;
  GObjectRef<GtkWindow> window_;
  GObjectRef<WebKitWebView> webView_;
  SignalConnection onDecidePolicy_;
  SignalConnection onTitle_;
  SignalConnection onDelete_;
  SourceGuard endLater_;
};

class WebAuthSessionsGtk : public WebAuthSessions {
 public:
  // Sheets share this web context's website data.
  explicit WebAuthSessionsGtk(WebKitWebContext* context);
  WebAuthSessionsGtk(const WebAuthSessionsGtk&) = delete;
  WebAuthSessionsGtk& operator=(const WebAuthSessionsGtk&) = delete;

  std::shared_ptr<WebAuthSession> make(const Url& url, const std::string& callbackScheme,
                                       WebAuthCompletion completion) override;

 private:
  GObjectRef<WebKitWebContext> context_;
};

}  // namespace trelk

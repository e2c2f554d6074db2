#include <algorithm>
#include <array>
#include <string_view>

#include "host/TrelkController.h"
#include "platform/Workspace.h"

namespace trelk {

namespace {

constexpr std::array<std::string_view, 3> kInPageSchemes{"about", "blob", "data"};
constexpr const char* kBlankPage = "about:blank";
constexpr const char* kPopupTitle = "Sign in";
constexpr Size kPopupSize{520, 680};

std::string schemeOf(const Url& url) { return url.scheme().value_or(""); }

bool isInPage(const Url& url) {
  return std::find(kInPageSchemes.begin(), kInPageSchemes.end(), schemeOf(url)) != kInPageSchemes.end();
}

// Whether a load of this address reaches a server whose response will tell the frame.
bool isHttp(const Url& url) { return schemeOf(url) == "http" || schemeOf(url) == "https"; }

}  // namespace

ActionPolicy TrelkController::decidePolicy(WebView& webView, const NavigationAction& action) {
  if (!action.url) return ActionPolicy::Cancel;
  const Url& url = *action.url;
  if (action.shouldPerformDownload) return ActionPolicy::Download;
  if (action.targetFrame == TargetFrame::Sub) return ActionPolicy::Allow;
  if (isInPage(url)) return ActionPolicy::Allow;
  if (info().isOwn(url)) return ActionPolicy::Allow;
  // What is left depends on the frame: a popup lets a sign-in page load either way, otherwise the
  // address would leave the app, which a sub-frame's load must not do.
  if (!isMain(webView) && isSignInHost(url)) return ActionPolicy::Allow;
  if (action.targetFrame == TargetFrame::Unknown && isHttp(url)) return ActionPolicy::Defer;
  platform().workspace->openURL(url);
  return ActionPolicy::Cancel;
}

ResponsePolicy TrelkController::decidePolicy(const NavigationResponse& response) {
  return response.canShowMIMEType ? ResponsePolicy::Allow : ResponsePolicy::Download;
}

bool TrelkController::isSignInHost(const Url& url) const {
  if (url.scheme() != "https" || !url.host()) return false;
  const std::string& host = *url.host();
  return std::any_of(info().signInDomains().begin(), info().signInDomains().end(), [&](const std::string& domain) {
    return host == domain || host.ends_with("." + domain);
  });
}

std::shared_ptr<WebView> TrelkController::makePopup(const WebViewConfiguration& configuration,
                                                    const PopupRequest& request) {
  if (!request.url) return nullptr;
  const Url& url = *request.url;
  bool popup = isSignInHost(url) || url.text() == kBlankPage ||
               (info().isOwn(url) && !request.hasTargetFrame && request.hasWidth);
  if (!popup) {
    platform().workspace->openURL(url);
    return nullptr;
  }
  auto webView = platform().webViews->make(configuration);
  attach(webView);
  auto window = platform().windows->makeWindow(kPopupSize, WindowStyle{.titled = true, .closable = true});
  window->setTitle(kPopupTitle);
  window->setReleasedWhenClosed(false);
  window->setContentView(webView);
  window->center();
  window->makeKeyAndOrderFront();
  popups_.push_back(window);
  return webView;
}

void TrelkController::closePopup(WebView& webView) {
  if (isMain(webView)) return;
  const View* view = &webView;
  auto closed = std::stable_partition(popups_.begin(), popups_.end(),
                                      [view](const auto& window) { return window->contentView().get() != view; });
  std::vector<std::shared_ptr<Window>> dropped(closed, popups_.end());
  popups_.erase(closed, popups_.end());
  for (auto& window : dropped) {
    window->orderOut();
    // The page's close event is still running inside this web view.
    releaseLater(window);
  }
}

MediaDecision TrelkController::decideMediaCapture(const std::string& originHost, CaptureType type) {
  if (type == CaptureType::Microphone && info().ownHosts().contains(originHost)) return MediaDecision::Prompt;
  return MediaDecision::Deny;
}

void TrelkController::releaseLater(std::shared_ptr<void> object) {
  platform().mainLoop->post([object = std::move(object)] {});
}

}  // namespace trelk

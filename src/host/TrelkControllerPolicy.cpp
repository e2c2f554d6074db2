#include <algorithm>
#include <array>
#include <string_view>

#include "host/TrelkController.h"
#include "platform/WebViewValues.h"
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

// Text with the characters that mean something in a content rule's regular expression escaped, so that
// it matches only itself.
std::string escapeRegex(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

Json topFrameRule(const std::string& pattern, const char* action) {
  return Json{{"trigger",
               {{"url-filter", pattern},
                {"url-filter-is-case-sensitive", true},
                {"resource-type", {"document"}},
                {"load-context", {"top-frame"}}}},
              {"action", {{"type", action}}}};
}

// An https address on this host, with any port: anchored on the whole authority, so that a longer host,
// a host that is only a user name before "@", and another scheme do not match. The engine's regular
// expressions have no disjunction, so each host is a rule of its own.
constexpr const char* kHttpsStart = "^https://([^/?#@]*@)?";
constexpr const char* kSubdomain = "[^/?#@:]+\\.";
constexpr const char* kPortAndPath = "(:[0-9]+)?/";

// The host as an address writes it: an IPv6 address in brackets.
std::string hostInAddress(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

// Top-level documents over https on this host, and on its subdomains when asked.
void addHostRules(Json& rules, const std::string& host, bool subdomains, const char* action) {
  std::string pattern = escapeRegex(hostInAddress(host)) + kPortAndPath;
  rules.push_back(topFrameRule(kHttpsStart + pattern, action));
  if (subdomains) rules.push_back(topFrameRule(kHttpsStart + std::string(kSubdomain) + pattern, action));
}

}  // namespace

Json TrelkController::topFrameRules() const {
  Json rules = Json::array();
  rules.push_back(topFrameRule(".*", "block"));
  for (auto scheme : kInPageSchemes) rules.push_back(topFrameRule("^" + escapeRegex(scheme) + ":", "ignore-previous-rules"));
  for (const auto& host : info().ownHosts()) addHostRules(rules, host, false, "ignore-previous-rules");
  for (const auto& domain : info().signInDomains()) addHostRules(rules, domain, true, "ignore-previous-rules");
  return rules;
}

Json TrelkController::mainViewTopFrameRules() const {
  Json rules = Json::array();
  for (const auto& domain : info().signInDomains()) addHostRules(rules, domain, true, "block");
  return rules;
}

ActionPolicy TrelkController::decidePolicy(WebView& webView, const NavigationAction& action) {
  if (!action.url) return ActionPolicy::Cancel;
  const Url& url = *action.url;
  if (action.shouldPerformDownload) return ActionPolicy::Download;
  if (action.targetFrame == TargetFrame::Sub) return ActionPolicy::Allow;
  if (isInPage(url)) return ActionPolicy::Allow;
  if (info().isOwn(url)) return ActionPolicy::Allow;
  if (!isMain(webView) && isSignInHost(url)) return ActionPolicy::Allow;
  // A sub-frame loads whatever it is given; in the top frame the web view's rules stop the load before
  // it sends anything, and the engine asks again knowing the frame.
  if (action.targetFrame == TargetFrame::Unknown) return ActionPolicy::Allow;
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

bool TrelkController::popupDependsOnFeatures(const PopupRequest& request) const {
  if (!request.url) return false;
  const Url& url = *request.url;
  return !isSignInHost(url) && url.text() != kBlankPage && info().isOwn(url) && !request.hasTargetFrame;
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
  // Sign-in pages load in popups: the main web view's own refusals stay with it.
  WebViewConfiguration popupConfiguration = configuration;
  popupConfiguration.ownTopFrameRules = nullptr;
  auto webView = platform().webViews->make(popupConfiguration);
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

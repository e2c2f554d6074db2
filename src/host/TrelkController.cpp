#include "host/TrelkController.h"

#include <charconv>

#include "host/Bridge.h"
#include "platform/WebViewValues.h"

namespace trelk {

namespace {

constexpr const char* kUserAgentPrefix = "Version/26.0 Safari/605.1.15 TrelkTerminal/";
constexpr const char* kUserAgentPlatform = " (desktop; macOS";
constexpr const char* kUserAgentDirect = "; direct";
constexpr const char* kUserAgentEnd = ")";
constexpr const char* kGroundScript = "getComputedStyle(document.body).backgroundColor";
constexpr std::string_view kNumberCharacters = "0123456789.";

// A piece of the colour text counts when it is wholly one decimal number. It is read with a full stop
// whatever the process's locale: GTK applies the user's, where a comma may be the decimal sign.
std::optional<double> readNumber(const std::string& piece) {
  bool digit = false;
  int stops = 0;
  for (char c : piece) {
    if (c == '.') ++stops;
    else digit = true;
  }
  if (!digit || stops > 1) return std::nullopt;
  double number = 0;
  const char* end = piece.data() + piece.size();
  auto [stop, error] = std::from_chars(piece.data(), end, number, std::chars_format::fixed);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

}  // namespace

std::shared_ptr<TrelkController> TrelkController::make(std::shared_ptr<Shared> shared) {
  std::shared_ptr<TrelkController> controller(new TrelkController(std::move(shared)));
  controller->construct();
  return controller;
}

TrelkController::TrelkController(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
  WebViewConfiguration configuration;
  std::string name = kUserAgentPrefix + info().appVersion() + kUserAgentPlatform;
  if (info().isDirectDistribution()) name += kUserAgentDirect;
  configuration.applicationNameForUserAgent = name + kUserAgentEnd;
  configuration.elementFullscreenEnabled = true;
  configuration.javaScriptCanOpenWindowsAutomatically = true;
  configuration.topFrameRules = topFrameRules();
  configuration.ownTopFrameRules = mainViewTopFrameRules();
  webView_ = platform().webViews->make(configuration);
}

TrelkController::~TrelkController() {
  if (coverTimer_) coverTimer_->invalidate();
}

void TrelkController::construct() {
  auto bridge = std::make_shared<Bridge>(weak_from_this(), shared_->info(), platform().mainLoop);
  webView_->addScriptMessageHandler(kMessageHandlerName,
                                    [bridge](const ScriptMessage& message) { bridge->receive(message); });
  attach(webView_);
  webView_->setAllowsBackForwardNavigationGestures(false);
  webView_->setAllowsMagnification(true);
  webView_->setUnderPageBackgroundColor(ground_);
  load(info().homeURL());
  scheduleCover(kFirstCover);
}

void TrelkController::attach(const std::shared_ptr<WebView>& webView) {
  std::weak_ptr<TrelkController> weak = weak_from_this();
  // The view owns these handlers, so a raw pointer back to it cannot dangle.
  WebView* view = webView.get();
  webView->onFinish = [weak, view] {
    if (auto self = weak.lock()) self->didFinish(*view);
  };
  webView->onFail = [weak, view](const LoadError& error) {
    if (auto self = weak.lock()) self->loadFailed(*view, error);
  };
  webView->onTerminate = [weak, view] {
    if (auto self = weak.lock()) self->contentProcessDidTerminate(*view);
  };
  // Navigation policy, popups, media, page dialogs and downloads are wired below.
  webView->decideAction = [weak, view](const NavigationAction& action) {
    auto self = weak.lock();
    return self ? self->decidePolicy(*view, action) : ActionPolicy::Cancel;
  };
  webView->decideResponse = [weak](const NavigationResponse& response) {
    auto self = weak.lock();
    return self ? self->decidePolicy(response) : ResponsePolicy::Allow;
  };
  webView->createWebView = [weak](const WebViewConfiguration& configuration, const PopupRequest& request) {
    auto self = weak.lock();
    return self ? self->makePopup(configuration, request) : nullptr;
  };
  webView->popupDependsOnFeatures = [weak](const PopupRequest& request) {
    auto self = weak.lock();
    return self && self->popupDependsOnFeatures(request);
  };
  webView->onClose = [weak, view] {
    if (auto self = weak.lock()) self->closePopup(*view);
  };
  webView->decideMedia = [weak](const std::string& originHost, CaptureType type) {
    auto self = weak.lock();
    return self ? self->decideMediaCapture(originHost, type) : MediaDecision::Deny;
  };
  webView->runAlertPanel = [weak, view](const std::string& message, OneShot<void()> completion) {
    if (auto self = weak.lock()) self->alertPanel(*view, message, std::move(completion));
    else completion();
  };
  webView->runConfirmPanel = [weak, view](const std::string& message, OneShot<void(bool)> completion) {
    if (auto self = weak.lock()) self->confirmPanel(*view, message, std::move(completion));
    else completion(false);
  };
  webView->runTextInputPanel = [weak, view](const std::string& prompt, const std::optional<std::string>& defaultText,
                                            OneShot<void(std::optional<std::string>)> completion) {
    if (auto self = weak.lock()) self->promptPanel(*view, prompt, defaultText, std::move(completion));
    else completion(std::nullopt);
  };
  webView->runOpenPanel = [weak, view](const OpenPanelParameters& parameters,
                                       OneShot<void(std::optional<std::vector<std::filesystem::path>>)> completion) {
    if (auto self = weak.lock()) self->openPanel(*view, parameters, std::move(completion));
    else completion(std::nullopt);
  };
  webView->onDownload = [weak](std::shared_ptr<Download> download) {
    if (auto self = weak.lock()) self->attachDownload(download);
  };
}

void TrelkController::load(const Url& url) { webView_->load(url, kRequestTimeout); }

void TrelkController::setOffline(bool value) {
  offline_ = value;
  observers_.notify();
}

void TrelkController::setPainted(bool value) {
  painted_ = value;
  observers_.notify();
}

void TrelkController::setGround(const Color& value) {
  ground_ = value;
  observers_.notify();
}

void TrelkController::scheduleCover(double after) {
  if (coverTimer_) coverTimer_->invalidate();
  std::weak_ptr<TrelkController> weak = weak_from_this();
  // The loop keeps its timers, so they hold it only weakly.
  std::weak_ptr<MainLoop> loop = platform().mainLoop;
  coverTimer_ = platform().mainLoop->timer(after, false, [weak, loop] {
    if (auto mainLoop = loop.lock()) {
      mainLoop->post([weak] {
        if (auto self = weak.lock()) self->setPainted(true);
      });
    }
  });
}

void TrelkController::didFinish(WebView& webView) {
  if (!isMain(webView)) return;
  setOffline(false);
  readGround();
  if (!painted_) scheduleCover(kCoverAfterFinish);
  std::weak_ptr<TrelkController> weak = weak_from_this();
  platform().mainLoop->after(kDeliveryDelay, [weak] {
    if (auto self = weak.lock()) self->deliverPendingOpen();
  });
}

void TrelkController::readGround() {
  std::weak_ptr<TrelkController> weak = weak_from_this();
  std::weak_ptr<MainLoop> loop = platform().mainLoop;
  webView_->evaluate(kGroundScript, [weak, loop](std::optional<Json> result) {
    auto mainLoop = loop.lock();
    if (weak.expired() || !mainLoop) return;
    if (!result || !result->is_string()) return;
    mainLoop->post([weak, text = result->get<std::string>()] {
      if (auto self = weak.lock()) self->applyGround(text);
    });
  });
}

void TrelkController::applyGround(const std::string& cssColor) {
  std::vector<double> numbers;
  std::string piece;
  auto endPiece = [&] {
    if (auto number = readNumber(piece)) numbers.push_back(*number);
    piece.clear();
  };
  for (char c : cssColor) {
    if (kNumberCharacters.find(c) == std::string_view::npos) endPiece();
    else piece += c;
  }
  endPiece();
  if (numbers.size() < 3) return;
  if (numbers.size() >= 4 && !(numbers[3] > 0)) return;
  Color color{numbers[0] / 255, numbers[1] / 255, numbers[2] / 255, 1};
  setGround(color);
  webView_->setUnderPageBackgroundColor(color);
  if (onGround) onGround(color);
}

void TrelkController::loadFailed(WebView& webView, const LoadError& error) {
  if (!isMain(webView)) return;
  if (error.domain == kUrlErrorDomain && error.code == kUrlErrorCancelled) return;
  if (error.domain == kWebKitErrorDomain && error.code == kWebKitErrorFrameLoadInterruptedByPolicyChange) return;
  if (error.domain == kUrlErrorDomain) setOffline(true);
}

void TrelkController::retry() {
  setOffline(false);
  setPainted(false);
  scheduleCover(kFirstCover);
  auto current = webView_->url();
  if (current && info().isOwn(*current)) {
    webView_->reload();
    return;
  }
  load(info().homeURL());
}

void TrelkController::contentProcessDidTerminate(WebView& webView) {
  if (isMain(webView)) retry();
}

}  // namespace trelk

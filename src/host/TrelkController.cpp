/*
 * Creates the terminal web view with a user-agent suffix and top-frame rules, routes each engine
 * callback through handlers that hold the controller weakly, then loads the home page. make runs
 * construct after the constructor because weak_from_this is still empty during construction. A
 * cover timer later marks the page painted. Each finished main load reads the page's background
 * colour into ground and, 1.5 s later, delivers any held page path. URL-domain load failures set
 * offline, and retry or a content process end loads the page again.
 */
#include "host/TrelkController.h"

#include <charconv>
#include <tuple>
#include <type_traits>
#include <utility>

#include "host/Bridge.h"
#include "platform/WebViewValues.h"

namespace trelk {

namespace {

constexpr const char* kUserAgentPrefix = "Version/26.0 Safari/605.1.15 TrelkTerminal/";
constexpr const char* kUserAgentPlatform = " (desktop; macOS";
constexpr const char* kUserAgentDirect = "; direct";
constexpr const char* kUserAgentEnd = ")";
constexpr const char* kGroundScript = "getComputedStyle(document.body).backgroundColor";
// Characters that can form part of a number; any other character ends the current piece.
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
  // Rejects pieces with no digit, such as ".", and pieces with two or more stops, such as "1.2.3".
  if (!digit || stops > 1) return std::nullopt;
  double number = 0;
  const char* end = piece.data() + piece.size();
  auto [stop, error] = std::from_chars(piece.data(), end, number, std::chars_format::fixed);
  // The whole piece must be consumed, so a piece that only partly parses counts as no number.
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// A handler that calls `act` with the controller while it lives, and `gone` with the handler's own
// arguments once it has gone.
template <typename Act, typename Gone>
auto whileAlive(std::weak_ptr<TrelkController> weak, Act act, Gone gone) {
  // The handler holds only a weak pointer: the controller owns the web view and the view owns its
  // handlers, so a strong pointer here would keep both alive for good.
  return [weak = std::move(weak), act = std::move(act), gone = std::move(gone)](auto&&... arguments) {
    // Both returns must deduce the same type, so `gone` has to return the same type of answer that
    // `act` returns.
    if (auto self = weak.lock()) return act(*self, std::forward<decltype(arguments)>(arguments)...);
    return gone(std::forward<decltype(arguments)>(arguments)...);
  };
}

// For an event, which nothing answers.
template <typename Act>
auto whileAlive(std::weak_ptr<TrelkController> weak, Act act) {
  // The no-op returns void, matching an event action that answers nothing.
  return whileAlive(std::move(weak), std::move(act), [](auto&&...) {});
}

// The answer to a question asked of a controller that has gone.
template <typename Value>
auto answer(Value value) {
  // The value is copied into the lambda and returned whatever the arguments are.
  return [value](auto&&...) { return value; };
}

// The answer of a panel asked of a controller that has gone: its continuation, the last argument, is
// called with the default (nothing, false, no value).
struct AnswerDefault {
  template <typename... Arguments>
  void operator()(Arguments&&... arguments) const {
    // Forwards every argument into a tuple and picks the last one; for a confirm panel (message,
    // completion) that is index 1.
    answerWithDefault(std::get<sizeof...(Arguments) - 1>(std::forward_as_tuple(arguments...)));
  }

 private:
  template <typename... Values>
  static void answerWithDefault(OneShot<void(Values...)>& completion) {
    // Value-initialises each parameter type: void() is called with no arguments, bool gets false,
    // an optional gets nullopt.
    completion(std::decay_t<Values>{}...);
  }
};

}  // namespace

std::shared_ptr<TrelkController> TrelkController::make(std::shared_ptr<Shared> shared) {
  // The constructor is private, so make_shared cannot reach it and new is used instead.
  std::shared_ptr<TrelkController> controller(new TrelkController(std::move(shared)));
  // construct needs weak_from_this, which only works once a shared_ptr owns the object.
  controller->construct();
  return controller;
}

TrelkController::TrelkController(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
  WebViewConfiguration configuration;
  // The result reads prefix + appVersion + " (desktop; macOS", then "; direct" for direct
  // distribution, then a closing ")".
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
  // Stops a pending cover timer; its callback would otherwise still fire and find the controller
  // gone.
  if (coverTimer_) coverTimer_->invalidate();
}

void TrelkController::construct() {
  // The bridge holds the controller weakly; the message handler owns the bridge and the view owns
  // the handler.
  auto bridge = std::make_shared<Bridge>(weak_from_this(), shared_->info(), platform().mainLoop);
  webView_->addScriptMessageHandler(kMessageHandlerName,
                                    [bridge](const ScriptMessage& message) { bridge->receive(message); });
  attach(webView_);
  webView_->setAllowsBackForwardNavigationGestures(false);
  webView_->setAllowsMagnification(true);
  // Uses the default dark ground until a colour is read from the page.
  webView_->setUnderPageBackgroundColor(ground_);
  load(info().homeURL());
  // If no load ever finishes, painted still becomes true after kFirstCover (10 s).
  scheduleCover(kFirstCover);
}

void TrelkController::attach(const std::shared_ptr<WebView>& webView) {
  std::weak_ptr<TrelkController> weak = weak_from_this();
  // The view owns these handlers, so a raw pointer back to it cannot dangle.
  WebView* view = webView.get();
  // Each handler captures its own view, so the controller can tell the main view from popups
  // through isMain.
  webView->onFinish = whileAlive(weak, [view](TrelkController& self) { self.didFinish(*view); });
  webView->onFail = whileAlive(weak, [view](TrelkController& self, const LoadError& error) {
    self.loadFailed(*view, error);
  });
  webView->onTerminate = whileAlive(weak, [view](TrelkController& self) { self.contentProcessDidTerminate(*view); });
  // Navigation policy, popups, media, page dialogs and downloads are wired below.
  webView->decideAction = whileAlive(
      weak,
      [view](TrelkController& self, const NavigationAction& action) { return self.decidePolicy(*view, action); },
      answer(ActionPolicy::Cancel));
  webView->decideResponse = whileAlive(
      weak, [](TrelkController& self, const NavigationResponse& response) { return self.decidePolicy(response); },
      answer(ResponsePolicy::Allow));
  webView->createWebView = whileAlive(
      weak,
      [](TrelkController& self, const WebViewConfiguration& configuration, const PopupRequest& request) {
        return self.makePopup(configuration, request);
      },
      answer(std::shared_ptr<WebView>()));
  webView->popupDependsOnFeatures = whileAlive(
      weak, [](TrelkController& self, const PopupRequest& request) { return self.popupDependsOnFeatures(request); },
      answer(false));
  webView->onClose = whileAlive(weak, [view](TrelkController& self) { self.closePopup(*view); });
  webView->decideMedia = whileAlive(
      weak,
      [](TrelkController& self, const std::string& originHost, CaptureType type) {
        return self.decideMediaCapture(originHost, type);
      },
      answer(MediaDecision::Deny));
  webView->runAlertPanel = whileAlive(
      weak,
      [view](TrelkController& self, const std::string& message, OneShot<void()> completion) {
        self.alertPanel(*view, message, std::move(completion));
      },
      AnswerDefault());
  webView->runConfirmPanel = whileAlive(
      weak,
      [view](TrelkController& self, const std::string& message, OneShot<void(bool)> completion) {
        self.confirmPanel(*view, message, std::move(completion));
      },
      AnswerDefault());
  webView->runTextInputPanel = whileAlive(
      weak,
      [view](TrelkController& self, const std::string& prompt, const std::optional<std::string>& defaultText,
             OneShot<void(std::optional<std::string>)> completion) {
        self.promptPanel(*view, prompt, defaultText, std::move(completion));
      },
      AnswerDefault());
  webView->runOpenPanel = whileAlive(
      weak,
      [view](TrelkController& self, const OpenPanelParameters& parameters,
             OneShot<void(std::optional<std::vector<std::filesystem::path>>)> completion) {
        self.openPanel(*view, parameters, std::move(completion));
      },
      AnswerDefault());
  webView->onDownload = whileAlive(weak, [](TrelkController& self, std::shared_ptr<Download> download) {
    self.attachDownload(download);
  });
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
  // The timer fires once and waits during modal sessions; the painted change runs as a separate
  // task posted to the loop.
  coverTimer_ = platform().mainLoop->timer(after, false, DuringModal::Waits, [weak, loop] {
    if (auto mainLoop = loop.lock()) {
      mainLoop->post([weak] {
        if (auto self = weak.lock()) self->setPainted(true);
      });
    }
  });
}

void TrelkController::didFinish(WebView& webView) {
  // Loads in popups leave the published state alone.
  if (!isMain(webView)) return;
  setOffline(false);
  readGround();
  // Replaces the pending cover. A load finishing at 2 s, for example, marks the page painted at
  // about 2.6 s instead of 10 s.
  if (!painted_) scheduleCover(kCoverAfterFinish);
  std::weak_ptr<TrelkController> weak = weak_from_this();
  // The 1.5 s wait usually lets the 0.6 s cover fire first; if the page is still unpainted,
  // openPath holds the path again.
  platform().mainLoop->after(kDeliveryDelay, [weak] {
    if (auto self = weak.lock()) self->deliverPendingOpen();
  });
}

void TrelkController::readGround() {
  std::weak_ptr<TrelkController> weak = weak_from_this();
  std::weak_ptr<MainLoop> loop = platform().mainLoop;
  webView_->evaluate(kGroundScript, [weak, loop](std::optional<Json> result) {
    auto mainLoop = loop.lock();
    // Nothing is applied if the controller or the loop has gone, or if the script gave no string.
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
  // Splits the text at every character that is not a digit or a stop. "rgb(30, 31, 34)" gives 30,
  // 31 and 34, which become (30/255, 31/255, 34/255, 1).
  for (char c : cssColor) {
    if (kNumberCharacters.find(c) == std::string_view::npos) endPiece();
    else piece += c;
  }
  // Flushes the last piece, which no separator ends.
  endPiece();
  // Text with fewer than three numbers, such as a colour keyword, is ignored.
  if (numbers.size() < 3) return;
  // A fourth number (alpha) that is zero or not positive, as in "rgba(0, 0, 0, 0)", is ignored so
  // a transparent body does not replace the ground.
  if (numbers.size() >= 4 && !(numbers[3] > 0)) return;
  // Alpha is always set to 1, whatever the page gave.
  Color color{numbers[0] / 255, numbers[1] / 255, numbers[2] / 255, 1};
  setGround(color);
  webView_->setUnderPageBackgroundColor(color);
  if (onGround) onGround(color);
}

void TrelkController::loadFailed(WebView& webView, const LoadError& error) {
  if (!isMain(webView)) return;
  // Cancelled loads and loads interrupted by a policy change do not count as going offline.
  if (error.domain == kUrlErrorDomain && error.code == kUrlErrorCancelled) return;
  if (error.domain == kWebKitErrorDomain && error.code == kWebKitErrorFrameLoadInterruptedByPolicyChange) return;
  // Only URL-domain errors set offline; errors from other domains leave the state as it is.
  if (error.domain == kUrlErrorDomain) setOffline(true);
}

void TrelkController::retry() {
  // Resets the state and gives the new load a fresh 10 s cover.
  setOffline(false);
  setPainted(false);
  scheduleCover(kFirstCover);
  auto current = webView_->url();
  // Reloads only a current URL that is one of the app's own; with no URL, or a foreign one, the
  // home page is loaded.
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

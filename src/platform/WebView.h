#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Color.h"
#include "platform/Json.h"
#include "platform/OneShot.h"
#include "platform/Url.h"
#include "platform/Window.h"

namespace trelk {

// Error domains and codes as the core classifies load failures. The engine side maps its own errors
// onto these: every network, TLS and I/O failure onto the URL-loading domain.
inline constexpr const char* kUrlErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";
inline constexpr long kUrlErrorCancelled = -999;
inline constexpr long kUrlErrorTimedOut = -1001;
inline constexpr long kUrlErrorCannotFindHost = -1003;
inline constexpr long kUrlErrorCannotConnectToHost = -1004;
inline constexpr long kUrlErrorTooManyRedirects = -1007;
inline constexpr long kUrlErrorNotConnectedToInternet = -1009;
inline constexpr long kUrlErrorDataLengthExceedsMaximum = -1103;
inline constexpr long kUrlErrorSecureConnectionFailed = -1200;
inline constexpr long kUrlErrorUnknown = -1;
inline constexpr long kWebKitErrorFrameLoadInterruptedByPolicyChange = 102;

struct LoadError {
  std::string domain;
  long code = 0;
};

// The frame a navigation targets. The engine may not know it when the action is decided: it then
// applies the web view's top-frame rules (WebViewConfiguration) to the load before any request leaves,
// and asks again with the main frame for a load they stopped.
enum class TargetFrame { None, Main, Sub, Unknown };

struct NavigationAction {
  std::optional<Url> url;  // absent when the request has no usable URL
  bool shouldPerformDownload = false;
  TargetFrame targetFrame = TargetFrame::Main;
};

enum class ActionPolicy { Cancel, Allow, Download };

struct NavigationResponse {
  bool canShowMIMEType = true;
  bool isMainFrame = true;
};

enum class ResponsePolicy { Allow, Download };

// A page's request for a new window.
struct PopupRequest {
  std::optional<Url> url;
  bool hasTargetFrame = false;
  bool hasWidth = false;  // the window features carry a width
};

enum class CaptureType { Microphone, Camera, CameraAndMicrophone };
enum class MediaDecision { Prompt, Deny };

struct OpenPanelParameters {
  bool allowsMultipleSelection = false;
  bool allowsDirectories = false;
};

struct ScriptMessage;  // platform/WebViewValues.h

// One download. Its identity is the object.
class Download {
 public:
  virtual ~Download() = default;
  // The engine asks where to write; no path cancels the download.
  std::function<void(const std::string& suggestedFilename,
                     OneShot<void(std::optional<std::filesystem::path>)> completion)>
      decideDestination;
  std::function<void()> onFinish;
  std::function<void()> onFail;
};

class WebView;

struct WebViewConfiguration;  // platform/WebViewValues.h

// One web view of the engine. Events are set by the core; the engine calls them on the main thread
// and each decision handler is answered synchronously, exactly once.
class WebView : public View {
 public:
  // Page loading
  // With the protocol's cache policy; a timeout of none or less is no limit.
  virtual void load(const Url& url, double timeoutSeconds) = 0;
  virtual void reload() = 0;
  virtual std::optional<Url> url() const = 0;
  // Scripts: fire-and-forget, or for a result that may never arrive (and may arrive late).
  virtual void evaluate(const std::string& script) = 0;
  virtual void evaluate(const std::string& script, std::function<void(std::optional<Json>)> result) = 0;
  virtual void addScriptMessageHandler(const std::string& name,
                                       std::function<void(const ScriptMessage&)> handler) = 0;
  // Appearance and input
  virtual void setUnderPageBackgroundColor(Color color) = 0;
  virtual void setAllowsBackForwardNavigationGestures(bool allows) = 0;
  virtual void setAllowsMagnification(bool allows) = 0;
  virtual double pageZoom() const = 0;
  virtual void setPageZoom(double zoom) = 0;
  // The window that shows the web view, or none.
  virtual std::shared_ptr<Window> window() const = 0;

  // Navigation delegate
  std::function<void()> onFinish;
  std::function<void(const LoadError&)> onFail;  // provisional or committed
  std::function<void()> onTerminate;             // the content process ended
  std::function<ActionPolicy(const NavigationAction&)> decideAction;
  std::function<ResponsePolicy(const NavigationResponse&)> decideResponse;
  std::function<void(std::shared_ptr<Download>)> onDownload;  // a navigation became a download

  // UI delegate
  // A new web view for the request, made with the configuration, or none.
  std::function<std::shared_ptr<WebView>(const WebViewConfiguration&, const PopupRequest&)> createWebView;
  // Whether createWebView's answer for this request depends on the window features (hasWidth). When it
  // does not, the engine asks before it knows them and gives the page no window when refused.
  std::function<bool(const PopupRequest&)> popupDependsOnFeatures;
  std::function<void()> onClose;  // the page closed its web view
  std::function<MediaDecision(const std::string& originHost, CaptureType)> decideMedia;
  std::function<void(const std::string& message, OneShot<void()>)> runAlertPanel;
  std::function<void(const std::string& message, OneShot<void(bool)>)> runConfirmPanel;
  std::function<void(const std::string& prompt, const std::optional<std::string>& defaultText,
                     OneShot<void(std::optional<std::string>)>)>
      runTextInputPanel;
  std::function<void(const OpenPanelParameters&,
                     OneShot<void(std::optional<std::vector<std::filesystem::path>>)>)>
      runOpenPanel;
};

// Makes web views. A configuration handed over by createWebView makes the popup share the asking web
// view's website data, user agent and script message handlers.
class WebViews {
 public:
  virtual ~WebViews() = default;
  virtual std::shared_ptr<WebView> make(const WebViewConfiguration& configuration) = 0;
};

}  // namespace trelk

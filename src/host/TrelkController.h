#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Save.h"
#include "host/Shared.h"
#include "platform/Alerts.h"
#include "platform/Color.h"
#include "platform/Json.h"
#include "platform/MainLoop.h"
#include "platform/Observers.h"
#include "platform/OneShot.h"
#include "platform/Panels.h"
#include "platform/WebView.h"
#include "platform/Window.h"

namespace trelk {

// The web terminal host: owns the one web view of the terminal page, loads it, keeps the published
// page state, and answers the engine's navigation, UI and download questions for its web view and
// for the popup web views it makes.
class TrelkController : public std::enable_shared_from_this<TrelkController> {
 public:
  static constexpr double kRequestTimeout = 60;
  static constexpr double kFirstCover = 10;
  static constexpr double kCoverAfterFinish = 0.6;
  static constexpr double kDeliveryDelay = 1.5;
  static constexpr const char* kMessageHandlerName = "trelkNative";

  // Builds the controller, its web view and bridge, and requests the terminal page.
  static std::shared_ptr<TrelkController> make(std::shared_ptr<Shared> shared);
  ~TrelkController();
  TrelkController(const TrelkController&) = delete;
  TrelkController& operator=(const TrelkController&) = delete;

  // Published page state. Observers run after every assignment, also one that keeps the value.
  bool offline() const { return offline_; }
  bool painted() const { return painted_; }
  const Color& ground() const { return ground_; }
  [[nodiscard]] Observers::Subscription observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
  }
  // Called with each colour that applyGround assigns.
  std::function<void(const Color&)> onGround;

  const std::shared_ptr<WebView>& webView() const { return webView_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

  // Page colour, read from the page after each finished load of the main web view.
  void applyGround(const std::string& cssColor);
  // Loads the current own page again, else the home page (the offline screen's "Try Again").
  void retry();

  // Page bridge
  void handle(const std::string& cmd, const Json& args, std::int64_t id);
  void reply(std::int64_t id, const Json& payload);
  void openPath(const std::string& path);
  void sendCommand(const std::string& name);
  const std::optional<std::string>& pendingOpen() const { return pendingOpen_; }

  bool isSignInHost(const Url& url) const;
  const std::vector<std::shared_ptr<Window>>& popups() const { return popups_; }

  // Downloads. An entry keeps its download alive until the engine reports its end.
  struct ByIdentity {
    using is_transparent = void;
    static const Download* id(const std::shared_ptr<Download>& d) { return d.get(); }
    static const Download* id(const Download* d) { return d; }
    bool operator()(const auto& a, const auto& b) const { return std::less<const Download*>()(id(a), id(b)); }
  };
  using Saves = std::map<std::shared_ptr<Download>, Save, ByIdentity>;
  const Saves& saves() const { return saves_; }

 private:
  explicit TrelkController(std::shared_ptr<Shared> shared);

  // The engine's questions and events reach these only through the handlers attach() gives each web
  // view and download, so nothing else can answer for the engine.
  void scheduleCover(double after);
  void didFinish(WebView& webView);
  // Sends the held page path once the page has painted, else holds it for the next load.
  void deliverPendingOpen();
  void readGround();
  void loadFailed(WebView& webView, const LoadError& error);
  void contentProcessDidTerminate(WebView& webView);

  ActionPolicy decidePolicy(WebView& webView, const NavigationAction& action);
  ResponsePolicy decidePolicy(const NavigationResponse& response);
  std::shared_ptr<WebView> makePopup(const WebViewConfiguration& configuration, const PopupRequest& request);
  // Whether makePopup's answer for this request turns on the window features.
  bool popupDependsOnFeatures(const PopupRequest& request) const;
  // What may load as a top-level document in the host's web views, as a content rule list: the in-page
  // schemes, the own pages and the sign-in providers' pages. The engine gives a popup its opener's
  // rules, so there is one list; the main web view adds its own refusal of the sign-in pages.
  Json topFrameRules() const;
  Json mainViewTopFrameRules() const;
  void closePopup(WebView& webView);
  MediaDecision decideMediaCapture(const std::string& originHost, CaptureType type);

  void alertPanel(WebView& webView, const std::string& message, OneShot<void()> completion);
  void confirmPanel(WebView& webView, const std::string& message, OneShot<void(bool)> completion);
  void promptPanel(WebView& webView, const std::string& prompt, const std::optional<std::string>& defaultText,
                   OneShot<void(std::optional<std::string>)> completion);
  void openPanel(WebView& webView, const OpenPanelParameters& parameters,
                 OneShot<void(std::optional<std::vector<std::filesystem::path>>)> completion);

  void chooseDestination(const std::shared_ptr<Download>& download, const std::string& suggestedFilename,
                         OneShot<void(std::optional<std::filesystem::path>)> completion);
  static void destinationChosen(const std::weak_ptr<TrelkController>& controller, const SavePanelAnswer& answer,
                                const std::shared_ptr<Download>& download,
                                OneShot<void(std::optional<std::filesystem::path>)> completion);
  void placeDownload(Download& download);
  void dropDownload(Download& download);
  void removeHeldFolder(const std::filesystem::path& held);

  void construct();
  // Makes this controller the navigation, UI and download delegate of a web view it owns.
  void attach(const std::shared_ptr<WebView>& webView);
  void attachDownload(const std::shared_ptr<Download>& download);
  // Takes a download's entry out of saves; the download itself is let go after the current event.
  std::optional<Save> takeSave(Download& download);
  // Lets go of objects after the current event, so none dies inside its own event handler.
  void releaseLater(std::shared_ptr<void> object);
  void load(const Url& url);
  void setOffline(bool value);
  void setPainted(bool value);
  void setGround(const Color& value);
  // A page dialog of this web view, over its window (or the main window).
  Alert pageAlert(WebView& webView, const std::string& message, std::vector<std::string> buttons) const;
  bool isMain(const WebView& webView) const { return &webView == webView_.get(); }
  const Platform& platform() const { return shared_->platform(); }
  const AppInfo& info() const { return *shared_->info(); }

  std::shared_ptr<Shared> shared_;
  bool offline_ = false;
  bool painted_ = false;
  Color ground_{32.0 / 255, 32.0 / 255, 35.0 / 255, 1};
  Observers observers_;
  std::shared_ptr<WebView> webView_;
  std::shared_ptr<Timer> coverTimer_;
  Saves saves_;
  std::vector<std::shared_ptr<Window>> popups_;
  std::optional<std::string> pendingOpen_;
};

}  // namespace trelk

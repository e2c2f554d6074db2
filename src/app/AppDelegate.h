#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Color.h"
#include "platform/Json.h"
#include "platform/OneShot.h"
#include "platform/Window.h"

namespace trelk {

class Shared;
class TrelkController;

// Makes the main window's content: the page's view stack around the controller's web view.
using TrelkViewFactory = std::function<std::shared_ptr<View>(const std::shared_ptr<TrelkController>&)>;

// The application's delegate: owns the one controller and the main window, keeps the window in step
// with the page colour, hides the window on close, and presents and opens notifications.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
 public:
  static constexpr const char* kWindowTitle = "Trelk Terminal";
  static constexpr const char* kFrameName = "TrelkTerminal";
  static constexpr Size kContentSize{1440, 900};
  static constexpr Size kMinSize{960, 620};

  // Makes the controller, which starts loading the page before any window exists.
  static std::shared_ptr<AppDelegate> make(std::shared_ptr<Shared> shared, TrelkViewFactory makeTrelkView);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  std::shared_ptr<TrelkController> trelk;
  std::shared_ptr<Window> window;

  void showWindow();
  std::shared_ptr<Window> makeWindow();
  static void matchWindowToGround(const Color& ground, const std::weak_ptr<Window>& window);

  // Application callbacks
  void applicationWillFinishLaunching();
  void applicationDidFinishLaunching();
  // The user asks for the application again (Dock icon, a second launch). Answers no either way.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  void didRegisterForRemoteNotifications(const std::vector<std::uint8_t>& deviceToken);
  void didFailToRegisterForRemoteNotifications();

  // Window callback: hides the window instead of closing it.
  bool windowShouldClose(Window& closing);

  // Notification centre callbacks
  static unsigned presentationOptions(const Json& userInfo);
  void willPresentNotification(const Json& userInfo, OneShot<void(unsigned)> completion);
  void didReceiveNotificationResponse(const Json& userInfo, OneShot<void()> completion);

 private:
  AppDelegate(std::shared_ptr<Shared> shared, TrelkViewFactory makeTrelkView);

  std::shared_ptr<Shared> shared_;
  TrelkViewFactory makeTrelkView_;
};

}  // namespace trelk

/*
 * Implements the application's delegate. make() builds it under a shared_ptr and hooks
 * push-registration results to it. The window is made lazily by showWindow(), hidden rather than
 * closed, and recoloured whenever the controller reports a new ground colour. Notification
 * handlers are installed before launch finishes; a tapped notification is handled on the main
 * loop, where it shows the window and opens the payload's path.
 */
#include "app/AppDelegate.h"

#include <string>

#include <nlohmann/json.hpp>

#include "host/Shared.h"
#include "host/TrelkController.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/RemoteNotifications.h"
#include "push/TrelkPush.h"
#include "shared/AppInfo.h"
#include "update/TrelkUpdate.h"

namespace trelk {

namespace {
constexpr const char* kKindKey = "kind";
constexpr const char* kKindAlerts = "alerts";
constexpr const char* kPathKey = "path";
}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::make(std::shared_ptr<Shared> shared, TrelkViewFactory makeTrelkView) {
  // The constructor is private, so make_shared cannot reach it. The pointer must own the delegate
  // before any weak pointer or weak_from_this is taken from it.
  std::shared_ptr<AppDelegate> delegate(new AppDelegate(std::move(shared), std::move(makeTrelkView)));
  // The platform reports the outcome of a push registration to the application's delegate.
  if (auto& remote = delegate->shared_->platform().remoteNotifications) {
    std::weak_ptr<AppDelegate> weak = delegate;
    // The platform stores these closures, so they hold only weak pointers; a registration result
    // arriving after the delegate is gone is dropped.
    remote->didRegister = [weak](const std::vector<std::uint8_t>& token) {
      if (auto self = weak.lock()) self->didRegisterForRemoteNotifications(token);
    };
    remote->didFail = [weak](const Error&) {
      if (auto self = weak.lock()) self->didFailToRegisterForRemoteNotifications();
    };
  }
  return delegate;
}

// trelk is declared before shared_, so it is built from the parameter before shared_ moves it
// away; reordering the members would hand the controller an empty pointer.
AppDelegate::AppDelegate(std::shared_ptr<Shared> shared, TrelkViewFactory makeTrelkView)
    : trelk(TrelkController::make(shared)), shared_(std::move(shared)), makeTrelkView_(std::move(makeTrelkView)) {}

void AppDelegate::showWindow() {
  // The window is made once and reused, because closing only orders it out and it is not released
  // when closed.
  if (!window) {
    window = makeWindow();
    shared_->setMainWindow(window);
  }
  window->makeKeyAndOrderFront();
  shared_->platform().windows->activate();
}

std::shared_ptr<Window> AppDelegate::makeWindow() {
  auto made = shared_->platform().windows->makeWindow(
      kContentSize, WindowStyle{.titled = true, .closable = true, .miniaturizable = true, .resizable = true});
  made->setTitle(kWindowTitle);
  made->setAppearance(Appearance::Dark);
  made->setTitlebarAppearsTransparent(true);
  made->setReleasedWhenClosed(false);
  made->setMinSize(kMinSize);
  made->setBackgroundColor(trelk->ground());
  made->setContentView(makeTrelkView_(trelk));
  // The window keeps this closure, so it captures weakly to avoid a delegate–window–delegate
  // cycle.
  std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
  // With no delegate left the window closes as windows do by default.
  made->shouldClose = [weakSelf](Window& closing) {
    auto self = weakSelf.lock();
    return self ? self->windowShouldClose(closing) : true;
  };
  // The first run has no saved frame, so the window is centred; after that its frame is autosaved
  // under the same name.
  if (!made->setFrameUsingName(kFrameName)) made->center();
  made->setFrameAutosaveName(kFrameName);
  std::weak_ptr<Window> weakWindow = made;
  // matchWindowToGround is static and the window is held weakly, so the controller's callback
  // keeps neither the delegate nor the window alive.
  trelk->onGround = [weakWindow](const Color& ground) { matchWindowToGround(ground, weakWindow); };
  return made;
}

void AppDelegate::matchWindowToGround(const Color& ground, const std::weak_ptr<Window>& window) {
  auto shown = window.lock();
  if (!shown) return;
  shown->setBackgroundColor(ground);
  shown->setAppearance(isLight(ground) ? Appearance::Light : Appearance::Dark);
}

void AppDelegate::applicationWillFinishLaunching() {
  auto& center = shared_->platform().notificationCenter;
  // Without a notification centre no handlers are installed.
  if (!center) return;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  center->willPresent = [weak](const Json& userInfo, OneShot<void(unsigned)> completion) {
    // The answer reads nothing but the notification, so it needs no delegate.
    if (auto self = weak.lock()) self->willPresentNotification(userInfo, std::move(completion));
    else completion(presentationOptions(userInfo));
  };
  center->didReceive = [weak](const Json& userInfo, OneShot<void()> completion) {
    if (auto self = weak.lock()) self->didReceiveNotificationResponse(userInfo, std::move(completion));
    else completion();
  };
}

void AppDelegate::applicationDidFinishLaunching() {
  showWindow();
  shared_->update().startChecking();
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
  showWindow();
  return false;
}

void AppDelegate::didRegisterForRemoteNotifications(const std::vector<std::uint8_t>& deviceToken) {
  shared_->push().didRegister(deviceToken);
}

void AppDelegate::didFailToRegisterForRemoteNotifications() { shared_->push().didFail(); }

bool AppDelegate::windowShouldClose(Window& closing) {
  // Returning false cancels the close after hiding, so the same window comes back on the next
  // showWindow().
  closing.orderOut();
  return false;
}

unsigned AppDelegate::presentationOptions(const Json& userInfo) {
  if (userInfo.is_object()) {
    auto kind = userInfo.find(kKindKey);
    // {"kind":"alerts"} gets banner, list and sound. Any other kind, a missing kind or a
    // non-object payload gets list only.
    if (kind != userInfo.end() && kind->is_string() && kind->get<std::string>() == kKindAlerts) {
      return kPresentationOptionBanner | kPresentationOptionList | kPresentationOptionSound;
    }
  }
  return kPresentationOptionList;
}

void AppDelegate::willPresentNotification(const Json& userInfo, OneShot<void(unsigned)> completion) {
  completion(presentationOptions(userInfo));
}

void AppDelegate::didReceiveNotificationResponse(const Json& userInfo, OneShot<void()> completion) {
  std::optional<std::string> path;
  if (userInfo.is_object()) {
    auto value = userInfo.find(kPathKey);
    // A non-string path is ignored, as is a missing one.
    if (value != userInfo.end() && value->is_string()) path = value->get<std::string>();
  }
  // OneShot is move-only and std::function copies, so the task carries the handler in a shared box.
  auto handler = std::make_shared<OneShot<void()>>(std::move(completion));
  // The strong self keeps the delegate alive until the task runs. An absent or empty path only
  // shows the window, and the handler runs last.
  shared_->platform().mainLoop->post([self = shared_from_this(), path = std::move(path), handler] {
    self->showWindow();
    if (path && !path->empty()) self->trelk->openPath(*path);
    (*handler)();
  });
}

}  // namespace trelk

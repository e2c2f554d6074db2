#pragma once
#include <memory>

#include "platform/Platform.h"
#include "platform/Window.h"
#include "shared/AppInfo.h"

namespace trelk {

class TrelkPush;
class TrelkSignIn;
class TrelkUpdate;

// The process-wide instances, each created on first use, and what they are built from.
class Shared {
 public:
  Shared(Platform platform, std::shared_ptr<const AppInfo> info)
      : platform_(std::move(platform)), info_(std::move(info)) {}

  const Platform& platform() const { return platform_; }
  const std::shared_ptr<const AppInfo>& info() const { return info_; }

  TrelkPush& push();
  TrelkSignIn& signIn();
  TrelkUpdate& update();

  // The application's main window, once it is made.
  void setMainWindow(const std::shared_ptr<Window>& window);
  std::shared_ptr<Window> mainWindow() const { return mainWindow_.lock(); }

 private:
  Platform platform_;
  std::shared_ptr<const AppInfo> info_;
  std::shared_ptr<TrelkPush> push_;
  std::shared_ptr<TrelkSignIn> signIn_;
  std::shared_ptr<TrelkUpdate> update_;
  std::weak_ptr<Window> mainWindow_;
};

}  // namespace trelk

#pragma once
#include <memory>

#include "host/AppInfo.h"
#include "platform/Platform.h"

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

 private:
  Platform platform_;
  std::shared_ptr<const AppInfo> info_;
  std::shared_ptr<TrelkPush> push_;
  std::shared_ptr<TrelkSignIn> signIn_;
  std::shared_ptr<TrelkUpdate> update_;
};

}  // namespace trelk

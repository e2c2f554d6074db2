#pragma once
#include <memory>

#include "platform/WebView.h"

namespace trelk {

class AppInfo;
class MainLoop;
class TrelkController;

// The script message handler "trelkNative": tests who sent a message and what it holds, drops what it
// does not accept without any answer, and hands the rest to the host's dispatch on the main thread.
class Bridge {
 public:
  Bridge(std::weak_ptr<TrelkController> host, std::shared_ptr<const AppInfo> info,
         std::weak_ptr<MainLoop> mainLoop)
      : controller(std::move(host)), info_(std::move(info)), mainLoop_(std::move(mainLoop)) {}

  void receive(const ScriptMessage& message);

  std::weak_ptr<TrelkController> controller;

 private:
  std::shared_ptr<const AppInfo> info_;
  // Weak: the web views holding this handler can sit in the loop's own tasks.
  std::weak_ptr<MainLoop> mainLoop_;
};

}  // namespace trelk

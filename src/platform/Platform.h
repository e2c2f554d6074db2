/*
 * Collects the platform services as shared pointers in one value that can be copied and handed
 * around; each member is null until whoever builds the Platform sets it.
 */
#pragma once
#include <memory>

namespace trelk {

// Declarations alone suffice because a shared_ptr may hold an incomplete type; code that calls a
// service must include that service's own header.
class Alerts;
class AppleIdAuthorizer;
class Bundle;
class Clock;
class Defaults;
class Editing;
class FileSystem;
class HttpClient;
class MainLoop;
class NotificationCenter;
class Panels;
class Random;
class RemoteNotifications;
class WebAuthSessions;
class WebViews;
class Windows;
class Workspace;

// Every platform service the core reaches, built once by the program (GTK) or by a test (simulation).
struct Platform {
  std::shared_ptr<MainLoop> mainLoop;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<Bundle> bundle;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<Windows> windows;
  std::shared_ptr<WebViews> webViews;
  std::shared_ptr<Alerts> alerts;
  std::shared_ptr<Panels> panels;
  std::shared_ptr<FileSystem> fileSystem;
  std::shared_ptr<Defaults> defaults;
  std::shared_ptr<HttpClient> httpClient;
  std::shared_ptr<NotificationCenter> notificationCenter;
  std::shared_ptr<RemoteNotifications> remoteNotifications;
  std::shared_ptr<WebAuthSessions> webAuthSessions;
  std::shared_ptr<AppleIdAuthorizer> appleIdAuthorizer;
  std::shared_ptr<Random> random;
  std::shared_ptr<Editing> editing;
};

}  // namespace trelk

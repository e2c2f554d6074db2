#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/HttpClient.h"
#include "platform/Platform.h"
#include "platform/Url.h"

namespace trelk {

class AppInfo;
class Alerts;
class Bundle;
class Clock;
class Defaults;
class MainLoop;
class Timer;
class Window;
class Workspace;
struct Alert;

// When automatic checks run (seconds): the first one after startChecking(), then one every interval.
// Tests shorten them.
struct UpdateSchedule {
  double firstCheck = 30.0;
  double interval = 21600.0;
};

// The direct build's update checker.
class TrelkUpdate : public std::enable_shared_from_this<TrelkUpdate> {
 public:
  TrelkUpdate(const Platform& platform, std::shared_ptr<const AppInfo> info, UpdateSchedule schedule = {});

  // The first automatic check 30 s from now, then one every 21600 s; direct build only, once. Both
  // fire while an alert is up, and find the offer showing or not there and then.
  void startChecking();
  // Fetches the release manifest and offers a newer build. Only a manual check reports being up to
  // date or failing.
  void check(bool manual);
  // Runs the offer alert modally and acts on the answer.
  void offer(const std::string& version, std::int64_t build, const Url& url, const std::string& notes);

  bool showing() const { return showing_; }
  // The window the checker's alerts belong to while it is on screen: the main window.
  void setAlertWindow(std::weak_ptr<Window> window) { alertWindow_ = std::move(window); }
  // The repeating check timer; set once checking has started, never cleared.
  const std::shared_ptr<Timer>& timer() const { return timer_; }
  const Url& manifestURL();

 private:
  struct Release {
    std::int64_t build = 0;
    Url url;
    std::string version;
    std::string notes;
  };

  void automaticCheckDue();
  void receive(bool manual, const HttpResult& result);
  std::optional<Release> accept(const HttpResult& result) const;
  std::int64_t localBuild() const;
  bool postponed(std::int64_t build) const;
  // Shows one of the checker's alerts, unless another of them is still on screen.
  // Answers the button chosen, or nothing when the alert was dropped.
  std::optional<int> present(const Alert& alert);

  std::shared_ptr<MainLoop> mainLoop_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<Defaults> defaults_;
  std::shared_ptr<Alerts> alerts_;
  std::shared_ptr<Workspace> workspace_;
  std::shared_ptr<HttpClient> httpClient_;
  std::shared_ptr<const AppInfo> info_;
  UpdateSchedule schedule_;

  std::shared_ptr<Timer> timer_;
  bool showing_ = false;
  bool alertOnScreen_ = false;
  std::optional<Url> manifestURL_;
  std::weak_ptr<Window> alertWindow_;
};

}  // namespace trelk

#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Alerts.h"
#include "sim/SimMainLoop.h"

namespace trelk {

// Records every alert; answers from a queue of scripted answers, else with the first button. Each
// alert is a modal of the loop, if given one.
class SimAlerts : public Alerts {
 public:
  explicit SimAlerts(std::weak_ptr<SimMainLoop> loop = {}) : loop_(std::move(loop)) {}

  std::vector<Alert> shown;
  std::vector<std::string> errors;
  std::vector<std::shared_ptr<Window>> errorWindows;
  std::deque<AlertAnswer> answers;
  // Runs while an alert is "on screen", before it answers (to look at state during a modal alert).
  std::function<void(const Alert&)> whileShowing;

  AlertAnswer runModal(const Alert& alert) override {
    SimMainLoop::Modal modal(loop_);
    shown.push_back(alert);
    if (whileShowing) whileShowing(alert);
    if (answers.empty()) return AlertAnswer{kAlertFirstButtonReturn, alert.textField.value_or("")};
    AlertAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void runError(const std::string& description, std::shared_ptr<Window> window) override {
    SimMainLoop::Modal modal(loop_);
    errors.push_back(description);
    errorWindows.push_back(std::move(window));
  }

 private:
  std::weak_ptr<SimMainLoop> loop_;
};

}  // namespace trelk

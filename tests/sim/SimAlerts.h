#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Alerts.h"

namespace trelk {

// Records every alert; answers from a queue of scripted answers, else with the first button.
class SimAlerts : public Alerts {
 public:
  std::vector<Alert> shown;
  std::vector<std::string> errors;
  std::vector<std::shared_ptr<Window>> errorWindows;
  std::deque<AlertAnswer> answers;
  // Runs while an alert is "on screen", before it answers (to look at state during a modal alert).
  std::function<void(const Alert&)> whileShowing;

  AlertAnswer runModal(const Alert& alert) override {
    shown.push_back(alert);
    if (whileShowing) whileShowing(alert);
    if (answers.empty()) return AlertAnswer{kAlertFirstButtonReturn, alert.textField.value_or("")};
    AlertAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void runError(const std::string& description, std::shared_ptr<Window> window) override {
    errors.push_back(description);
    errorWindows.push_back(std::move(window));
  }
};

}  // namespace trelk

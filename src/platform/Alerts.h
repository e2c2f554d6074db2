#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelk {

class Window;

// The answer of the first button; each further button answers one more.
inline constexpr int kAlertFirstButtonReturn = 1000;

struct Alert {
  std::string messageText;
  std::string informativeText;        // empty: none
  // In the order added; none gives the platform's "OK". The first is the default: the platform places
  // it where its desktop puts the default button, and Return answers it.
  std::vector<std::string> buttons;
  // The button that backs out of the alert, answered by Escape and by closing it. None: a one-button
  // alert is closed as its button; others wait for a button.
  std::optional<std::size_t> cancelButton;
  std::optional<std::string> textField;  // a 280 x 24 text field as accessory, holding this text
  // The window the alert belongs to: the platform keeps the alert over it. None: the platform's choice.
  std::shared_ptr<Window> window;
};

struct AlertAnswer {
  int response = kAlertFirstButtonReturn;
  std::string fieldText;  // the accessory field's text when the alert closed
};

// Alerts run application-modal: each call returns when the user has answered.
class Alerts {
 public:
  virtual ~Alerts() = default;
  virtual AlertAnswer runModal(const Alert& alert) = 0;
  // An alert that states an error in the platform's own words.
  virtual void runError(const std::string& description, std::shared_ptr<Window> window) = 0;
};

}  // namespace trelk

#pragma once
#include "platform/Alerts.h"

namespace trelk {

// Alerts as GtkMessageDialogs, each run modally in its own loop, transient for the window the alert
// belongs to (else for the active window), so the window manager keeps it over that window.
class AlertsGtk : public Alerts {
 public:
  AlertAnswer runModal(const Alert& alert) override;
  void runError(const std::string& description, std::shared_ptr<Window> window) override;
};

}  // namespace trelk

#pragma once
#include "platform/Alerts.h"

namespace trelk {

// Alerts as GtkMessageDialogs, each run modally in its own loop over the active window.
class AlertsGtk : public Alerts {
 public:
  AlertAnswer runModal(const Alert& alert) override;
  void runError(const std::string& description) override;
};

}  // namespace trelk

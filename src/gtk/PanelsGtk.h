#pragma once
#include "platform/Panels.h"

namespace trelk {

// Save and open panels as GtkFileChooserNative: a sheet is a modal chooser transient for the
// window; an application-modal panel runs in its own loop.
class PanelsGtk : public Panels {
 public:
  SavePanelAnswer runSavePanel(const SavePanelOptions& options) override;
  void beginSavePanelSheet(const SavePanelOptions& options, const std::shared_ptr<Window>& window,
                           OneShot<void(SavePanelAnswer)> handler) override;
  OpenPanelAnswer runOpenPanel(const OpenPanelOptions& options) override;
  void beginOpenPanelSheet(const OpenPanelOptions& options, const std::shared_ptr<Window>& window,
                           OneShot<void(OpenPanelAnswer)> handler) override;
};

}  // namespace trelk

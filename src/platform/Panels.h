#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/OneShot.h"
#include "platform/Window.h"

namespace trelk {

enum class PanelResponse { OK, Cancel };

struct SavePanelOptions {
  std::string nameFieldStringValue;
  bool canCreateDirectories = false;
};

struct SavePanelAnswer {
  PanelResponse response = PanelResponse::Cancel;
  std::optional<std::filesystem::path> url;  // the chosen place; may be absent even after OK
};

struct OpenPanelOptions {
  bool allowsMultipleSelection = false;
  bool canChooseDirectories = false;
  bool canChooseFiles = true;
};

struct OpenPanelAnswer {
  PanelResponse response = PanelResponse::Cancel;
  std::vector<std::filesystem::path> urls;
};

// File save and open panels, each made new for one question. Run application-modal, a panel answers
// before the call returns; begun as a sheet on a window, the call returns at once and the handler
// gets the answer when the sheet ends.
class Panels {
 public:
  virtual ~Panels() = default;
  virtual SavePanelAnswer runSavePanel(const SavePanelOptions& options) = 0;
  virtual void beginSavePanelSheet(const SavePanelOptions& options, const std::shared_ptr<Window>& window,
                                   OneShot<void(SavePanelAnswer)> handler) = 0;
  virtual OpenPanelAnswer runOpenPanel(const OpenPanelOptions& options) = 0;
  virtual void beginOpenPanelSheet(const OpenPanelOptions& options, const std::shared_ptr<Window>& window,
                                   OneShot<void(OpenPanelAnswer)> handler) = 0;
};

}  // namespace trelk

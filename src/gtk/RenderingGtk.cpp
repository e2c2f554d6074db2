#include "gtk/RenderingGtk.h"

#include <filesystem>
#include <system_error>

namespace trelk {

bool hasGpuRenderNode() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void chooseRendering(WebKitSettings* settings) {
  static const bool gpu = hasGpuRenderNode();
  if (!gpu) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace trelk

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
  static const bool gpu = [] {
    bool found = hasGpuRenderNode();
    // Once, before any web process starts; FALSE keeps a value the user chose.
    if (!found) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    return found;
  }();
  if (gpu) return;
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
}

}  // namespace trelk

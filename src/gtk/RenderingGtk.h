#pragma once
#include <webkit2/webkit2.h>

namespace trelk {

// Without a GPU render node WebKit composites through Mesa's software GL, which holds about 100 MiB
// more in the web process than its own software painting and draws no faster. Where there is a GPU
// the engine's default stays.
bool hasGpuRenderNode();
void chooseRendering(WebKitSettings* settings);

}  // namespace trelk

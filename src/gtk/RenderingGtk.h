#pragma once
#include <webkit2/webkit2.h>

namespace trelk {

// Where there is a GPU render node the engine's default stays (accelerated compositing, GPU painting).
// Without one, WebKit's GPU paths run on Mesa's software GL (llvmpipe), which is the slowest way to
// paint: pages are still composited through it, but their layers and 2D canvases are painted by the
// CPU (Skia's raster backend). An animated canvas then draws about twice the frames of the engine's
// default and three to four times those of non-composited painting, which fills a fresh bitmap for
// every frame and blends it again in this process; it holds less memory than the default.
bool hasGpuRenderNode();
// Call before the first web view is made: the painting choice is read from the environment by the
// web processes, which inherit it. A variable the user has set is left as it is.
void chooseRendering(WebKitSettings* settings);

}  // namespace trelk

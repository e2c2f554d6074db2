#pragma once

namespace trelk {

// An sRGB colour with components as given (not clamped).
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const Color&) const = default;
};

}  // namespace trelk

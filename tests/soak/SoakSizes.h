#pragma once
#include <cstdlib>

namespace trelk::soak {

// A size from the environment (a positive whole number), else the full run's, which takes about two
// minutes for all the soak tests together on an 8-core machine under load.
inline int size(const char* variable, int full) {
  if (const char* value = std::getenv(variable)) {
    int parsed = std::atoi(value);
    if (parsed > 0) return parsed;
  }
  return full;
}

}  // namespace trelk::soak

#pragma once
#include <filesystem>

namespace trelk {

// One download in progress: the file the engine writes, and the place the user chose.
struct Save {
  std::filesystem::path held;
  std::filesystem::path chosen;
};

}  // namespace trelk

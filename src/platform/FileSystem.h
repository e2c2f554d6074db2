#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Error.h"

namespace trelk {

// The file operations the core needs. Each operation answers none on success, or the error.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The process's temporary directory.
  virtual std::filesystem::path temporaryDirectory() const = 0;
  // Creates the folder and any missing folders above it; an existing folder is success.
  virtual std::optional<Error> createDirectories(const std::filesystem::path& folder) = 0;
  // Removes a file, or a folder with everything in it.
  virtual std::optional<Error> remove(const std::filesystem::path& item) = 0;
  // Moves a file to a place where nothing is yet: renamed where both lie on one file system (no byte
  // is copied), else copied and the original removed. On failure nothing of it is left at the place.
  virtual std::optional<Error> move(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Moves a file to a place in the same file system, replacing a file already there in one step.
  virtual std::optional<Error> rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // The text of a fresh random UUID (36 characters).
  virtual std::string freshUUID() = 0;
};

}  // namespace trelk

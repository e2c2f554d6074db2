#pragma once
#include "platform/FileSystem.h"

namespace trelk {

// Local files through GIO, whose errors carry the platform's own user-facing words.
class FileSystemGtk : public FileSystem {
 public:
  std::filesystem::path temporaryDirectory() const override;
  std::optional<Error> createDirectories(const std::filesystem::path& folder) override;
  std::optional<Error> remove(const std::filesystem::path& item) override;
  std::optional<Error> move(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::optional<Error> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::string freshUUID() override;

 private:
  // Copies a file to a place where nothing is yet; on failure nothing of ours is left there.
  std::optional<Error> copy(const std::filesystem::path& from, const std::filesystem::path& to);
  mutable std::filesystem::path temporary_;
};

}  // namespace trelk

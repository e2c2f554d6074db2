#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace trelk {

// An in-memory tree of folders and files under "/", whose operations a test can make fail. A name
// longer than 255 bytes is refused, as the usual Linux file systems do.
class SimFileSystem : public FileSystem {
 public:
  enum class Operation { CreateDirectories, Remove, Move, Rename };
  // While an operation is listed here, every call of it fails with this description.
  std::map<Operation, std::string> failing;
  std::filesystem::path temporary = "/tmp/sim";

  std::filesystem::path temporaryDirectory() const override { return temporary; }
  std::optional<Error> createDirectories(const std::filesystem::path& folder) override;
  std::optional<Error> remove(const std::filesystem::path& item) override;
  std::optional<Error> move(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::optional<Error> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  // "00000000-0000-4000-8000-000000000001", then ...002, and so on.
  std::string freshUUID() override;

  // What the engine or the user does to the tree, and what a test looks at.
  void writeFile(const std::filesystem::path& file, const std::string& content);
  std::optional<std::string> contents(const std::filesystem::path& file) const;
  bool exists(const std::filesystem::path& item) const;
  bool isDirectory(const std::filesystem::path& item) const;
  // Every item at or below the folder, sorted.
  std::vector<std::string> tree(const std::filesystem::path& folder) const;

 private:
  struct Node {
    bool directory = false;
    std::string content;
  };
  std::optional<Error> failure(Operation operation) const;
  const Node* find(const std::filesystem::path& item) const;
  std::map<std::filesystem::path, Node> nodes_;
  int uuids_ = 0;
};

}  // namespace trelk

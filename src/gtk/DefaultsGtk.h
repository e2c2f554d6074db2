#pragma once
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"

namespace trelk {

// The user defaults as one JSON object in a file, read once at start and rewritten whole (atomically)
// on every change. A file that is missing or cannot be read as an object counts as empty.
class DefaultsGtk : public Defaults {
 public:
  // $XDG_CONFIG_HOME/trelk-terminal/defaults.json
  DefaultsGtk();
  explicit DefaultsGtk(std::filesystem::path file);

  std::optional<Json> value(const std::string& key) const override;
  void setValue(const std::string& key, const Json& value) override;
  void remove(const std::string& key) override;

  const std::filesystem::path& file() const { return file_; }
  static std::filesystem::path defaultFile();

 private:
  void write() const;

  std::filesystem::path file_;
  Json values_;
};

}  // namespace trelk

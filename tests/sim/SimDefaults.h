#pragma once
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"

namespace trelk {

// The user defaults in memory; a test reads and sets `values` directly.
class SimDefaults : public Defaults {
 public:
  std::map<std::string, Json> values;

  std::optional<Json> value(const std::string& key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void setValue(const std::string& key, const Json& value) override { values[key] = value; }
  void remove(const std::string& key) override { values.erase(key); }
};

}  // namespace trelk

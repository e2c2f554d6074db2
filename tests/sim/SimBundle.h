#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Bundle.h"

namespace trelk {

// A bundle whose information dictionary and identifier a test sets.
class SimBundle : public Bundle {
 public:
  Json infoDictionary = Json::object();
  std::optional<std::string> bundleIdentifier = "com.trelkterminal.app";

  std::optional<Json> info(const std::string& key) const override {
    if (!infoDictionary.is_object() || !infoDictionary.contains(key)) return std::nullopt;
    return infoDictionary.at(key);
  }
  std::optional<std::string> identifier() const override { return bundleIdentifier; }
};

}  // namespace trelk

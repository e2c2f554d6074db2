#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Bundle.h"

namespace trelk {

// The bundle information compiled into the program, or (for tests) given outright.
class BundleGtk : public Bundle {
 public:
  // From the build settings.
  BundleGtk();
  BundleGtk(Json info, std::optional<std::string> identifier);

  std::optional<Json> info(const std::string& key) const override;
  std::optional<std::string> identifier() const override { return identifier_; }

 private:
  Json info_;
  std::optional<std::string> identifier_;
};

}  // namespace trelk

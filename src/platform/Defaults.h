#pragma once
#include <optional>
#include <string>

#include "platform/Json.h"

namespace trelk {

// The user defaults: values that persist across launches, by key.
class Defaults {
 public:
  virtual ~Defaults() = default;
  virtual std::optional<Json> value(const std::string& key) const = 0;
  virtual void setValue(const std::string& key, const Json& value) = 0;
  virtual void remove(const std::string& key) = 0;
};

}  // namespace trelk

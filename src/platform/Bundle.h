#pragma once
#include <optional>
#include <string>

#include "platform/Json.h"

namespace trelk {

// The application's own information: the values of its information dictionary and its identifier.
class Bundle {
 public:
  virtual ~Bundle() = default;
  // The value under the key, of any JSON type, or nothing.
  virtual std::optional<Json> info(const std::string& key) const = 0;
  virtual std::optional<std::string> identifier() const = 0;
};

}  // namespace trelk

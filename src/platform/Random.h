#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace trelk {

// The system's cryptographically secure random source.
class Random {
 public:
  virtual ~Random() = default;
  // count bytes, or none when the source cannot give them.
  virtual std::optional<std::vector<std::uint8_t>> bytes(std::size_t count) = 0;
};

}  // namespace trelk

#pragma once
#include "platform/Random.h"

namespace trelk {

// The kernel's CSPRNG (getrandom), which blocks only until it is first seeded.
class RandomGtk : public Random {
 public:
  std::optional<std::vector<std::uint8_t>> bytes(std::size_t count) override;
};

}  // namespace trelk

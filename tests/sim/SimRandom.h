#pragma once
#include <deque>

#include "platform/Random.h"

namespace trelk {

// Scripted bytes first, then a counter so that every draw differs; `failing` makes the source fail.
class SimRandom : public Random {
 public:
  std::optional<std::vector<std::uint8_t>> bytes(std::size_t count) override;

  std::deque<std::vector<std::uint8_t>> scripted;
  bool failing = false;
  int draws = 0;

 private:
  std::uint8_t next_ = 0;
};

}  // namespace trelk

/*
 * Counts every draw, failed ones too. A scripted vector is returned whole, whatever count asks
 * for; otherwise a wrapping byte counter fills it.
 */
#include "sim/SimRandom.h"

namespace trelk {

std::optional<std::vector<std::uint8_t>> SimRandom::bytes(std::size_t count) {
  ++draws;
  if (failing) return std::nullopt;
  if (!scripted.empty()) {
    auto front = std::move(scripted.front());
    scripted.pop_front();
    return front;
  }
  std::vector<std::uint8_t> out(count);
  for (auto& byte : out) byte = next_++;
  return out;
}

}  // namespace trelk

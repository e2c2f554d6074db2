/*
 * Fills the buffer from getrandom in a loop, because one call may return fewer bytes than asked.
 * An interrupted call is retried, and any other failure gives no bytes. A count of zero gives an
 * empty vector.
 */
#include "gtk/RandomGtk.h"

#include <sys/random.h>

#include <cerrno>

namespace trelk {

std::optional<std::vector<std::uint8_t>> RandomGtk::bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t got = getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

}  // namespace trelk

#include "harness/RunLoop.h"

#include <glib.h>

#include "gtk/SourceGuard.h"

namespace trelk::e2e {

namespace {
constexpr unsigned kHeartbeatMilliseconds = 50;
}  // namespace

bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  if (predicate()) return true;
  bool expired = false;
  auto deadline = SourceGuard::timeout(millisecondsFor(timeoutSeconds), [&expired] {
    expired = true;
    return SourceGuard::Again::No;
  });
  // Some predicates look outside this process (a screenshot, a file); with nothing else to wake the
  // loop they would be asked again only at the deadline.
  auto heartbeat = SourceGuard::timeout(kHeartbeatMilliseconds, [] { return SourceGuard::Again::Yes; });
  while (!predicate()) {
    if (expired) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

void runFor(double seconds) { runUntil([] { return false; }, seconds); }

double monotonicNow() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }

}  // namespace trelk::e2e

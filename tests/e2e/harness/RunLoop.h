#pragma once
#include <functional>

namespace trelk::e2e {

// Runs the GLib main loop until the predicate holds or the time (seconds) is up; answers whether it
// holds. Tests wait with this, never with sleep().
bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);

// Runs the main loop for this long, to see that something does not happen.
void runFor(double seconds);

// Seconds on a monotonic clock.
double monotonicNow();

}  // namespace trelk::e2e

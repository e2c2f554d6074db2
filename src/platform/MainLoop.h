#pragma once
#include <functional>
#include <memory>

namespace trelk {

// A scheduled timer; invalidate() stops further firings. Destroying the handle does not stop it.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
};

// What a timer does when it falls due while a modal alert or panel runs its own loop: wait until the
// last modal has ended (a timer of the run loop's default mode), or fire there and then (one of the
// common modes).
enum class DuringModal { Waits, Fires };

// The main thread: tasks, delayed blocks and run-loop timers. Everything runs on one thread; tasks and
// delayed blocks run inside modals too.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // A task on the main thread, run after the current work.
  virtual void post(std::function<void()> task) = 0;
  // A block on the main queue, run once at or after the delay (seconds).
  virtual void after(double seconds, std::function<void()> block) = 0;
  // A run-loop timer firing after the interval (seconds), and again every interval when it repeats.
  virtual std::shared_ptr<Timer> timer(double seconds, bool repeats, DuringModal duringModal,
                                       std::function<void()> block) = 0;
};

// Wall-clock time, for records that survive relaunches.
class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 00:00:00 UTC, with fraction.
  virtual double now() const = 0;
};

}  // namespace trelk

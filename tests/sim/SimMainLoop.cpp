/*
 * All work sits in one map ordered by due time, kind and sequence. runNext() takes entries off the
 * front one at a time, so work that a task adds is ordered against what is already queued. Timers
 * share a validity flag with their queued firings. A modal counter diverts firings that wait out
 * modals into held_ until the outermost Modal ends.
 */
#include "sim/SimMainLoop.h"

#include <algorithm>
#include <tuple>

namespace trelk {

class SimMainLoop::SimTimer : public Timer {
 public:
  explicit SimTimer(std::shared_ptr<bool> valid) : valid_(std::move(valid)) {}
  // Queued firings stay in the map; runNext() drops them when it reaches them.
  void invalidate() override { *valid_ = false; }

 private:
  std::shared_ptr<bool> valid_;
};

void SimMainLoop::post(std::function<void()> task) {
  queue_.emplace(std::make_tuple(elapsed_, 0, sequence_++), Entry{std::move(task), nullptr});
}

void SimMainLoop::schedule(double at, Entry entry) {
  queue_.emplace(std::make_tuple(at, 1, sequence_++), std::move(entry));
}

void SimMainLoop::after(double seconds, std::function<void()> block) {
  schedule(elapsed_ + seconds, Entry{std::move(block), nullptr});
}

SimMainLoop::Modal::Modal(std::weak_ptr<SimMainLoop> loop) : loop_(std::move(loop)) {
  if (auto owner = loop_.lock()) ++owner->modals_;
}

SimMainLoop::Modal::~Modal() {
  auto loop = loop_.lock();
  // Only the end of the outermost modal releases the held firings, which are rescheduled at the
  // current time in the order they fell due.
  if (!loop || --loop->modals_ > 0) return;
  for (auto& entry : loop->held_) loop->schedule(loop->elapsed_, std::move(entry));
  loop->held_.clear();
}

std::shared_ptr<Timer> SimMainLoop::timer(double seconds, bool repeats, DuringModal duringModal,
                                          std::function<void()> block) {
  auto valid = std::make_shared<bool>(true);
  bool waits = duringModal == DuringModal::Waits;
  auto due = std::make_shared<double>(elapsed_ + seconds);
  auto fire = std::make_shared<std::function<void()>>();
  // The firing holds itself only weakly. The strong pointer in the queued entry keeps it alive, so
  // no cycle outlives the last queued firing.
  std::weak_ptr<std::function<void()>> weakFire = fire;
  *fire = [this, seconds, repeats, waits, valid, due, block = std::move(block), weakFire] {
    if (!*valid) return;
    // The next firing is scheduled before block() runs, so a block that invalidates the timer also
    // cancels it. Example: with period 1, due at 1 but run at 3.5, next goes 2, 3, then 4.
    if (repeats) {
      // A late firing keeps the schedule; the firings it stood for are not made up.
      double next = *due + seconds;
      while (seconds > 0 && next <= elapsed_) next += seconds;
      *due = next;
      if (auto self = weakFire.lock()) schedule(next, Entry{[self] { (*self)(); }, valid, waits});
    } else {
      *valid = false;
    }
    block();
  };
  schedule(*due, Entry{[fire] { (*fire)(); }, valid, waits});
  return std::make_shared<SimTimer>(valid);
}

bool SimMainLoop::runNext(double until) {
  // Invalidated timers leave the queue without running.
  while (!queue_.empty()) {
    auto it = queue_.begin();
    if (std::get<0>(it->first) > until) return false;
    Entry entry = std::move(it->second);
    double at = std::get<0>(it->first);
    queue_.erase(it);
    if (entry.valid && !*entry.valid) continue;
    if (at > elapsed_) elapsed_ = at;
    if (entry.waitsOutModals && modals_ > 0) {
      held_.push_back(std::move(entry));
      continue;
    }
    entry.run();
    return true;
  }
  return false;
}

void SimMainLoop::advance(double seconds) {
  double until = elapsed_ + seconds;
  while (runNext(until)) {
  }
  // A nested advance (from inside a modal alert) may already have moved further.
  elapsed_ = std::max(elapsed_, until);
}

void SimMainLoop::runUntilIdle() {
  while (runNext(elapsed_)) {
  }
}

}  // namespace trelk

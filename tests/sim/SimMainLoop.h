#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/MainLoop.h"

namespace trelk {

// The main thread on a virtual clock. Nothing runs until a test advances the clock or drains the
// tasks; then tasks, delayed blocks and timer firings run in time order, posted tasks first at each
// moment, each kind in the order it was scheduled.
class SimMainLoop : public MainLoop, public Clock {
 public:
  // Held by a simulated modal alert or panel while it is on screen (its own loop, in which a test may
  // advance the clock): firings of timers that wait out modals fall due meanwhile and wait, and once the
  // last modal has ended they fire, in the order they fell due, the next time the loop runs. A
  // repeating timer fires once for all it missed and keeps its schedule. Timers that fire during
  // modals, tasks and delayed blocks run on inside the modal.
  class Modal {
   public:
    explicit Modal(std::weak_ptr<SimMainLoop> loop);
    ~Modal();
    Modal(const Modal&) = delete;
    Modal& operator=(const Modal&) = delete;

   private:
    std::weak_ptr<SimMainLoop> loop_;
  };

  void post(std::function<void()> task) override;
  void after(double seconds, std::function<void()> block) override;
  std::shared_ptr<Timer> timer(double seconds, bool repeats, DuringModal duringModal,
                               std::function<void()> block) override;

  // Wall-clock seconds since 1970; starts at a fixed date and moves with the virtual clock.
  double now() const override { return epoch_ + elapsed_; }
  // Sets the wall clock (as if the user changed it) without running anything.
  void setWallClock(double secondsSince1970) { epoch_ = secondsSince1970 - elapsed_; }

  // Seconds of virtual time since the loop was made.
  double elapsed() const { return elapsed_; }
  // Runs everything that falls due within the next `seconds`, then leaves the clock there.
  void advance(double seconds);
  // Runs the tasks that are due now (and any they post), without moving the clock.
  void runUntilIdle();
  // The number of timers and delayed blocks still scheduled or held.
  std::size_t pending() const { return queue_.size() + held_.size(); }

 private:
  struct Entry {
    std::function<void()> run;
    std::shared_ptr<bool> valid;  // timers only
    bool waitsOutModals = false;
  };
  class SimTimer;
  void schedule(double at, Entry entry);
  bool runNext(double until);

  int modals_ = 0;
  std::vector<Entry> held_;  // timer firings that fell due inside a modal, in order
  double elapsed_ = 0;
  double epoch_ = 1'800'000'000;
  std::uint64_t sequence_ = 0;
  // Keyed by (due time, kind, sequence): posted tasks sort before blocks due at the same moment.
  std::map<std::tuple<double, int, std::uint64_t>, Entry> queue_;
};

}  // namespace trelk

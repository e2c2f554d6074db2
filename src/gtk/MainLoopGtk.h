#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "gtk/SourceGuard.h"
#include "platform/MainLoop.h"

namespace trelk {

// The main thread on GLib's default main context. The loop owns every source it schedules, timers
// included, and removes the pending ones when it dies.
class MainLoopGtk : public MainLoop {
 public:
  // Made around every nested loop that runs a modal alert or panel (gtk_dialog_run,
  // gtk_native_dialog_run). Such a loop turns GLib's default context, which every MainLoopGtk shares,
  // and would fire every timer in it: while one lives, firings of timers that wait out modals fall due
  // and wait, and once the last one has ended they fire in the order they fell due, after the code that
  // ran the modal has returned to the loop. Firings that fall due before the waiting ones have fired
  // queue behind them. A repeating timer that falls due more than once meanwhile fires once.
  // Timers that fire during modals, tasks and delayed blocks run on inside the modal, as main-queue
  // work does in a modal session.
  class Modal {
   public:
    Modal();
    ~Modal();
    Modal(const Modal&) = delete;
    Modal& operator=(const Modal&) = delete;
  };

  MainLoopGtk();
  ~MainLoopGtk() override;
  MainLoopGtk(const MainLoopGtk&) = delete;
  MainLoopGtk& operator=(const MainLoopGtk&) = delete;

  void post(std::function<void()> task) override;
  void after(double seconds, std::function<void()> block) override;
  std::shared_ptr<Timer> timer(double seconds, bool repeats, DuringModal duringModal,
                               std::function<void()> block) override;

  // Tasks and sources scheduled and not yet finished or invalidated.
  std::size_t pendingCount() const { return sources_->live.size() + tasks_->queue.size(); }

  // A timer firing held by a modal.
  struct Held {
    gint64 due;         // GLib's monotonic clock
    std::uint64_t key;  // the order the timers were made, for firings due at the same moment
    bool repeats;
    std::shared_ptr<std::function<void()>> block;
  };
  struct Sources {
    std::map<std::uint64_t, SourceGuard> live;
    // In the order they fell due. GLib dispatches the sources it finds due in one turn in the order
    // they were attached, which is not that order once the loop has been kept busy.
    std::deque<Held> held;
    SourceGuard release;  // fires the held ones once no modal runs
  };
  // Posted tasks wait in one queue behind one idle source: GLib looks at every attached source on
  // every turn of the loop, so a source per task would make a burst of page messages cost the square
  // of its length.
  struct Tasks {
    std::deque<std::function<void()>> queue;
    SourceGuard source;
  };

 private:
  // No interval: an idle task.
  std::uint64_t schedule(std::optional<guint> milliseconds, bool repeats, DuringModal duringModal,
                         std::function<void()> block);

  std::shared_ptr<Sources> sources_;
  std::shared_ptr<Tasks> tasks_;
  std::uint64_t nextKey_ = 1;
};

}  // namespace trelk

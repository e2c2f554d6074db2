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
  MainLoopGtk();
  ~MainLoopGtk() override;
  MainLoopGtk(const MainLoopGtk&) = delete;
  MainLoopGtk& operator=(const MainLoopGtk&) = delete;

  void post(std::function<void()> task) override;
  void after(double seconds, std::function<void()> block) override;
  std::shared_ptr<Timer> timer(double seconds, bool repeats, std::function<void()> block) override;

  // Tasks and sources scheduled and not yet finished or invalidated.
  std::size_t pendingCount() const { return sources_->size() + tasks_->queue.size(); }

  using Sources = std::map<std::uint64_t, SourceGuard>;
  // Posted tasks wait in one queue behind one idle source: GLib looks at every attached source on
  // every turn of the loop, so a source per task would make a burst of page messages cost the square
  // of its length.
  struct Tasks {
    std::deque<std::function<void()>> queue;
    SourceGuard source;
  };

 private:
  // No interval: an idle task.
  std::uint64_t schedule(std::optional<guint> milliseconds, bool repeats, std::function<void()> block);

  std::shared_ptr<Sources> sources_;
  std::shared_ptr<Tasks> tasks_;
  std::uint64_t nextKey_ = 1;
};

}  // namespace trelk

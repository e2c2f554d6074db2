#pragma once
#include <cstdint>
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

  // Sources scheduled and not yet finished or invalidated.
  std::size_t pendingCount() const { return sources_->size(); }

  using Sources = std::map<std::uint64_t, SourceGuard>;

 private:
  // No interval: an idle task.
  std::uint64_t schedule(std::optional<guint> milliseconds, bool repeats, std::function<void()> block);

  std::shared_ptr<Sources> sources_;
  std::uint64_t nextKey_ = 1;
};

}  // namespace trelk

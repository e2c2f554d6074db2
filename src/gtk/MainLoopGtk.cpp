#include "gtk/MainLoopGtk.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace trelk {

namespace {

// A timer handle reaches its source through the loop's table, so it may outlive the loop.
class TimerGtk : public Timer {
 public:
  TimerGtk(std::weak_ptr<MainLoopGtk::Sources> sources, std::uint64_t key)
      : sources_(std::move(sources)), key_(key) {}
  void invalidate() override {
    if (auto sources = sources_.lock()) sources->live.erase(key_);
  }

 private:
  std::weak_ptr<MainLoopGtk::Sources> sources_;
  std::uint64_t key_;
};

// A repeating timer of no interval would spin; the shortest GLib offers stands in for it.
constexpr guint kShortestRepeat = 1;

// Modals run nested loops on the one default context that all loops share, so their count is the
// process's, and every live loop's held firings wait for the same moment.
struct Modals {
  int running = 0;
  std::vector<std::weak_ptr<MainLoopGtk::Sources>> loops;
};

Modals& modals() {
  static Modals state;
  return state;
}

void hold(MainLoopGtk::Sources& sources, MainLoopGtk::Held firing) {
  auto& held = sources.held;
  // A repeating timer waits once, at the place it first fell due. An entry stays when its timer is
  // invalidated: the release skips it.
  if (std::any_of(held.begin(), held.end(), [&](const auto& waiting) { return waiting.key == firing.key; })) return;
  auto later = std::upper_bound(held.begin(), held.end(), firing, [](const auto& a, const auto& b) {
    return std::tie(a.due, a.key) < std::tie(b.due, b.key);
  });
  held.insert(later, std::move(firing));
}

void fireHeld(const std::weak_ptr<MainLoopGtk::Sources>& weak) {
  while (modals().running == 0) {
    auto sources = weak.lock();
    if (!sources || sources->held.empty()) return;
    MainLoopGtk::Held next = std::move(sources->held.front());
    sources->held.pop_front();
    auto live = sources->live.find(next.key);
    if (live == sources->live.end()) continue;  // invalidated while it waited
    if (!next.repeats) sources->live.erase(live);
    sources.reset();  // the block may tear down the loop
    (*next.block)();
  }
}

}  // namespace

MainLoopGtk::Modal::Modal() { ++modals().running; }

MainLoopGtk::Modal::~Modal() {
  if (--modals().running > 0) return;
  auto& loops = modals().loops;
  std::erase_if(loops, [](const auto& loop) { return loop.expired(); });
  for (const auto& loop : loops) {
    auto sources = loop.lock();
    if (sources->held.empty() || sources->release.active()) continue;
    // At timers' priority, once the code that ran the modal has returned to the loop.
    sources->release = SourceGuard::timeout(0, [loop] {
      fireHeld(loop);
      return SourceGuard::Again::No;
    });
  }
}

MainLoopGtk::MainLoopGtk() : sources_(std::make_shared<Sources>()), tasks_(std::make_shared<Tasks>()) {
  modals().loops.push_back(sources_);
}

MainLoopGtk::~MainLoopGtk() {
  // Removing a source runs no code of ours, but take the table out first all the same.
  auto pending = std::move(sources_->live);
  auto held = std::move(sources_->held);
  sources_->live.clear();
  sources_->held.clear();
  sources_->release.remove();
  // A task running now may be what destroys the loop: the tasks after it must not run.
  auto tasks = std::move(tasks_->queue);
  tasks_->queue.clear();
  tasks_->source.remove();
}

std::uint64_t MainLoopGtk::schedule(std::optional<guint> milliseconds, bool repeats, DuringModal duringModal,
                                    std::function<void()> block) {
  std::uint64_t key = nextKey_++;
  Sources* sources = sources_.get();  // the table owns the source, so it outlives the function
  auto shared = std::make_shared<std::function<void()>>(std::move(block));
  std::function<SourceGuard::Again()> fire = [sources, key, repeats, duringModal, shared] {
    // After the last modal, GLib may dispatch a timer that has fallen due since in the same turn as
    // the release, and before it: it must not overtake the firings that fell due earlier.
    if (duringModal == DuringModal::Waits && (modals().running > 0 || !sources->held.empty())) {
      // The source's ready time is when it fell due, however late the loop came to it.
      auto live = sources->live.find(key);
      gint64 due =
          live != sources->live.end() ? g_source_get_ready_time(live->second.source()) : g_get_monotonic_time();
      hold(*sources, Held{due, key, repeats, shared});
      return repeats ? SourceGuard::Again::Yes : SourceGuard::Again::No;
    }
    if (repeats) {
      (*shared)();
      return SourceGuard::Again::Yes;
    }
    // Forget the source before running: the block may tear down the loop. GLib keeps this
    // function alive until it returns.
    sources->live.erase(key);
    (*shared)();
    return SourceGuard::Again::No;
  };
  sources_->live.emplace(key, milliseconds ? SourceGuard::timeout(*milliseconds, std::move(fire))
                                           : SourceGuard::idle(std::move(fire)));
  return key;
}

void MainLoopGtk::post(std::function<void()> task) {
  tasks_->queue.push_back(std::move(task));
  if (tasks_->source.active()) return;
  std::weak_ptr<Tasks> weak = tasks_;
  tasks_->source = SourceGuard::idle([weak] {
    // The tasks queued before this turn, in order; those they post wait for the next turn.
    auto tasks = weak.lock();
    if (!tasks) return SourceGuard::Again::No;
    for (std::size_t count = tasks->queue.size(); count > 0 && !tasks->queue.empty(); --count) {
      auto next = std::move(tasks->queue.front());
      tasks->queue.pop_front();
      next();
    }
    return tasks->queue.empty() ? SourceGuard::Again::No : SourceGuard::Again::Yes;
  });
}

void MainLoopGtk::after(double seconds, std::function<void()> block) {
  schedule(millisecondsFor(seconds), false, DuringModal::Fires, std::move(block));
}

std::shared_ptr<Timer> MainLoopGtk::timer(double seconds, bool repeats, DuringModal duringModal,
                                          std::function<void()> block) {
  guint ms = millisecondsFor(seconds);
  if (repeats && ms < kShortestRepeat) ms = kShortestRepeat;
  return std::make_shared<TimerGtk>(sources_, schedule(ms, repeats, duringModal, std::move(block)));
}

}  // namespace trelk

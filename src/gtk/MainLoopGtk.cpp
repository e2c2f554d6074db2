#include "gtk/MainLoopGtk.h"

#include <utility>

namespace trelk {

namespace {

// A timer handle reaches its source through the loop's table, so it may outlive the loop.
class TimerGtk : public Timer {
 public:
  TimerGtk(std::weak_ptr<MainLoopGtk::Sources> sources, std::uint64_t key)
      : sources_(std::move(sources)), key_(key) {}
  void invalidate() override {
    if (auto sources = sources_.lock()) sources->erase(key_);
  }

 private:
  std::weak_ptr<MainLoopGtk::Sources> sources_;
  std::uint64_t key_;
};

// A repeating timer of no interval would spin; the shortest GLib offers stands in for it.
constexpr guint kShortestRepeat = 1;

}  // namespace

MainLoopGtk::MainLoopGtk() : sources_(std::make_shared<Sources>()), tasks_(std::make_shared<Tasks>()) {}

MainLoopGtk::~MainLoopGtk() {
  // Removing a source runs no code of ours, but take the table out first all the same.
  auto pending = std::move(*sources_);
  sources_->clear();
  // A task running now may be what destroys the loop: the tasks after it must not run.
  auto tasks = std::move(tasks_->queue);
  tasks_->queue.clear();
  tasks_->source.remove();
}

std::uint64_t MainLoopGtk::schedule(std::optional<guint> milliseconds, bool repeats,
                                    std::function<void()> block) {
  std::uint64_t key = nextKey_++;
  Sources* sources = sources_.get();  // the table owns the source, so it outlives the function
  std::function<SourceGuard::Again()> fire = [sources, key, repeats, block = std::move(block)] {
    if (repeats) {
      block();
      return SourceGuard::Again::Yes;
    }
    // Forget the source before running: the block may tear down the loop. GLib keeps this
    // function alive until it returns.
    sources->erase(key);
    block();
    return SourceGuard::Again::No;
  };
  sources_->emplace(key, milliseconds ? SourceGuard::timeout(*milliseconds, std::move(fire))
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
  schedule(millisecondsFor(seconds), false, std::move(block));
}

std::shared_ptr<Timer> MainLoopGtk::timer(double seconds, bool repeats, std::function<void()> block) {
  guint ms = millisecondsFor(seconds);
  if (repeats && ms < kShortestRepeat) ms = kShortestRepeat;
  return std::make_shared<TimerGtk>(sources_, schedule(ms, repeats, std::move(block)));
}

}  // namespace trelk

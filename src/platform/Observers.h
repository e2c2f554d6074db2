#pragma once
#include <functional>
#include <map>
#include <memory>

namespace trelk {

// A list of observers; a subscription removes its observer when it is destroyed.
class Observers {
 public:
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<std::map<int, std::function<void()>>> list, int key)
        : list_(std::move(list)), key_(key) {}
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept {
      reset();
      list_ = std::move(other.list_);
      key_ = other.key_;
      other.list_.reset();
      return *this;
    }
    ~Subscription() { reset(); }
    void reset() {
      if (auto list = list_.lock()) list->erase(key_);
      list_.reset();
    }

   private:
    std::weak_ptr<std::map<int, std::function<void()>>> list_;
    int key_ = 0;
  };

  [[nodiscard]] Subscription add(std::function<void()> observer) {
    int key = next_++;
    list_->emplace(key, std::move(observer));
    return Subscription(list_, key);
  }

  void notify() const {
    // An observer may unsubscribe others while we run, so walk a copy.
    auto copy = *list_;
    for (auto& [key, observer] : copy) {
      if (list_->count(key)) observer();
    }
  }

 private:
  std::shared_ptr<std::map<int, std::function<void()>>> list_ =
      std::make_shared<std::map<int, std::function<void()>>>();
  int next_ = 0;
};

}  // namespace trelk

#pragma once
#include <cassert>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace trelk {

template <typename Signature>
class OneShot;

// Marks a continuation that, dropped without an answer, answers its default: no value, false, an
// empty answer. Whatever waits on it (a page's dialog, a file request, a download) is then never left
// waiting for ever by a caller that lost it.
struct AnswerIfDropped {};
inline constexpr AnswerIfDropped answerIfDropped{};

// A move-only continuation that is called at most once (debug builds assert it). One that is never
// called is a request that waits forever, which some platform calls allow; one made with
// answerIfDropped answers its default when it is dropped instead.
template <typename R, typename... Args>
class OneShot<R(Args...)> {
 public:
  OneShot() = default;
  template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, OneShot>)
  OneShot(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}  // NOLINT
  template <typename F>
    requires(std::is_default_constructible_v<std::decay_t<Args>> && ...)
  OneShot(AnswerIfDropped, F&& f) : impl_(std::make_unique<Answering<std::decay_t<F>>>(std::forward<F>(f))) {}
  OneShot(OneShot&& other) noexcept : impl_(std::move(other.impl_)) {}
  OneShot& operator=(OneShot&& other) noexcept {
    if (this != &other) {
      drop();
      impl_ = std::move(other.impl_);
    }
    return *this;
  }
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;
  ~OneShot() { drop(); }

  explicit operator bool() const { return impl_ != nullptr; }

  R operator()(Args... args) {
    assert(impl_ && "a continuation was called twice");
    auto impl = std::move(impl_);
    return impl->call(std::forward<Args>(args)...);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(Args... args) = 0;
    virtual void dropped() {}
  };
  template <typename F>
  struct Impl : Base {
    explicit Impl(F f) : fn(std::move(f)) {}
    R call(Args... args) override { return fn(std::forward<Args>(args)...); }
    F fn;
  };
  // The default answer lives here, so only the continuations made to answer need default arguments.
  template <typename F>
  struct Answering final : Impl<F> {
    using Impl<F>::Impl;
    void dropped() override { this->fn(std::decay_t<Args>{}...); }
  };
  void drop() {
    if (auto impl = std::move(impl_)) impl->dropped();
  }

  std::unique_ptr<Base> impl_;
};

}  // namespace trelk

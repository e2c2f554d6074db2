#pragma once
#include <cassert>
#include <functional>
#include <memory>
#include <utility>

namespace trelk {

template <typename Signature>
class OneShot;

// A move-only continuation that is called at most once (debug builds assert it). One that is never
// called is a request that waits forever, which some platform calls allow.
template <typename R, typename... Args>
class OneShot<R(Args...)> {
 public:
  OneShot() = default;
  template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, OneShot>)
  OneShot(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}  // NOLINT
  OneShot(OneShot&& other) noexcept : impl_(std::move(other.impl_)) {}
  OneShot& operator=(OneShot&& other) noexcept {
    impl_ = std::move(other.impl_);
    return *this;
  }
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;
  ~OneShot() = default;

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
  };
  template <typename F>
  struct Impl final : Base {
    explicit Impl(F f) : fn(std::move(f)) {}
    R call(Args... args) override { return fn(std::forward<Args>(args)...); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace trelk

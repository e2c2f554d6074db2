#pragma once
#include <glib-object.h>

#include <utility>

namespace trelk {

// Holds one reference to a GObject and drops it on destruction. Move-only.
template <typename T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectRef adopt(T* object) { return GObjectRef(object); }
  // Adds a reference of our own; a floating reference (a new widget) is sunk instead.
  static GObjectRef retain(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectRef(object);
  }

  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset(T* object = nullptr) {
    T* old = std::exchange(object_, object);
    if (old) g_object_unref(old);
  }

 private:
  explicit GObjectRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace trelk

#pragma once
#include <glib-object.h>

#include <utility>

namespace trelk {

// A C++ object owned by a GObject, stored under a key of its own: deleted when the GObject goes, or when
// the key is set again or cleared. One key holds one type, which is what makes reading it back safe.
template <typename T>
class GObjectData {
 public:
  explicit constexpr GObjectData(const char* key) : key_(key) {}

  // The object stored on `object`, or none.
  T* get(gpointer object) const { return static_cast<T*>(g_object_get_data(G_OBJECT(object), key_)); }

  // Makes the object from `arguments` and stores it on `object`, in place of what was there.
  template <typename... Arguments>
  T& emplace(gpointer object, Arguments&&... arguments) const {
    auto* owned = new T(std::forward<Arguments>(arguments)...);
    g_object_set_data_full(G_OBJECT(object), key_, owned, [](gpointer data) { delete static_cast<T*>(data); });
    return *owned;
  }

  // The object stored on `object`, made from `arguments` first if there is none.
  template <typename... Arguments>
  T& ensure(gpointer object, Arguments&&... arguments) const {
    if (T* found = get(object)) return *found;
    return emplace(object, std::forward<Arguments>(arguments)...);
  }

  void clear(gpointer object) const { g_object_set_data(G_OBJECT(object), key_, nullptr); }

 private:
  const char* key_;
};

}  // namespace trelk

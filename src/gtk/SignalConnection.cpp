/*
 * Owns one handler id together with a weak reference to its instance. Disconnecting and
 * destruction therefore work whether or not the instance is still alive. A move hands the id over
 * and leaves the source empty.
 */
#include "gtk/SignalConnection.h"

#include <utility>

namespace trelk {

SignalConnection::SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data) {
  g_weak_ref_init(&instance_, instance);
  id_ = g_signal_connect(instance, signal, handler, data);
}

SignalConnection::SignalConnection(SignalConnection&& other) noexcept {
  // The weak ref must be initialised before the move assignment, which calls disconnect and
  // g_weak_ref_set on it.
  g_weak_ref_init(&instance_, nullptr);
  *this = std::move(other);
}

SignalConnection& SignalConnection::operator=(SignalConnection&& other) noexcept {
  if (this == &other) return *this;
  disconnect();
  gpointer instance = g_weak_ref_get(&other.instance_);
  g_weak_ref_set(&instance_, instance);
  if (instance) g_object_unref(instance);
  id_ = std::exchange(other.id_, 0);
  g_weak_ref_set(&other.instance_, nullptr);
  return *this;
}

SignalConnection::~SignalConnection() {
  disconnect();
  g_weak_ref_clear(&instance_);
}

void SignalConnection::disconnect() {
  if (id_ == 0) return;
  if (gpointer instance = g_weak_ref_get(&instance_)) {
    // The handler may already have been disconnected elsewhere, so it is checked before being
    // disconnected.
    if (g_signal_handler_is_connected(instance, id_)) g_signal_handler_disconnect(instance, id_);
    g_object_unref(instance);
  }
  id_ = 0;
  g_weak_ref_set(&instance_, nullptr);
}

}  // namespace trelk

#pragma once
#include <glib-object.h>

namespace trelk {

// One signal handler, disconnected when this object dies. The instance is watched weakly, so it may
// go first.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data);
  SignalConnection(SignalConnection&& other) noexcept;
  SignalConnection& operator=(SignalConnection&& other) noexcept;
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection();

  void disconnect();

 private:
  GWeakRef instance_{};
  gulong id_ = 0;
};

}  // namespace trelk

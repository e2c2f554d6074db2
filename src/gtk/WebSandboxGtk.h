#pragma once
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace trelk {

// The engine's web process sandbox (bubblewrap and xdg-dbus-proxy): web content runs in it wherever this
// machine can make it. Where it cannot (a program missing, user namespaces refused), the program says so
// once on standard error and runs web content without it.
class WebSandboxGtk {
 public:
  // Starts finding out in the background whether this machine can make the sandbox, so that the
  // answer is there when the first web view needs it; missing() waits for it.
  static void prepare();
  // Turns the sandbox on for the context's web processes, if this machine can make it; before the
  // context starts its first web process.
  static void apply(WebKitWebContext* context);
  // Why this machine cannot make the sandbox, or nothing when it can. Found once per process.
  static const std::optional<std::string>& missing();
};

}  // namespace trelk

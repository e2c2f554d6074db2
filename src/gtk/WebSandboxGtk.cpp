#include "gtk/WebSandboxGtk.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace trelk {

namespace {

// WebKitGTK starts these by their full paths, compiled into the library.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// A check under way: bubblewrap making the namespaces the engine asks for, or why it cannot start.
struct Probe {
  std::optional<std::string> early;
  GPid pid = 0;
  int errors = -1;
};

Probe startProbe() {
  if (!g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE)) return {std::string("bubblewrap is not installed")};
  if (!g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE)) return {std::string("xdg-dbus-proxy is not installed")};
  // The namespaces the engine asks for; a kernel or a container that refuses them refuses the engine too,
  // and a web process that cannot start would fail every load.
  // A new /proc too: a container that masks parts of its own may refuse that even where namespaces work.
  const char* argv[] = {kBubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc",
                        "--dev", "/dev", "/bin/true", nullptr};
  Probe probe;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                                &probe.pid, nullptr, nullptr, &probe.errors, &error)) {
    probe.early = std::string("bubblewrap does not start: ") + error->message;
  }
  return probe;
}

std::optional<std::string> finish(Probe& probe) {
  if (probe.early) return probe.early;
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = read(probe.errors, buffer, sizeof buffer)) != 0;) {
    if (got > 0) said.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR) break;
  }
  close(probe.errors);
  int status = 0;
  while (waitpid(probe.pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_spawn_close_pid(probe.pid);
  if (g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  g_strstrip(said.data());
  said.resize(std::strlen(said.c_str()));
  return "bubblewrap cannot make a sandbox here" + (said.empty() ? std::string() : " (" + said + ")");
}

std::optional<Probe>& pending() {
  static std::optional<Probe> probe;
  return probe;
}

}  // namespace

void WebSandboxGtk::prepare() {
  if (!pending()) pending() = startProbe();
}

const std::optional<std::string>& WebSandboxGtk::missing() {
  static const std::optional<std::string> found = [] {
    prepare();
    auto reason = finish(*pending());
    if (reason) {
      std::fprintf(stderr, "trelk-terminal: web content runs without the engine's sandbox: %s\n", reason->c_str());
    }
    return reason;
  }();
  return found;
}

void WebSandboxGtk::apply(WebKitWebContext* context) {
  if (!missing()) webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace trelk

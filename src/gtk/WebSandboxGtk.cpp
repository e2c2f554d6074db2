#include "gtk/WebSandboxGtk.h"

#include <cstdio>
#include <cstring>

#include "gtk/GObjectRef.h"

namespace trelk {

namespace {

// WebKitGTK starts these by their full paths, compiled into the library.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// A check under way: bubblewrap making the namespaces the engine asks for, or why it cannot start.
struct Probe {
  std::optional<std::string> early;
  GObjectRef<GSubprocess> process;
};

Probe startProbe() {
  if (!g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE)) return {std::string("bubblewrap is not installed"), {}};
  if (!g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE)) return {std::string("xdg-dbus-proxy is not installed"), {}};
  // The namespaces the engine asks for; a kernel or a container that refuses them refuses the engine too,
  // and a web process that cannot start would fail every load.
  // A new /proc too: a container that masks parts of its own may refuse that even where namespaces work.
  const char* argv[] = {kBubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc",
                        "--dev", "/dev", "/bin/true", nullptr};
  g_autoptr(GError) error = nullptr;
  Probe probe;
  probe.process = GObjectRef<GSubprocess>::adopt(g_subprocess_newv(
      argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &error));
  if (!probe.process) probe.early = std::string("bubblewrap does not start: ") + error->message;
  return probe;
}

std::optional<std::string> finish(Probe& probe) {
  if (probe.early) return probe.early;
  g_autoptr(GBytes) said = nullptr;
  g_autoptr(GError) error = nullptr;
  // Reads what it says and waits for its end.
  if (!g_subprocess_communicate(probe.process.get(), nullptr, nullptr, nullptr, &said, &error)) {
    return std::string("bubblewrap cannot be asked: ") + error->message;
  }
  if (g_subprocess_get_successful(probe.process.get())) return std::nullopt;
  gsize size = 0;
  const auto* text = static_cast<const char*>(said ? g_bytes_get_data(said, &size) : nullptr);
  std::string reason(text ? text : "", size);
  g_strstrip(reason.data());
  reason.resize(std::strlen(reason.c_str()));
  return "bubblewrap cannot make a sandbox here" + (reason.empty() ? std::string() : " (" + reason + ")");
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

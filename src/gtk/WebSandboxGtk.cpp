#include "gtk/WebSandboxGtk.h"

#include <cstdio>

namespace trelk {

namespace {

// WebKitGTK starts these by their full paths, compiled into the library.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

std::optional<std::string> findMissing() {
  if (!g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE)) return std::string("bubblewrap is not installed");
  if (!g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE)) return std::string("xdg-dbus-proxy is not installed");
  // The namespaces the engine asks for; a kernel or a container that refuses them refuses the engine too,
  // and a web process that cannot start would fail every load.
  // A new /proc too: a container that masks parts of its own may refuse that even where namespaces work.
  const char* argv[] = {kBubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc",
                        "--dev", "/dev", "/bin/true", nullptr};
  gint status = 0;
  g_autofree char* errors = nullptr;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                    &errors, &status, &error)) {
    return std::string("bubblewrap does not start: ") + error->message;
  }
  if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string said = errors ? g_strstrip(errors) : "";
    return "bubblewrap cannot make a sandbox here" + (said.empty() ? std::string() : " (" + said + ")");
  }
  return std::nullopt;
}

}  // namespace

const std::optional<std::string>& WebSandboxGtk::missing() {
  static const std::optional<std::string> found = [] {
    auto reason = findMissing();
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

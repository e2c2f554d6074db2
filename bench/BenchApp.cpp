// The app as the benchmarks run it: the shipped program (its platform, core and shell), except that
// its service origin is the benchmark's local service and its web views trust that service's
// certificate, which the shipped program, trusting only the system's authorities, would refuse.
//
// TRELK_BENCH_SANDBOX=off runs its web content outside the engine's sandbox, to measure what the sandbox
// costs (the check whether this machine can make it still runs).
//
//   TRELK_BENCH_ORIGIN=https://127.0.0.1:PORT TRELK_BENCH_CERTIFICATE=service.pem bench-trelk-app
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "gtk/AppGtk.h"
#include "gtk/PlatformGtk.h"
#include "gtk/WebSandboxGtk.h"
#include "gtk/WebViewsGtk.h"
#include "shared/AppInfo.h"

int main(int argc, char** argv) {
  trelk::WebSandboxGtk::prepare();  // as the shipped program does
  const char* origin = std::getenv("TRELK_BENCH_ORIGIN");
  const char* certificateFile = std::getenv("TRELK_BENCH_CERTIFICATE");
  if (!origin || !certificateFile) {
    std::fprintf(stderr, "set TRELK_BENCH_ORIGIN and TRELK_BENCH_CERTIFICATE\n");
    return 2;
  }
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(certificateFile, &error);
  if (!certificate) {
    std::fprintf(stderr, "%s: %s\n", certificateFile, error->message);
    return 2;
  }

  const char* sandbox = std::getenv("TRELK_BENCH_SANDBOX");
  bool unsandboxed = sandbox && std::string(sandbox) == "off";

  trelk::AppGtk::Options options = trelk::AppGtk::shipped();
  options.makePlatform = [certificate, unsandboxed](GtkApplication* application) {
    trelk::Platform platform = trelk::makePlatformGtk(application);
    if (auto webViews = std::dynamic_pointer_cast<trelk::WebViewsGtk>(platform.webViews)) {
      webkit_web_context_allow_tls_certificate_for_host(webViews->context(), certificate, "127.0.0.1");
      if (unsandboxed) webkit_web_context_set_sandbox_enabled(webViews->context(), FALSE);
    }
    return platform;
  };
  options.makeInfo = [origin](const trelk::Platform& platform) -> std::shared_ptr<const trelk::AppInfo> {
    return std::make_shared<trelk::AppInfo>(origin, platform.bundle, trelk::signInDomainsFromBuild());
  };
  trelk::AppGtk app(options);
  int status = app.run(argc, argv);
  g_object_unref(certificate);
  return status;
}

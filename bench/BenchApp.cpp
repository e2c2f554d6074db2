// The app as the benchmarks run it: the shipped program (its platform, core and shell), except that
// its service origin is the benchmark's local service and its web views trust that service's
// certificate, which the shipped program, trusting only the system's authorities, would refuse.
//
//   TRELK_BENCH_ORIGIN=https://127.0.0.1:PORT TRELK_BENCH_CERTIFICATE=service.pem bench-trelk-app
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gtk/AppGtk.h"
#include "gtk/PlatformGtk.h"
#include "gtk/WebViewsGtk.h"
#include "host/AppInfo.h"

int main(int argc, char** argv) {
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

  trelk::AppGtk::Options options = trelk::AppGtk::shipped();
  options.makePlatform = [certificate](GtkApplication* application) {
    trelk::Platform platform = trelk::makePlatformGtk(application);
    if (auto webViews = std::dynamic_pointer_cast<trelk::WebViewsGtk>(platform.webViews)) {
      webkit_web_context_allow_tls_certificate_for_host(webViews->context(), certificate, "127.0.0.1");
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

/*
 * Builds the real GTK platform objects for one test and hands them to the terminal host. The
 * constructor makes the bundle from the given info and creates the web views. It then lets their
 * web context accept the service's self-signed certificate for the service's address. platform()
 * copies the shared ports into a Platform value, and makeController builds the host from that
 * value with the service's origin.
 */
#include "harness/GtkTestPlatform.h"

#include <nlohmann/json.hpp>

#include "gtk/GObjectRef.h"
#include "gtk/SignalConnection.h"
#include "harness/RunLoop.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "shared/AppInfo.h"

namespace trelk::e2e {

// Direct builds carry TrelkDistribution "direct"; store builds leave that key out, which is the
// only difference between the two.
Json directBundleInfo(const std::string& version) {
  return {{"CFBundleShortVersionString", version}, {"CFBundleVersion", "24"}, {"TrelkDistribution", "direct"}};
}

Json storeBundleInfo(const std::string& version) {
  return {{"CFBundleShortVersionString", version}, {"CFBundleVersion", "24"}};
}

GtkTestPlatform::GtkTestPlatform(const TestService& service, Json bundleInfo, WebViewsGtk::Options options)
    : bundle(std::make_shared<BundleGtk>(std::move(bundleInfo), "com.trelkterminal.app")),
      webViews(std::make_shared<WebViewsGtk>(options)) {
  webkit_web_context_allow_tls_certificate_for_host(webViews->context(), service.certificate(), service.address().c_str());
}

Platform GtkTestPlatform::platform() const {
  Platform platform;
  // Each member is a shared_ptr, so the returned Platform shares these objects with the test
  // platform rather than owning copies.
  platform.mainLoop = mainLoop;
  platform.clock = clock;
  platform.bundle = bundle;
  platform.workspace = workspace;
  platform.webViews = webViews;
  platform.defaults = defaults;
  return platform;
}

void GtkTestPlatform::warmUp(TestService& service) const {
  service.page("/warm-up", "<!doctype html><title>warm</title>");
  auto view = GObjectRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(webViews->context())));
  bool finished = false;
  // The connection is declared after finished, so it is destroyed, and the handler disconnected,
  // before the flag it writes to goes out of scope.
  SignalConnection watch(view.get(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                           if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                         }),
                         &finished);
  webkit_web_view_load_uri(view.get(), service.url("/warm-up").c_str());
  // Waits up to 30 seconds; the view is destroyed afterwards whether or not its load finished.
  runUntil([&] { return finished; }, 30);
  gtk_widget_destroy(GTK_WIDGET(view.get()));
}

std::shared_ptr<TrelkController> makeController(const GtkTestPlatform& platform, const TestService& service) {
  auto info = std::make_shared<AppInfo>(service.origin(), platform.bundle);
  return TrelkController::make(std::make_shared<Shared>(platform.platform(), info));
}

}  // namespace trelk::e2e

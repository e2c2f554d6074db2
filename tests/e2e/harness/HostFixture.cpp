/*
 * Starts the terminal host for a fixture with recorded and real ports, shows its web view in a
 * test window, and loads pages from the test service, waiting until the view's title shows a page
 * has arrived.
 */
#include "harness/HostFixture.h"

#include "harness/RunLoop.h"
#include "host/Shared.h"
#include "shared/AppInfo.h"

namespace trelk::e2e {

void HostFixture::startHost(std::shared_ptr<AppInfo> info, std::shared_ptr<Alerts> shownAlerts) {
  Platform platform = gtk.platform();
  platform.workspace = workspace;
  // Alerts passed in replace the recorded ones for this host only; the fixture's alerts member is
  // kept but not used by it.
  platform.alerts = shownAlerts ? std::move(shownAlerts) : alerts;
  platform.panels = panels;
  platform.fileSystem = files;
  platform.windows = windows;
  trelk = TrelkController::make(std::make_shared<Shared>(platform, std::move(info)));
  window = std::make_unique<TestWindow>(view().widget());
}

std::string HostFixture::title() const {
  const char* text = webkit_web_view_get_title(view().webKitView());
  return text ? text : "";
}

void HostFixture::show(const std::string& path, const std::string& body) {
  constexpr double kWait = 20;  // seconds; generous for a loaded machine
  // Each page is titled by its own path, so the wait below knows the page it asked for has loaded
  // when the title equals that path.
  service.page(path, "<!doctype html><title>" + path + "</title><body>" + body + "</body>");
  trelk->webView()->load(*Url::parse(service.url(path)), 60);
  // A fatal failure here returns only from show, not from the calling test.
  ASSERT_TRUE(runUntil([&] { return title() == path; }, kWait));
}

}  // namespace trelk::e2e

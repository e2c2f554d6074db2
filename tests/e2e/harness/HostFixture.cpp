#include "harness/HostFixture.h"

#include "host/Shared.h"
#include "shared/AppInfo.h"

namespace trelk::e2e {

void HostFixture::startHost(std::shared_ptr<AppInfo> info) {
  Platform platform = gtk.platform();
  platform.workspace = workspace;
  platform.alerts = alerts;
  platform.panels = panels;
  platform.fileSystem = files;
  platform.windows = windows;
  trelk = TrelkController::make(std::make_shared<Shared>(platform, std::move(info)));
  window = std::make_unique<TestWindow>(view().widget());
}

}  // namespace trelk::e2e

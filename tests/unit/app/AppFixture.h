#pragma once
#include <memory>
#include <vector>

#include "app/AppDelegate.h"
#include "host/TrelkController.h"
#include "sim/SimPlatform.h"

namespace trelk::test {

// A delegate on the simulated platform, with a recorded content view in place of the real one.
struct AppFixture {
  SimPlatform sim;
  std::shared_ptr<Shared> shared = sim.shared();
  std::shared_ptr<View> content = std::make_shared<View>();
  std::vector<std::shared_ptr<TrelkController>> viewsMadeFor;
  std::shared_ptr<AppDelegate> app = AppDelegate::make(shared, [this](const std::shared_ptr<TrelkController>& c) {
    viewsMadeFor.push_back(c);
    return content;
  });

  SimWebView& webView() { return *sim.webViews->made.front(); }
  SimWindow& window() { return static_cast<SimWindow&>(*app->window); }
  // Lets the first load finish and the cover go, as a page that paints does.
  void paint() {
    webView().finish();
    sim.loop->advance(TrelkController::kCoverAfterFinish);
  }
};

}  // namespace trelk::test

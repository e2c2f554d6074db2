#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "host/TrelkController.h"
#include "sim/SimPlatform.h"

namespace trelk {

// A controller on the simulated platform; its main web view is the first one the sim made.
class HostFixture : public testing::Test {
 protected:
  void SetUp() override { trelk = TrelkController::make(sim.shared()); }

  SimWebView& web() { return *sim.webViews->made.at(0); }
  // Lets a finished load of the main web view happen, with its page colour script left unanswered.
  void finishLoad() { web().finish(); }

  SimPlatform sim;
  std::shared_ptr<TrelkController> trelk;
};

}  // namespace trelk

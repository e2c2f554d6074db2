// The program under a decimal-comma locale, which GTK applies from the environment at start-up: this
// program runs with LC_ALL=de_DE.UTF-8 (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

#include "gtk/WebViewGtk.h"
#include "harness/GtkTestPlatform.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/TestWindow.h"
#include "host/TrelkController.h"

namespace trelk::e2e {
namespace {

constexpr double kWait = 20;  // seconds; generous for a loaded machine

std::string pageIn(const std::string& background) {
  return "<!doctype html><title>Terminal</title><body style='background: " + background + "'>terminal</body>";
}

TEST(DecimalCommaLocale, ThePageColourIsReadAsInEveryOtherLocale) {
  ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "run with LC_ALL=de_DE.UTF-8 (scripts/install-deps)";
  TestService service;
  service.page("/terminal", pageIn("rgba(250, 250, 250, 0.8)"));
  GtkTestPlatform platform(service, directBundleInfo());
  auto trelk = makeController(platform, service);
  TestWindow shown(dynamic_cast<WebViewGtk&>(*trelk->webView()).widget());

  // A translucent body counts by its colour; its alpha only has to be above 0.
  const Color light{250.0 / 255, 250.0 / 255, 250.0 / 255, 1};
  EXPECT_TRUE(runUntil([&] { return trelk->ground() == light; }, kWait));

  // A fraction as a channel: the engine keeps the colour as written.
  service.page("/terminal", pageIn("color(srgb 0.5 0.5 0.5)"));
  trelk->retry();
  const Color fractions{0.5 / 255, 0.5 / 255, 0.5 / 255, 1};
  EXPECT_TRUE(runUntil([&] { return trelk->ground() == fractions; }, kWait))
      << "ground is " << trelk->ground().red * 255;
}

}  // namespace
}  // namespace trelk::e2e

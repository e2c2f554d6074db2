/*
 * Tests AppInfo, which derives the home URL, its own hosts and the service host from an origin
 * string, and reads the distribution and version from a SimBundle's info dictionary. It also tests
 * the free function isLight. Each test builds a fresh bundle with bundleWith and passes it to the
 * AppInfo constructor along with the origin.
 */
#include "shared/AppInfo.h"

#include <gtest/gtest.h>

#include "sim/SimBundle.h"

namespace trelk {
namespace {

// Wraps an info dictionary in a new SimBundle. The returned shared pointer lets a test change the
// dictionary after AppInfo already holds the bundle.
std::shared_ptr<SimBundle> bundleWith(Json info) {
  auto bundle = std::make_shared<SimBundle>();
  bundle->infoDictionary = std::move(info);
  return bundle;
}

TEST(AppInfo, FormsHomeAndOwnHostsFromTheOrigin) {
  AppInfo info("https://trelkterminal.com", bundleWith({}));
  EXPECT_EQ(info.homeURL().text(), "https://trelkterminal.com/terminal");
  EXPECT_EQ(info.ownHosts(), (std::set<std::string>{"trelkterminal.com", "www.trelkterminal.com"}));
  EXPECT_EQ(info.serviceHost(), "trelkterminal.com");
}

TEST(AppInfo, DirectDistributionOnlyForTheExactText) {
  struct Case {
    Json info;
    bool direct;
  } cases[] = {
      {Json::object(), false},
      {{{"TrelkDistribution", "direct"}}, true},
      {{{"TrelkDistribution", "Direct"}}, false},
      {{{"TrelkDistribution", "direct "}}, false},
      {{{"TrelkDistribution", ""}}, false},
      {{{"TrelkDistribution", true}}, false},
      {{{"TrelkDistribution", Json::array({"direct"})}}, false},
  };
  // Only the exact lower-case string counts as direct. A change of case, a trailing space, empty
  // text, a bool, or an array holding the string all give false.
  for (const auto& c : cases) {
    AppInfo info("https://trelkterminal.com", bundleWith(c.info));
    EXPECT_EQ(info.isDirectDistribution(), c.direct) << c.info.dump();
  }
}

// The answer does not change when the dictionary is emptied after construction, so the
// distribution is read when AppInfo is built.
TEST(AppInfo, DirectDistributionIsComputedOnce) {
  auto bundle = bundleWith({{"TrelkDistribution", "direct"}});
  AppInfo info("https://trelkterminal.com", bundle);
  EXPECT_TRUE(info.isDirectDistribution());
  bundle->infoDictionary = Json::object();
  EXPECT_TRUE(info.isDirectDistribution());
}

// Unlike the distribution, the version is read again on every call. An empty string comes back as
// is, while a number or a missing key falls back to 1.0.
TEST(AppInfo, AppVersionIsReadOnEveryCallWithItsFallback) {
  auto bundle = bundleWith({{"CFBundleShortVersionString", "2.4"}});
  AppInfo info("https://trelkterminal.com", bundle);
  EXPECT_EQ(info.appVersion(), "2.4");
  bundle->infoDictionary = {{"CFBundleShortVersionString", ""}};
  EXPECT_EQ(info.appVersion(), "");
  bundle->infoDictionary = {{"CFBundleShortVersionString", 2.4}};
  EXPECT_EQ(info.appVersion(), "1.0");
  bundle->infoDictionary = Json::object();
  EXPECT_EQ(info.appVersion(), "1.0");
}

// Scheme and host are compared exactly. Subdomains other than www, upper case, a trailing dot and
// http are all rejected, while port, path, query and fragment do not matter.
TEST(AppInfo, IsOwnOnlyForHttpsOnAnOwnHost) {
  AppInfo info("https://trelkterminal.com", bundleWith({}));
  struct Case {
    const char* url;
    bool own;
  } cases[] = {
      {"https://trelkterminal.com/", true},
      {"https://trelkterminal.com:444/deep/path?q=1#f", true},
      {"https://www.trelkterminal.com/terminal", true},
      {"https://app.trelkterminal.com/terminal", false},
      {"http://trelkterminal.com/terminal", false},
      {"https://TrelkTerminal.com/terminal", false},
      {"HTTPS://trelkterminal.com/terminal", false},
      {"https://trelkterminal.com./terminal", false},
      {"https://nottrelkterminal.com/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(info.isOwn(*Url::parse(c.url)), c.own) << c.url;
  }
}

// The threshold lies between grey 140.25/255 (0.55) and 141/255. Equal channels at 141/255 are
// light, while 140/255 and 0.55 are not. Pure green is light and pure red is not, so channels
// carry different weights, and alpha is ignored.
TEST(AppInfo, LightnessUsesLumaWeightsWithAStrictThreshold) {
  struct Case {
    Color color;
    bool light;
  } cases[] = {
      {{1, 1, 1, 1}, true},
      {{0, 0, 0, 1}, false},
      {{32.0 / 255, 32.0 / 255, 35.0 / 255, 1}, false},
      {{141.0 / 255, 141.0 / 255, 141.0 / 255, 1}, true},
      {{140.0 / 255, 140.0 / 255, 140.0 / 255, 1}, false},
      {{0.55, 0.55, 0.55, 1}, false},
      {{0, 1, 0, 1}, true},
      {{1, 0, 0, 1}, false},
      {{1, 1, 1, 0}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLight(c.color), c.light) << c.color.red << " " << c.color.green << " " << c.color.blue;
  }
}

}  // namespace
}  // namespace trelk

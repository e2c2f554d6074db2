// The page's languages on the real engine under the user's locale environment. GLib reads the
// environment once, so each case runs this program again as a child with the environment set; the
// child's test is disabled and left out of the test list, so that it runs there only.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "harness/GtkTestPlatform.h"
#include "harness/PageScripts.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "host/TrelkController.h"
#include "platform/WebView.h"

namespace trelk::e2e {
namespace {

constexpr double kWait = 30;  // seconds; the child starts the engine from nothing
constexpr const char* kProbe = "LanguageProbe.DISABLED_PrintsWhatThePageReads";
constexpr const char* kMark = "PAGE READS ";

// What a page reads of its language, as charting and formatting libraries do.
constexpr const char* kReadLanguages = R"((() => {
  const attempt = (make) => { try { return make().resolvedOptions().locale } catch (e) { return 'throws ' + e.name } };
  return {language: navigator.language, languages: navigator.languages,
          defaultLocale: attempt(() => new Intl.NumberFormat()),
          languageLocale: attempt(() => new Intl.NumberFormat(navigator.language))};
})())";

TEST(LanguageProbe, DISABLED_PrintsWhatThePageReads) {
  TestService service;
  service.page("/terminal", "<!doctype html><title>Terminal</title>");
  GtkTestPlatform gtk(service, directBundleInfo());
  auto trelk = makeController(gtk, service);
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/terminal").empty(); }, kWait));
  // Asked again until the page has loaded and answers with the object.
  std::optional<Json> read;
  ASSERT_TRUE(runUntil(
      [&] {
        read = pageValue(*trelk->webView(), kReadLanguages, kWait);
        return read && read->is_object();
      },
      kWait));
  Json report{{"page", *read}, {"acceptLanguage", service.requestsFor("/terminal")[0].header("Accept-Language")}};
  std::printf("%s%s\n", kMark, report.dump().c_str());
}

// Runs the probe in a child with LANG set and no other locale variable; its report, or null.
Json pageReadsUnder(const std::string& lang) {
  gchar** environment = g_get_environ();
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
    environment = g_environ_unsetenv(environment, variable);
  }
  environment = g_environ_setenv(environment, "LANG", lang.c_str(), TRUE);
  std::string filter = std::string("--gtest_filter=") + kProbe;
  const gchar* argv[] = {"/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
  gchar* output = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), environment, G_SPAWN_DEFAULT, nullptr, nullptr,
                              &output, nullptr, &status, &error);
  g_strfreev(environment);
  g_autofree gchar* text = output;
  if (!ran) {
    ADD_FAILURE() << "the probe did not start: " << error->message;
    return nullptr;
  }
  g_autoptr(GError) failed = nullptr;
  if (!g_spawn_check_wait_status(status, &failed)) {
    ADD_FAILURE() << "the probe did not end well (" << failed->message << "):\n" << (text ? text : "");
    return nullptr;
  }
  std::istringstream lines(text ? text : "");
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kMark)) return Json::parse(line.substr(std::string(kMark).size()), nullptr, false);
  }
  ADD_FAILURE() << "the probe reported nothing:\n" << (text ? text : "");
  return nullptr;
}

struct LocaleCase {
  const char* name;
  const char* lang;
  const char* language;
  const char* acceptLanguage;  // every preferred language, as the engine writes the header
};

class Languages : public testing::TestWithParam<LocaleCase> {};

TEST_P(Languages, ThePageReadsTheUsersLanguageAsATag) {
  Json report = pageReadsUnder(GetParam().lang);
  ASSERT_TRUE(report.is_object()) << report.dump();
  const Json& page = report["page"];
  EXPECT_EQ(page["language"], GetParam().language) << report.dump();
  // The engine shows the page only the first of the preferred languages.
  EXPECT_EQ(page["languages"], Json::array({GetParam().language})) << report.dump();
  EXPECT_EQ(page["defaultLocale"], GetParam().language) << report.dump();
  EXPECT_EQ(page["languageLocale"], GetParam().language) << report.dump();
  EXPECT_EQ(report["acceptLanguage"], GetParam().acceptLanguage) << report.dump();
}

INSTANTIATE_TEST_SUITE_P(Locales, Languages,
                         testing::Values(LocaleCase{"CUtf8", "C.UTF-8", "en-US", "en-US"},
                                         LocaleCase{"GermanGermany", "de_DE.UTF-8", "de-DE", "de-DE,de;q=0.90"},
                                         // Read from the environment whether or not the system has it.
                                         LocaleCase{"NotInstalled", "pt_BR.UTF-8", "pt-BR", "pt-BR,pt;q=0.90"}),
                         [](const testing::TestParamInfo<LocaleCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace trelk::e2e

// The update checker on the real platform: the manifest fetched over HTTPS with libsoup from the
// local test service, the answers written to the real defaults file.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk/HttpClientGtk.h"
#include "harness/GtkTestPlatform.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "platform/WebView.h"
#include "shared/AppInfo.h"
#include "sim/SimAlerts.h"
#include "sim/SimWorkspace.h"
#include "update/TrelkUpdate.h"

namespace trelk {
namespace {

using e2e::monotonicNow;
using e2e::runFor;
using e2e::runUntil;

constexpr const char* kManifestPath = "/apps/mac/latest.json";
constexpr const char* kOffer = "A new version of Trelk Terminal is available";
constexpr const char* kFailed = "Couldn\u2019t check for updates";
constexpr const char* kUpToDate = "Trelk Terminal is up to date";
constexpr const char* kLaterKey = "trelkUpdateLater";
constexpr double kAlertWait = 25;  // beyond the checker's own 20-second time-out

// A trust store holding only the test service's certificate. The database reads its file whenever it
// verifies, so the file lives as long as the store.
class TestAnchors {
 public:
  explicit TestAnchors(GTlsCertificate* certificate) {
    gchar* pem = nullptr;
    g_object_get(certificate, "certificate-pem", &pem, nullptr);
    std::string name = (std::filesystem::temp_directory_path() / "trelk-e2e-anchor-XXXXXX").string();
    int fd = g_mkstemp(name.data());
    if (fd >= 0) close(fd);
    file_ = name;
    std::ofstream(file_) << pem;
    g_free(pem);
    GError* error = nullptr;
    database_ = g_tls_file_database_new(file_.c_str(), &error);
    if (!database_) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
  }
  ~TestAnchors() {
    if (database_) g_object_unref(database_);
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }
  TestAnchors(const TestAnchors&) = delete;
  TestAnchors& operator=(const TestAnchors&) = delete;

  GTlsDatabase* database() const { return database_; }

 private:
  std::filesystem::path file_;
  GTlsDatabase* database_ = nullptr;
};

Json readDefaultsFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  return Json::parse(in, nullptr, false);
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  e2e::TestService service;
  e2e::GtkTestPlatform gtk{service, e2e::directBundleInfo("2.4")};  // build "24"
  std::shared_ptr<SimAlerts> alerts = std::make_shared<SimAlerts>();
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>();
  TestAnchors trust{service.certificate()};
  GTlsDatabase* anchors = trust.database();

  std::shared_ptr<TrelkUpdate> checker(std::shared_ptr<HttpClient> http) {
    Platform platform = gtk.platform();
    platform.alerts = alerts;
    platform.workspace = workspace;
    platform.httpClient = std::move(http);
    auto info = std::make_shared<AppInfo>(service.origin(), gtk.bundle);
    return std::make_shared<TrelkUpdate>(platform, info);
  }
  std::shared_ptr<TrelkUpdate> checker() { return checker(std::make_shared<HttpClientGtk>(anchors)); }

  void serveManifest(Json manifest) {
    std::string body = manifest.dump();
    service.handle(kManifestPath, [body](const e2e::ServiceRequest&) {
      return e2e::ServiceResponse{200, "application/json", body, {}};
    });
  }

  // Runs a manual check to its alert and answers whether one came.
  bool checkToAlert(TrelkUpdate& update) {
    std::size_t before = alerts->shown.size();
    update.check(true);
    return runUntil([&] { return alerts->shown.size() > before; }, kAlertWait);
  }
};

TEST_F(UpdateCheckTest, ANewerBuildIsOfferedAndLaterIsWrittenToTheDefaultsFile) {
  gtk.defaults->remove(kLaterKey);
  serveManifest({{"build", 25}, {"url", service.url("/download/TrelkTerminal.dmg")}, {"notes", "Faster."}});
  alerts->answers.push_back({kAlertFirstButtonReturn + 1, ""});
  auto update = checker();

  double before = static_cast<double>(g_get_real_time()) / G_USEC_PER_SEC;
  ASSERT_TRUE(checkToAlert(*update));
  double after = static_cast<double>(g_get_real_time()) / G_USEC_PER_SEC;

  auto requests = service.requestsFor(kManifestPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("user-agent"), "TrelkTerminal/2.4");
  const Alert& offer = alerts->shown.at(0);
  EXPECT_EQ(offer.messageText, kOffer);
  EXPECT_EQ(offer.informativeText,
            "Version 25 is ready (you have 2.4).\n\nFaster.\n\nDownload it, then drag Trelk Terminal into "
            "Applications to replace this one. You stay signed in.");
  EXPECT_FALSE(update->showing());
  EXPECT_TRUE(workspace->opened.empty());

  Json file = readDefaultsFile(gtk.defaults->file());
  ASSERT_TRUE(file.is_object()) << gtk.defaults->file();
  ASSERT_TRUE(file.contains(kLaterKey)) << file.dump();
  const Json& record = file[kLaterKey];
  EXPECT_TRUE(record["build"].is_number_integer());
  EXPECT_EQ(record["build"], 25);
  ASSERT_TRUE(record["at"].is_number());
  EXPECT_GE(record["at"].get<double>(), before - 0.001);
  EXPECT_LE(record["at"].get<double>(), after + 0.001);
}

TEST_F(UpdateCheckTest, DownloadRemovesTheRecordAndOpensTheRelease) {
  gtk.defaults->setValue(kLaterKey, {{"build", 3}, {"at", 1.0}});
  ASSERT_TRUE(readDefaultsFile(gtk.defaults->file()).contains(kLaterKey));
  std::string release = service.url("/download/TrelkTerminal-25.dmg");
  serveManifest({{"build", 25}, {"url", release}, {"version", "2.5"}});
  alerts->answers.push_back({kAlertFirstButtonReturn, ""});
  auto update = checker();

  ASSERT_TRUE(checkToAlert(*update));
  EXPECT_EQ(alerts->shown.at(0).messageText, kOffer);
  EXPECT_EQ(workspace->opened, std::vector<std::string>{release});
  Json file = readDefaultsFile(gtk.defaults->file());
  ASSERT_TRUE(file.is_object());
  EXPECT_FALSE(file.contains(kLaterKey)) << file.dump();
}

TEST_F(UpdateCheckTest, ManualChecksReportBadManifestsAndCurrentBuilds) {
  struct Case {
    const char* name;
    e2e::ServiceResponse response;
    const char* alert;
  };
  std::string elsewhere = "https://localhost:" + std::to_string(service.port()) + "/download/x.dmg";
  const Case cases[] = {
      {"manifest naming another host",
       {200, "application/json", Json{{"build", 25}, {"url", elsewhere}}.dump(), {}}, kFailed},
      {"204", {204, "application/json", "", {}}, kFailed},
      {"body that is not JSON", {200, "text/html", "<html>maintenance</html>", {}}, kFailed},
      {"the running build",
       {200, "application/json", Json{{"build", 24}, {"url", service.url("/x.dmg")}}.dump(), {}}, kUpToDate},
  };
  auto update = checker();
  for (const auto& c : cases) {
    alerts->shown.clear();
    auto response = c.response;
    service.handle(kManifestPath, [response](const e2e::ServiceRequest&) { return response; });
    ASSERT_TRUE(checkToAlert(*update)) << c.name;
    EXPECT_EQ(alerts->shown.at(0).messageText, c.alert) << c.name;
    EXPECT_EQ(alerts->shown.at(0).buttons, std::vector<std::string>{"OK"}) << c.name;
  }
  EXPECT_TRUE(workspace->opened.empty());
}

TEST_F(UpdateCheckTest, TheShippedClientTrustsOnlyTheSystemsAuthorities) {
  serveManifest({{"build", 25}, {"url", service.url("/x.dmg")}});
  auto update = checker(std::make_shared<HttpClientGtk>());
  ASSERT_TRUE(checkToAlert(*update));
  EXPECT_EQ(alerts->shown.at(0).messageText, kFailed);
  EXPECT_TRUE(service.requestsFor(kManifestPath).empty());
}

TEST_F(UpdateCheckTest, AnAutomaticCheckOfAFailingServiceSaysNothing) {
  service.handle(kManifestPath, [](const e2e::ServiceRequest&) {
    return e2e::ServiceResponse{500, "text/plain", "down", {}};
  });
  auto update = checker();
  update->check(false);
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor(kManifestPath).empty(); }, kAlertWait));
  runFor(0.5);
  EXPECT_TRUE(alerts->shown.empty());
}

// The port on its own

TEST_F(UpdateCheckTest, ATransferThatOutlastsItsTimeoutFailsAsTimedOut) {
  service.neverAnswer(kManifestPath);
  HttpClientGtk http(anchors);
  std::optional<HttpResult> result;
  double start = monotonicNow();
  http.get({*Url::parse(service.url(kManifestPath)), CachePolicy::ReloadIgnoringLocalCache, 0.5, ""},
           [&](HttpResult r) { result = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 10));
  double took = monotonicNow() - start;
  const auto* error = std::get_if<Error>(&*result);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kUrlErrorDomain);
  EXPECT_EQ(error->code, kUrlErrorTimedOut);
  EXPECT_GE(took, 0.5);
  EXPECT_LT(took, 5);
}

TEST_F(UpdateCheckTest, TheResponseCarriesStatusAndBodyBytes) {
  std::string bytes("a\0b\xff", 4);
  service.handle(kManifestPath, [bytes](const e2e::ServiceRequest&) {
    return e2e::ServiceResponse{418, "application/octet-stream", bytes, {}};
  });
  HttpClientGtk http(anchors);
  std::optional<HttpResult> result;
  http.get({*Url::parse(service.url(kManifestPath)), CachePolicy::ReloadIgnoringLocalCache, 20, ""},
           [&](HttpResult r) { result = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 10));
  const auto* response = std::get_if<HttpResponse>(&*result);
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->isHttp);
  EXPECT_EQ(response->statusCode, 418);
  EXPECT_EQ(response->body, bytes);
  EXPECT_EQ(service.requestsFor(kManifestPath).at(0).header("user-agent"), "") << "a bare session names nobody";
}

TEST_F(UpdateCheckTest, AClientThatGoesAwayDropsItsTransfers) {
  service.neverAnswer(kManifestPath);
  // Long enough for the request to arrive on a loaded machine; the wait after covers the time-out too.
  constexpr double kTimeout = 3;
  bool called = false;
  {
    HttpClientGtk http(anchors);
    http.get({*Url::parse(service.url(kManifestPath)), CachePolicy::ReloadIgnoringLocalCache, kTimeout, ""},
             [&](HttpResult) { called = true; });
    ASSERT_TRUE(runUntil([&] { return !service.requestsFor(kManifestPath).empty(); }, 10));
    ASSERT_FALSE(called);
  }
  runFor(kTimeout + 0.5);
  EXPECT_FALSE(called);
}

TEST_F(UpdateCheckTest, AnAddressHttpCannotFetchFailsFromTheLoopAndSaysNothingOnceTheClientIsGone) {
  for (bool clientStays : {true, false}) {
    SCOPED_TRACE(clientStays ? "the client stays" : "the client goes");
    auto http = std::make_unique<HttpClientGtk>(anchors);
    std::optional<HttpResult> result;
    auto held = std::make_shared<int>(0);  // held by the completion, so by the transfer
    std::weak_ptr<int> transferLives = held;
    http->get({*Url::parse("file:///etc/hostname"), CachePolicy::ReloadIgnoringLocalCache, 5, ""},
              [&result, held = std::move(held)](HttpResult r) { result = std::move(r); });
    EXPECT_FALSE(result) << "not during the call";
    if (!clientStays) http.reset();
    runFor(0.2);
    EXPECT_TRUE(transferLives.expired()) << "the transfer has ended";
    if (!clientStays) {
      EXPECT_FALSE(result);
      continue;
    }
    ASSERT_TRUE(result);
    const auto* error = std::get_if<Error>(&*result);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kUrlErrorDomain);
    EXPECT_EQ(error->code, kUrlErrorUnknown);
  }
}

}  // namespace
}  // namespace trelk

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

#include "gtk/AlertsGtk.h"
#include "gtk/HttpClientGtk.h"
#include "harness/Dialogs.h"
#include "harness/GtkTestPlatform.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/Toplevels.h"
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

// The checker is built with the service's origin, so its manifest requests land on this path of
// the main service, where the tests serve or withhold the manifest.
constexpr const char* kManifestPath = "/apps/mac/latest.json";
constexpr const char* kOffer = "A new version of Trelk Terminal is available";
// The apostrophe is the typographic one, so an alert text with a plain ' would not compare equal.
constexpr const char* kFailed = "Couldn\u2019t check for updates";
constexpr const char* kUpToDate = "Trelk Terminal is up to date";
// The defaults key of the put-off record: an object with the offered "build" and the wall-clock
// seconds "at" when it was put off.
constexpr const char* kLaterKey = "trelkUpdateLater";
constexpr double kAlertWait = 25;  // beyond the checker's own 20-second time-out

// A trust store holding only the test services' certificates. The database reads its file whenever it
// verifies, so the file lives as long as the store.
class TestAnchors {
 public:
  // Each certificate's PEM goes into one file, one after another, and a file database is opened on
  // it; if that fails the test fails and database() gives null.
  explicit TestAnchors(const std::vector<GTlsCertificate*>& certificates) {
    std::string name = (std::filesystem::temp_directory_path() / "trelk-e2e-anchor-XXXXXX").string();
    // g_mkstemp rewrites the XXXXXX inside the string and creates the file; only the unique name
    // is wanted, so the descriptor is closed and the file reopened as a stream.
    int fd = g_mkstemp(name.data());
    if (fd >= 0) close(fd);
    file_ = name;
    std::ofstream out(file_);
    for (GTlsCertificate* certificate : certificates) {
      g_autofree gchar* pem = nullptr;
      // The property hands back a new string, which g_autofree frees at the end of each pass.
      g_object_get(certificate, "certificate-pem", &pem, nullptr);
      out << pem;
    }
    // Closed before the database is made, so all the PEM text is on disk when the file is read.
    out.close();
    g_autoptr(GError) error = nullptr;
    database_ = g_tls_file_database_new(file_.c_str(), &error);
    if (!database_) ADD_FAILURE() << error->message;
  }
  // The database is released before its file goes; a file already gone is ignored rather than
  // thrown.
  ~TestAnchors() {
    if (database_) g_object_unref(database_);
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }
  // A copy would release the same database and remove the same file a second time.
  TestAnchors(const TestAnchors&) = delete;
  TestAnchors& operator=(const TestAnchors&) = delete;

  GTlsDatabase* database() const { return database_; }

 private:
  std::filesystem::path file_;
  GTlsDatabase* database_ = nullptr;
};

// Counts the transfers whose completion has returned: a check has run to its end, its alert included,
// once the count moves.
class CountingClient : public HttpClient {
 public:
  // Passes every request to the wrapped client unchanged and only adds the counting.
  explicit CountingClient(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}
  int ended = 0;
  void get(const HttpRequest& request, OneShot<void(HttpResult)> completion) override {
    // The lambda holds `this` unowned, so the counting client must outlive every transfer it
    // starts.
    inner_->get(request, [this, completion = std::move(completion)](HttpResult result) mutable {
      completion(std::move(result));
      // Counted after the completion returns, so a waiter that sees the count rise sees the
      // checker's whole handling, defaults and alerts included; counting first could let a test
      // look mid-way.
      ++ended;
    });
  }

 private:
  std::shared_ptr<HttpClient> inner_;
};

// The address must parse: the result of Url::parse is dereferenced without a check.
HttpRequest fetch(const std::string& url, double timeoutSeconds) {
  HttpRequest request;
  request.url = *Url::parse(url);
  // Ignoring any local cache makes each fetch reach the service and appear in its request log.
  request.cachePolicy = CachePolicy::ReloadIgnoringLocalCache;
  request.timeoutSeconds = timeoutSeconds;
  return request;
}

// Parsed with exceptions off: a missing or malformed file gives a discarded value, which is not an
// object, so callers test is_object() instead of catching.
Json readDefaultsFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  return Json::parse(in, nullptr, false);
}

// Members are made in the order written: the three services first, then the trust store from two
// of their certificates, then the client that uses it.
class UpdateCheckTest : public ::testing::Test {
 protected:
  e2e::TestService service;
  // Another host name for this machine, with a certificate of its own.
  e2e::TestService elsewhere{"outside", "localhost"};
  // Plain HTTP on the same machine; it serves an offer so that any request reaching it would show
  // up in its log.
  e2e::TestService plain{"plain", "127.0.0.1", e2e::TestService::Transport::PlainHttp};
  e2e::GtkTestPlatform gtk{service, e2e::directBundleInfo("2.4")};  // build "24"
  // The simulated alerts record each shown alert and answer from the queued answers; the simulated
  // workspace records each address opened.
  std::shared_ptr<SimAlerts> alerts = std::make_shared<SimAlerts>();
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>();
  // Only the main service and `elsewhere` are trusted, so a failure to reach `elsewhere` comes
  // from the checker's own rule, not from its certificate.
  TestAnchors trust{{service.certificate(), elsewhere.certificate()}};
  GTlsDatabase* anchors = trust.database();
  std::shared_ptr<CountingClient> counting = std::make_shared<CountingClient>(std::make_shared<HttpClientGtk>(anchors));

  // Starts from the GTK platform and puts in the given client, the given alerts or else the
  // simulated ones, and the simulated workspace; the schedule defaults to UpdateSchedule's own.
  std::shared_ptr<TrelkUpdate> checker(std::shared_ptr<HttpClient> http, std::shared_ptr<Alerts> shown = nullptr,
                                       UpdateSchedule schedule = {}) {
    Platform platform = gtk.platform();
    platform.alerts = shown ? std::move(shown) : alerts;
    platform.workspace = workspace;
    platform.httpClient = std::move(http);
    auto info = std::make_shared<AppInfo>(service.origin(), gtk.bundle);
    return std::make_shared<TrelkUpdate>(platform, info, schedule);
  }
  // Goes through `counting`, so checkToEnd can tell when a check has finished.
  std::shared_ptr<TrelkUpdate> checker() { return checker(counting); }

  // The manifest is serialised once and every request for it gets that same body.
  void serveManifest(Json manifest) {
    std::string body = manifest.dump();
    service.handle(kManifestPath, [body](const e2e::ServiceRequest&) {
      return e2e::ServiceResponse{200, "application/json", body, {}};
    });
  }

  // Runs a manual check to its alert and answers whether one came.
  bool checkToAlert(TrelkUpdate& update) {
    // Alerts shown before this check are left out of the count, so one fixture can run several
    // checks.
    std::size_t before = alerts->shown.size();
    update.check(true);
    return runUntil([&] { return alerts->shown.size() > before; }, kAlertWait);
  }
  // Runs a check to its end, its alert answered.
  bool checkToEnd(TrelkUpdate& update, bool manual) {
    // Waits on finished transfers, not on alerts, because an automatic check may end with no alert
    // at all.
    int before = counting->ended;
    update.check(manual);
    return runUntil([&] { return counting->ended > before; }, kAlertWait);
  }
};

TEST_F(UpdateCheckTest, ANewerBuildIsOfferedAndLaterIsWrittenToTheDefaultsFile) {
  gtk.defaults->remove(kLaterKey);
  serveManifest({{"build", 25}, {"url", service.url("/download/TrelkTerminal.dmg")}, {"notes", "Faster."}});
  // The second button of the offer, which is "Later".
  alerts->answers.push_back({kAlertFirstButtonReturn + 1, ""});
  auto update = checker();

  // Wall-clock seconds, as the record's "at" is; the bounds on either side of the check allow
  // 0.001 for rounding.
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

  // Read from disk rather than through the defaults object, so the test sees what was actually
  // written.
  Json file = readDefaultsFile(gtk.defaults->file());
  ASSERT_TRUE(file.is_object()) << gtk.defaults->file();
  ASSERT_TRUE(file.contains(kLaterKey)) << file.dump();
  const Json& record = file[kLaterKey];
  // The build must be stored as an integer, not as 25.0.
  EXPECT_TRUE(record["build"].is_number_integer());
  EXPECT_EQ(record["build"], 25);
  ASSERT_TRUE(record["at"].is_number());
  EXPECT_GE(record["at"].get<double>(), before - 0.001);
  EXPECT_LE(record["at"].get<double>(), after + 0.001);
}

TEST_F(UpdateCheckTest, DownloadRemovesTheRecordAndOpensTheRelease) {
  // An older record is set first, so its removal by the Download answer is visible in the file.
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

// A 302 with an empty body; the location may be a path on the same service or a full address.
e2e::TestService::Handler redirectTo(const std::string& location) {
  return [location](const e2e::ServiceRequest&) {
    return e2e::ServiceResponse{302, "text/plain", "", {{"Location", location}}};
  };
}

TEST_F(UpdateCheckTest, ManualChecksReportBadManifestsAndCurrentBuilds) {
  // An offer of build 25 over the running 24, so a case that wrongly accepted it would show the
  // offer instead of the failure alert.
  const std::string offer = Json{{"build", 25}, {"url", service.url("/x.dmg")}}.dump();
  auto serve = [](std::string body) {
    return [body](const e2e::ServiceRequest&) { return e2e::ServiceResponse{200, "application/json", body, {}}; };
  };
  elsewhere.handle(kManifestPath, serve(offer));
  plain.handle(kManifestPath, serve(offer));
  service.handle("/apps/mac/current.json", serve(Json{{"build", 24}, {"url", service.url("/x.dmg")}}.dump()));
  // Same machine, other host name; the certificate `elsewhere` holds is trusted, so only the
  // checker's host rule stops it.
  std::string elsewhereManifest = "https://localhost:" + std::to_string(elsewhere.port()) + kManifestPath;
  // Still a manifest, and one that offers, past its first mebibyte.
  std::string padded = offer + std::string(5 * 1024 * 1024, ' ');
  struct Case {
    const char* name;
    e2e::TestService::Handler handler;
    const char* alert;
  };
  // Each case runs once as a manual check and once as an automatic one against the same checker.
  const Case cases[] = {
      {"manifest naming another host",
       serve(Json{{"build", 25}, {"url", "https://localhost:" + std::to_string(service.port()) + "/x.dmg"}}.dump()),
       kFailed},
      {"204", [](const e2e::ServiceRequest&) { return e2e::ServiceResponse{204, "application/json", "", {}}; },
       kFailed},
      {"body that is not JSON", serve("<html>maintenance</html>"), kFailed},
      {"redirect to plain http", redirectTo(plain.url(kManifestPath)), kFailed},
      {"redirect to another host", redirectTo(elsewhereManifest), kFailed},
      {"body of 5 MiB", serve(padded), kFailed},
      {"the running build, reached through a redirect within the service", redirectTo("/apps/mac/current.json"),
       kUpToDate},
  };
  // One checker serves all cases; checkToEnd waits for each check to finish before the next
  // begins.
  auto update = checker();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the manifest handler before its two checks.
    service.handle(kManifestPath, c.handler);
    for (bool manual : {true, false}) {
      alerts->shown.clear();
      ASSERT_TRUE(checkToEnd(*update, manual));
      if (!manual) {
        EXPECT_TRUE(alerts->shown.empty()) << "an automatic check says nothing";
        continue;
      }
      ASSERT_EQ(alerts->shown.size(), 1u);
      EXPECT_EQ(alerts->shown[0].messageText, c.alert);
      EXPECT_EQ(alerts->shown[0].buttons, std::vector<std::string>{"OK"});
    }
  }
  EXPECT_TRUE(workspace->opened.empty());
  EXPECT_TRUE(plain.requests().empty()) << "nothing goes out over plain http";
  EXPECT_TRUE(elsewhere.requests().empty()) << "nothing goes to another host";
}

// With no anchors passed, the client has no test certificate to trust, so the handshake to the
// service fails before any request is logged.
TEST_F(UpdateCheckTest, TheShippedClientTrustsOnlyTheSystemsAuthorities) {
  serveManifest({{"build", 25}, {"url", service.url("/x.dmg")}});
  auto update = checker(std::make_shared<HttpClientGtk>());
  ASSERT_TRUE(checkToAlert(*update));
  EXPECT_EQ(alerts->shown.at(0).messageText, kFailed);
  EXPECT_TRUE(service.requestsFor(kManifestPath).empty());
}

// The port on its own

TEST_F(UpdateCheckTest, ATransferThatOutlastsItsTimeoutFailsAsTimedOut) {
  // The request is accepted but never answered, so only the half-second timeout can end it.
  service.neverAnswer(kManifestPath);
  HttpClientGtk http(anchors);
  std::optional<HttpResult> result;
  double start = monotonicNow();
  http.get(fetch(service.url(kManifestPath), 0.5), [&](HttpResult r) { result = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 10));
  double took = monotonicNow() - start;
  const auto* error = std::get_if<Error>(&*result);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kUrlErrorDomain);
  EXPECT_EQ(error->code, kUrlErrorTimedOut);
  // The time-out is not early, and it is well under the five-second bound on a loaded machine.
  EXPECT_GE(took, 0.5);
  EXPECT_LT(took, 5);
}

TEST_F(UpdateCheckTest, TheResponseCarriesStatusAndBodyBytes) {
  // Built with an explicit length so the NUL byte stays in the string.
  std::string bytes("a\0b\xff", 4);
  service.handle(kManifestPath, [bytes](const e2e::ServiceRequest&) {
    return e2e::ServiceResponse{418, "application/octet-stream", bytes, {}};
  });
  HttpClientGtk http(anchors);
  std::optional<HttpResult> result;
  http.get(fetch(service.url(kManifestPath), 20), [&](HttpResult r) { result = std::move(r); });
  ASSERT_TRUE(runUntil([&] { return result.has_value(); }, 10));
  const auto* response = std::get_if<HttpResponse>(&*result);
  ASSERT_TRUE(response);
  // A 418 still comes back as a response with its status and body, not as an error.
  EXPECT_TRUE(response->isHttp);
  EXPECT_EQ(response->statusCode, 418);
  EXPECT_EQ(response->body, bytes);
  EXPECT_EQ(service.requestsFor(kManifestPath).at(0).header("user-agent"), "") << "a bare session names nobody";
}

// The client is destroyed while its transfer still waits; the wait afterwards runs past the
// transfer's time-out, so neither an answer nor a time-out error may reach the completion.
TEST_F(UpdateCheckTest, AClientThatGoesAwayDropsItsTransfers) {
  service.neverAnswer(kManifestPath);
  // Long enough for the request to arrive on a loaded machine; the wait after covers the time-out too.
  constexpr double kTimeout = 3;
  bool called = false;
  {
    HttpClientGtk http(anchors);
    http.get(fetch(service.url(kManifestPath), kTimeout), [&](HttpResult) { called = true; });
    ASSERT_TRUE(runUntil([&] { return !service.requestsFor(kManifestPath).empty(); }, 10));
    ASSERT_FALSE(called);
  }
  runFor(kTimeout + 0.5);
  EXPECT_FALSE(called);
}

// A file address is fetched with both a client that stays and one that is destroyed before the
// loop runs.
TEST_F(UpdateCheckTest, AnAddressHttpCannotFetchFailsFromTheLoopAndSaysNothingOnceTheClientIsGone) {
  for (bool clientStays : {true, false}) {
    SCOPED_TRACE(clientStays ? "the client stays" : "the client goes");
    auto http = std::make_unique<HttpClientGtk>(anchors);
    std::optional<HttpResult> result;
    // The completion owns `held`, so the weak pointer expires once the transfer has let go of its
    // completion, whether it ran or not.
    auto held = std::make_shared<int>(0);  // held by the completion, so by the transfer
    std::weak_ptr<int> transferLives = held;
    http->get(fetch("file:///etc/hostname", 5), [&result, held = std::move(held)](HttpResult r) { result = std::move(r); });
    // The failure must come from the loop later, never from inside get().
    EXPECT_FALSE(result) << "not during the call";
    if (!clientStays) http.reset();
    EXPECT_TRUE(runUntil([&] { return transferLives.expired(); }, kAlertWait)) << "the transfer has ended";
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

// Waits for the transfer's result.
HttpResult fetched(HttpClient& http, const HttpRequest& request) {
  // The result outlives the wait only because runUntil keeps the loop going here.
  std::optional<HttpResult> result;
  http.get(request, [&](HttpResult r) { result = std::move(r); });
  EXPECT_TRUE(runUntil([&] { return result.has_value(); }, kAlertWait));
  // A placeholder error lets callers read on after a failed wait.
  return result.value_or(Error{"none", 0, "no answer"});
}

// Zero for any response, so a response never matches an error code.
long errorCode(const HttpResult& result) {
  const auto* error = std::get_if<Error>(&result);
  return error ? error->code : 0;
}

// The limit is inclusive: exactly 1000 bytes arrive whole, 1001 fail, both with a Content-Length
// and with chunks.
TEST_F(UpdateCheckTest, ABodyPastItsLimitFailsWhetherItsLengthIsGivenOrNot) {
  constexpr std::size_t kLimit = 1000;
  HttpClientGtk http(anchors);
  for (std::size_t size : {kLimit, kLimit + 1}) {
    std::string body(size, 'b');
    service.handle("/sized", [body](const e2e::ServiceRequest&) {
      return e2e::ServiceResponse{200, "text/plain", body, {}};
    });
    // Without a length, a chunk at a time.
    service.handle("/chunked", [body](const e2e::ServiceRequest&) {
      return e2e::ServiceResponse{200, "text/plain", body, {{"Transfer-Encoding", "chunked"}}};
    });
    for (const char* path : {"/sized", "/chunked"}) {
      SCOPED_TRACE(std::string(path) + " " + std::to_string(size));
      auto request = fetch(service.url(path), 20);
      request.bodyLimit = kLimit;
      HttpResult result = fetched(http, request);
      if (size == kLimit) {
        const auto* response = std::get_if<HttpResponse>(&result);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, body);
      } else {
        EXPECT_EQ(errorCode(result), kUrlErrorDataLengthExceedsMaximum);
      }
    }
  }
}

TEST_F(UpdateCheckTest, ReadingStopsAtTheLimitOfABodyThatNeverEnds) {
  // The service writes without end, so the one-megabyte limit is all that can stop the read before
  // the five-second time-out.
  service.endless("/endless");
  HttpClientGtk http(anchors);
  auto request = fetch(service.url("/endless"), 5);
  request.bodyLimit = 1024 * 1024;
  // Had it read on, it would have ended only at its time-out.
  ASSERT_EQ(errorCode(fetched(http, request)), kUrlErrorDataLengthExceedsMaximum);
  // Nor is the rest read behind the scenes: the service soon has nobody to write to.
  double deadline = monotonicNow() + kAlertWait;
  std::size_t written = 0;
  // Samples the written count every half second until it stops changing, meaning the service no
  // longer has a reader; a deadline keeps the loop finite.
  do {
    written = service.endlessBytesWritten();
    runFor(0.5);
  } while (service.endlessBytesWritten() != written && monotonicNow() < deadline);
  EXPECT_EQ(service.endlessBytesWritten(), written) << "still writing";
}

TEST_F(UpdateCheckTest, RedirectsAreFollowedOnlyWhereTheRequestAllows) {
  service.handle("/hop", redirectTo("/landed"));
  service.page("/landed", "landed");
  service.handle("/loop", redirectTo("/loop"));
  HttpClientGtk http(anchors);
  std::vector<std::string> asked;
  auto request = fetch(service.url("/hop"), 20);

  // No rule: the redirect is the answer.
  HttpResult unfollowed = fetched(http, request);
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(unfollowed));
  EXPECT_EQ(std::get<HttpResponse>(unfollowed).statusCode, 302);

  // Allows up to 99 redirects and records each target it is asked about.
  request.mayRedirectTo = [&](const Url& target) {
    asked.push_back(target.text());
    return asked.size() < 100;
  };
  HttpResult followed = fetched(http, request);
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(followed));
  EXPECT_EQ(std::get<HttpResponse>(followed).statusCode, 200);
  EXPECT_EQ(std::get<HttpResponse>(followed).body, "landed");
  EXPECT_EQ(asked, std::vector<std::string>{service.url("/landed")}) << "asked with the address made absolute";

  request.url = *Url::parse(service.url("/loop"));
  // The rule still allows the loop, yet it ends with too many redirects: 21 requests, the first
  // one and 20 followed.
  EXPECT_EQ(errorCode(fetched(http, request)), kUrlErrorTooManyRedirects);
  EXPECT_EQ(service.requestsFor("/loop").size(), 21u);

  asked.clear();
  request.url = *Url::parse(service.url("/hop"));
  // A rule that refuses gives back the 302 itself, having been asked once.
  request.mayRedirectTo = [&](const Url& target) {
    asked.push_back(target.text());
    return false;
  };
  HttpResult refused = fetched(http, request);
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(refused));
  EXPECT_EQ(std::get<HttpResponse>(refused).statusCode, 302);
  EXPECT_EQ(asked.size(), 1u);
  // The only request for /landed is from the followed case above.
  EXPECT_EQ(service.requestsFor("/landed").size(), 1u) << "only the followed one";
}

TEST_F(UpdateCheckTest, ATimeoutOfNoLengthSetsNoLimit) {
  service.page("/quick", "quick");
  HttpClientGtk http(anchors);
  // Both zero and a negative time-out mean no time limit, and the quick page still arrives.
  for (double seconds : {0.0, -1.0}) {
    HttpResult result = fetched(http, fetch(service.url("/quick"), seconds));
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(result)) << seconds;
    EXPECT_EQ(std::get<HttpResponse>(result).body, "quick");
  }
}

// The checker with the desktop's own alerts

TEST_F(UpdateCheckTest, TheAlertsPutTheirFirstButtonRightmostReturnAnswersItAndEscapeBacksOut) {
  const std::string release = service.url("/x.dmg");
  struct Case {
    const char* name;
    Json manifest;
    guint key;
    std::vector<std::string> buttons;
    // Only the offer has a Download; Escape on it puts the offer off.
    bool downloads;  // else puts the offer off, where there is one
  };
  const Case cases[] = {
      {"offer, Return", {{"build", 25}, {"url", release}}, GDK_KEY_Return, {"Later", "Download"}, true},
      {"offer, Escape", {{"build", 25}, {"url", release}}, GDK_KEY_Escape, {"Later", "Download"}, false},
      {"up to date, Return", {{"build", 24}, {"url", release}}, GDK_KEY_Return, {"OK"}, false},
      {"up to date, Escape", {{"build", 24}, {"url", release}}, GDK_KEY_Escape, {"OK"}, false},
      {"failed, Return", Json::array(), GDK_KEY_Return, {"OK"}, false},
      {"failed, Escape", Json::array(), GDK_KEY_Escape, {"OK"}, false},
  };
  // Real GTK dialogs, answered by pressing a key once each is laid out.
  auto update = checker(counting, std::make_shared<AlertsGtk>());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serveManifest(c.manifest);
    // Reset for each case, so the record and the opened address belong to this case alone.
    gtk.defaults->remove(kLaterKey);
    workspace->opened.clear();
    std::optional<e2e::DialogFacts> seen;
    auto answering = e2e::whenShown(e2e::shownAlert, [&](GtkDialog* dialog) {
      // `seen` makes the key go in once per dialog, however often the hook fires.
      if (seen || !e2e::laidOut(dialog)) return;
      seen = e2e::factsOf(dialog);
      e2e::press(GTK_WINDOW(dialog), c.key);
    });
    ASSERT_TRUE(checkToEnd(*update, true));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->buttonsLeftToRight, c.buttons);
    EXPECT_TRUE(seen->firstIsDefault);
    EXPECT_TRUE(seen->firstHasFocus);
    // Only the offer has two buttons, so its button count tells the offer from the other alerts.
    bool offer = c.buttons.size() == 2;
    EXPECT_EQ(workspace->opened, c.downloads ? std::vector<std::string>{release} : std::vector<std::string>{});
    // Only Escape on an offer writes the record; Return downloads, and the other alerts write
    // nothing.
    EXPECT_EQ(gtk.defaults->value(kLaterKey).has_value(), offer && !c.downloads) << "Escape is \"Later\"";
  }
}

TEST_F(UpdateCheckTest, ChecksFallingDueUnderTheOfferAreSkippedAndNotMadeUp) {
  serveManifest({{"build", 25}, {"url", service.url("/x.dmg")}});
  // The first automatic check and the timer's first firing both fall due while a manual check's offer
  // is up; the timer's second firing is the next chance.
  const UpdateSchedule schedule{1.0, 3.0};
  constexpr double kOfferUpUntil = 3.5;
  auto update = checker(counting, std::make_shared<AlertsGtk>(), schedule);
  double start = monotonicNow();
  // The schedule starts before the manual check, so its due checks pass while the offer is up.
  update->startChecking();
  update->check(true);
  double closedAt = 0;
  bool showing = false;
  auto answering = e2e::whenShown(e2e::shownAlert, [&](GtkDialog* dialog) {
    // Leaves the dialog open until 3.5 seconds, then records whether the checker counted the offer
    // as showing at that moment.
    if (closedAt != 0 || monotonicNow() < start + kOfferUpUntil) return;
    showing = update->showing();
    closedAt = monotonicNow();
    gtk_dialog_response(dialog, 1);  // "Later"
  });
  // Allows two intervals for the timer to reach its 6-second firing, plus the alert wait.
  ASSERT_TRUE(runUntil([&] { return service.requestsFor(kManifestPath).size() >= 2; }, 2 * schedule.interval + kAlertWait));
  auto requests = service.requestsFor(kManifestPath);
  EXPECT_TRUE(showing);
  EXPECT_LT(requests[0].time, start + schedule.firstCheck) << "the manual check";
  // The close is after 3.5 seconds, so the second request comes at least a second after it, not
  // straight after the close.
  EXPECT_GT(requests[1].time, closedAt + 1) << "nothing made up when the offer closed";
  EXPECT_GE(requests[1].time, start + 2 * schedule.interval - 0.05) << "at the timer's next firing";
}

}  // namespace
}  // namespace trelk

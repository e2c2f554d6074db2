/*
 * Tests TrelkUpdate, which in the direct build fetches a JSON manifest from the service and offers
 * a newer build in an alert. The fixture drives a simulated loop with a settable wall clock, an
 * HTTP client that answers at once or holds requests, an alert presenter with scripted answers and
 * a hook that runs while an alert is up, and a defaults store. A check validates the status, body,
 * build and release URL, compares the build with the bundle's CFBundleVersion, and then offers the
 * release, reports the result (manual checks only) or stays silent. Answering Later stores a
 * record that silences automatic offers of that build for a day.
 */
#include "update/TrelkUpdate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/WebViewValues.h"
#include "sim/SimPlatform.h"

namespace trelk {
namespace {

// The manifest address every request must use, and the release address that valid test manifests
// name.
constexpr const char* kManifest = "https://trelkterminal.com/apps/mac/latest.json";
constexpr const char* kRelease = "https://trelkterminal.com/download/TrelkTerminal-58.dmg";
constexpr const char* kClosing =
    "Download it, then drag Trelk Terminal into Applications to replace this one. You stay signed in.";
constexpr const char* kUpToDate = "Trelk Terminal is up to date";
// The curly apostrophe is part of the expected title, so a straight one would not match.
constexpr const char* kFailed = "Couldn\u2019t check for updates";
constexpr const char* kOffer = "A new version of Trelk Terminal is available";
// The return code of the second button, Later, is one past the first button's code.
constexpr int kLaterAnswer = kAlertFirstButtonReturn + 1;

// Build is taken as Json so cases can pass strings, null, bools, arrays and objects as well as
// numbers.
Json manifest(Json build, std::string url = kRelease) { return Json{{"build", build}, {"url", url}}; }

class UpdateTest : public ::testing::Test {
 protected:
  // The sim bundle says version 2.4, build 57, direct.
  SimPlatform sim;
  // Held through a shared pointer so tests can release it and check what the timers and pending
  // requests do without it.
  std::shared_ptr<TrelkUpdate> update;

  void SetUp() override { make(); }
  // Builds the checker against the bundle and settings as they are now.
  void make() { update = std::make_shared<TrelkUpdate>(sim.platform(), sim.info()); }

  // Sets the reply that every later request receives at once, with status 200 unless another
  // status is given.
  void serve(const Json& body, int status = 200) { sim.http->response = SimHttpClient::reply(body.dump(), status); }
  // check finishes asynchronously on the loop, so running until idle lets the request, its answer
  // and any alert complete before the assertions.
  void checkNow(bool manual) {
    update->check(manual);
    sim.loop->runUntilIdle();
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const auto& alert : sim.alerts->shown) texts.push_back(alert.messageText);
    return texts;
  }
  // The postponement record stored under its defaults key, or nothing when no record exists.
  std::optional<Json> laterRecord() const { return sim.defaults->value("trelkUpdateLater"); }
};

// Timeline

TEST_F(UpdateTest, ChecksThirtySecondsAfterStartingThenEvery21600Seconds) {
  // The first check comes 30 seconds after startChecking, and later checks come every 21600
  // seconds (six hours) measured from the start, at 21600 and 43200. Every request bypasses the
  // local cache, times out after 20 seconds and sends a user agent built from the short version.
  serve(manifest(57));
  update->startChecking();
  ASSERT_TRUE(update->timer());

  sim.loop->advance(29.9);
  EXPECT_TRUE(sim.http->requests.empty());
  sim.loop->advance(0.1);
  ASSERT_EQ(sim.http->requests.size(), 1u);
  sim.loop->advance(21600 - 30 - 0.1);
  EXPECT_EQ(sim.http->requests.size(), 1u);
  sim.loop->advance(0.1);
  EXPECT_EQ(sim.http->requests.size(), 2u);
  sim.loop->advance(21600);
  EXPECT_EQ(sim.http->requests.size(), 3u);

  for (const auto& request : sim.http->requests) {
    EXPECT_EQ(request.url.text(), kManifest);
    EXPECT_EQ(request.cachePolicy, CachePolicy::ReloadIgnoringLocalCache);
    EXPECT_EQ(request.timeoutSeconds, 20.0);
    EXPECT_EQ(request.userAgent, "TrelkTerminal/2.4");
  }
  EXPECT_TRUE(sim.alerts->shown.empty()) << "automatic checks that find nothing new say nothing";
}

// A second start keeps the existing timer and schedules no extra first check, so by 43200 there
// are still exactly three requests.
TEST_F(UpdateTest, ASecondStartMakesNoSecondTimerOrFirstCheck) {
  serve(manifest(57));
  update->startChecking();
  auto first = update->timer();
  sim.loop->advance(10);
  update->startChecking();
  EXPECT_EQ(update->timer(), first);
  sim.loop->advance(43200 - 10);
  EXPECT_EQ(sim.http->requests.size(), 3u);  // at 30, 21600, 43200
}

// Only the exact mark direct enables checking. An absent mark, another case, a trailing space, a
// bool or another word leave no timer, no request and nothing pending on the loop.
TEST_F(UpdateTest, AStoreBuildNeverChecks) {
  for (Json mark : {Json(nullptr), Json("Direct"), Json("direct "), Json(true), Json("store")}) {
    SimPlatform other;
    if (mark.is_null()) {
      other.bundle->infoDictionary.erase("TrelkDistribution");
    } else {
      other.bundle->infoDictionary["TrelkDistribution"] = mark;
    }
    other.http->response = SimHttpClient::reply(manifest(99).dump());
    auto checker = std::make_shared<TrelkUpdate>(other.platform(), other.info());
    checker->startChecking();
    EXPECT_FALSE(checker->timer()) << mark;
    other.loop->advance(100000);
    EXPECT_TRUE(other.http->requests.empty()) << mark;
    EXPECT_EQ(other.loop->pending(), 0u) << mark;
  }
}

// Releasing the only owner destroys the checker even though its timer is scheduled, so later
// firings send nothing and show nothing.
TEST_F(UpdateTest, TimersHoldTheCheckerWeakly) {
  serve(manifest(99));
  update->startChecking();
  std::weak_ptr<TrelkUpdate> weak = update;
  update.reset();
  EXPECT_TRUE(weak.expired());
  sim.loop->advance(43200);
  EXPECT_TRUE(sim.http->requests.empty());
  EXPECT_TRUE(sim.alerts->shown.empty());
}

// The request at 30 is held so the alert hook can run at a chosen moment. While the offer is up,
// the hook advances the clock past the firing at 21600. That firing finds showing true and sends
// no request, and it is not made up once the alert closes, so the next request waits for the
// firing at 43200.
TEST_F(UpdateTest, ATimerFiringDuringTheOfferFindsItShowingAndIsNotMadeUp) {
  update->startChecking();
  sim.loop->advance(30);
  ASSERT_EQ(sim.http->waiting(), 1u);
  int seen = 0;
  std::size_t requestsDuringOffer = 0;
  sim.alerts->whileShowing = [&](const Alert&) {
    EXPECT_TRUE(update->showing());
    // The offer stays up past the timer's first firing.
    ++seen;
    // Advancing inside the hook runs timers while the alert is still up.
    sim.loop->advance(21600);
    requestsDuringOffer = sim.http->requests.size();
  };
  sim.http->answer(SimHttpClient::reply(manifest(58).dump()));
  // Later checks find the running build, and say nothing.
  serve(manifest(57));
  sim.loop->runUntilIdle();
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(requestsDuringOffer, 1u) << "the firing at 21600 found the offer up";
  EXPECT_EQ(sim.http->requests.size(), 1u) << "and nothing was owed once it was answered";
  EXPECT_FALSE(update->showing());
  // 30 seconds until the first check, plus the 21600 advanced inside the hook.
  EXPECT_EQ(sim.loop->elapsed(), 21630);

  sim.loop->advance(43200 - 21630 - 0.1);
  EXPECT_EQ(sim.http->requests.size(), 1u);
  sim.loop->advance(0.1);
  EXPECT_EQ(sim.http->requests.size(), 2u) << "the next firing is the next chance";
}

// The manual check's offer is still up when the clock passes 30, so the first automatic check
// finds it showing and sends no request, leaving one request and one alert.
TEST_F(UpdateTest, TheFirstCheckIsSkippedWhileAManualOfferIsUp) {
  serve(manifest(58));
  update->startChecking();
  sim.alerts->whileShowing = [&](const Alert&) {
    // The guard limits the advance to the first showing, so a second alert would not move the
    // clock again.
    if (sim.loop->elapsed() < 30) sim.loop->advance(31);
  };
  checkNow(true);
  EXPECT_EQ(sim.loop->elapsed(), 31);
  EXPECT_EQ(sim.http->requests.size(), 1u);
  EXPECT_EQ(sim.alerts->shown.size(), 1u);
}

// Which manifests count, for the local build number given; each case runs manual and automatic.

enum class Outcome { Failed, UpToDate, Offered };

// One manifest scenario: the HTTP status and body served, the bundle's CFBundleVersion (null
// removes it), the expected outcome, and for offers the first line of the informative text.
struct ManifestCase {
  const char* name;
  int status;
  std::string body;
  Json localBuild;  // "CFBundleVersion"; null: absent
  Outcome outcome;
  const char* offered = "";  // the offer's first line, when offered
};

class ManifestTest : public UpdateTest, public ::testing::WithParamInterface<ManifestCase> {};

// The manual run must show exactly one alert of the expected kind. The automatic run, after alerts
// and defaults are cleared, shows an alert only when the outcome is an offer.
TEST_P(ManifestTest, ManualChecksReportEveryOutcomeAndAutomaticOnesOnlyOffers) {
  const auto& c = GetParam();
  if (c.localBuild.is_null()) {
    sim.bundle->infoDictionary.erase("CFBundleVersion");
  } else {
    sim.bundle->infoDictionary["CFBundleVersion"] = c.localBuild;
  }
  sim.http->response = SimHttpClient::reply(c.body, c.status);

  checkNow(true);
  ASSERT_EQ(sim.alerts->shown.size(), 1u);
  const Alert& alert = sim.alerts->shown[0];
  switch (c.outcome) {
    case Outcome::Failed:
      EXPECT_EQ(alert.messageText, kFailed);
      EXPECT_EQ(alert.informativeText, "Check your internet connection, then try again.");
      EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
      EXPECT_FALSE(alert.cancelButton);
      break;
    case Outcome::UpToDate:
      EXPECT_EQ(alert.messageText, kUpToDate);
      EXPECT_EQ(alert.informativeText, "Version 2.4 is the latest.");
      EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
      break;
    case Outcome::Offered:
      EXPECT_EQ(alert.messageText, kOffer);
      EXPECT_EQ(alert.informativeText.substr(0, alert.informativeText.find('\n')), c.offered);
      break;
  }

  sim.alerts->shown.clear();
  // Removes any record the manual run's answer may have left, so it cannot silence the automatic
  // run.
  sim.defaults->values.clear();
  checkNow(false);
  EXPECT_EQ(sim.alerts->shown.size(), c.outcome == Outcome::Offered ? 1u : 0u);
}

std::string body(const Json& json) { return json.dump(); }

// The build must be a JSON number or bool; its fraction is dropped and it is clamped to the 64-bit
// signed range. The url must be an absolute https URL whose host equals the service host exactly
// (any port is allowed), and it is checked even when the build is not newer. Only status 200 with
// a valid UTF-8 JSON object body counts. The local build counts only as a string of decimal
// digits, with at most one leading sign, that fits in 64 bits; anything else counts as 0. An offer
// needs the manifest build to be strictly greater than the local build.
const ManifestCase kManifestCases[] = {
    {"NewerBuild", 200, body(manifest(58)), "57", Outcome::Offered, "Version 58 is ready (you have 2.4)."},
    {"EqualBuild", 200, body(manifest(57)), "57", Outcome::UpToDate},
    {"LowerBuild", 200, body(manifest(3)), "57", Outcome::UpToDate},
    {"BuildAsString", 200, body(manifest("58")), "57", Outcome::Failed},
    {"BuildNull", 200, body(manifest(nullptr)), "57", Outcome::Failed},
    {"BuildArray", 200, body(manifest(Json::array({58}))), "57", Outcome::Failed},
    {"BuildObject", 200, body(manifest(Json::object())), "57", Outcome::Failed},
    {"BuildMissing", 200, body(Json{{"url", kRelease}}), "57", Outcome::Failed},
    {"FractionDropped", 200, R"({"build": 57.9, "url": ")" + std::string(kRelease) + "\"}", "57",
     Outcome::UpToDate},
    {"FractionDroppedNewer", 200, R"({"build": 58.5, "url": ")" + std::string(kRelease) + "\"}", "57",
     Outcome::Offered, "Version 58 is ready (you have 2.4)."},
    {"TrueIsOne", 200, body(manifest(true)), "0", Outcome::Offered, "Version 1 is ready (you have 2.4)."},
    {"FalseIsZero", 200, body(manifest(false)), "0", Outcome::UpToDate},
    {"NegativeBuilds", 200, body(manifest(-5)), "-10", Outcome::Offered, "Version -5 is ready (you have 2.4)."},
    {"HugeBuildSaturates", 200, R"({"build": 1e30, "url": ")" + std::string(kRelease) + "\"}", "57",
     Outcome::Offered, "Version 9223372036854775807 is ready (you have 2.4)."},
    {"OtherKeysIgnored", 200, body({{"build", 58}, {"url", kRelease}, {"size", "big"}}), "57", Outcome::Offered,
     "Version 58 is ready (you have 2.4)."},
    // The address
    {"UrlMissing", 200, body(Json{{"build", 58}}), "57", Outcome::Failed},
    {"UrlNotAString", 200, body({{"build", 58}, {"url", 7}}), "57", Outcome::Failed},
    {"UrlEmpty", 200, body(manifest(58, "")), "57", Outcome::Failed},
    {"UrlDoesNotParse", 200, body(manifest(58, "https://trelkterminal.com/a b")), "57", Outcome::Failed},
    {"UrlRelative", 200, body(manifest(58, "/download/x.dmg")), "57", Outcome::Failed},
    {"UrlPlainHttp", 200, body(manifest(58, "http://trelkterminal.com/x.dmg")), "57", Outcome::Failed},
    {"UrlSchemeUpperCase", 200, body(manifest(58, "HTTPS://trelkterminal.com/x.dmg")), "57", Outcome::Failed},
    {"UrlWwwHost", 200, body(manifest(58, "https://www.trelkterminal.com/x.dmg")), "57", Outcome::Failed},
    {"UrlHostUpperCase", 200, body(manifest(58, "https://TrelkTerminal.com/x.dmg")), "57", Outcome::Failed},
    {"UrlHostEndsInServiceHost", 200, body(manifest(58, "https://eviltrelkterminal.com/x.dmg")), "57",
     Outcome::Failed},
    {"UrlHostStartsWithServiceHost", 200, body(manifest(58, "https://trelkterminal.com.evil.net/x.dmg")), "57",
     Outcome::Failed},
    {"UrlWithoutHost", 200, body(manifest(58, "https:/x.dmg")), "57", Outcome::Failed},
    {"UrlWithPortIsFine", 200, body(manifest(58, "https://trelkterminal.com:8443/x.dmg")), "57",
     Outcome::Offered, "Version 58 is ready (you have 2.4)."},
    {"UrlTestedBeforeBuildsCompared", 200, body(manifest(3, "http://trelkterminal.com/x.dmg")), "57",
     Outcome::Failed},
    {"UrlMissingOnAnOlderBuild", 200, body(Json{{"build", 3}}), "57", Outcome::Failed},
    // The response
    {"Status204", 204, body(manifest(58)), "57", Outcome::Failed},
    {"Status201", 201, body(manifest(58)), "57", Outcome::Failed},
    {"Status304", 304, body(manifest(58)), "57", Outcome::Failed},
    {"Status500", 500, body(manifest(58)), "57", Outcome::Failed},
    {"BodyNotJson", 200, "<html>down for maintenance</html>", "57", Outcome::Failed},
    {"BodyEmpty", 200, "", "57", Outcome::Failed},
    {"BodyTruncated", 200, body(manifest(58)).substr(0, 10), "57", Outcome::Failed},
    {"TopLevelArray", 200, body(Json::array({manifest(58)})), "57", Outcome::Failed},
    {"TopLevelNumber", 200, "58", "57", Outcome::Failed},
    {"InvalidUtf8", 200, "{\"build\": 58, \"url\": \"" + std::string(kRelease) + "\", \"notes\": \"\xff\"}", "57",
     Outcome::Failed},
    // The local build number
    {"DottedLocalBuildIsZero", 200, body(manifest(1)), "1.2.3", Outcome::Offered,
     "Version 1 is ready (you have 2.4)."},
    {"LocalBuildWithSpacesIsZero", 200, body(manifest(1)), " 57", Outcome::Offered,
     "Version 1 is ready (you have 2.4)."},
    {"EmptyLocalBuildIsZero", 200, body(manifest(1)), "", Outcome::Offered, "Version 1 is ready (you have 2.4)."},
    {"MissingLocalBuildIsZero", 200, body(manifest(1)), nullptr, Outcome::Offered,
     "Version 1 is ready (you have 2.4)."},
    {"NumericLocalBuildIsZero", 200, body(manifest(1)), 57, Outcome::Offered, "Version 1 is ready (you have 2.4)."},
    {"OverflowingLocalBuildIsZero", 200, body(manifest(1)), "9223372036854775808", Outcome::Offered,
     "Version 1 is ready (you have 2.4)."},
    {"SignOnlyLocalBuildIsZero", 200, body(manifest(1)), "+", Outcome::Offered,
     "Version 1 is ready (you have 2.4)."},
    {"TwoSignsLocalBuildIsZero", 200, body(manifest(1)), "+-57", Outcome::Offered,
     "Version 1 is ready (you have 2.4)."},
    {"PlusSignedLocalBuild", 200, body(manifest(57)), "+57", Outcome::UpToDate},
    {"MinusSignedLocalBuild", 200, body(manifest(-3)), "-4", Outcome::Offered, "Version -3 is ready (you have 2.4)."},
    {"LargestLocalBuild", 200, body(manifest(INT64_MAX)), "9223372036854775807", Outcome::UpToDate},
};

// Each case is named by its name field, so failures report the scenario rather than an index.
INSTANTIATE_TEST_SUITE_P(Cases, ManifestTest, ::testing::ValuesIn(kManifestCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A transport error and a response not marked as HTTP both fail: silently on an automatic check,
// and with the failure alert on a manual one.
TEST_F(UpdateTest, TransportErrorsAndAnswersNotOverHttpAreFailures) {
  for (HttpResult result : {HttpResult(Error{"NSURLErrorDomain", -1001, "timed out"}),
                            HttpResult(HttpResponse{false, 200, manifest(58).dump()})}) {
    sim.alerts->shown.clear();
    sim.http->response = result;
    checkNow(false);
    EXPECT_TRUE(sim.alerts->shown.empty());
    checkNow(true);
    EXPECT_EQ(messages(), std::vector<std::string>{kFailed});
  }
}

// The request caps the body at 1024 * 1024 bytes and allows redirects only to https on the exact
// service host, with any port and path. The checker applies the cap again itself, so a body of
// exactly 1048576 bytes is offered and one byte more fails.
TEST_F(UpdateTest, TheManifestIsTakenOnlyFromTheServiceOverHttpsAndUpToOneMebibyte) {
  serve(manifest(57));
  checkNow(false);
  ASSERT_EQ(sim.http->requests.size(), 1u);
  const HttpRequest& request = sim.http->requests[0];
  EXPECT_EQ(request.bodyLimit, std::optional<std::size_t>(1024 * 1024));
  ASSERT_TRUE(request.mayRedirectTo);
  const std::pair<const char*, bool> targets[] = {
      {"https://trelkterminal.com/apps/mac/current.json", true},
      {"https://trelkterminal.com:8443/latest.json", true},
      {"http://trelkterminal.com/apps/mac/latest.json", false},
      {"HTTPS://trelkterminal.com/latest.json", false},
      {"https://www.trelkterminal.com/latest.json", false},
      {"https://TrelkTerminal.com/latest.json", false},
      {"https://trelkterminal.com.evil.net/latest.json", false},
      {"https://evil.net/trelkterminal.com/latest.json", false},
      {"ftp://trelkterminal.com/latest.json", false},
  };
  for (const auto& [target, allowed] : targets) EXPECT_EQ(request.mayRedirectTo(*Url::parse(target)), allowed) << target;

  // A body longer than that fails even where the platform hands it over whole.
  std::string oneMebibyte = manifest(58).dump();
  // Pads the valid manifest with trailing spaces, which JSON parsing ignores, to exactly 1048576
  // bytes.
  oneMebibyte.resize(1024 * 1024, ' ');
  for (std::size_t size : {oneMebibyte.size(), oneMebibyte.size() + 1}) {
    sim.alerts->shown.clear();
    // The first size sends the padded body unchanged; the second adds one more space.
    sim.http->response = SimHttpClient::reply(oneMebibyte + std::string(size - oneMebibyte.size(), ' '));
    checkNow(true);
    EXPECT_EQ(messages(), std::vector<std::string>{size > 1024 * 1024 ? kFailed : kOffer}) << size;
  }
}

// The offer

struct OfferCase {
  const char* name;
  Json manifest;
  std::string informative;
};

class OfferTest : public UpdateTest, public ::testing::WithParamInterface<OfferCase> {};

// An offer has the buttons Download then Later. Later, at index 1, is the cancel button, and there
// is no text field.
TEST_P(OfferTest, TheOfferNamesTheReleaseAndItsNotes) {
  serve(GetParam().manifest);
  checkNow(true);
  ASSERT_EQ(sim.alerts->shown.size(), 1u);
  const Alert& alert = sim.alerts->shown[0];
  EXPECT_EQ(alert.messageText, kOffer);
  EXPECT_EQ(alert.informativeText, GetParam().informative);
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Download", "Later"}));
  EXPECT_EQ(alert.cancelButton, std::optional<std::size_t>(1)) << "Escape puts it off";
  EXPECT_FALSE(alert.textField);
}

const std::string kFirstLine58 = "Version 58 is ready (you have 2.4).";

// The first line names the manifest's version when it is a non-empty string, and the build
// otherwise. Notes form their own paragraph only when they are a non-empty string. The closing
// paragraph always ends the text, and paragraphs are separated by a blank line.
const OfferCase kOfferCases[] = {
    {"NoVersionNoNotes", manifest(58), kFirstLine58 + "\n\n" + kClosing},
    {"EmptyVersionAndNotes", {{"build", 58}, {"url", kRelease}, {"version", ""}, {"notes", ""}},
     kFirstLine58 + "\n\n" + kClosing},
    {"VersionAndNotes", {{"build", 58}, {"url", kRelease}, {"version", "3.0"}, {"notes", "Faster.\nSmaller."}},
     std::string("Version 3.0 is ready (you have 2.4).\n\nFaster.\nSmaller.\n\n") + kClosing},
    {"VersionOfAnotherTypeCountsAsEmpty", {{"build", 58}, {"url", kRelease}, {"version", 3}, {"notes", "Faster."}},
     kFirstLine58 + "\n\nFaster.\n\n" + kClosing},
    {"NotesOfAnotherTypeCountAsEmpty", {{"build", 58}, {"url", kRelease}, {"version", "3.0"}, {"notes", {"a"}}},
     std::string("Version 3.0 is ready (you have 2.4).\n\n") + kClosing},
};

INSTANTIATE_TEST_SUITE_P(Cases, OfferTest, ::testing::ValuesIn(kOfferCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(UpdateTest, TheAlertsNameVersionOneWhenTheBundleHasNoVersion) {
  sim.bundle->infoDictionary.erase("CFBundleShortVersionString");
  serve(manifest(57));
  checkNow(true);
  serve(manifest(58));
  checkNow(true);
  ASSERT_EQ(sim.alerts->shown.size(), 2u);
  EXPECT_EQ(sim.alerts->shown[0].informativeText, "Version 1.0 is the latest.");
  EXPECT_EQ(sim.alerts->shown[1].informativeText, "Version 58 is ready (you have 1.0).\n\n" + std::string(kClosing));
}

// Download removes an existing postponement record and opens the release URL; showing is true only
// while the alert is up.
TEST_F(UpdateTest, DownloadRemovesAnyPostponementAndOpensTheRelease) {
  sim.defaults->values["trelkUpdateLater"] = {{"build", 12}, {"at", 5.0}};
  serve(manifest(58));
  bool showingDuringAlert = false;
  sim.alerts->whileShowing = [&](const Alert&) { showingDuringAlert = update->showing(); };
  sim.alerts->answers.push_back({kAlertFirstButtonReturn, ""});
  checkNow(true);
  EXPECT_TRUE(showingDuringAlert);
  EXPECT_FALSE(update->showing());
  EXPECT_FALSE(laterRecord());
  EXPECT_EQ(sim.workspace->opened, std::vector<std::string>{kRelease});
}

// Later replaces the old record with the offered build, stored as an integer, and the wall-clock
// moment, stored as a float; nothing is opened.
TEST_F(UpdateTest, LaterRecordsTheBuildAndTheMomentAndOpensNothing) {
  sim.defaults->values["trelkUpdateLater"] = {{"build", 12}, {"at", 5.0}};
  // A fractional wall-clock value shows that the moment is stored without rounding.
  sim.loop->setWallClock(1'800'000'000.25);
  serve(manifest(58));
  sim.alerts->answers.push_back({kLaterAnswer, ""});
  checkNow(true);
  EXPECT_FALSE(update->showing());
  auto record = laterRecord();
  ASSERT_TRUE(record);
  EXPECT_TRUE((*record)["build"].is_number_integer());
  EXPECT_EQ((*record)["build"], 58);
  EXPECT_TRUE((*record)["at"].is_number_float());
  EXPECT_DOUBLE_EQ((*record)["at"].get<double>(), 1'800'000'000.25);
  EXPECT_TRUE(sim.workspace->opened.empty());
}

// The postponement

class PostponementTest : public UpdateTest {
 protected:
  // The wall-clock time at which setup answered Later.
  double laterAt = 0;
  // Each postponement test starts after an automatic offer of build 58 was answered with Later, so
  // a record for build 58 exists.
  void SetUp() override {
    UpdateTest::SetUp();
    serve(manifest(58));
    sim.alerts->answers.push_back({kLaterAnswer, ""});
    checkNow(false);
    laterAt = sim.loop->now();
    ASSERT_EQ(messages(), std::vector<std::string>{kOffer});
    sim.alerts->shown.clear();
  }
};

// The silence lasts until exactly 86400 seconds after the recorded moment, and at that moment the
// offer returns.
TEST_F(PostponementTest, SilencesAutomaticOffersOfThatBuildForOneDay) {
  sim.loop->advance(86400 - 0.001);
  checkNow(false);
  EXPECT_TRUE(sim.alerts->shown.empty());
  sim.loop->advance(0.001);
  EXPECT_EQ(sim.loop->now(), laterAt + 86400);
  checkNow(false);
  EXPECT_EQ(messages(), std::vector<std::string>{kOffer});
}

// A manual check ignores the record and offers the postponed build at once.
TEST_F(PostponementTest, AManualCheckOffersThePostponedBuildAtOnce) {
  sim.loop->advance(1);
  checkNow(true);
  EXPECT_EQ(messages(), std::vector<std::string>{kOffer});
}

// The record silences only its own build, so build 59 is offered at once.
TEST_F(PostponementTest, AnotherBuildIsOfferedAtOnce) {
  sim.loop->advance(1);
  serve(manifest(59));
  checkNow(false);
  EXPECT_EQ(messages(), std::vector<std::string>{kOffer});
}

// With the clock set 5000 seconds before the record, the build stays silent. The silence still
// ends at the recorded moment plus 86400, not a day after the earlier clock.
TEST_F(PostponementTest, AClockSetBackKeepsTheBuildSilentUntilADayAfterTheRecord) {
  sim.loop->setWallClock(laterAt - 5000);
  checkNow(false);
  EXPECT_TRUE(sim.alerts->shown.empty());
  sim.loop->advance(5000 + 86400 - 1);
  checkNow(false);
  EXPECT_TRUE(sim.alerts->shown.empty());
  sim.loop->advance(1);
  checkNow(false);
  EXPECT_EQ(messages(), std::vector<std::string>{kOffer});
}

// A record silences only when it is an object whose build is a JSON integer and whose at is a
// number. An array, a string, a missing field, a float or bool build, or a string at all leave the
// offer shown.
TEST_F(UpdateTest, ARecordOfTheWrongShapeSilencesNothing) {
  const double now = sim.loop->now();
  const Json shapes[] = {
      Json::array({58, now}),
      Json("58"),
      Json{{"at", now}},
      Json{{"build", "58"}, {"at", now}},
      Json{{"build", 58.0}, {"at", now}},
      Json{{"build", true}, {"at", now}},
      Json{{"build", 58}},
      Json{{"build", 58}, {"at", std::to_string(now)}},
  };
  serve(manifest(58));
  for (const auto& shape : shapes) {
    sim.alerts->shown.clear();
    sim.defaults->values["trelkUpdateLater"] = shape;
    // Answering Download each time means the offer writes no Later record that could silence the
    // next shape.
    sim.alerts->answers.push_back({kAlertFirstButtonReturn, ""});
    checkNow(false);
    EXPECT_EQ(messages(), std::vector<std::string>{kOffer}) << shape;
  }
  // The well-formed record, with an integer "at", does silence it.
  sim.alerts->shown.clear();
  // An integer at still counts as a number here, so this record silences the offer.
  sim.defaults->values["trelkUpdateLater"] = {{"build", 58}, {"at", static_cast<std::int64_t>(now)}};
  checkNow(false);
  EXPECT_TRUE(sim.alerts->shown.empty());
}

// Checks side by side

TEST_F(UpdateTest, AlertsFallingDueWhileAnOfferIsUpAreDroppedAndShowingStaysTrue) {
  // Three checks are held by the HTTP client, the first automatic and the others manual. Answering
  // the first shows an offer. While it is up, the other two answers arrive (a newer build and a
  // bad body), and their alerts, including the manual failure report, are dropped rather than
  // queued. Later then records the build of the offer that was shown.
  for (int i = 0; i < 3; ++i) update->check(i == 0 ? false : true);
  ASSERT_EQ(sim.http->waiting(), 3u);
  sim.http->answer(SimHttpClient::reply(manifest(58).dump()));
  sim.alerts->whileShowing = [&](const Alert&) {
    sim.http->answer(SimHttpClient::reply(manifest(59).dump()));
    sim.http->answer(SimHttpClient::reply("not json"));
    // Running the loop inside the hook delivers the other two answers while the offer is still up.
    sim.loop->runUntilIdle();
    EXPECT_TRUE(update->showing());
  };
  sim.alerts->answers.push_back({kLaterAnswer, ""});
  sim.loop->runUntilIdle();
  EXPECT_EQ(messages(), std::vector<std::string>{kOffer});
  EXPECT_FALSE(update->showing());
  ASSERT_TRUE(laterRecord());
  EXPECT_EQ((*laterRecord())["build"], 58);
}

// A manual check still reports its result when the answer arrives after the test has released its
// pointer to the checker.
TEST_F(UpdateTest, ACheckWhoseAnswerArrivesAfterTheShellLetGoStillEnds) {
  update->check(true);
  update.reset();
  sim.http->answer(SimHttpClient::reply(manifest(57).dump()));
  sim.loop->runUntilIdle();
  EXPECT_EQ(messages(), std::vector<std::string>{kUpToDate});
}

}  // namespace
}  // namespace trelk

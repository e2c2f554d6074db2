#include "update/TrelkUpdate.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Json.h"
#include "platform/MainLoop.h"
#include "platform/Workspace.h"
#include "shared/AlertWindow.h"
#include "shared/AppInfo.h"

namespace trelk {

namespace {

constexpr double kFetchTimeout = 20.0;
// A manifest is a few hundred bytes; a body this long is not one.
constexpr std::size_t kManifestLimit = 1024 * 1024;
constexpr double kPostponement = 86400.0;
constexpr int kStatusOK = 200;

constexpr const char* kManifestPath = "/apps/mac/latest.json";
// The request names the application and its version, as the system's URL loading does.
constexpr const char* kUserAgentName = "TrelkTerminal/";
constexpr const char* kBuildKey = "build";
constexpr const char* kUrlKey = "url";
constexpr const char* kVersionKey = "version";
constexpr const char* kNotesKey = "notes";
constexpr const char* kHttpsScheme = "https";
constexpr const char* kLocalBuildKey = "CFBundleVersion";
constexpr const char* kLaterKey = "trelkUpdateLater";
constexpr const char* kLaterBuildKey = "build";
constexpr const char* kLaterAtKey = "at";

constexpr const char* kOK = "OK";
constexpr const char* kUpToDateMessage = "Trelk Terminal is up to date";
constexpr const char* kUpToDateBefore = "Version ";
constexpr const char* kUpToDateAfter = " is the latest.";
constexpr const char* kFailedMessage = "Couldn\u2019t check for updates";
constexpr const char* kFailedInformative = "Check your internet connection, then try again.";
constexpr const char* kOfferMessage = "A new version of Trelk Terminal is available";
constexpr const char* kOfferVersion = "Version ";
constexpr const char* kOfferHave = " is ready (you have ";
constexpr const char* kOfferHaveEnd = ").";
constexpr const char* kParagraph = "\n\n";
constexpr const char* kOfferClosing =
    "Download it, then drag Trelk Terminal into Applications to replace this one. You stay signed in.";
constexpr const char* kDownload = "Download";
constexpr const char* kLater = "Later";

// A JSON number as a signed 64-bit integer, fraction dropped; true and false are 1 and 0. Values
// beyond the range saturate.
std::optional<std::int64_t> buildNumber(const Json& value) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    double n = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (n >= 9223372036854775808.0) return kMax;
    if (n <= static_cast<double>(kMin)) return kMin;
    return static_cast<std::int64_t>(n);
  }
  return std::nullopt;
}

// An https address on the service's host, letter case counting: where the manifest may come from and
// a release may lie.
bool onService(const Url& url, const std::string& serviceHost) {
  return url.scheme() == kHttpsScheme && url.host() && *url.host() == serviceHost;
}

Alert checkerAlert(std::string message, std::string informative, std::vector<std::string> buttons) {
  Alert alert;
  alert.messageText = std::move(message);
  alert.informativeText = std::move(informative);
  alert.buttons = std::move(buttons);
  return alert;
}

std::string stringOrEmpty(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

TrelkUpdate::TrelkUpdate(const Platform& platform, std::shared_ptr<const AppInfo> info, UpdateSchedule schedule)
    : mainLoop_(platform.mainLoop),
      clock_(platform.clock),
      defaults_(platform.defaults),
      alerts_(platform.alerts),
      workspace_(platform.workspace),
      httpClient_(platform.httpClient),
      info_(std::move(info)),
      schedule_(schedule) {}

const Url& TrelkUpdate::manifestURL() {
  if (!manifestURL_) manifestURL_ = info_->serviceURL(kManifestPath);
  return *manifestURL_;
}

void TrelkUpdate::startChecking() {
  if (!info_->isDirectDistribution()) return;
  if (timer_) return;
  std::weak_ptr<TrelkUpdate> weak = weak_from_this();
  mainLoop_->after(schedule_.firstCheck, [weak] {
    auto self = weak.lock();
    if (!self || self->showing_) return;
    self->mainLoop_->post([self] { self->check(false); });
  });
  // A firing under the offer must find it showing, and so be skipped rather than made up once the
  // offer has been answered.
  timer_ = mainLoop_->timer(schedule_.interval, true, DuringModal::Fires, [weak] {
    if (auto self = weak.lock()) {
      self->mainLoop_->post([weak] {
        if (auto again = weak.lock()) again->automaticCheckDue();
      });
    }
  });
}

void TrelkUpdate::automaticCheckDue() {
  if (showing_) return;
  auto self = shared_from_this();
  mainLoop_->post([self] { self->check(false); });
}

void TrelkUpdate::check(bool manual) {
  HttpRequest request;
  request.url = manifestURL();
  request.cachePolicy = CachePolicy::ReloadIgnoringLocalCache;
  request.timeoutSeconds = kFetchTimeout;
  request.userAgent = kUserAgentName + info_->appVersion();
  // A hop off https or off the service's host would let someone else choose the offer and its address.
  request.mayRedirectTo = [host = info_->serviceHost()](const Url& target) { return onService(target, host); };
  request.bodyLimit = kManifestLimit;
  auto self = shared_from_this();
  httpClient_->get(request, [self, manual](HttpResult result) { self->receive(manual, result); });
}

std::optional<TrelkUpdate::Release> TrelkUpdate::accept(const HttpResult& result) const {
  const auto* response = std::get_if<HttpResponse>(&result);
  if (!response || !response->isHttp) return std::nullopt;
  if (response->statusCode != kStatusOK) return std::nullopt;
  if (response->body.size() > kManifestLimit) return std::nullopt;
  Json manifest = Json::parse(response->body, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return std::nullopt;

  auto build = manifest.find(kBuildKey);
  if (build == manifest.end()) return std::nullopt;
  auto remote = buildNumber(*build);
  if (!remote) return std::nullopt;

  auto text = manifest.find(kUrlKey);
  if (text == manifest.end() || !text->is_string()) return std::nullopt;
  auto url = Url::parse(text->get<std::string>());
  if (!url) return std::nullopt;
  if (!onService(*url, info_->serviceHost())) return std::nullopt;

  return Release{*remote, *url, stringOrEmpty(manifest, kVersionKey), stringOrEmpty(manifest, kNotesKey)};
}

void TrelkUpdate::receive(bool manual, const HttpResult& result) {
  auto release = accept(result);
  if (!release) {
    if (manual) present(checkerAlert(kFailedMessage, kFailedInformative, {kOK}));
    return;
  }
  if (localBuild() >= release->build) {
    if (manual) {
      present(checkerAlert(kUpToDateMessage, kUpToDateBefore + info_->appVersion() + kUpToDateAfter, {kOK}));
    }
    return;
  }
  if (!manual && postponed(release->build)) return;
  offer(release->version, release->build, release->url, release->notes);
}

std::int64_t TrelkUpdate::localBuild() const {
  auto value = info_->bundle().info(kLocalBuildKey);
  if (!value || !value->is_string()) return 0;
  std::string_view text = value->get_ref<const std::string&>();
  // One optional sign, then digits only; from_chars takes a minus sign but no plus sign.
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t build = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), build);
  if (error != std::errc() || end != number.data() + number.size()) return 0;
  return build;
}

bool TrelkUpdate::postponed(std::int64_t build) const {
  auto record = defaults_->value(kLaterKey);
  if (!record || !record->is_object()) return false;
  auto laterBuild = record->find(kLaterBuildKey);
  auto at = record->find(kLaterAtKey);
  if (laterBuild == record->end() || !laterBuild->is_number_integer()) return false;
  if (at == record->end() || !at->is_number()) return false;
  bool sameBuild = laterBuild->is_number_unsigned()
                       ? build >= 0 && laterBuild->get<std::uint64_t>() == static_cast<std::uint64_t>(build)
                       : laterBuild->get<std::int64_t>() == build;
  return sameBuild && clock_->now() - at->get<double>() < kPostponement;
}

std::optional<int> TrelkUpdate::present(const Alert& alert) {
  // Checks run side by side; a second alert falling due while one is up would stack on it (and
  // clear `showing` under a live offer), so it is dropped.
  if (alertOnScreen_) return std::nullopt;
  alertOnScreen_ = true;
  Alert placed = alert;
  placed.window = shownOrNone(alertWindow_.lock());
  AlertAnswer answer = alerts_->runModal(placed);
  alertOnScreen_ = false;
  return answer.response;
}

void TrelkUpdate::offer(const std::string& version, std::int64_t build, const Url& url,
                        const std::string& notes) {
  // Dropped before `showing` is touched: another offer may be the alert on screen.
  if (alertOnScreen_) return;
  showing_ = true;
  std::string informative = kOfferVersion + (version.empty() ? std::to_string(build) : version) + kOfferHave +
                            info_->appVersion() + kOfferHaveEnd;
  if (!notes.empty()) informative += kParagraph + notes;
  informative += kParagraph;
  informative += kOfferClosing;
  Alert alert = checkerAlert(kOfferMessage, informative, {kDownload, kLater});
  // Escape, or closing the offer, puts it off as "Later" does.
  alert.cancelButton = 1;
  auto response = present(alert);
  if (response == kAlertFirstButtonReturn) {
    defaults_->remove(kLaterKey);
    workspace_->openURL(url);
  } else {
    defaults_->setValue(kLaterKey, Json{{kLaterBuildKey, build}, {kLaterAtKey, clock_->now()}});
  }
  showing_ = false;
}

}  // namespace trelk

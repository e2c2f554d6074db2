/*
 * Derives the service's addresses and the build's flavour from the origin string and the bundle's
 * info values. Values that never change are computed on first use under std::call_once and kept in
 * mutable members, so the const getters may run from several threads. appVersion reads the bundle
 * again on every call.
 */
#include "shared/AppInfo.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/Bundle.h"

namespace trelk {

namespace {
constexpr const char* kDistributionKey = "TrelkDistribution";
constexpr const char* kDirectDistribution = "direct";
constexpr const char* kShortVersionKey = "CFBundleShortVersionString";
constexpr const char* kFallbackVersion = "1.0";
constexpr const char* kTerminalPath = "/terminal";
constexpr const char* kWwwPrefix = "www.";
}  // namespace

AppInfo::AppInfo(std::string serviceOrigin, std::shared_ptr<const Bundle> bundle,
                 std::vector<std::string> signInDomains)
    : serviceOrigin_(std::move(serviceOrigin)),
      bundle_(std::move(bundle)),
      signInDomains_(std::move(signInDomains)) {}

// Aborts the process when origin plus path parses to no URL, or to one without a host.
Url AppInfo::serviceURL(std::string_view path) const {
  auto url = Url::parse(serviceOrigin_ + std::string(path));
  if (!url || !url->host()) {
    std::fprintf(stderr, "trelk-terminal: the service origin does not form a URL\n");
    std::abort();
  }
  return *url;
}

std::string AppInfo::serviceHost() const { return serviceURL("/").host().value_or(""); }

const Url& AppInfo::homeURL() const {
  std::call_once(homeOnce_, [this] { homeURL_ = serviceURL(kTerminalPath); });
  return *homeURL_;
}

const std::set<std::string>& AppInfo::ownHosts() const {
  std::call_once(hostsOnce_, [this] {
    std::string host = serviceHost();
    ownHosts_ = {host, kWwwPrefix + host};
  });
  return ownHosts_;
}

// True only when the key holds exactly the string "direct"; a missing or non-string value means
// not direct.
bool AppInfo::isDirectDistribution() const {
  std::call_once(directOnce_, [this] {
    auto value = bundle_->info(kDistributionKey);
    isDirect_ = value && value->is_string() && value->get<std::string>() == kDirectDistribution;
  });
  return isDirect_;
}

std::string AppInfo::appVersion() const {
  auto value = bundle_->info(kShortVersionKey);
  if (value && value->is_string()) return value->get<std::string>();
  return kFallbackVersion;
}

// Only https with an exact host match counts; the port is not compared.
bool AppInfo::isOwn(const Url& url) const {
  if (url.scheme() != "https") return false;
  if (!url.host()) return false;
  return ownHosts().count(*url.host()) > 0;
}

bool isLight(const Color& color) {
  return 0.2126 * color.red + 0.7152 * color.green + 0.0722 * color.blue > 0.55;
}

}  // namespace trelk

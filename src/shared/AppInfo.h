#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Color.h"
#include "platform/Url.h"

namespace trelk {

class Bundle;

// The service origin, the build flavour and the helpers every subsystem shares. One per process in
// the program; tests build their own.
class AppInfo {
 public:
  // serviceOrigin: "https://" and a lower-case host (tests may add a port).
  AppInfo(std::string serviceOrigin, std::shared_ptr<const Bundle> bundle,
          std::vector<std::string> signInDomains = {});

  const std::string& serviceOrigin() const { return serviceOrigin_; }
  // The origin's host H.
  std::string serviceHost() const;
  // The origin followed by an absolute path; a value that does not form a URL is a fatal
  // configuration error.
  Url serviceURL(std::string_view path) const;

  const Url& homeURL() const;
  const std::set<std::string>& ownHosts() const;
  bool isDirectDistribution() const;
  std::string appVersion() const;
  bool isOwn(const Url& url) const;
  const std::vector<std::string>& signInDomains() const { return signInDomains_; }
  const Bundle& bundle() const { return *bundle_; }

 private:
  std::string serviceOrigin_;
  std::shared_ptr<const Bundle> bundle_;
  std::vector<std::string> signInDomains_;
  mutable std::once_flag homeOnce_, hostsOnce_, directOnce_;
  mutable std::optional<Url> homeURL_;
  mutable std::set<std::string> ownHosts_;
  mutable bool isDirect_ = false;
};

// Light when 0.2126 R + 0.7152 G + 0.0722 B of the sRGB components exceeds 0.55.
bool isLight(const Color& color);

}  // namespace trelk

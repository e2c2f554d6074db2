/*
 * Serves keys of a JSON object compiled into the build or handed in by tests, plus an identifier
 * that is absent when the compiled string is empty.
 */
#include "gtk/BundleGtk.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "BuildConfig.h"

namespace trelk {

namespace {

Json compiledInfo() {
  // Malformed text parses to a discarded value, not an object, so it becomes an empty object.
  Json info = Json::parse(build::bundleInfoJson, nullptr, /*allow_exceptions=*/false);
  return info.is_object() ? info : Json::object();
}

std::optional<std::string> compiledIdentifier() {
  std::string identifier = build::bundleIdentifier;
  if (identifier.empty()) return std::nullopt;
  return identifier;
}

}  // namespace

BundleGtk::BundleGtk() : BundleGtk(compiledInfo(), compiledIdentifier()) {}

BundleGtk::BundleGtk(Json info, std::optional<std::string> identifier)
    : info_(info.is_object() ? std::move(info) : Json::object()), identifier_(std::move(identifier)) {}

std::optional<Json> BundleGtk::info(const std::string& key) const {
  auto found = info_.find(key);
  if (found == info_.end()) return std::nullopt;
  return *found;
}

}  // namespace trelk

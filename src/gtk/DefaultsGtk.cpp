#include "gtk/DefaultsGtk.h"

#include <glib.h>

#include <utility>

#include <nlohmann/json.hpp>

namespace trelk {

namespace {

constexpr const char* kFolderName = "trelk-terminal";
constexpr const char* kFileName = "defaults.json";

Json readObject(const std::filesystem::path& file) {
  g_autofree char* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) return Json::object();
  Json parsed = Json::parse(contents, contents + length, nullptr, /*allow_exceptions=*/false);
  return parsed.is_object() ? parsed : Json::object();
}

}  // namespace

DefaultsGtk::DefaultsGtk() : DefaultsGtk(defaultFile()) {}

DefaultsGtk::DefaultsGtk(std::filesystem::path file) : file_(std::move(file)), values_(readObject(file_)) {}

std::filesystem::path DefaultsGtk::defaultFile() {
  return std::filesystem::path(g_get_user_config_dir()) / kFolderName / kFileName;
}

std::optional<Json> DefaultsGtk::value(const std::string& key) const {
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return *found;
}

void DefaultsGtk::setValue(const std::string& key, const Json& value) {
  values_[key] = value;
  write();
}

void DefaultsGtk::remove(const std::string& key) {
  if (values_.erase(key) > 0) write();
}

void DefaultsGtk::write() const {
  // A failed write keeps the values for this run; the defaults are a convenience, not the user's data.
  g_mkdir_with_parents(file_.parent_path().c_str(), 0700);
  std::string text = values_.dump(2, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  // CONSISTENT: a temporary file in the same folder, renamed over the old one.
  g_file_set_contents_full(file_.c_str(), text.data(), static_cast<gssize>(text.size()),
                           G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

}  // namespace trelk

#include "gtk/FileSystemGtk.h"

#include <gio/gio.h>

#include <cerrno>
#include <system_error>

namespace trelk {

namespace {

constexpr const char* kCacheFolder = "trelk-terminal";

std::optional<Error> fromGError(GError* error) {
  if (!error) return std::nullopt;
  Error result{g_quark_to_string(error->domain), error->code, error->message};
  g_error_free(error);
  return result;
}

std::optional<Error> fromErrorCode(const std::error_code& code, const std::filesystem::path& path) {
  if (!code) return std::nullopt;
  return Error{"errno", code.value(), "“" + path.string() + "”: " + code.message()};
}

GFile* fileAt(const std::filesystem::path& path) { return g_file_new_for_path(path.c_str()); }

}  // namespace

std::filesystem::path FileSystemGtk::temporaryDirectory() const {
  // The system's temporary directory is shared by every user here; the user's own cache folder is
  // not, and (unlike the runtime folder) it is on disk, so large downloads fit.
  if (temporary_.empty()) temporary_ = std::filesystem::path(g_get_user_cache_dir()) / kCacheFolder;
  return temporary_;
}

std::optional<Error> FileSystemGtk::createDirectories(const std::filesystem::path& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) == 0) return std::nullopt;
  return fromErrorCode(std::error_code(errno, std::generic_category()), folder);
}

std::optional<Error> FileSystemGtk::remove(const std::filesystem::path& item) {
  std::error_code code;
  if (std::filesystem::remove_all(item, code) == 0 && !code) code = std::make_error_code(std::errc::no_such_file_or_directory);
  return fromErrorCode(code, item);
}

std::optional<Error> FileSystemGtk::copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  GFile* source = fileAt(from);
  GFile* destination = fileAt(to);
  GError* error = nullptr;
  g_file_copy(source, destination, G_FILE_COPY_NONE, nullptr, nullptr, nullptr, &error);
  g_object_unref(source);
  g_object_unref(destination);
  return fromGError(error);
}

std::optional<Error> FileSystemGtk::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename(2): the place holds the old file or the new one, never neither.
  std::error_code code;
  std::filesystem::rename(from, to, code);
  return fromErrorCode(code, to);
}

std::string FileSystemGtk::freshUUID() {
  gchar* text = g_uuid_string_random();
  std::string uuid = text;
  g_free(text);
  return uuid;
}

}  // namespace trelk

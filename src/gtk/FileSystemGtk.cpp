#include "gtk/FileSystemGtk.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace trelk {

namespace {

constexpr const char* kCacheFolder = "trelk-terminal";

// Copies in the kernel, as cp does: the bytes never pass through this process, and a file system
// that shares blocks shares them. Answers whether the whole file was copied; on false nothing of ours
// is left at the destination.
bool kernelCopy(const std::filesystem::path& from, const std::filesystem::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat facts {};
  if (fstat(in, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    ::close(in);
    return false;
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, facts.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool copied = true;
  for (off_t left = facts.st_size; left > 0 && copied;) {
    ssize_t moved = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    copied = moved > 0;
    if (copied) left -= moved;
  }
  copied = ::close(out) == 0 && copied;
  ::close(in);
  if (!copied) ::unlink(to.c_str());
  return copied;
}

std::optional<Error> fromGError(const GError* error) {
  if (!error) return std::nullopt;
  return Error{g_quark_to_string(error->domain), error->code, error->message};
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

std::optional<Error> FileSystemGtk::move(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
  if (errno != EXDEV) return fromErrorCode(std::error_code(errno, std::generic_category()), to);
  // Another file system: the bytes have to travel.
  if (auto failure = copy(from, to)) return failure;
  ::unlink(from.c_str());
  return std::nullopt;
}

std::optional<Error> FileSystemGtk::copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (kernelCopy(from, to)) return std::nullopt;
  // GLib's copy where the kernel cannot (another file system type, a special file), and for the
  // error the user reads.
  g_autoptr(GFile) source = fileAt(from);
  g_autoptr(GFile) destination = fileAt(to);
  g_autoptr(GError) error = nullptr;
  if (!g_file_copy(source, destination, G_FILE_COPY_NONE, nullptr, nullptr, nullptr, &error) &&
      !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS)) {
    // What a failed copy wrote is ours; an item that was there before is not, and stays.
    g_file_delete(destination, nullptr, nullptr);
  }
  return fromGError(error);
}

std::optional<Error> FileSystemGtk::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename(2): the place holds the old file or the new one, never neither.
  std::error_code code;
  std::filesystem::rename(from, to, code);
  return fromErrorCode(code, to);
}

std::string FileSystemGtk::freshUUID() {
  g_autofree gchar* text = g_uuid_string_random();
  return text;
}

}  // namespace trelk

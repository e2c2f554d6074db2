// Placing a finished download through the real file system: the host on the simulated engine, with
// the GTK platform's files, on one file system and across two.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtk/FileSystemGtk.h"
#include "harness/Programs.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "sim/SimPlatform.h"

namespace trelk {
namespace {

namespace fs = std::filesystem;
using e2e::kNoNamespace;

// The second file system is a tmpfs of the test's own, so the test runs whatever this machine's folders
// lie on: each test runs again in a child with a mount namespace of its own, where this names it.
constexpr const char* kOtherFileSystemVariable = "TRELK_TEST_OTHER_FILE_SYSTEM";

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

struct stat facts(const fs::path& item) {
  struct stat result {};
  EXPECT_EQ(::stat(item.c_str(), &result), 0) << item;
  return result;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// Every name in a folder that stopped naming an item (removed, or moved away) since the watch began.
class Departures {
 public:
  explicit Departures(const fs::path& folder) : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(watch_, 0);
    EXPECT_GE(inotify_add_watch(watch_, folder.c_str(), IN_DELETE | IN_MOVED_FROM), 0) << folder;
  }
  ~Departures() { close(watch_); }
  Departures(const Departures&) = delete;
  Departures& operator=(const Departures&) = delete;

  // The kernel queues an event before the call that caused it returns.
  std::vector<std::string> names() const {
    std::vector<std::string> gone;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t got; (got = read(watch_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len) gone.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return gone;
  }

 private:
  int watch_;
};

// A fresh folder under `base`, removed with the test.
class Folder {
 public:
  explicit Folder(const fs::path& base) : path_((base / "trelk-place-XXXXXX").string()) {
    std::string name = path_.string();
    if (g_mkdtemp(name.data())) path_ = name;
    else path_.clear();
  }
  ~Folder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct OwnFileSystem {
  char folder[PATH_MAX];
  uid_t uid;
  gid_t gid;
};

// In the child before exec.
void mountOwnFileSystem(gpointer data) {
  auto* own = static_cast<OwnFileSystem*>(data);
  e2e::enterOwnMounts(own->uid, own->gid);
  if (mount("tmpfs", own->folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0) _exit(kNoNamespace);
}

// The second file system, in the child that has one.
std::optional<fs::path> otherFileSystem() {
  const char* folder = g_getenv(kOtherFileSystemVariable);
  return folder ? std::optional<fs::path>(folder) : std::nullopt;
}

// Outside the child: runs the running test in a child with a file system of its own, reports how it
// ended, and answers true. Inside: answers false, and the test goes on.
bool ranInChildWithOwnFileSystem() {
  if (otherFileSystem()) return false;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // The folder the child mounts on; its mount ends with the child's namespace.
  OwnFileSystem own{{}, getuid(), getgid()};
  std::string folder = (fs::temp_directory_path() / "trelk-other-fs-XXXXXX").string();
  if (!g_mkdtemp(folder.data()) || folder.size() >= sizeof own.folder) {
    ADD_FAILURE() << "no folder to mount on";
    return true;
  }
  std::strcpy(own.folder, folder.c_str());
  gchar** environment = g_environ_setenv(g_get_environ(), kOtherFileSystemVariable, folder.c_str(), TRUE);
  std::string filter = "--gtest_filter=" + name;
  const gchar* argv[] = {"/proc/self/exe", filter.c_str(), nullptr};
  g_autofree gchar* output = nullptr;
  g_autofree gchar* errors = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), environment, G_SPAWN_DEFAULT, mountOwnFileSystem,
                              &own, &output, &errors, &status, &error);
  g_strfreev(environment);
  rmdir(folder.c_str());
  if (!ran) {
    ADD_FAILURE() << "the child did not start: " << error->message;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
    ADD_FAILURE() << e2e::kNoNamespaceMessage;
  } else if (!g_spawn_check_wait_status(status, nullptr) ||
             std::string(output ? output : "").find("[       OK ] " + name) == std::string::npos) {
    ADD_FAILURE() << "in the child:\n" << output << errors;
  }
  return true;
}

class DownloadPlacement : public testing::Test {
 protected:
  void SetUp() override {
    Platform platform = sim.platform();
    platform.fileSystem = files;
    trelk = TrelkController::make(std::make_shared<Shared>(platform, sim.info()));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(files->temporaryDirectory(), ignored);
  }

  // A download the user chose to save at `chosen`, whose file the engine has written; answers the
  // held file.
  std::pair<std::shared_ptr<Download>, fs::path> held(const fs::path& chosen, const std::string& text) {
    auto download = std::make_shared<Download>();
    sim.webViews->made.at(0)->onDownload(download);
    sim.panels->saveAnswers.push_back({PanelResponse::OK, chosen});
    std::optional<fs::path> place;
    download->decideDestination("report.csv", [&place](std::optional<fs::path> answer) { place = answer; });
    EXPECT_TRUE(place);
    if (place) write(*place, text);
    return {download, place.value_or(fs::path())};
  }
  bool heldFoldersGone() const {
    fs::path base = files->temporaryDirectory() / "TrelkTerminalDownloads";
    return fs::exists(base) && fs::is_empty(base);
  }

  SimPlatform sim;
  std::shared_ptr<FileSystemGtk> files = std::make_shared<FileSystemGtk>();
  std::shared_ptr<TrelkController> trelk;
};

TEST_F(DownloadPlacement, TheLongestNameLandsAndReplacesWhatIsThereInOneStepOnOneFileSystemAndAcrossTwo) {
  if (ranInChildWithOwnFileSystem()) return;
  Folder home(files->temporaryDirectory().parent_path());
  Folder other(*otherFileSystem());
  ASSERT_FALSE(home.path().empty());
  ASSERT_FALSE(other.path().empty());
  ASSERT_TRUE(files->createDirectories(files->temporaryDirectory()) == std::nullopt);
  const dev_t heldDevice = facts(files->temporaryDirectory()).st_dev;
  ASSERT_NE(facts(other.path()).st_dev, heldDevice);
  ASSERT_EQ(facts(home.path()).st_dev, heldDevice);

  std::string accents;
  while (accents.size() + 2 <= 255) accents += "\u00e9";
  for (const fs::path& folder : {home.path(), other.path()}) {
    for (const std::string& name : {std::string(255, 'n'), accents + "x"}) {
      bool oneFileSystem = folder == home.path();
      SCOPED_TRACE((oneFileSystem ? "one file system, " : "two file systems, ") + std::to_string(name.size()));
      ASSERT_EQ(name.size(), 255u);
      const fs::path chosen = folder / name;
      write(chosen, "old");
      auto [download, heldFile] = held(chosen, "new");
      const ino_t heldInode = facts(heldFile).st_ino;
      EXPECT_EQ(contents(chosen), "old") << "untouched until the download finishes";

      Departures departures(folder);
      download->onFinish();
      EXPECT_EQ(contents(chosen), "new");
      // The chosen name never stood empty; the waiting file's own name went, moved onto it.
      const std::vector<std::string> gone = departures.names();
      EXPECT_THAT(gone, testing::Not(testing::Contains(name)));
      EXPECT_THAT(gone, testing::Contains(testing::Ne(name)));
      EXPECT_EQ(namesIn(folder), std::vector<std::string>{name}) << "nothing left beside it";
      EXPECT_TRUE(heldFoldersGone());
      EXPECT_TRUE(sim.alerts->errors.empty());
      // On one file system the held file itself is now the chosen one; across two it is a copy.
      EXPECT_EQ(facts(chosen).st_ino == heldInode, oneFileSystem);
      fs::remove(chosen);
    }
  }
}

TEST_F(DownloadPlacement, AFolderAtTheChosenPlaceStaysTheHeldFolderGoesAndTheUserIsTold) {
  if (ranInChildWithOwnFileSystem()) return;
  Folder home(files->temporaryDirectory().parent_path());
  Folder other(*otherFileSystem());
  ASSERT_FALSE(home.path().empty());
  ASSERT_FALSE(other.path().empty());
  for (const fs::path& folder : {home.path(), other.path()}) {
    SCOPED_TRACE(folder);
    const fs::path chosen = folder / "report.csv";
    fs::create_directory(chosen);
    write(chosen / "inside.txt", "kept");
    auto [download, heldFile] = held(chosen, "new");
    download->onFinish();
    EXPECT_EQ(contents(chosen / "inside.txt"), "kept");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"report.csv"}) << "nothing left beside it";
    EXPECT_EQ(sim.alerts->errors.size(), 1u);
    EXPECT_TRUE(heldFoldersGone());
    sim.alerts->errors.clear();
  }
}

}  // namespace
}  // namespace trelk

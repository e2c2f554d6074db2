// Placing a finished download through the real file system: the host on the simulated engine, with
// the GTK platform's files, on one file system and across two.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtk/FileSystemGtk.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "sim/SimPlatform.h"

namespace trelk {
namespace {

namespace fs = std::filesystem;

// A tmpfs on every Linux machine here; the user's cache folder is on disk.
constexpr const char* kOtherFileSystem = "/dev/shm";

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

TEST_F(DownloadPlacement, TheLongestNameLandsAndReplacesWhatIsThereOnOneFileSystemAndAcrossTwo) {
  Folder home(files->temporaryDirectory().parent_path());
  Folder shm(kOtherFileSystem);
  ASSERT_FALSE(home.path().empty());
  ASSERT_FALSE(shm.path().empty());
  ASSERT_TRUE(files->createDirectories(files->temporaryDirectory()) == std::nullopt);
  const dev_t heldDevice = facts(files->temporaryDirectory()).st_dev;
  if (facts(shm.path()).st_dev == heldDevice) GTEST_SKIP() << kOtherFileSystem << " is on the cache's file system";
  ASSERT_EQ(facts(home.path()).st_dev, heldDevice);

  std::string accents;
  while (accents.size() + 2 <= 255) accents += "\u00e9";
  for (const fs::path& folder : {home.path(), shm.path()}) {
    for (const std::string& name : {std::string(255, 'n'), accents + "x"}) {
      bool oneFileSystem = folder == home.path();
      SCOPED_TRACE((oneFileSystem ? "one file system, " : "two file systems, ") + std::to_string(name.size()));
      ASSERT_EQ(name.size(), 255u);
      const fs::path chosen = folder / name;
      write(chosen, "old");
      auto [download, heldFile] = held(chosen, "new");
      const ino_t heldInode = facts(heldFile).st_ino;
      EXPECT_EQ(contents(chosen), "old") << "untouched until the download finishes";

      download->onFinish();
      EXPECT_EQ(contents(chosen), "new");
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
  Folder home(files->temporaryDirectory().parent_path());
  Folder shm(kOtherFileSystem);
  ASSERT_FALSE(home.path().empty());
  ASSERT_FALSE(shm.path().empty());
  for (const fs::path& folder : {home.path(), shm.path()}) {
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

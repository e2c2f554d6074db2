/*
 * Drives the controller's download handling through a simulated platform and checks the base
 * folder, the controller's saves map, the simulated file tree and the alerts. In each test a
 * simulated web view reports a download, the download asks for a destination, and a simulated save
 * panel answers. The engine is told to write into a per-download folder under kBase. Only onFinish
 * moves that file onto the chosen place, and onFail discards it. The failing map of the simulated
 * file system makes one operation fail, so each test can check whether that failure cancels the
 * download silently, raises an alert or is ignored.
 */
#include <gtest/gtest.h>

#include "HostFixture.h"

namespace trelk {
namespace {

using Path = std::filesystem::path;
using Files = std::vector<std::string>;
using Op = SimFileSystem::Operation;

// The tests compare these strings exactly, so kFirstFolder and kFirstHeld fix the folder and file
// name the controller must use for the first download it holds.
constexpr const char* kBase = "/tmp/sim/TrelkTerminalDownloads";
constexpr const char* kFirstFolder = "/tmp/sim/TrelkTerminalDownloads/00000000-0000-4000-8000-000000000001";
constexpr const char* kFirstHeld = "/tmp/sim/TrelkTerminalDownloads/00000000-0000-4000-8000-000000000001/download";
// The user's pick in the save panel. SetUp creates its parent directory.
constexpr const char* kChosen = "/home/u/report.csv";
// The engine was answered, with no place: the download is cancelled.
const std::optional<std::optional<Path>> kCancelled{std::in_place};

// The place argument is a nested optional. An empty outer optional means the engine has had no
// answer yet. An empty inner optional means it was answered with no place, which is what
// kCancelled spells out.
class Downloads : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // Each test starts with an existing home directory, so chosen paths have a parent and
    // underHome starts as just "/home/u/".
    sim.files->createDirectories("/home/u");
  }

  // The engine reports that a navigation of the view became a download.
  std::shared_ptr<Download> start(SimWebView& view) {
    // The test keeps this reference; the controller holds its own through its saves entry, as
    // AnEntryKeepsItsDownloadAliveUntilAfterItsEnd checks.
    auto download = std::make_shared<Download>();
    view.onDownload(download);
    return download;
  }
  // The engine asks where to write; the answer lands in `place` (outer empty: not answered yet).
  void askDestination(Download& download, const std::string& suggested, std::optional<std::optional<Path>>& place) {
    // The callback writes through a reference, so place must still be in scope when a sheet ends
    // later through endSaveSheet.
    download.decideDestination(suggested, [&place](std::optional<Path> answer) { place = std::move(answer); });
  }
  // A download whose place the user chose in a modal panel, with the engine's file written.
  std::shared_ptr<Download> held(const Path& chosen, const std::string& content) {
    auto download = start(web());
    // Queuing the answer before asking lets the modal panel answer at once, so the callback runs
    // inside decideDestination.
    sim.panels->saveAnswers.push_back({PanelResponse::OK, chosen});
    std::optional<std::optional<Path>> place;
    askDestination(*download, "report.csv", place);
    EXPECT_TRUE(place && *place);
    // Plays the engine writing its file at the held path. The chosen place is not touched here.
    // The guard skips the write when the expectation above failed.
    if (place && *place) sim.files->writeFile(**place, content);
    return download;
  }
  // Directories are listed with a trailing slash and files without, e.g. {"/home/u/",
  // "/home/u/report.csv"}.
  Files underBase() const { return sim.files->tree(kBase); }
  Files underHome() const { return sim.files->tree("/home/u"); }
};

TEST_F(Downloads, TheSavePanelProposesTheSuggestedNameOrTrelkExport) {
  // An empty suggested name falls back to "Trelk export".
  const std::pair<const char*, const char*> cases[] = {{"report.csv", "report.csv"}, {"", "Trelk export"}};
  for (const auto& [suggested, proposed] : cases) {
    auto download = start(web());
    std::optional<std::optional<Path>> place;
    askDestination(*download, suggested, place);
    const auto& shown = sim.panels->shown.back().save;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->nameFieldStringValue, proposed);
    EXPECT_TRUE(shown->canCreateDirectories);
  }
}

TEST_F(Downloads, TheSavePanelIsASheetOnlyWhileTheMainWindowIsVisible) {
  auto popup = std::dynamic_pointer_cast<SimWebView>(
      web().createWebView(web().configuration, PopupRequest{Url::parse("about:blank"), false, false}));
  // The popup's host window is the controller's first popup window, not the main window.
  popup->hostWindow = trelk->popups().at(0);
  auto mainWindow = std::make_shared<SimWindow>();
  struct Case {
    std::shared_ptr<Window> window;
    bool visible;
    SimWebView* asker;
    std::shared_ptr<Window> sheet;
  } cases[] = {
      {nullptr, false, &web(), nullptr},
      {mainWindow, false, &web(), nullptr},
      {mainWindow, true, &web(), mainWindow},
      {mainWindow, true, popup.get(), mainWindow},
      {nullptr, false, popup.get(), nullptr},
  };
  for (const auto& c : cases) {
    web().hostWindow = c.window;
    mainWindow->visible = c.visible;
    auto download = start(*c.asker);
    std::optional<std::optional<Path>> place;
    askDestination(*download, "a.txt", place);
    EXPECT_EQ(sim.panels->shown.back().sheetWindow, c.sheet);
    // A modal panel answers at once; a sheet when it ends.
    EXPECT_EQ(place.has_value(), c.sheet == nullptr);
    // For a sheet, ending it is what delivers the answer. Without this call place would stay empty
    // and the next check would fail.
    if (c.sheet) sim.panels->endSaveSheet({PanelResponse::Cancel, std::nullopt});
    EXPECT_EQ(place, kCancelled);
  }
}

TEST_F(Downloads, CancellingThePanelCreatesNothing) {
  // A Cancel response cancels even with a path, and OK cancels without one. Nothing appearing
  // under /tmp/sim shows the folder is made only after a usable answer.
  const SavePanelAnswer answers[] = {{PanelResponse::Cancel, std::nullopt},
                                     {PanelResponse::Cancel, Path(kChosen)},
                                     {PanelResponse::OK, std::nullopt}};
  for (const auto& answer : answers) {
    sim.panels->saveAnswers.push_back(answer);
    auto download = start(web());
    std::optional<std::optional<Path>> place;
    askDestination(*download, "report.csv", place);
    EXPECT_EQ(place, kCancelled);
  }
  EXPECT_FALSE(sim.files->exists("/tmp/sim"));
  EXPECT_TRUE(trelk->saves().empty());
}

TEST_F(Downloads, AChosenPlaceGetsItsOwnFolderAndTheEntryIsStoredBeforeTheEngineLearnsThePlace) {
  auto download = start(web());
  sim.panels->saveAnswers.push_back({PanelResponse::OK, Path(kChosen)});
  std::optional<Path> place;
  // The callback checks that the entry, with its held and chosen paths, is already in saves() at
  // the moment the engine learns the place.
  download->decideDestination("report.csv", [&](std::optional<Path> answer) {
    ASSERT_EQ(trelk->saves().size(), 1u);
    const Save& save = trelk->saves().begin()->second;
    EXPECT_EQ(save.held, kFirstHeld);
    EXPECT_EQ(save.chosen, kChosen);
    place = answer;
  });
  EXPECT_EQ(place, Path(kFirstHeld));
  EXPECT_EQ(trelk->saves().begin()->first, download);
  // The controller makes only the folder; the held file is left for the engine to write.
  EXPECT_EQ(underBase(), (Files{std::string(kBase) + "/", std::string(kFirstFolder) + "/"}));
  EXPECT_EQ(underHome(), Files{"/home/u/"});  // nothing touches the chosen place yet
}

TEST_F(Downloads, AFolderThatCannotBeCreatedCancelsTheDownloadSilently) {
  // A failure to create the folder cancels with no entry and no alert.
  sim.files->failing[Op::CreateDirectories] = "Read-only file system";
  auto download = start(web());
  sim.panels->saveAnswers.push_back({PanelResponse::OK, Path(kChosen)});
  std::optional<std::optional<Path>> place;
  askDestination(*download, "report.csv", place);
  EXPECT_EQ(place, kCancelled);
  EXPECT_TRUE(trelk->saves().empty());
  EXPECT_TRUE(sim.alerts->errors.empty());
}

TEST_F(Downloads, ASheetEndingAfterTheControllerIsGoneCancelsTheDownload) {
  auto window = std::make_shared<SimWindow>();
  window->visible = true;
  web().hostWindow = window;
  auto download = start(web());
  std::optional<std::optional<Path>> place;
  askDestination(*download, "report.csv", place);
  // Destroys the controller while its sheet is still open. An OK that arrives afterwards must
  // still cancel and must create no base folder.
  trelk.reset();
  sim.panels->endSaveSheet({PanelResponse::OK, Path(kChosen)});
  EXPECT_EQ(place, kCancelled);
  EXPECT_FALSE(sim.files->exists(kBase));
}

TEST_F(Downloads, AFinishedDownloadReplacesTheChosenFileAndRemovesItsFolder) {
  sim.files->writeFile(kChosen, "old");
  auto download = held(kChosen, "new");
  EXPECT_EQ(sim.files->contents(kChosen), "old");  // untouched until the download finishes

  download->onFinish();
  EXPECT_EQ(sim.files->contents(kChosen), "new");
  EXPECT_EQ(underHome(), (Files{"/home/u/", kChosen}));
  // The base directory itself stays; only the per-download folder goes.
  EXPECT_EQ(underBase(), Files{std::string(kBase) + "/"});
  EXPECT_TRUE(trelk->saves().empty());
  EXPECT_TRUE(sim.alerts->errors.empty());
}

TEST_F(Downloads, AFinishedDownloadLandsWhereNothingWasBefore) {
  held(kChosen, "new")->onFinish();
  EXPECT_EQ(sim.files->contents(kChosen), "new");
  EXPECT_EQ(underHome(), (Files{"/home/u/", kChosen}));
}

TEST_F(Downloads, AnyNameTheFolderTakesLandsAndReplacesWhatIsThere) {
  // The longest names a folder takes: 255 bytes, in one-byte and in multi-byte characters.
  std::string accents;
  while (accents.size() + 2 <= 255) accents += "\u00e9";
  const std::string names[] = {"a", std::string(213, 'n'), std::string(255, 'n'), accents + "x"};
  for (const auto& name : names) {
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), 255u);
    const Path chosen = Path("/home/u") / name;
    // Finishing twice per name checks both landing on an empty place and replacing an existing
    // file.
    held(chosen, "first")->onFinish();
    EXPECT_EQ(sim.files->contents(chosen), "first");
    held(chosen, "second")->onFinish();
    EXPECT_EQ(sim.files->contents(chosen), "second");
    EXPECT_EQ(underHome(), (Files{"/home/u/", chosen.string()}));
    EXPECT_TRUE(sim.alerts->errors.empty());
    EXPECT_EQ(underBase(), Files{std::string(kBase) + "/"});
    // Removing the file lets the next name start with only "/home/u/" in the tree.
    sim.files->remove(chosen);
  }
}

TEST_F(Downloads, AFailedPlacementKeepsTheOldFileAlertsAndRemovesTheFolder) {
  const std::pair<Op, const char*> failures[] = {{Op::Move, "No space left on device"},
                                                 {Op::Rename, "Permission denied"}};
  for (const auto& [operation, description] : failures) {
    SCOPED_TRACE(description);
    // Assigning the whole map makes exactly one operation fail in each round.
    sim.files->failing = {{operation, description}};
    sim.files->writeFile(kChosen, "old");
    auto download = held(kChosen, "new");
    download->onFinish();
    EXPECT_EQ(sim.files->contents(kChosen), "old");
    EXPECT_EQ(underHome(), (Files{"/home/u/", kChosen}));  // no partial copy left beside it
    EXPECT_EQ(sim.alerts->errors, std::vector<std::string>{description});
    EXPECT_EQ(underBase(), Files{std::string(kBase) + "/"});
    EXPECT_TRUE(trelk->saves().empty());
    // Clearing the errors keeps the next round's single-alert check independent.
    sim.alerts->errors.clear();
  }
}

TEST_F(Downloads, AFolderAtTheChosenPlaceIsLeftAloneAndReportedOverTheMainWindow) {
  auto main = sim.windows->makeWindow({900, 600}, {});
  main->makeKeyAndOrderFront();
  // The alert for the directory is expected over the window registered here.
  trelk->shared()->setMainWindow(main);
  sim.files->writeFile(std::string(kChosen) + "/inside.txt", "kept");
  held(kChosen, "new")->onFinish();
  EXPECT_EQ(sim.files->contents(std::string(kChosen) + "/inside.txt"), "kept");
  EXPECT_EQ(sim.alerts->errors.size(), 1u);
  EXPECT_EQ(sim.alerts->errorWindows, std::vector<std::shared_ptr<Window>>{main});
  EXPECT_EQ(underBase(), Files{std::string(kBase) + "/"});
}

TEST_F(Downloads, AFolderThatCannotBeRemovedIsIgnored) {
  auto download = held(kChosen, "new");
  // The failure is set after the folder exists, so only its removal at finish fails. The file is
  // still placed and no alert is raised.
  sim.files->failing[Op::Remove] = "Device busy";
  download->onFinish();
  EXPECT_EQ(sim.files->contents(kChosen), "new");
  EXPECT_TRUE(sim.alerts->errors.empty());
  EXPECT_TRUE(trelk->saves().empty());
}

TEST_F(Downloads, AFailedDownloadRemovesItsFolderAndLeavesTheChosenPlaceAsItWas) {
  sim.files->writeFile(kChosen, "old");
  auto download = held(kChosen, "partial");
  download->onFail();
  EXPECT_EQ(sim.files->contents(kChosen), "old");
  EXPECT_EQ(underBase(), Files{std::string(kBase) + "/"});
  EXPECT_TRUE(trelk->saves().empty());
  EXPECT_TRUE(sim.alerts->errors.empty());
}

// Each download gets its own parent folder and entry. Finishing one leaves the other's held file
// and entry in place.
TEST_F(Downloads, TwoDownloadsAtOnceKeepTheirOwnFoldersAndEntries) {
  auto first = held("/home/u/one.txt", "1");
  auto second = held("/home/u/two.txt", "2");
  ASSERT_EQ(trelk->saves().size(), 2u);
  const Path secondHeld = trelk->saves().find(second.get())->second.held;
  EXPECT_NE(trelk->saves().find(first.get())->second.held.parent_path(), secondHeld.parent_path());

  first->onFinish();
  EXPECT_EQ(sim.files->contents("/home/u/one.txt"), "1");
  EXPECT_EQ(sim.files->contents(secondHeld), "2");
  EXPECT_EQ(trelk->saves().size(), 1u);

  second->onFinish();
  EXPECT_EQ(sim.files->contents("/home/u/two.txt"), "2");
  EXPECT_EQ(underBase(), Files{std::string(kBase) + "/"});
}

TEST_F(Downloads, ALaterFinishOrFailureOfAnEndedDownloadDoesNothing) {
  auto failed = held("/home/u/one.txt", "1");
  failed->onFail();
  // Once the entry is gone, later events find nothing. A finish after a fail therefore places
  // nothing, and a second finish leaves the user's edit alone.
  failed->onFinish();
  EXPECT_FALSE(sim.files->exists("/home/u/one.txt"));

  auto finished = held("/home/u/two.txt", "2");
  finished->onFinish();
  sim.files->writeFile("/home/u/two.txt", "edited");
  finished->onFinish();
  finished->onFail();
  EXPECT_EQ(sim.files->contents("/home/u/two.txt"), "edited");
  EXPECT_TRUE(sim.alerts->errors.empty());
}

TEST_F(Downloads, AnEntryKeepsItsDownloadAliveUntilAfterItsEnd) {
  std::weak_ptr<Download> download = held(kChosen, "new");
  ASSERT_FALSE(download.expired());
  download.lock()->onFinish();
  // The entry is already removed during onFinish, yet a reference survives until the loop runs.
  // Release of the download is therefore posted to the loop instead of happening inside its own
  // event.
  EXPECT_FALSE(download.expired());  // its finish event is still running
  sim.loop->runUntilIdle();
  EXPECT_TRUE(download.expired());
}

}  // namespace
}  // namespace trelk

/*
 * Saves engine downloads to a place the user chooses, by way of a private temporary folder.
 * attachDownload installs the handlers: decideDestination leads to a save panel and then
 * destinationChosen, which stores a Save of the held and chosen paths in saves_ and gives the
 * engine the held path. onFinish and onFail later call placeDownload or dropDownload. Both take
 * the Save out through takeSave and delete the held folder. The handlers hold the controller only
 * weakly, so a download that outlives it gets no destination and its later events do nothing.
 */
#include "host/TrelkController.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "platform/Panels.h"
#include "shared/AlertWindow.h"

namespace trelk {

namespace {

// Proposed in the save panel when the engine suggests no file name.
constexpr const char* kDefaultSaveName = "Trelk export";
constexpr const char* kDownloadsFolder = "TrelkTerminalDownloads";
constexpr const char* kHeldFileName = "download";
constexpr const char* kPartialPrefix = ".trelk-";
constexpr const char* kPartialSuffix = ".part";

}  // namespace

void TrelkController::attachDownload(const std::shared_ptr<Download>& download) {
  std::weak_ptr<TrelkController> weak = weak_from_this();
  std::weak_ptr<Download> weakDownload = download;
  // The download owns these handlers, so a raw pointer back to it cannot dangle.
  Download* raw = download.get();
  download->decideDestination = [weak, weakDownload](const std::string& suggestedFilename,
                                                     OneShot<void(std::optional<std::filesystem::path>)> completion) {
    auto self = weak.lock();
    auto strong = weakDownload.lock();
    if (!self || !strong) {
      completion(std::nullopt);
      return;
    }
    self->chooseDestination(strong, suggestedFilename, std::move(completion));
  };
  // Both events are ignored once the controller is gone.
  download->onFinish = [weak, raw] {
    if (auto self = weak.lock()) self->placeDownload(*raw);
  };
  download->onFail = [weak, raw] {
    if (auto self = weak.lock()) self->dropDownload(*raw);
  };
}

void TrelkController::chooseDestination(const std::shared_ptr<Download>& download,
                                        const std::string& suggestedFilename,
                                        OneShot<void(std::optional<std::filesystem::path>)> completion) {
  SavePanelOptions options{.nameFieldStringValue = suggestedFilename.empty() ? kDefaultSaveName : suggestedFilename,
                           .canCreateDirectories = true};
  std::weak_ptr<TrelkController> weak = weak_from_this();
  auto window = webView_->window();
  // A sheet only over a visible window; otherwise a modal panel. Both paths end in
  // destinationChosen, which takes the controller weakly because the sheet may answer after it is
  // gone.
  if (window && window->isVisible()) {
    platform().panels->beginSavePanelSheet(
        options, window, [weak, download, completion = std::move(completion)](SavePanelAnswer answer) mutable {
          destinationChosen(weak, answer, download, std::move(completion));
        });
    return;
  }
  SavePanelAnswer answer = platform().panels->runSavePanel(options);
  destinationChosen(weak, answer, download, std::move(completion));
}

// A cancelled panel, a missing address or a vanished controller answers none, and the engine gets
// no path to write to.
void TrelkController::destinationChosen(const std::weak_ptr<TrelkController>& controller,
                                        const SavePanelAnswer& answer, const std::shared_ptr<Download>& download,
                                        OneShot<void(std::optional<std::filesystem::path>)> completion) {
  auto self = controller.lock();
  if (!self || answer.response != PanelResponse::OK || !answer.url) {
    completion(std::nullopt);
    return;
  }
  FileSystem& files = *self->platform().fileSystem;
  // Each download gets its own folder named by a fresh UUID, so the fixed held name "download"
  // never collides between downloads.
  std::filesystem::path folder = files.temporaryDirectory() / kDownloadsFolder / files.freshUUID();
  // createDirectories answers an error on failure, so a value here means no folder and no path.
  if (files.createDirectories(folder)) {
    completion(std::nullopt);
    return;
  }
  std::filesystem::path held = folder / kHeldFileName;
  // A second destination for the same download replaces the first record.
  self->saves_.insert_or_assign(download, Save{held, *answer.url});
  completion(held);
}

void TrelkController::placeDownload(Download& download) {
  // A download with no record, such as one whose panel was cancelled, has nothing to place.
  auto save = takeSave(download);
  if (!save) return;
  FileSystem& files = *platform().fileSystem;
  // Whatever stands at the chosen place is replaced in one step, and only by the complete file, so a
  // failure leaves it as it was. The file waits beside the chosen place under a name of its own,
  // short whatever the chosen name is, so any name that fits the folder fits it too.
  std::filesystem::path partial =
      save->chosen.parent_path() / (kPartialPrefix + files.freshUUID() + kPartialSuffix);
  std::optional<Error> failure = files.move(save->held, partial);
  // The rename runs only if the move succeeded, so failure holds the first error.
  if (!failure) failure = files.rename(partial, save->chosen);
  if (failure) {
    // Clears a partial file left when the rename fails after a successful move.
    files.remove(partial);
    platform().alerts->runError(failure->description, shownOrNone(shared_->mainWindow()));
  }
  // Runs whether or not placing succeeded, so this download leaves no temporary folder behind.
  removeHeldFolder(save->held);
}

void TrelkController::dropDownload(Download& download) {
  // A failed download's held folder goes with whatever part of the file was written.
  if (auto save = takeSave(download)) removeHeldFolder(save->held);
}

void TrelkController::removeHeldFolder(const std::filesystem::path& held) {
  platform().fileSystem->remove(held.parent_path());
}

// Looks the record up by the download's address, copies it out and erases it. The stored shared
// pointer goes to releaseLater first, so erasing the entry cannot destroy the download before the
// posted task runs.
std::optional<Save> TrelkController::takeSave(Download& download) {
  auto entry = saves_.find(&download);
  if (entry == saves_.end()) return std::nullopt;
  Save save = entry->second;
  // The engine's finish or failure event is still running inside this download.
  releaseLater(entry->first);
  saves_.erase(entry);
  return save;
}

}  // namespace trelk

/*
 * Adapts a WebKitDownload to the Download port: from start until WebKit's "failed" or "finished"
 * signal the object holds a strong pointer to itself, it asks the destination handler and later
 * sets or cancels the download by its answer, and a failure suppresses the "finished" WebKit sends
 * after it.
 */
#include "gtk/DownloadGtk.h"

#include <filesystem>
#include <optional>
#include <string>

namespace trelk {

std::shared_ptr<DownloadGtk> DownloadGtk::start(WebKitDownload* download) {
  // Made with new because the constructor is private; self_ then keeps the object alive with no
  // other owner.
  std::shared_ptr<DownloadGtk> made(new DownloadGtk(download));
  made->self_ = made;
  return made;
}

DownloadGtk::DownloadGtk(WebKitDownload* download) : download_(GObjectRef<WebKitDownload>::retain(download)) {
  connections_.emplace_back(download, "decide-destination",
                            G_CALLBACK(+[](WebKitDownload*, char* suggestedFilename, gpointer self) {
                              return static_cast<DownloadGtk*>(self)->decideDestination(suggestedFilename);
                            }),
                            this);
  connections_.emplace_back(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer self) {
                              static_cast<DownloadGtk*>(self)->failed();
                            }),
                            this);
  connections_.emplace_back(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer self) {
                              static_cast<DownloadGtk*>(self)->finished();
                            }),
                            this);
}

gboolean DownloadGtk::decideDestination(const char* suggestedFilename) {
  // With no handler the download is cancelled; TRUE tells WebKit the decision is handled.
  if (!Download::decideDestination) {
    webkit_download_cancel(download_.get());
    return TRUE;
  }
  // Answered later: WebKit holds the transfer until a destination is set or the download cancelled.
  std::weak_ptr<DownloadGtk> weak = weak_from_this();
  using Place = std::optional<std::filesystem::path>;
  Download::decideDestination(suggestedFilename ? suggestedFilename : "",
                              OneShot<void(Place)>(answerIfDropped, [weak](Place place) {
                                // A download that has already ended and been freed ignores a late
                                // answer.
                                auto self = weak.lock();
                                if (!self) return;
                                if (place) {
                                  webkit_download_set_destination(self->download_.get(), place->c_str());
                                } else {
                                  webkit_download_cancel(self->download_.get());
                                }
                              }));
  return TRUE;
}

// WebKit ends a failed download with "finished" too; either event ends the download, after which
// nothing of WebKit's keeps this object alive.
void DownloadGtk::failed() {
  // The local keeps the object alive through the handler; it may be destroyed when this returns.
  auto keep = std::move(self_);
  // Set before onFail so the "finished" that follows does not also report success.
  failed_ = true;
  if (onFail) onFail();
}

void DownloadGtk::finished() {
  auto keep = std::move(self_);
  if (!failed_ && onFinish) onFinish();
}

}  // namespace trelk

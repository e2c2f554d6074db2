#pragma once
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "gtk/GObjectRef.h"
#include "gtk/SignalConnection.h"
#include "platform/WebView.h"

namespace trelk {

// The Download port on a WebKitDownload. It keeps itself (and the WebKitDownload) alive until WebKit
// reports the end, and turns WebKit's finish-after-failure into one failure.
class DownloadGtk : public Download, public std::enable_shared_from_this<DownloadGtk> {
 public:
  static std::shared_ptr<DownloadGtk> start(WebKitDownload* download);
  ~DownloadGtk() override = default;
  DownloadGtk(const DownloadGtk&) = delete;
  DownloadGtk& operator=(const DownloadGtk&) = delete;

  WebKitDownload* webKitDownload() const { return download_.get(); }

 private:
  explicit DownloadGtk(WebKitDownload* download);
  gboolean decideDestination(const char* suggestedFilename);
  void failed();
  void finished();

  GObjectRef<WebKitDownload> download_;
  std::shared_ptr<DownloadGtk> self_;
  bool failed_ = false;
  std::vector<SignalConnection> connections_;
};

}  // namespace trelk

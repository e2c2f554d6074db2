#pragma once
#include <gtk/gtk.h>

#include <memory>

#include "app/TrelkView.h"
#include "gtk/GObjectRef.h"
#include "gtk/LaunchCoverGtk.h"
#include "gtk/OfflineViewGtk.h"
#include "gtk/ViewGtk.h"
#include "platform/Observers.h"
#include "platform/Window.h"

namespace trelk {

class TrelkController;

// The main window's content: an overlay of the controller's web view, the launch cover and the offline
// screen, drawn from the controller's page state as the core's view rules give it.
class TrelkViewGtk : public View, public ViewGtk {
 public:
  explicit TrelkViewGtk(std::shared_ptr<TrelkController> trelk);
  ~TrelkViewGtk() override;
  TrelkViewGtk(const TrelkViewGtk&) = delete;
  TrelkViewGtk& operator=(const TrelkViewGtk&) = delete;

  GtkWidget* widget() override { return overlay_.get(); }
  bool carriesMenuBar() const override { return true; }
  GtkWidget* webViewWidget() const { return webView_; }
  const LaunchCoverGtk& cover() const { return cover_; }
  const OfflineViewGtk& offline() const { return offline_; }

 private:
  void refresh();
  // Draws the layers as they stand at `now`; answers whether a fade is still under way.
  bool render(double now);

  std::shared_ptr<TrelkController> trelk_;
  TrelkView state_;
  GObjectRef<GtkWidget> overlay_;
  GtkWidget* webView_;  // the controller's
  LaunchCoverGtk cover_;
  OfflineViewGtk offline_;
  Observers::Subscription subscription_;
  guint tick_ = 0;
};

}  // namespace trelk

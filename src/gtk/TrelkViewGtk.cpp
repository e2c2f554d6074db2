#include "gtk/TrelkViewGtk.h"

#include "host/TrelkController.h"

namespace trelk {

namespace {
double monotonicSeconds() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }
}  // namespace

TrelkViewGtk::TrelkViewGtk(std::shared_ptr<TrelkController> trelk)
    : trelk_(std::move(trelk)),
      state_(trelk_->painted(), trelk_->offline()),
      overlay_(GObjectRef<GtkWidget>::retain(gtk_overlay_new())),
      webView_(dynamic_cast<ViewGtk&>(*trelk_->webView()).widget()),
      offline_([controller = std::weak_ptr<TrelkController>(trelk_)] {
        if (auto self = controller.lock()) self->retry();
      }) {
  GtkWidget* overlay = overlay_.get();
  // Back to front: the page, the cover, the offline screen. The page stays in place throughout.
  gtk_container_add(GTK_CONTAINER(overlay), webView_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), cover_.widget());
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), offline_.widget());
  gtk_widget_show(webView_);
  gtk_widget_show(overlay);
  // The subscription belongs to this view and ends with it, so the observer may hold `this`.
  subscription_ = trelk_->observe([this] { refresh(); });
  refresh();
}

TrelkViewGtk::~TrelkViewGtk() {
  subscription_.reset();
  if (tick_) gtk_widget_remove_tick_callback(overlay_.get(), tick_);
  // The web view belongs to the controller: take it out rather than destroy it with the overlay.
  gtk_container_remove(GTK_CONTAINER(overlay_.get()), webView_);
  gtk_widget_destroy(overlay_.get());
}

void TrelkViewGtk::refresh() {
  double now = monotonicSeconds();
  state_.update(trelk_->painted(), trelk_->offline(), now);
  cover_.setGround(TrelkView::layers(trelk_->painted(), trelk_->offline(), trelk_->ground()).coverColor);
  if (render(now) && !tick_) {
    tick_ = gtk_widget_add_tick_callback(overlay_.get(), +[](GtkWidget*, GdkFrameClock* clock, gpointer data) {
      auto* self = static_cast<TrelkViewGtk*>(data);
      if (self->render(static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / G_USEC_PER_SEC)) {
        return gboolean(G_SOURCE_CONTINUE);
      }
      self->tick_ = 0;
      return gboolean(G_SOURCE_REMOVE);
    }, this, nullptr);
  }
}

bool TrelkViewGtk::render(double now) {
  TrelkFrame frame = state_.frame(now);
  gtk_widget_set_opacity(webView_, frame.webViewOpacity);
  gtk_widget_set_opacity(cover_.widget(), frame.coverOpacity);
  // A cover that has faded out is removed, so it no longer stands in front of the page.
  gtk_widget_set_visible(cover_.widget(), frame.coverOpacity > 0);
  gtk_widget_set_visible(offline_.widget(), frame.offlineScreen);
  return frame.animating;
}

}  // namespace trelk

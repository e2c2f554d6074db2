/*
 * Builds the offline screen: a centred column of symbol, title, message and a Retry button inside
 * an event box, styled with CSS for the screen. Clicking the button calls the retry function. Once
 * the view sits in a window, Return or Enter pressed anywhere in that window also clicks it, as
 * long as the view is visible. The key handler moves each time the view's toplevel changes, and
 * the destructor disconnects every handler before it destroys the widgets.
 */
#include "gtk/OfflineViewGtk.h"

#include "app/TrelkView.h"
#include "gtk/ScreenStyles.h"

namespace trelk {

namespace {

// Linux's nearest to the crossed-out Wi-Fi symbol.
constexpr const char* kSymbolName = "network-offline-symbolic";
// These class names must match the selectors in kOfflineCss.
constexpr const char* kRootClass = "trelk-offline";
constexpr const char* kTitleClass = "trelk-offline-title";

// The platform's window background for each appearance, and a title two steps above the body text.
constexpr const char* kOfflineCss = R"css(
.trelk-offline { background-color: @theme_bg_color; }
window.trelk-dark .trelk-offline { background-color: #1e1e1e; color: #e5e5e7; }
window.trelk-light .trelk-offline { background-color: #ececec; color: #1d1d1f; }
.trelk-offline-title { font-weight: 600; font-size: 130%; }
)css";

// The new label is floating; packing it into the box hands ownership to the box.
GtkWidget* label(const char* text, const char* styleClass) {
  GtkWidget* widget = gtk_label_new(text);
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), styleClass);
  return widget;
}

}  // namespace

OfflineViewGtk::OfflineViewGtk(std::function<void()> retry)
    : retry_(std::move(retry)),
      root_(GObjectRef<GtkWidget>::retain(gtk_event_box_new())),
      button_(gtk_button_new_with_label(OfflineView::kRetry)) {
  GtkWidget* root = root_.get();
  addScreenStyles(gtk_widget_get_screen(root), kOfflineCss);
  gtk_style_context_add_class(gtk_widget_get_style_context(root), kRootClass);

  GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, static_cast<int>(OfflineView::kSpacing));
  const int padding = static_cast<int>(OfflineView::kPadding);
  gtk_widget_set_margin_top(stack, padding);
  gtk_widget_set_margin_bottom(stack, padding);
  gtk_widget_set_margin_start(stack, padding);
  gtk_widget_set_margin_end(stack, padding);
  gtk_widget_set_halign(stack, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(stack, GTK_ALIGN_CENTER);

  // The pixel size overrides the dialog icon size, so the symbol is drawn at kSymbolPointSize.
  GtkWidget* symbol = gtk_image_new_from_icon_name(kSymbolName, GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(symbol), static_cast<int>(OfflineView::kSymbolPointSize));
  gtk_style_context_add_class(gtk_widget_get_style_context(symbol), GTK_STYLE_CLASS_DIM_LABEL);
  gtk_box_pack_start(GTK_BOX(stack), symbol, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(stack), label(OfflineView::kTitle, kTitleClass), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(stack), label(OfflineView::kMessage, GTK_STYLE_CLASS_DIM_LABEL), FALSE, FALSE, 0);

  gtk_widget_set_margin_top(button_, static_cast<int>(OfflineView::kSpaceAboveButton));
  gtk_widget_set_halign(button_, GTK_ALIGN_CENTER);
  gtk_widget_set_can_default(button_, TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(button_), GTK_STYLE_CLASS_SUGGESTED_ACTION);
  // The handler reaches the view through data; the destructor disconnects it before the widgets
  // go, so no click reaches a destroyed view.
  onClicked_ = SignalConnection(button_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
    static_cast<OfflineViewGtk*>(data)->retry_();
  }), this);
  gtk_box_pack_start(GTK_BOX(stack), button_, FALSE, FALSE, 0);

  gtk_container_add(GTK_CONTAINER(root), stack);
  // show_all covers only the column; the root's own visibility is left to whoever places the view,
  // and keyPressed reads it.
  gtk_widget_show_all(stack);
  // Emitted when the root gains or loses an ancestor, which is when the window that should hold
  // the key handler can change.
  onHierarchy_ = SignalConnection(root, "hierarchy-changed", G_CALLBACK(+[](GtkWidget*, GtkWidget*, gpointer data) {
    static_cast<OfflineViewGtk*>(data)->toplevelChanged();
  }), this);
}

OfflineViewGtk::~OfflineViewGtk() {
  // Handlers go first, so that destroying the widgets cannot run one against a half-destroyed
  // view.
  onKey_.disconnect();
  onHierarchy_.disconnect();
  onClicked_.disconnect();
  gtk_widget_destroy(root_.get());
}

// Return is caught at the window before the focused widget (the web view) can take it, as a default
// button's key works on any focus.
void OfflineViewGtk::toplevelChanged() {
  // Drops the handler on the old window before looking for the new one.
  onKey_.disconnect();
  GtkWidget* toplevel = gtk_widget_get_toplevel(root_.get());
  // gtk_widget_get_toplevel returns the topmost ancestor, which may be a plain container while the
  // view is not yet in a window; no key handler is attached until there is a real toplevel.
  if (!gtk_widget_is_toplevel(toplevel)) return;
  onKey_ = SignalConnection(toplevel, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) {
    return gboolean(static_cast<OfflineViewGtk*>(data)->keyPressed(*event));
  }), this);
}

bool OfflineViewGtk::keyPressed(const GdkEventKey& event) {
  // Returning false lets the key go on to the focused widget.
  if (!gtk_widget_is_visible(root_.get())) return false;
  bool enter = event.keyval == GDK_KEY_Return || event.keyval == GDK_KEY_KP_Enter || event.keyval == GDK_KEY_ISO_Enter;
  // Ctrl+Return or any other held modifier leaves the key alone; the default mask ignores lock
  // keys such as Caps Lock.
  if (!enter || (event.state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
  // Emitting clicked runs the same retry path as a pointer click, and returning true stops the
  // window from passing the key on.
  gtk_button_clicked(GTK_BUTTON(button_));
  return true;
}

}  // namespace trelk

/*
 * Implements the GTK window port. The constructor builds a toplevel with an optional header bar
 * and a vertical box that holds the content view, with an optional menu bar above it. install()
 * then registers the object and connects the delete, configure and unmap signals. Styling goes
 * through a per-window CSS provider keyed by a unique widget name, plus appearance style classes,
 * and applyStyle rebuilds it on every change. Configure events restart a short timer, and when it
 * fires or the window unmaps, the frame is written to Defaults under a name unique within the
 * Family.
 */
#include "gtk/WindowGtk.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "gtk/ScreenStyles.h"
#include "gtk/ViewGtk.h"
#include "gtk/WindowLookup.h"
#include "platform/Defaults.h"
#include "platform/Json.h"

namespace trelk {

namespace {

// Style classes that applyStyle puts on the window; the shared sheet below selects on them.
constexpr const char* kDarkClass = "trelk-dark";
constexpr const char* kLightClass = "trelk-light";
// A window's widget name is this prefix plus a process-wide serial, so rules on the screen-wide
// provider reach this window alone.
constexpr const char* kNamePrefix = "trelk-window-";
// A frame change is saved once the window has kept still this long (ms), so a drag writes once.
constexpr guint kSaveDelay = 300;

// Text colours for each appearance, where the page colour rather than the theme lies behind them.
constexpr const char* kAppearanceCss = R"css(
window.trelk-dark headerbar .title, window.trelk-dark headerbar .subtitle,
window.trelk-dark headerbar button { color: #f5f5f7; }
window.trelk-light headerbar .title, window.trelk-light headerbar .subtitle,
window.trelk-light headerbar button { color: #1d1d1f; }
window.trelk-dark menubar { background-color: #2a2a2d; color: #f5f5f7; border-color: #1b1b1d; }
window.trelk-dark menubar > menuitem { color: #f5f5f7; }
)css";

int channel(double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }

// Builds a CSS rgba() value; e.g. red 1, green 0.5, blue 0, alpha 0.25 gives
// "rgba(255,128,0,0.250)".
std::string cssColor(const Color& color) {
  char alpha[G_ASCII_DTOSTR_BUF_SIZE];
  // g_ascii_formatd writes a dot whatever the locale, so the CSS parser can read the alpha even
  // where the decimal separator is a comma.
  g_ascii_formatd(alpha, sizeof alpha, "%.3f", std::clamp(color.alpha, 0.0, 1.0));
  return "rgba(" + std::to_string(channel(color.red)) + "," + std::to_string(channel(color.green)) + "," +
         std::to_string(channel(color.blue)) + "," + alpha + ")";
}

// A GTK decoration layout puts buttons after the colon at the right end and none at the left; e.g.
// resizable and closable but not miniaturizable gives ":maximize,close", and none of the three
// gives ":".
std::string decorationLayout(const WindowStyle& style) {
  std::string buttons;
  auto add = [&buttons](const char* name) { buttons += (buttons.empty() ? "" : ",") + std::string(name); };
  if (style.miniaturizable) add("minimize");
  if (style.resizable) add("maximize");
  if (style.closable) add("close");
  return ":" + buttons;
}

// A null widget measures 0, so a missing header bar or menu bar adds nothing to sizes.
int naturalHeight(GtkWidget* widget) {
  if (!widget) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(widget, &minimum, &natural);
  return natural;
}

// Rejects missing, non-numeric, non-finite or larger-than-a-million values, so a corrupt saved
// frame cannot overflow the int cast; e.g. 120.6 gives 121.
std::optional<int> wholeNumber(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  double value = it->get<double>();
  if (!std::isfinite(value) || std::abs(value) > 1e6) return std::nullopt;
  return static_cast<int>(std::lround(value));
}

}  // namespace

// Construction and install are split because weak_from_this is empty inside the constructor;
// install runs once the shared_ptr owns the object.
std::shared_ptr<WindowGtk> WindowGtk::make(GtkApplication* application, GMenuModel* menuBar,
                                           std::shared_ptr<Defaults> defaults, std::shared_ptr<Family> family,
                                           Size contentSize, WindowStyle style) {
  std::shared_ptr<WindowGtk> window(
      new WindowGtk(application, menuBar, std::move(defaults), std::move(family), contentSize, style));
  window->install();
  return window;
}

WindowGtk::WindowGtk(GtkApplication* application, GMenuModel* menuBar, std::shared_ptr<Defaults> defaults,
                     std::shared_ptr<Family> family, Size contentSize, WindowStyle style)
    : defaults_(std::move(defaults)), family_(std::move(family)) {
  // The serial only grows, so no two windows of the process share a CSS name, even after one is
  // destroyed.
  static int serial = 0;
  cssName_ = kNamePrefix + std::to_string(++serial);
  GtkWidget* widget = application ? gtk_application_window_new(application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK owns a new toplevel; this reference keeps it ours until we destroy it.
  window_ = GObjectRef<GtkWindow>::retain(GTK_WINDOW(widget));
  GtkWindow* window = window_.get();
  // GTK's own menubar display is turned off; showMenuBar places the menu bar inside the box
  // instead, and only while the content carries it.
  if (application) gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), FALSE);
  gtk_widget_set_name(widget, cssName_.c_str());
  addScreenStyles(gtk_widget_get_screen(widget), kAppearanceCss);

  // A titled window gets a header bar with a close button and the layout from the style; an
  // untitled one gets no decorations at all.
  if (style.titled) {
    headerBar_ = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(headerBar_), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(headerBar_), decorationLayout(style).c_str());
    gtk_widget_show(headerBar_);
    gtk_window_set_titlebar(window, headerBar_);
  } else {
    gtk_window_set_decorated(window, FALSE);
  }
  gtk_window_set_resizable(window, style.resizable);
  gtk_window_set_deletable(window, style.closable);

  if (menuBar) menuModel_ = GObjectRef<GMenuModel>::retain(menuBar);
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_show(box_);
  gtk_container_add(GTK_CONTAINER(window), box_);
  // The default size is the content size alone; showMenuBar grows it by the menu bar while the
  // window is not yet mapped.
  gtk_window_set_default_size(window, static_cast<int>(contentSize.width), static_cast<int>(contentSize.height));

  // The priority one above application level lets these per-window rules win over
  // application-priority sheets.
  colours_ = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget), GTK_STYLE_PROVIDER(colours_.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  // At first there is no appearance and no background, so this only clears the classes and loads
  // an empty sheet.
  applyStyle();
}

void WindowGtk::install() {
  // Stores a weak pointer on the GtkWindow so lookupWindow finds this object from the widget.
  registerWindow(window_.get(), weak_from_this());
  // The connections end with this object, before the window goes, so the handlers may hold `this`.
  onDelete_ = SignalConnection(window_.get(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowGtk*>(data);
    // Closing hides; the window object stays with its owner.
    if (!self->shouldClose || self->shouldClose(*self)) self->orderOut();
    // Returning TRUE stops GTK's default destroy, so the GtkWindow survives whether or not it was
    // hidden.
    return gboolean(TRUE);
  }), this);
  onConfigure_ = SignalConnection(window_.get(), "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WindowGtk*>(data)->frameChanged();
    // FALSE lets GTK go on handling the move or resize.
    return gboolean(FALSE);
  }), this);
  onUnmap_ = SignalConnection(window_.get(), "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) {
    // Hiding saves the frame at once, without waiting for the timer.
    static_cast<WindowGtk*>(data)->saveFrame();
  }), this);
}

WindowGtk::~WindowGtk() {
  // A pending save is flushed now so the last move is not lost, after removing the timer so it
  // cannot fire later.
  if (saveTimer_.active()) {
    saveTimer_.remove();
    saveFrame();
  }
  // Disconnected before the widget is destroyed, so destruction emits nothing into this
  // half-destroyed object.
  onDelete_.disconnect();
  onConfigure_.disconnect();
  onUnmap_.disconnect();
  // Releases the autosave name so another window of the Family may claim it.
  if (autosaveName_) family_->autosaveNames.erase(*autosaveName_);
  GtkWidget* widget = GTK_WIDGET(window_.get());
  // The provider sits on the screen, not on the widget, so it must be removed by hand or its rules
  // would stay.
  gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(widget), GTK_STYLE_PROVIDER(colours_.get()));
  unregisterWindow(window_.get());
  // The content belongs to its view, which may outlive the window: take it out before destroying.
  if (auto* view = dynamic_cast<ViewGtk*>(content_.get())) gtk_container_remove(GTK_CONTAINER(box_), view->widget());
  gtk_widget_destroy(widget);
}

void WindowGtk::setTitle(const std::string& title) { gtk_window_set_title(window_.get(), title.c_str()); }

void WindowGtk::setAppearance(Appearance appearance) {
  appearance_ = appearance;
  applyStyle();
  // WebKitGTK gives its pages the dark colour scheme from this preference. It holds for the whole
  // process, so the theme of every window and dialog follows the window whose appearance was set last.
  // Each change restyles every window, so only a change is made.
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window_.get()));
  gboolean dark = appearance == Appearance::Dark, wasDark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &wasDark, nullptr);
  if (dark != wasDark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void WindowGtk::setTitlebarAppearsTransparent(bool transparent) {
  transparentTitlebar_ = transparent;
  applyStyle();
}

// GTK keeps a closed (hidden) window until its owner lets it go, whatever this asks.
void WindowGtk::setReleasedWhenClosed(bool) {}

void WindowGtk::setMinSize(Size size) {
  // The minimum includes the title bar, but the request goes on the box below it; e.g. 400x300
  // with a 46-pixel header bar requests 400x254, and a title bar taller than the height gives 0.
  int height = std::max(0, static_cast<int>(size.height) - titlebarHeight());
  gtk_widget_set_size_request(box_, static_cast<int>(size.width), height);
}

void WindowGtk::setBackgroundColor(Color color) {
  background_ = color;
  hasBackground_ = true;
  applyStyle();
}

// The old view's widget is only removed, not destroyed, since its view owns it; a content that is
// not a ViewGtk adds no widget.
void WindowGtk::setContentView(std::shared_ptr<View> view) {
  if (content_) {
    if (auto* old = dynamic_cast<ViewGtk*>(content_.get())) gtk_container_remove(GTK_CONTAINER(box_), old->widget());
  }
  content_ = std::move(view);
  auto* next = dynamic_cast<ViewGtk*>(content_.get());
  // A null or non-ViewGtk content hides the menu bar.
  showMenuBar(next && next->carriesMenuBar());
  if (next) {
    gtk_box_pack_start(GTK_BOX(box_), next->widget(), TRUE, TRUE, 0);
    gtk_widget_show(next->widget());
  }
}

void WindowGtk::showMenuBar(bool shown) {
  // The first time the menu bar is wanted, it is built from the model and moved to the top of the
  // box; later calls only toggle it. Without a model nothing shows.
  if (shown && !menuBar_ && menuModel_) {
    menuBar_ = gtk_menu_bar_new_from_model(menuModel_.get());
    gtk_box_pack_start(GTK_BOX(box_), menuBar_, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box_), menuBar_, 0);
    gtk_widget_show_all(menuBar_);
    // The size below the title bar is the content plus the menu bar that Linux adds above it.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window_.get()))) {
      int width = 0, height = 0;
      gtk_window_get_default_size(window_.get(), &width, &height);
      gtk_window_set_default_size(window_.get(), width, height + menuBarHeight());
    }
    return;
  }
  if (menuBar_) gtk_widget_set_visible(menuBar_, shown);
}

bool WindowGtk::setFrameUsingName(const std::string& name) {
  // Restores a frame that saveFrame wrote; any missing, invalid or non-positive field leaves the
  // window as it was and returns false.
  auto saved = defaults_->value(name);
  if (!saved || !saved->is_object()) return false;
  auto x = wholeNumber(*saved, "x"), y = wholeNumber(*saved, "y");
  auto width = wholeNumber(*saved, "width"), height = wholeNumber(*saved, "height");
  if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return false;
  gtk_window_move(window_.get(), *x, *y);
  gtk_window_resize(window_.get(), *width, *height);
  return true;
}

bool WindowGtk::setFrameAutosaveName(const std::string& name) {
  // Setting the same name again succeeds; a name another window of the Family holds is refused;
  // otherwise the old name is released and the new one claimed.
  if (autosaveName_ == name) return true;
  if (family_->autosaveNames.count(name)) return false;
  if (autosaveName_) family_->autosaveNames.erase(*autosaveName_);
  family_->autosaveNames.insert(name);
  autosaveName_ = name;
  // A mapped window saves at once; otherwise saving waits for the next configure event.
  if (gtk_widget_get_mapped(GTK_WIDGET(window_.get()))) saveFrame();
  return true;
}

void WindowGtk::center() {
  // Before mapping, GTK centres the window when it is shown; after that it is centred by hand on
  // its monitor's work area.
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_.get()))) {
    gtk_window_set_position(window_.get(), GTK_WIN_POS_CENTER);
    return;
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(window_.get())));
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(window_.get(), &width, &height);
  // The size leaves out the header bar, so it is added back; e.g. a 1920x1040 work area at 0,0
  // with an 800x554 size and a 46 header bar gives 560,220.
  height += titlebarHeight();
  gtk_window_move(window_.get(), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void WindowGtk::makeKeyAndOrderFront() {
  // Recorded so WindowsGtk::activate can present this window again.
  family_->lastPresented = weak_from_this();
  gtk_window_present(window_.get());
}

void WindowGtk::orderOut() { gtk_widget_hide(GTK_WIDGET(window_.get())); }

bool WindowGtk::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(window_.get())); }

WindowGtk::Frame WindowGtk::frame() const {
  Frame frame;
  gtk_window_get_position(window_.get(), &frame.x, &frame.y);
  gtk_window_get_size(window_.get(), &frame.width, &frame.height);
  return frame;
}

void WindowGtk::applyStyle() {
  GtkStyleContext* context = gtk_widget_get_style_context(GTK_WIDGET(window_.get()));
  // Both classes are removed first, so at most one is ever set; no appearance leaves the theme's
  // look.
  gtk_style_context_remove_class(context, kLightClass);
  gtk_style_context_remove_class(context, kDarkClass);
  if (appearance_) gtk_style_context_add_class(context, *appearance_ == Appearance::Dark ? kDarkClass : kLightClass);

  std::string css;
  if (hasBackground_) {
    std::string colour = cssColor(background_);
    // The #name selector keeps the rules to this window, though the provider covers the whole
    // screen.
    css += "#" + cssName_ + " { background-color: " + colour + "; }\n";
    // Without a compositor GTK frames the window with a solid border in the theme's colours.
    css += "#" + cssName_ + ".solid-csd decoration { background-color: " + colour +
           "; border-color: rgba(0,0,0,0.5); box-shadow: none; }\n";
    // The header bar takes the background colour only when a colour is set and the title bar is
    // transparent.
    if (transparentTitlebar_) {
      css += "#" + cssName_ + " headerbar { background-image: none; background-color: " + colour +
             "; border-color: transparent; box-shadow: none; }\n";
    }
  }
  // Replaces all of the provider's earlier rules; an empty string clears them.
  gtk_css_provider_load_from_data(colours_.get(), css.c_str(), -1, nullptr);
}

void WindowGtk::frameChanged() {
  if (!autosaveName_) return;
  // Assigning a new timer on each configure event restarts the delay, so a drag made of many
  // events writes once, 300 ms after it stops.
  saveTimer_ = SourceGuard::timeout(kSaveDelay, [this] {
    saveFrame();
    return SourceGuard::Again::No;
  });
}

void WindowGtk::saveFrame() {
  // An unrealized window has no position to read, so nothing is saved.
  if (!autosaveName_ || !gtk_widget_get_realized(GTK_WIDGET(window_.get()))) return;
  Frame now = frame();
  Json value = {{"x", now.x}, {"y", now.y}, {"width", now.width}, {"height", now.height}};
  // Writes only on a change, so an unmap or flush after a timer save does not rewrite the same
  // value.
  if (defaults_->value(*autosaveName_) != std::optional<Json>(value)) defaults_->setValue(*autosaveName_, value);
}

int WindowGtk::titlebarHeight() const { return naturalHeight(headerBar_); }

int WindowGtk::menuBarHeight() const { return naturalHeight(menuBar_); }

}  // namespace trelk

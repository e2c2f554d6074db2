/*
 * Runs the program on a GtkApplication. The constructor ties startup, activate and shutdown to
 * members. startup builds the platform, the shared core, the delegate, the scene and the menu bar,
 * then hooks each window's key presses. buildMenus turns every scene item into an application
 * action with accelerators and places it in the bar. pageKeysFirst lets a focused web view see
 * editing keys before the menu does. shutdown releases actions before the scene and delegate they
 * capture.
 */
#include "gtk/AppGtk.h"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "BuildConfig.h"
#include "app/AppDelegate.h"
#include "gtk/AppIconGtk.h"
#include "gtk/PlatformGtk.h"
#include "gtk/TrelkViewGtk.h"
#include "gtk/WindowsGtk.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "shared/AppInfo.h"

namespace trelk {

namespace {

constexpr const char* kApplicationName = "Trelk Terminal";
constexpr const char* kAboutTitle = "About Trelk Terminal";
constexpr const char* kQuitTitle = "Quit";
constexpr const char* kFileMenu = "File";
constexpr const char* kEditMenu = "Edit";
constexpr const char* kViewMenu = "View";
constexpr const char* kHelpMenu = "Help";
constexpr const char* kCloseTitle = "Close Window";
constexpr const char* kAboutAction = "about";
constexpr const char* kQuitAction = "quit";
constexpr const char* kCloseAction = "close-window";
constexpr const char* kQuitAccelerator = "<Control>q";
constexpr const char* kCloseAccelerator = "<Control>w";
// "+" takes Shift on most layouts; the key it shares is bound too, as browsers do, and so are the
// keypad's plus and minus.
constexpr const char* kZoomInExtraAccelerator = "<Control>equal";
constexpr const char* kZoomInKeypadAccelerator = "<Control>KP_Add";
constexpr const char* kZoomOutKeypadAccelerator = "<Control>KP_Subtract";
constexpr int kWindowIconSize = 256;

// Appends the items to the menu, a section between dividers.
void appendItems(GMenu* menu, const std::vector<MenuItem>& items) {
  // The section starts empty and flush appends only non-empty sections, so leading, trailing or
  // repeated dividers add no empty section.
  auto section = GObjectRef<GMenu>::adopt(g_menu_new());
  auto flush = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
    }
    section = GObjectRef<GMenu>::adopt(g_menu_new());
  };
  for (const auto& item : items) {
    if (item.isDivider()) {
      flush();
      continue;
    }
    // Points at the action that addItemActions registers under the same derived name, as "Zoom In"
    // to "app.zoom-in".
    std::string action = "app." + AppGtk::actionName(item.title);
    g_menu_append(section.get(), item.title.c_str(), action.c_str());
  }
  flush();
}

// Each plain entry sits in its own section, so the menu sets it off from its neighbours.
void appendPlain(GMenu* menu, const char* title, const char* action) {
  g_autoptr(GMenu) section = g_menu_new();
  std::string detailed = std::string("app.") + action;
  g_menu_append(section, title, detailed.c_str());
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
}

void appendSubmenu(GMenu* bar, const char* title, const GObjectRef<GMenu>& menu) {
  g_menu_append_submenu(bar, title, G_MENU_MODEL(menu.get()));
}

}  // namespace

AppGtk::Options AppGtk::shipped() {
  Options options;
  options.makePlatform = [](GtkApplication* application) { return makePlatformGtk(application); };
  options.makeInfo = [](const Platform& platform) -> std::shared_ptr<const AppInfo> {
    return std::make_shared<AppInfo>(build::serviceOrigin, platform.bundle, signInDomainsFromBuild());
  };
  return options;
}

// Each handler gets this as its data and casts back to call the member, so the object must outlive
// the connections that lifeCycle_ holds.
AppGtk::AppGtk(Options options)
    : options_(std::move(options)),
      application_(
          GObjectRef<GtkApplication>::adopt(gtk_application_new(options_.applicationId.c_str(), options_.flags))) {
  lifeCycle_.emplace_back(application_.get(), "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
    static_cast<AppGtk*>(data)->startup();
  }), this);
  lifeCycle_.emplace_back(application_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
    static_cast<AppGtk*>(data)->activate();
  }), this);
  lifeCycle_.emplace_back(application_.get(), "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
    static_cast<AppGtk*>(data)->shutdown();
  }), this);
}

// Runs shutdown here too, then drops the life-cycle connections so no signal reaches a destroyed
// object; a shutdown already run finds its members empty.
AppGtk::~AppGtk() {
  shutdown();
  lifeCycle_.clear();
}

int AppGtk::run(int argc, char** argv) { return g_application_run(G_APPLICATION(application_.get()), argc, argv); }

void AppGtk::startup() {
  // A process sets its name once, though a test may start the application more than once.
  [[maybe_unused]] static const bool named = [] {
    g_set_application_name(kApplicationName);
    return true;
  }();
  // Every window made afterwards takes this icon; if the icon cannot be loaded, GTK's own default
  // stays.
  g_autoptr(GdkPixbuf) icon = applicationIconPixbuf(kWindowIconSize);
  if (icon) gtk_window_set_default_icon(icon);
  // The order matters: the info needs the platform, the delegate needs the shared core, and the
  // scene needs the delegate, which buildMenus then reads.
  Platform platform = options_.makePlatform(application_.get());
  shared_ = std::make_shared<Shared>(platform, options_.makeInfo(platform));
  delegate_ = AppDelegate::make(shared_, [](const std::shared_ptr<TrelkController>& trelk) {
    return std::make_shared<TrelkViewGtk>(trelk);
  });
  scene_ = std::make_unique<TrelkTerminalApp>(delegate_);
  GObjectRef<GMenuModel> menus = buildMenus();
  // Each new window gets the page-first key handler, stored by window address; insert_or_assign
  // replaces any connection stored under a reused address.
  onWindowAdded_ = SignalConnection(application_.get(), "window-added",
                                    G_CALLBACK(+[](GtkApplication*, GtkWindow* window, gpointer data) {
                                      static_cast<AppGtk*>(data)->pageKeys_.insert_or_assign(
                                          window, SignalConnection(window, "key-press-event",
                                                                   G_CALLBACK(&AppGtk::pageKeysFirst), data));
                                    }),
                                    this);
  // Erasing the entry drops its SignalConnection along with the window.
  onWindowRemoved_ = SignalConnection(application_.get(), "window-removed",
                                      G_CALLBACK(+[](GtkApplication*, GtkWindow* window, gpointer data) {
                                        static_cast<AppGtk*>(data)->pageKeys_.erase(window);
                                      }),
                                      this);
  // The menu bar is set only when the platform's windows are a WindowsGtk; otherwise no bar is
  // shown.
  if (auto windows = std::dynamic_pointer_cast<WindowsGtk>(platform.windows)) windows->setMenuBar(menus.get());
  delegate_->applicationWillFinishLaunching();
}

// The first activation finishes launching; every later one counts as a reopen. Before startup or
// after shutdown there is no delegate and nothing happens.
void AppGtk::activate() {
  if (!delegate_) return;
  if (!launched_) {
    launched_ = true;
    delegate_->applicationDidFinishLaunching();
    return;
  }
  bool hasVisibleWindows = false;
  // If every window is hidden, the flag stays false, so the delegate can show one again.
  for (GList* item = gtk_application_get_windows(application_.get()); item; item = item->next) {
    hasVisibleWindows = hasVisibleWindows || gtk_widget_get_visible(GTK_WIDGET(item->data));
  }
  delegate_->applicationShouldHandleReopen(hasVisibleWindows);
}

void AppGtk::shutdown() {
  onWindowAdded_.disconnect();
  onWindowRemoved_.disconnect();
  pageKeys_.clear();
  editActions_.clear();
  // The actions hold copies of the scene, and so the delegate: they go first.
  for (const auto& action : actions_) {
    g_action_map_remove_action(G_ACTION_MAP(application_.get()), action->name.c_str());
  }
  actions_.clear();
  scene_.reset();
  delegate_.reset();
  shared_.reset();
}

GObjectRef<GMenuModel> AppGtk::buildMenus() {
  auto appMenu = GObjectRef<GMenu>::adopt(g_menu_new());
  auto fileMenu = GObjectRef<GMenu>::adopt(g_menu_new());
  auto editMenu = GObjectRef<GMenu>::adopt(g_menu_new());
  auto viewMenu = GObjectRef<GMenu>::adopt(g_menu_new());
  auto helpMenu = GObjectRef<GMenu>::adopt(g_menu_new());
  GObjectRef<GMenu> goMenu;
  std::string goTitle;

  // The fixed About, Quit and Close actions are registered before the scene's, with Ctrl+Q and
  // Ctrl+W.
  addAction(kAboutAction, [this] { showAbout(); });
  addAction(kQuitAction, [this] { g_application_quit(G_APPLICATION(application_.get())); }, {kQuitAccelerator});
  addAction(kCloseAction, [this] {
    if (GtkWindow* window = gtk_application_get_active_window(application_.get())) gtk_window_close(window);
  }, {kCloseAccelerator});

  appendPlain(appMenu.get(), kAboutTitle, kAboutAction);
  auto editItems = scene_->editItems();
  addItemActions(editItems);
  appendItems(editMenu.get(), editItems);
  // Stored as detailed names so isEditAccelerator can compare them with what GTK returns for a
  // key.
  for (const auto& item : editItems) {
    if (!item.isDivider()) editActions_.push_back("app." + actionName(item.title));
  }
  for (const auto& entry : scene_->commands()) {
    addItemActions(entry.items);
    // The placements map onto the GTK bar: both application-menu placements share the app menu in
    // command order, and Menu gets a top-level menu between View and Help.
    switch (entry.placement) {
      case CommandPlacement::AfterAppInfo:
      case CommandPlacement::ReplacingAppSettings:
        appendItems(appMenu.get(), entry.items);
        break;
      case CommandPlacement::ReplacingNewItem:
        appendItems(fileMenu.get(), entry.items);
        break;
      case CommandPlacement::Menu:
        goMenu = GObjectRef<GMenu>::adopt(g_menu_new());
        goTitle = entry.menuTitle;
        appendItems(goMenu.get(), entry.items);
        break;
      case CommandPlacement::AfterToolbar:
        appendItems(viewMenu.get(), entry.items);
        break;
      case CommandPlacement::ReplacingHelp:
        appendItems(helpMenu.get(), entry.items);
        break;
    }
  }
  // Quit and Close Window are appended after the scene's items, so they close their menus.
  appendPlain(appMenu.get(), kQuitTitle, kQuitAction);
  appendPlain(fileMenu.get(), kCloseTitle, kCloseAction);

  auto bar = GObjectRef<GMenu>::adopt(g_menu_new());
  appendSubmenu(bar.get(), kApplicationName, appMenu);
  appendSubmenu(bar.get(), kFileMenu, fileMenu);
  appendSubmenu(bar.get(), kEditMenu, editMenu);
  appendSubmenu(bar.get(), kViewMenu, viewMenu);
  if (goMenu) appendSubmenu(bar.get(), goTitle.c_str(), goMenu);
  appendSubmenu(bar.get(), kHelpMenu, helpMenu);
  // bar's own reference drops at the end of scope, so the returned reference is what keeps the
  // model alive.
  return GObjectRef<GMenuModel>::retain(G_MENU_MODEL(bar.get()));
}

void AppGtk::addItemActions(const std::vector<MenuItem>& items) {
  for (const auto& item : items) {
    if (item.isDivider()) continue;
    addAction(actionName(item.title), item.action,
              item.key ? accelerators(*item.key, item.modifiers) : std::vector<std::string>{});
  }
}

void AppGtk::addAction(const std::string& name, std::function<void()> action, std::vector<std::string> accels) {
  // Each Action lives in a unique_ptr, so its address stays fixed while actions_ grows; the
  // activate handler's data points at it.
  auto& added = actions_.emplace_back(std::make_unique<Action>(name, std::move(action)));
  // g_autoptr drops only this local reference; the action map keeps its own.
  g_autoptr(GSimpleAction) simple = g_simple_action_new(name.c_str(), nullptr);
  // The action map may not be the only one that holds the action: the handler goes with the program.
  added->onActivate = SignalConnection(simple, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
    static_cast<Action*>(data)->run();
  }), added.get());
  g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(simple));
  if (accels.empty()) return;
  std::vector<const char*> list;
  for (const auto& accel : accels) list.push_back(accel.c_str());
  // gtk_application_set_accels_for_action takes a null-terminated list.
  list.push_back(nullptr);
  std::string detailed = "app." + name;
  gtk_application_set_accels_for_action(application_.get(), detailed.c_str(), list.data());
}

void AppGtk::showAbout() {
  g_autoptr(GdkPixbuf) logo = applicationIconPixbuf(128);
  // Outside the startup-to-shutdown span, About shows an empty version and website.
  std::string version = shared_ ? shared_->info()->appVersion() : std::string();
  std::string website = shared_ ? shared_->info()->serviceOrigin() : std::string();
  gtk_show_about_dialog(gtk_application_get_active_window(application_.get()), "program-name", kApplicationName,
                        "version", version.c_str(), "logo", logo, "website", website.c_str(), nullptr);
}

// Lowercases ASCII letters and digits and turns each run of other bytes into one dash, skipping
// leading runs and trimming a trailing one. "Zoom In" becomes "zoom-in", and a title ending in
// non-ASCII bytes loses them.
std::string AppGtk::actionName(const std::string& title) {
  std::string name;
  for (unsigned char c : title) {
    if (g_ascii_isalnum(static_cast<gchar>(c))) {
      name += g_ascii_tolower(static_cast<gchar>(c));
    } else if (!name.empty() && name.back() != '-') {
      name += '-';
    }
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  return name;
}

// The key becomes a keyval name, as 'q' to "<Control>q" or '+' to "<Control>plus". With
// ShiftCommand, the prefix adds Shift.
std::vector<std::string> AppGtk::accelerators(char key, KeyModifiers modifiers) {
  guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(key)));
  std::string prefix = modifiers == KeyModifiers::ShiftCommand ? "<Control><Shift>" : "<Control>";
  std::vector<std::string> result{prefix + gdk_keyval_name(keyval)};
  if (modifiers == KeyModifiers::Command && key == '+') {
    result.emplace_back(kZoomInExtraAccelerator);
    result.emplace_back(kZoomInKeypadAccelerator);
  }
  if (modifiers == KeyModifiers::Command && key == '-') result.emplace_back(kZoomOutKeypadAccelerator);
  return result;
}

bool AppGtk::isEditAccelerator(const GdkEventKey* event) const {
  // Masking with the default modifier mask drops bits such as Num Lock. Lowercasing the keyval
  // makes Ctrl+Shift+C read as "<Control><Shift>c", the form registered accelerators take.
  GdkModifierType state = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
  g_autofree gchar* name = gtk_accelerator_name(gdk_keyval_to_lower(event->keyval), state);
  g_auto(GStrv) actions = gtk_application_get_actions_for_accel(application_.get(), name);
  bool found = false;
  // The key counts if any one of the actions bound to it is an Edit menu action.
  for (gchar** action = actions; action && *action && !found; ++action) {
    found = std::find(editActions_.begin(), editActions_.end(), *action) != editActions_.end();
  }
  return found;
}

// GTK tries a window's accelerators before its focused widget. For the editing keys a web view comes
// first instead: the page sees the key and may take it, WebKit's own Cut, Copy, Paste and Select All
// keys keep working as they always have (and run once), and a key that neither takes WebKit sends
// back to the window, where the menu's accelerator then runs.
gboolean AppGtk::pageKeysFirst(GtkWidget* widget, GdkEventKey* event, gpointer self) {
  // Returning FALSE lets GTK handle the key as usual, accelerators first.
  GtkWindow* window = GTK_WINDOW(widget);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!focus || !WEBKIT_IS_WEB_VIEW(focus) || !static_cast<AppGtk*>(self)->isEditAccelerator(event)) return FALSE;
  // propagate hands the key to the focused web view first; TRUE means the page or WebKit took it.
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  // Sent back by WebKit: the accelerator, and never the web view a second time.
  gtk_window_activate_key(window, event);
  return TRUE;
}

}  // namespace trelk

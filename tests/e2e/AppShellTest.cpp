// The application shell on the real engine: the program's GtkApplication with its window, views and
// menus, against the local test service.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/AppDelegate.h"
#include "gtk/AlertsGtk.h"
#include "gtk/AppGtk.h"
#include "gtk/DefaultsGtk.h"
#include "gtk/EditingGtk.h"
#include "gtk/TrelkViewGtk.h"
#include "gtk/WebAuthSessionGtk.h"
#include "gtk/WebViewGtk.h"
#include "gtk/WindowGtk.h"
#include "gtk/WindowsGtk.h"
#include "harness/Dialogs.h"
#include "harness/GtkTestPlatform.h"
#include "harness/PageScripts.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/Toplevels.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "shared/AppInfo.h"

namespace trelk::e2e {
namespace {

// A terminal page in the given colour that records the page commands it receives.
std::string terminalPage(const std::string& colour) {
  // The body's background is the page colour the window follows; trelkAppCommand appends each
  // command name to window.received, which ShellApp::received reads back.
  return "<!doctype html><html><body style=\"margin:0; background: " + colour +
         "\"><script>window.received = [];"
         "window.trelkAppCommand = function (name) { window.received.push(name); };</script>"
         "<p>Terminal</p></body></html>";
}

// The colour that the window draws at a point of one of its widgets, as 8-bit channels. The window
// draws into an image of its own, so windows of other tests on the same screen cannot hide it.
std::array<int, 3> drawnPixel(GtkWidget* widget, int x, int y) {
  // The point is moved into the toplevel's coordinates, because the whole window is drawn; it must
  // lie within the toplevel's allocation.
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int left = 0, down = 0;
  gtk_widget_translate_coordinates(widget, top, x, y, &left, &down);
  // An RGB24 image the size of the window, drawn off screen by gtk_widget_draw.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(top),
                                                      gtk_widget_get_allocated_height(top));
  cairo_t* cr = cairo_create(image);
  gtk_widget_draw(top, cr);
  cairo_destroy(cr);
  // Flushed so the pixel data read below holds everything cairo drew.
  cairo_surface_flush(image);
  // Rows are stride bytes apart, which may be more than four times the width.
  const auto* row = cairo_image_surface_get_data(image) + down * cairo_image_surface_get_stride(image);
  auto pixel = reinterpret_cast<const std::uint32_t*>(row)[left];
  cairo_surface_destroy(image);
  // RGB24 keeps a pixel in 32 bits with red in bits 16–23, green in 8–15 and blue in 0–7; e.g.
  // 0x00202023 gives {32, 32, 35}.
  return {int(pixel >> 16 & 0xff), int(pixel >> 8 & 0xff), int(pixel & 0xff)};
}

// Every widget under a container, itself included, that is of the type.
int countWidgets(GtkWidget* widget, GType type) {
  // gtk_container_get_children leaves out internal children, so widgets a container keeps
  // internally are not counted.
  int count = G_TYPE_CHECK_INSTANCE_TYPE(widget, type) ? 1 : 0;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child; child = child->next) count += countWidgets(GTK_WIDGET(child->data), type);
    g_list_free(children);
  }
  return count;
}

// The relative luminance of the colour of a style property of a widget, in its present state.
double luminance(GtkWidget* widget, const char* property) {
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  GdkRGBA* colour = nullptr;
  // The colour comes back as a copy, freed below.
  gtk_style_context_get(context, gtk_style_context_get_state(context), property, &colour, nullptr);
  // Relative luminance weights applied to the 0–1 channel values: white gives 1.0, black 0.0, pure
  // green 0.7152.
  double value = 0.2126 * colour->red + 0.7152 * colour->green + 0.0722 * colour->blue;
  gdk_rgba_free(colour);
  return value;
}

// The label that shows a header bar's title.
GtkWidget* titleLabel(GtkWidget* widget) {
  // A depth-first search for the first label with the "title" style class.
  if (GTK_IS_LABEL(widget) && gtk_style_context_has_class(gtk_widget_get_style_context(widget), "title")) {
    return widget;
  }
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    // Internal children too: the header bar's own title label is one.
    gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) {
      // The first label found is kept: later children are still visited but leave it alone.
      auto* result = static_cast<GtkWidget**>(data);
      if (!*result) *result = titleLabel(child);
    }, &found);
  }
  return found;
}

// A terminal page with a text field that records the editing the page is told of.
constexpr const char* kFieldPage =
    "<!doctype html><html><body style=\"margin:0; background: rgb(40, 44, 52)\">"
    "<input id=\"field\"><script>window.edits = []; window.pastes = 0; window.keys = []; window.keep = '';"
    "field.addEventListener('keydown', (e) => { if (!e.ctrlKey) return; keys.push(e.key);"
    " if (e.key === keep) e.preventDefault(); });"
    "field.addEventListener('beforeinput', (e) => edits.push(e.inputType));"
    "field.addEventListener('paste', () => { pastes += 1; });</script></body></html>";

// The program with its application, on the test platform.
class ShellApp {
 public:
  // Without its own defaults the app uses the platform's; TheSavedFrameComesBackOnTheNextStart
  // passes fresh ones.
  ShellApp(TestService& service, GtkTestPlatform& platform, std::shared_ptr<Defaults> defaults = nullptr)
      : app_(options(service, platform, defaults ? defaults : platform.defaults)) {}

  AppGtk& app() { return app_; }
  // What GApplication does when the program starts: startup, then the first activation.
  void launch() {
    // Registration runs the application's startup and must succeed before activation, which shows
    // the window.
    GError* error = nullptr;
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_.application()), nullptr, &error));
    g_application_activate(G_APPLICATION(app_.application()));
  }
  // A second launch while this one runs.
  void activateAgain() { g_application_activate(G_APPLICATION(app_.application())); }

  // Reads the delegate at each call, so these accessors work only after launch has made the
  // controller and window.
  TrelkController& trelk() { return *app_.delegate()->trelk; }
  WindowsGtk& windows() { return *windows_; }
  // A reference cast: it throws std::bad_cast if the delegate's window is not a WindowGtk.
  WindowGtk& window() { return dynamic_cast<WindowGtk&>(*app_.delegate()->window); }
  GtkWindow* gtkWindow() { return window().gtkWindow(); }
  TrelkViewGtk& view() { return dynamic_cast<TrelkViewGtk&>(*window().contentView()); }
  WebKitWebView* webView() { return dynamic_cast<WebViewGtk&>(*trelk().webView()).webKitView(); }

  // The cover and the offline screen count as shown while their widgets are visible, whatever
  // their opacity.
  bool coverShown() { return gtk_widget_get_visible(view().cover().widget()); }
  bool offlineShown() { return gtk_widget_get_visible(view().offline().widget()); }
  double pageOpacity() { return gtk_widget_get_opacity(view().webViewWidget()); }
  bool hasClass(const char* name) {
    return gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(gtkWindow())), name);
  }

  // Presses a key in the window (the main one unless told), as the keyboard would.
  void press(guint keyval, GdkModifierType modifiers = GdkModifierType(0), GtkWindow* target = nullptr) {
    e2e::press(target ? target : gtkWindow(), keyval, modifiers);
  }

  // The page commands the page has received, as "a,b,c"; none when the page does not answer.
  std::optional<std::string> received() {
    // evaluate answers asynchronously: the loop runs up to 5 seconds until the callback sets done,
    // and a null or non-string value gives none.
    std::optional<std::string> answer;
    bool done = false;
    trelk().webView()->evaluate("window.received ? window.received.join(',') : null",
                                [&answer, &done](std::optional<Json> value) {
                                  if (value && value->is_string()) answer = value->get<std::string>();
                                  done = true;
                                });
    runUntil([&done] { return done; }, 5);
    return answer;
  }

  // What a script gives in the page, or none.
  std::optional<Json> evaluate(const std::string& script) { return pageValue(*trelk().webView(), script, 5); }

  // The page's answer to a script that gives a string, if it gives one.
  std::optional<std::string> text(const std::string& script) {
    auto value = evaluate(script);
    if (value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
  }

  bool waitForPaintedPage() {
    // Painted is not enough: the cover must be hidden and the page fully opaque, i.e. the fade has
    // ended.
    return runUntil([this] { return trelk().painted() && !coverShown() && pageOpacity() == 1; }, 10);
  }

 private:
  AppGtk::Options options(TestService& service, GtkTestPlatform& platform, std::shared_ptr<Defaults> defaults) {
    AppGtk::Options options;
    // G_APPLICATION_NON_UNIQUE skips the single-instance check, so each ShellApp is its own
    // application and an activation is never forwarded to another one.
    options.applicationId = "com.trelkterminal.app.e2e";
    options.flags = G_APPLICATION_NON_UNIQUE;
    // Starts from the test platform and swaps in the defaults, window list, editing and alerts
    // made for this GtkApplication; the window list is also kept in windows_ for windows().
    options.makePlatform = [this, &platform, defaults](GtkApplication* application) {
      Platform result = platform.platform();
      result.defaults = defaults;
      windows_ = std::make_shared<WindowsGtk>(defaults, application);
      result.windows = windows_;
      result.editing = std::make_shared<EditingGtk>(application);
      result.alerts = std::make_shared<AlertsGtk>();
      return result;
    };
    // The app's origin is the test service's, with the bundle that makePlatform's platform gave.
    options.makeInfo = [&service](const Platform& result) -> std::shared_ptr<const AppInfo> {
      return std::make_shared<AppInfo>(service.origin(), result.bundle);
    };
    return options;
  }

  // Declared before app_, so it already exists when makePlatform assigns it and is destroyed only
  // after app_.
  std::shared_ptr<WindowsGtk> windows_;  // the platform's, made at startup
  AppGtk app_;
};

// Each test serves a dark terminal page unless it registers another before launching.
class AppShell : public testing::Test {
 protected:
  void SetUp() override { service.page("/terminal", terminalPage("rgb(40, 44, 52)")); }

  TestService service;
  // The store build: no update checker running in the background of these tests.
  GtkTestPlatform platform{service, storeBundleInfo()};
};

// Until the page paints, the cover is shown and the page is transparent, yet the web view is
// already in the view's hierarchy; after painting, the cover fades out in under a second.
TEST_F(AppShell, TheCoverShowsUntilThePageHasPaintedThenFadesOut) {
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shell.gtkWindow())));
  EXPECT_STREQ(gtk_window_get_title(shell.gtkWindow()), "Trelk Terminal");
  EXPECT_TRUE(shell.coverShown());
  EXPECT_EQ(shell.pageOpacity(), 0);
  EXPECT_EQ(gtk_widget_get_parent(shell.view().webViewWidget()), shell.view().widget()) << "the page is in place";

  // Timed from the moment painted turns true, so the check below measures the fade alone.
  ASSERT_TRUE(runUntil([&] { return shell.trelk().painted(); }, 10));
  double paintedAt = monotonicNow();
  ASSERT_TRUE(shell.waitForPaintedPage());
  EXPECT_LT(monotonicNow() - paintedAt, 1.0) << "a fade of a fraction of a second";
  EXPECT_FALSE(shell.offlineShown());
}

// Ctrl+2, Ctrl+comma and the "terminal" action reach the page as "deck", "account" and "terminal",
// recorded in order.
TEST_F(AppShell, GoMenuKeysSendPageCommands) {
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(shell.waitForPaintedPage());

  shell.press(GDK_KEY_2, GDK_CONTROL_MASK);
  EXPECT_TRUE(runUntil([&] { return shell.received() == "deck"; }, 5));
  shell.press(GDK_KEY_comma, GDK_CONTROL_MASK);
  // The application action, as a menu item would activate it, not a key.
  g_action_group_activate_action(G_ACTION_GROUP(shell.app().application()), "terminal", nullptr);
  EXPECT_TRUE(runUntil([&] { return shell.received() == "deck,account,terminal"; }, 5));
}

// Ctrl+R unpaints at once, so the cover is back before the second request for the page.
TEST_F(AppShell, ReloadRequestsThePageAgainBehindTheCover) {
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(shell.waitForPaintedPage());
  ASSERT_EQ(service.requestsFor("/terminal").size(), 1u);

  shell.press(GDK_KEY_r, GDK_CONTROL_MASK);
  // Checked straight after the key press: the controller drops its painted state synchronously.
  EXPECT_FALSE(shell.trelk().painted());
  EXPECT_TRUE(runUntil([&] { return service.requestsFor("/terminal").size() == 2; }, 5));
  EXPECT_TRUE(shell.waitForPaintedPage());
}

// Each zoom key steps by 0.1 and Ctrl+0 goes back to 1.0.
TEST_F(AppShell, ZoomItemsChangeTheWebViewZoom) {
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(shell.waitForPaintedPage());
  auto zoom = [&] { return webkit_web_view_get_zoom_level(shell.webView()); };

  shell.press(GDK_KEY_plus, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_DOUBLE_EQ(zoom(), 1.1);
  shell.press(GDK_KEY_equal, GDK_CONTROL_MASK);
  EXPECT_DOUBLE_EQ(zoom(), 1.2);
  shell.press(GDK_KEY_minus, GDK_CONTROL_MASK);
  EXPECT_DOUBLE_EQ(zoom(), 1.1);
  shell.press(GDK_KEY_0, GDK_CONTROL_MASK);
  EXPECT_EQ(zoom(), 1.0);
  // From 1.0 five presses reach 0.5 and the other three leave it there: 0.5 is the lowest zoom.
  for (int i = 0; i < 8; ++i) shell.press(GDK_KEY_minus, GDK_CONTROL_MASK);
  EXPECT_DOUBLE_EQ(zoom(), 0.5);
  shell.press(GDK_KEY_KP_Add, GDK_CONTROL_MASK);
  EXPECT_DOUBLE_EQ(zoom(), 0.6) << "the keypad's plus and minus take the same step";
  shell.press(GDK_KEY_KP_Subtract, GDK_CONTROL_MASK);
  EXPECT_DOUBLE_EQ(zoom(), 0.5);
}

// The editing tests serve kFieldPage instead of the coloured terminal page.
class AppShellEditing : public AppShell {
 protected:
  void SetUp() override { service.page("/terminal", kFieldPage); }

  // Types into the page's field and waits until the page has it.
  void type(ShellApp& shell, const std::string& text) {
    // One key press per character, each turned into its keyval; this suits the ASCII text the
    // tests type.
    for (char c : text) shell.press(gdk_unicode_to_keyval(static_cast<guint32>(c)));
  }
  std::optional<std::string> field(ShellApp& shell) { return shell.text("field.value"); }
  std::optional<std::string> edits(ShellApp& shell) { return shell.text("edits.join(',')"); }
  // Activates an application action by name, as the Edit menu's items do.
  void activate(ShellApp& shell, const char* action) {
    g_action_group_activate_action(G_ACTION_GROUP(shell.app().application()), action, nullptr);
  }
  // Focuses the page's field, with the web view as the window's focus.
  void focusField(ShellApp& shell) {
    // GTK focus must be on the web view for key presses to reach the page; the comma expression
    // returns 'focused', a string result for evaluate to wait for.
    gtk_widget_grab_focus(GTK_WIDGET(shell.webView()));
    shell.evaluate("field.focus(), 'focused'");
  }
};

// The labels of a menu shell's items, "" for a separator.
std::vector<std::string> labels(GtkWidget* shell) {
  std::vector<std::string> result;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* item = children; item; item = item->next) {
    // Items that are not menu items, or have no label, give "".
    const gchar* label = GTK_IS_MENU_ITEM(item->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)) : nullptr;
    result.emplace_back(label ? label : "");
  }
  g_list_free(children);
  return result;
}

GtkWidget* findMenuBar(GtkWidget* widget) {
  // Depth-first over non-internal children, stopping at the first menu bar found.
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* item = children; item && !found; item = item->next) found = findMenuBar(GTK_WIDGET(item->data));
  g_list_free(children);
  return found;
}

// The menu bar shows six menus in this order, and the Edit menu holds undo, redo, a separator and
// the four clipboard items.
TEST_F(AppShell, TheEditMenuStandsBetweenFileAndView) {
  ShellApp shell(service, platform);
  shell.launch();
  GtkWidget* bar = findMenuBar(GTK_WIDGET(shell.gtkWindow()));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(labels(bar), (std::vector<std::string>{"Trelk Terminal", "File", "Edit", "View", "Go", "Help"}));
  GList* menus = gtk_container_get_children(GTK_CONTAINER(bar));
  // Index 2 is the third menu, Edit, going by the order checked above.
  GtkWidget* edit = gtk_menu_item_get_submenu(GTK_MENU_ITEM(g_list_nth_data(menus, 2)));
  g_list_free(menus);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(labels(edit), (std::vector<std::string>{"Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"}));
}

// Ctrl+Z and Ctrl+Shift+Z, and the undo and redo actions, each undo or redo the whole typed text
// in the page's field, recorded as history inputs after the three insertions.
TEST_F(AppShellEditing, UndoAndRedoKeysAndItemsReachThePageField) {
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(shell.waitForPaintedPage());
  focusField(shell);
  type(shell, "abc");
  ASSERT_TRUE(runUntil([&] { return field(shell) == "abc"; }, 5)) << field(shell).value_or("?");

  shell.press(GDK_KEY_z, GDK_CONTROL_MASK);
  EXPECT_TRUE(runUntil([&] { return field(shell) == ""; }, 5)) << "the earlier text comes back";
  shell.press(GDK_KEY_Z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_TRUE(runUntil([&] { return field(shell) == "abc"; }, 5));
  EXPECT_EQ(edits(shell), "insertText,insertText,insertText,historyUndo,historyRedo");

  activate(shell, "undo");
  EXPECT_TRUE(runUntil([&] { return field(shell) == ""; }, 5));
  activate(shell, "redo");
  EXPECT_TRUE(runUntil([&] { return field(shell) == "abc"; }, 5));
  EXPECT_EQ(edits(shell), "insertText,insertText,insertText,historyUndo,historyRedo,historyUndo,historyRedo");

  // The page sees the keys first and may keep them for itself.
  EXPECT_EQ(shell.text("keys.join(',')"), "z,Z");
  // keep makes the page's keydown handler call preventDefault for Ctrl+Z.
  shell.evaluate("keep = 'z', 'kept'");
  shell.press(GDK_KEY_z, GDK_CONTROL_MASK);
  EXPECT_TRUE(runUntil([&] { return shell.text("keys.join(',')") == "z,Z,z"; }, 5));
  // Half a second for an undo that arrives late, before the field is checked to be unchanged.
  runFor(0.5);
  EXPECT_EQ(field(shell), "abc");
}

// Ctrl+V must paste exactly once; select-all, cut, paste and copy then act on the field and the
// clipboard.
TEST_F(AppShellEditing, APasteKeyPastesOnceAndTheItemsCutCopyPasteAndSelectAll) {
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(shell.waitForPaintedPage());
  focusField(shell);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, "XY", -1);

  shell.press(GDK_KEY_v, GDK_CONTROL_MASK);
  ASSERT_TRUE(runUntil([&] { return field(shell) == "XY"; }, 5)) << field(shell).value_or("?");
  // A second paste would come later: after half a second the field must still hold a single XY.
  runFor(0.5);
  EXPECT_EQ(field(shell), "XY");
  EXPECT_EQ(shell.text("String(pastes)"), "1");
  EXPECT_EQ(shell.text("keys.join(',')"), "v") << "the page saw the key";

  activate(shell, "select-all");
  activate(shell, "cut");
  EXPECT_TRUE(runUntil([&] { return field(shell) == ""; }, 5));
  // Waits for the clipboard's text while running the loop; the returned string is the caller's to
  // free.
  gchar* cut = gtk_clipboard_wait_for_text(clipboard);
  EXPECT_STREQ(cut, "XY");
  g_free(cut);
  activate(shell, "paste");
  // Two pastes after the cut: XYXY, and the page's paste count goes from 1 to 3.
  activate(shell, "paste");
  EXPECT_TRUE(runUntil([&] { return field(shell) == "XYXY"; }, 5)) << field(shell).value_or("?");
  activate(shell, "select-all");
  activate(shell, "copy");
  // The copy may reach the clipboard later, so it is read again on each pass of the wait.
  EXPECT_TRUE(runUntil([&] {
    gchar* copied = gtk_clipboard_wait_for_text(clipboard);
    bool same = copied && std::string(copied) == "XYXY";
    g_free(copied);
    return same;
  }, 5));
  EXPECT_EQ(shell.text("String(pastes)"), "3");
}

TEST_F(AppShell, APageAlertFromATimerStaysOverTheMainWindow) {
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(shell.waitForPaintedPage());
  // The alert's own loop runs inside the engine's signal: it is looked at and answered from there.
  struct Seen {
    std::string text;
    GtkWindow* parent = nullptr;
    bool modal = false;
    bool answered = false;
  } seen;
  // Every 50 ms while the alert's nested loop runs: the first alert found is recorded and
  // dismissed, and answered keeps later ticks from acting again.
  guint watch = g_timeout_add(50, +[](gpointer data) -> gboolean {
    auto* record = static_cast<Seen*>(data);
    GtkDialog* dialog = shownAlert();
    if (!dialog || record->answered) return G_SOURCE_CONTINUE;
    record->text = dialogText(dialog);
    record->parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
    record->modal = gtk_window_get_modal(GTK_WINDOW(dialog));
    record->answered = true;
    gtk_dialog_response(dialog, 0);
    return G_SOURCE_CONTINUE;
  }, &seen);
  // The alert comes from a timer, not from the evaluate call itself, so it opens while no script
  // of the host is waiting on the page.
  shell.trelk().webView()->evaluate("setTimeout(() => { alert('Gold above 2400'); document.title = 'answered'; }, 50)");
  EXPECT_TRUE(runUntil([&] { return seen.answered && shell.evaluate("document.title") == "answered"; }, 10));
  // The watch returns G_SOURCE_CONTINUE, so it runs until removed here.
  g_source_remove(watch);
  EXPECT_EQ(seen.text, "Gold above 2400");
  EXPECT_EQ(seen.parent, shell.gtkWindow());
  EXPECT_TRUE(seen.modal);
}

// Closing the main window only hides it; the next activation shows the same GtkWindow with its
// page still painted.
TEST_F(AppShell, ClosingHidesTheWindowAndASecondActivationShowsTheSameOne) {
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(shell.waitForPaintedPage());
  GtkWindow* before = shell.gtkWindow();

  gtk_window_close(before);
  ASSERT_TRUE(runUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(before)); }, 5));
  GList* windows = gtk_application_get_windows(shell.app().application());
  EXPECT_NE(g_list_find(windows, before), nullptr) << "hidden, not destroyed";
  // Time for any delayed effect of the close to happen before the window is activated again.
  runFor(0.3);

  shell.activateAgain();
  EXPECT_EQ(shell.gtkWindow(), before);
  EXPECT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(before)); }, 5));
  EXPECT_TRUE(shell.trelk().painted());
  EXPECT_EQ(service.requestsFor("/terminal").size(), 1u) << "the page was kept, not loaded again";
}

// A frame set in one application comes back in the next one, which reads the defaults file anew.
TEST_F(AppShell, TheSavedFrameComesBackOnTheNextStart) {
  WindowGtk::Frame saved;
  {
    ShellApp first(service, platform);
    first.launch();
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(first.gtkWindow())); }, 5));
    gtk_window_move(first.gtkWindow(), 60, 40);
    gtk_window_resize(first.gtkWindow(), 1100, 760);
    // Moves and resizes are asynchronous, so the wait ends once frame() reports all four values.
    ASSERT_TRUE(runUntil([&] {
      auto frame = first.window().frame();
      return frame.x == 60 && frame.y == 40 && frame.width == 1100 && frame.height == 760;
    }, 5));
    saved = first.window().frame();
  }
  // A new start reads the defaults file afresh.
  ShellApp second(service, platform, std::make_shared<DefaultsGtk>());
  second.launch();
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(second.gtkWindow())); }, 5));
  auto frame = second.window().frame();
  EXPECT_TRUE(runUntil([&] {
    frame = second.window().frame();
    return frame.x == saved.x && frame.y == saved.y && frame.width == saved.width && frame.height == saved.height;
  }, 5)) << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
}

// Resized to 200x150, the window stops at 960x620: the content's width, and the header bar's
// height plus the content's height.
TEST_F(AppShell, TheWholeWindowNeverGetsSmallerThanItsMinimum) {
  ShellApp shell(service, platform);
  shell.launch();
  GtkWidget* window = GTK_WIDGET(shell.gtkWindow());
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window); }, 5));
  // The window as drawn: the header bar and everything below it.
  GtkAllocation titlebar, content;
  auto drawnSize = [&] {
    gtk_widget_get_allocation(gtk_window_get_titlebar(shell.gtkWindow()), &titlebar);
    gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(window)), &content);
    return std::pair{content.width, titlebar.height + content.height};
  };
  // Otherwise the resize could not show that the window stops at its minimum.
  ASSERT_GT(drawnSize().first, 960) << "it starts larger than its minimum";
  gtk_window_resize(shell.gtkWindow(), 200, 150);
  EXPECT_TRUE(runUntil([&] { return drawnSize() == std::pair(960, 620); }, 5))
      << drawnSize().first << "x" << drawnSize().second;
}

TEST_F(AppShell, TheWindowStartsDarkAndALightPageColourSwitchesItToLight) {
  // Registered before launch, replacing the fixture's dark page.
  service.page("/terminal", terminalPage("rgb(250, 250, 250)"));
  ShellApp shell(service, platform);
  shell.launch();
  // Dark at launch, before the page's colour is known.
  EXPECT_TRUE(shell.hasClass("trelk-dark"));
  ASSERT_TRUE(runUntil([&] { return shell.hasClass("trelk-light"); }, 10));
  EXPECT_FALSE(shell.hasClass("trelk-dark"));

  GdkRGBA* background = nullptr;
  GtkStyleContext* context = gtk_widget_get_style_context(GTK_WIDGET(shell.gtkWindow()));
  gtk_style_context_get(context, gtk_style_context_get_state(context), "background-color", &background, nullptr);
  ASSERT_NE(background, nullptr);
  // The window's background takes the page colour: 250/255 in each channel checked.
  EXPECT_NEAR(background->red, 250.0 / 255, 1e-6);
  EXPECT_NEAR(background->blue, 250.0 / 255, 1e-6);
  gdk_rgba_free(background);
}

// A page that sets no background is drawn on the engine's white, as in a browser; only what lies
// around the page takes the page colour.
TEST_F(AppShell, APageWithoutABackgroundIsWhiteInAWindowOfThePageColour) {
  // A transparent body: the controller's ground stays the charcoal it started with.
  service.page("/terminal", terminalPage("transparent"));
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(shell.waitForPaintedPage());
  const Color charcoal{32.0 / 255, 32.0 / 255, 35.0 / 255, 1};
  EXPECT_EQ(shell.trelk().ground(), charcoal) << "a transparent body leaves the page colour as it was";

  GtkWidget* page = shell.view().webViewWidget();
  GtkWidget* titlebar = gtk_window_get_titlebar(shell.gtkWindow());
  // A point 20 pixels above the page's bottom edge, inside the empty body.
  int below = gtk_widget_get_allocated_height(page) - 20;
  const std::array<int, 3> white{255, 255, 255}, outside{32, 32, 35};
  // Waits for the page to be drawn white; the EXPECT_EQ after it reports the pixel if the wait
  // failed.
  EXPECT_TRUE(runUntil([&] { return drawnPixel(page, 40, below) == white; }, 5));
  EXPECT_EQ(drawnPixel(page, 40, below), white);
  // The middle of the header bar, outside the page, is drawn in the charcoal ground.
  EXPECT_EQ(drawnPixel(titlebar, 12, gtk_widget_get_allocated_height(titlebar) / 2), outside);
}

// prefers-color-scheme follows the window's dark or light class, and the page gets a change event
// for each switch.
TEST_F(AppShell, ThePageSeesTheDarkOrLightAppearanceOfTheWindowAsItChanges) {
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(shell.waitForPaintedPage());
  const std::string dark = "matchMedia('(prefers-color-scheme: dark)').matches";
  EXPECT_EQ(shell.evaluate(dark), Json(true)) << "the window is dark at launch";
  shell.evaluate("window.schemes = []; matchMedia('(prefers-color-scheme: dark)')"
                 ".addEventListener('change', (e) => schemes.push(e.matches)); true");

  // The page hears of each change too, once its next frame is drawn: a change undone before that frame
  // would never be told, so each is awaited before the next.
  shell.trelk().applyGround("rgb(250, 250, 250)");
  // applyGround switches the window's class at once; the page learns of it only later.
  ASSERT_TRUE(shell.hasClass("trelk-light"));
  EXPECT_TRUE(runUntil([&] { return shell.evaluate(dark) == Json(false); }, 5));
  EXPECT_TRUE(runUntil([&] { return shell.evaluate("schemes") == Json({false}); }, 10))
      << shell.evaluate("schemes").value_or(Json()).dump();
  shell.trelk().applyGround("rgb(40, 44, 52)");
  ASSERT_TRUE(shell.hasClass("trelk-dark"));
  EXPECT_TRUE(runUntil([&] { return shell.evaluate(dark) == Json(true); }, 5));
  EXPECT_TRUE(runUntil([&] { return shell.evaluate("schemes") == Json({false, true}); }, 10))
      << shell.evaluate("schemes").value_or(Json()).dump();
}

// Sign-in popups and the sign-in sheet are plain windows without a menu bar, yet the View menu's
// zoom keys pressed in them still act on the main page.
TEST_F(AppShell, SignInWindowsArePlainWindowsOfTheirOwnSizeAndTheMenuKeysStillWork) {
  service.page("/live/connect", "<!doctype html><title>connect</title>");
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(shell.waitForPaintedPage());
  EXPECT_EQ(countWidgets(GTK_WIDGET(shell.gtkWindow()), GTK_TYPE_MENU_BAR), 1) << "the main window's menu bar";

  shell.evaluate("window.open('/live/connect', '', 'width=300,height=200'); true");
  ASSERT_TRUE(runUntil([&] { return shell.trelk().popups().size() == 1; }, 10));
  auto popup = std::dynamic_pointer_cast<WindowGtk>(shell.trelk().popups()[0]);
  ASSERT_TRUE(popup);
  GtkWidget* window = GTK_WIDGET(popup->gtkWindow());
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window); }, 5));
  EXPECT_STREQ(gtk_window_get_title(popup->gtkWindow()), "Sign in");
  EXPECT_EQ(countWidgets(window, GTK_TYPE_MENU_BAR), 0);
  // The popup's content must be 520x680 whatever the page asked for.
  GtkAllocation below;  // everything under the title bar
  EXPECT_TRUE(runUntil([&] {
    gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(window)), &below);
    return below.width == 520 && below.height == 680;
  }, 5)) << below.width << "x" << below.height;
  EXPECT_FALSE(gtk_window_get_resizable(popup->gtkWindow()));
  // The popup's title bar is the theme's, which follows the dark main window: its title stays legible.
  GtkWidget* titlebar = gtk_window_get_titlebar(popup->gtkWindow());
  GtkWidget* title = titleLabel(titlebar);
  ASSERT_NE(title, nullptr);
  // A difference above 0.4 between text and background luminance; e.g. white text on black gives
  // 1.0.
  EXPECT_GT(std::abs(luminance(title, "color") - luminance(titlebar, "background-color")), 0.4);

  // The View menu's zoom acts on the terminal page, whichever window has the key.
  shell.press(GDK_KEY_equal, GDK_CONTROL_MASK, popup->gtkWindow());
  // One zoom step from 1.0, the next press below takes it to 1.2.
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(shell.webView()), 1.1);

  // The sign-in sheet, on the main window.
  service.page("/live/app-signin.php", "<!doctype html><title>Sign in</title>");
  // A session for the sign-in page with the "trelkterminal" scheme; its result callback ignores
  // what it gets.
  auto sheet = std::make_shared<WebAuthSessionGtk>(platform.webViews->context(),
                                                   *Url::parse(service.url("/live/app-signin.php")), "trelkterminal",
                                                   [](std::optional<Url>, std::optional<Error>) {});
  // The sheet stands on the main window.
  sheet->presentationAnchor = [&shell] { return shell.app().delegate()->window; };
  ASSERT_TRUE(sheet->start());
  GtkWindow* sheetWindow = sheet->window();
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(sheetWindow)); }, 5));
  EXPECT_EQ(countWidgets(GTK_WIDGET(sheetWindow), GTK_TYPE_MENU_BAR), 0);
  shell.press(GDK_KEY_equal, GDK_CONTROL_MASK, sheetWindow);
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(shell.webView()), 1.2);
  gtk_window_close(sheetWindow);
  // Once the window is closed and the test's pointer is dropped, nothing else must keep the
  // session alive.
  std::weak_ptr<WebAuthSessionGtk> ended = sheet;
  sheet.reset();
  EXPECT_TRUE(runUntil([&] { return ended.expired(); }, 5));

  // The window the sign-in sheet stands on when no window of the program is shown, made as it makes it.
  auto fallback = std::dynamic_pointer_cast<WindowGtk>(shell.windows().makeWindow(Size{}, WindowStyle{}));
  fallback->makeKeyAndOrderFront();
  EXPECT_EQ(countWidgets(GTK_WIDGET(fallback->gtkWindow()), GTK_TYPE_MENU_BAR), 0);
}

// With the service down, the offline screen shows in front of the cover; Return with the service
// back up hides it at once and loads the page.
TEST_F(AppShell, TheOfflineScreenShowsWhenTheServiceIsDownAndReturnRetries) {
  service.stop();
  ShellApp shell(service, platform);
  shell.launch();
  ASSERT_TRUE(runUntil([&] { return shell.offlineShown(); }, 10));
  EXPECT_TRUE(shell.coverShown()) << "in front of the cover while nothing has painted";

  service.start();
  shell.press(GDK_KEY_Return);
  // Checked straight after the key: the offline screen hides as the retry starts, before the page
  // paints.
  EXPECT_FALSE(shell.offlineShown());
  EXPECT_TRUE(shell.waitForPaintedPage());
  EXPECT_FALSE(shell.offlineShown());
}

}  // namespace
}  // namespace trelk::e2e

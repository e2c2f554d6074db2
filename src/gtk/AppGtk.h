#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "app/TrelkTerminalApp.h"
#include "gtk/GObjectRef.h"
#include "gtk/SignalConnection.h"
#include "platform/Platform.h"

namespace trelk {

class AppDelegate;
class AppInfo;
class Shared;

// The program on a GtkApplication: one instance per user, whose activation while it runs is the
// reopen that shows the window. It builds the core on the platform it is given when the application
// starts, renders the scene's menus as a menu bar with Ctrl accelerators, and forwards the
// application's life to the delegate.
class AppGtk {
 public:
  struct Options {
    // The bundle identifier names the application on the session bus, as it names the bundle.
    std::string applicationId = build::bundleIdentifier;
    GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
    // Builds the platform once GTK is up; windows must come from a WindowsGtk on this application.
    std::function<Platform(GtkApplication*)> makePlatform;
    std::function<std::shared_ptr<const AppInfo>(const Platform&)> makeInfo;
  };

  // The shipped program: the real platform, the compiled-in service origin and bundle.
  static Options shipped();

  explicit AppGtk(Options options);
  ~AppGtk();
  AppGtk(const AppGtk&) = delete;
  AppGtk& operator=(const AppGtk&) = delete;

  int run(int argc, char** argv);

  GtkApplication* application() const { return application_.get(); }
  const std::shared_ptr<AppDelegate>& delegate() const { return delegate_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }
  // The action name that runs a menu item with this title ("Zoom In" is "zoom-in").
  static std::string actionName(const std::string& title);
  // The accelerators of a scene key: Ctrl plays Command's part.
  static std::vector<std::string> accelerators(char key, KeyModifiers modifiers = KeyModifiers::Command);

 private:
  void startup();
  void activate();
  void shutdown();
  GObjectRef<GMenuModel> buildMenus();
  void addAction(const std::string& name, std::function<void()> action, std::vector<std::string> accels = {});
  void addItemActions(const std::vector<MenuItem>& items);
  // Whether the key event is the accelerator of an Edit menu item.
  bool isEditAccelerator(const GdkEventKey* event) const;
  static gboolean pageKeysFirst(GtkWidget* window, GdkEventKey* event, gpointer self);
  void showAbout();

  // A menu item's action in the application's action map, run while this program is up.
  struct Action {
    std::string name;
    std::function<void()> run;
    SignalConnection onActivate;
  };

  Options options_;
  GObjectRef<GtkApplication> application_;
  std::vector<SignalConnection> lifeCycle_;  // startup, activate, shutdown
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<AppDelegate> delegate_;
  std::unique_ptr<TrelkTerminalApp> scene_;
  std::vector<std::unique_ptr<Action>> actions_;
  std::vector<std::string> editActions_;  // detailed names, "app.copy"
  SignalConnection onWindowAdded_;
  SignalConnection onWindowRemoved_;
  std::map<GtkWindow*, SignalConnection> pageKeys_;  // the application's windows, by address only
  bool launched_ = false;
};

}  // namespace trelk

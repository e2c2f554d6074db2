#pragma once
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "gtk/GObjectRef.h"
#include "gtk/SignalConnection.h"
#include "gtk/SourceGuard.h"
#include "platform/Window.h"

namespace trelk {

class Defaults;

// The Window port on a GtkApplicationWindow (a plain GtkWindow without an application). The title bar
// is a GtkHeaderBar; a transparent title bar shows the window's background colour. A window given an
// appearance carries the style class "trelk-dark" or "trelk-light", which our style sheet reads; others
// follow the theme. The process's dark-theme preference follows the last appearance set, so the web
// views' pages see it. The application's menu bar shows only while the content view carries it. Closing only
// hides the window: the GtkWindow lives until its owner drops this object.
class WindowGtk : public Window, public std::enable_shared_from_this<WindowGtk> {
 public:
  // What the windows of one WindowsGtk share.
  struct Family {
    std::set<std::string> autosaveNames;  // names under which some window saves its frame
    std::weak_ptr<WindowGtk> lastPresented;
  };

  static std::shared_ptr<WindowGtk> make(GtkApplication* application, GMenuModel* menuBar,
                                         std::shared_ptr<Defaults> defaults, std::shared_ptr<Family> family,
                                         Size contentSize, WindowStyle style);
  ~WindowGtk() override;
  WindowGtk(const WindowGtk&) = delete;
  WindowGtk& operator=(const WindowGtk&) = delete;

  void setTitle(const std::string& title) override;
  void setAppearance(Appearance appearance) override;
  void setTitlebarAppearsTransparent(bool transparent) override;
  void setReleasedWhenClosed(bool released) override;
  void setMinSize(Size size) override;
  void setBackgroundColor(Color color) override;
  void setContentView(std::shared_ptr<View> view) override;
  std::shared_ptr<View> contentView() const override { return content_; }
  bool setFrameUsingName(const std::string& name) override;
  bool setFrameAutosaveName(const std::string& name) override;
  void center() override;
  void makeKeyAndOrderFront() override;
  void orderOut() override;
  bool isVisible() const override;

  GtkWindow* gtkWindow() const { return window_.get(); }

  // The frame as saved: position of the window and size of its area below the title bar.
  struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Frame frame() const;

 private:
  WindowGtk(GtkApplication* application, GMenuModel* menuBar, std::shared_ptr<Defaults> defaults,
            std::shared_ptr<Family> family, Size contentSize, WindowStyle style);
  void install();
  void applyStyle();
  void showMenuBar(bool shown);
  void frameChanged();
  void saveFrame();
  int titlebarHeight() const;
  int menuBarHeight() const;

  GObjectRef<GtkWindow> window_;  // destroyed with this object
  GtkWidget* headerBar_ = nullptr;  // the window's children
  GtkWidget* menuBar_ = nullptr;  // made when a content view first carries it
  GObjectRef<GMenuModel> menuModel_;
  GtkWidget* box_ = nullptr;
  GObjectRef<GtkCssProvider> colours_;  // this window's own rules, on the screen
  std::string cssName_;
  std::shared_ptr<Defaults> defaults_;
  std::shared_ptr<Family> family_;
  std::shared_ptr<View> content_;
  std::optional<std::string> autosaveName_;
  std::optional<Appearance> appearance_;  // none: the theme's
  Color background_;
  bool hasBackground_ = false;
  bool transparentTitlebar_ = false;
  SourceGuard saveTimer_;
  SignalConnection onDelete_;
  SignalConnection onConfigure_;
  SignalConnection onUnmap_;
};

}  // namespace trelk

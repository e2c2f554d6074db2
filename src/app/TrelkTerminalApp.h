#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Editing.h"

namespace trelk {

class AppDelegate;

// Where a command entry goes among the platform's standard menus.
enum class CommandPlacement {
  AfterAppInfo,        // the application menu, after About
  ReplacingAppSettings,  // the application menu's settings item
  ReplacingNewItem,    // the File menu's New items
  Menu,                // a top-level menu of its own
  AfterToolbar,        // the View menu
  ReplacingHelp,       // the Help menu's help item
};

// The modifiers that go with an item's key; Ctrl plays Command's part on Linux.
enum class KeyModifiers { Command, ShiftCommand };

// One menu item, or a divider when it has no title.
struct MenuItem {
  std::string title;
  std::optional<char> key;
  std::function<void()> action;
  KeyModifiers modifiers = KeyModifiers::Command;
  bool isDivider() const { return title.empty(); }
};

struct CommandEntry {
  CommandPlacement placement;
  std::string menuTitle;  // for a menu of its own
  std::vector<MenuItem> items;
};

// The application scene: the menu commands as data, for the platform side to render. Every action
// holds a copy of this value and takes the controller from the delegate at the moment it is chosen.
class TrelkTerminalApp {
 public:
  static constexpr double kZoomStep = 0.1;
  static constexpr double kMinZoom = 0.5;
  static constexpr double kMaxZoom = 2.0;
  static constexpr double kActualSize = 1.0;

  explicit TrelkTerminalApp(std::shared_ptr<AppDelegate> delegate) : app(std::move(delegate)) {}

  // The one delegate of the process.
  std::shared_ptr<AppDelegate> app;

  // The six command entries, in order.
  std::vector<CommandEntry> commands() const;
  // The platform's standard Edit menu, which the scene keeps as it is: each item sends its command
  // to whatever holds the keyboard focus.
  std::vector<MenuItem> editItems() const;

  void forwardCommand(const std::string& name) const;
  void reload() const;
  void actualSize() const;
  void zoom(double step) const;
  void checkForUpdates() const;
  void openServicePage(const std::string& path) const;
  void edit(EditCommand command) const;
};

}  // namespace trelk

/*
 * Supplies the app's menu contents. commands() returns groups of items placed relative to the
 * standard menus, and editItems() returns the Edit menu. Each item's action is a closure over a
 * copy of this object that calls one of the action methods below, and these reach the controller,
 * its web view or the platform through app. The actions send page commands, reload, zoom, check
 * for updates, open service pages, or pass edit commands on.
 */
#include "app/TrelkTerminalApp.h"

#include <algorithm>

#include "app/AppDelegate.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "platform/Editing.h"
#include "platform/MainLoop.h"
#include "platform/Workspace.h"
#include "shared/AppInfo.h"
#include "update/TrelkUpdate.h"

namespace trelk {

namespace {
constexpr const char* kCheckForUpdatesTitle = "Check for Updates\u2026";
constexpr const char* kSettingsTitle = "Settings\u2026";
constexpr const char* kGoMenu = "Go";
constexpr const char* kTerminalTitle = "Terminal";
constexpr const char* kDeckTitle = "Deck";
constexpr const char* kCommunityTitle = "Community";
constexpr const char* kPortfolioTitle = "Portfolio";
constexpr const char* kAccountTitle = "Account";
constexpr const char* kReloadTitle = "Reload";
constexpr const char* kActualSizeTitle = "Actual Size";
constexpr const char* kZoomInTitle = "Zoom In";
constexpr const char* kZoomOutTitle = "Zoom Out";
constexpr const char* kHelpTitle = "Trelk Help";
constexpr const char* kPrivacyTitle = "Privacy Policy";
constexpr const char* kTermsTitle = "Terms of Service";
constexpr const char* kUndoTitle = "Undo";
constexpr const char* kRedoTitle = "Redo";
constexpr const char* kCutTitle = "Cut";
constexpr const char* kCopyTitle = "Copy";
constexpr const char* kPasteTitle = "Paste";
constexpr const char* kSelectAllTitle = "Select All";

constexpr const char* kTerminalCommand = "terminal";
constexpr const char* kDeckCommand = "deck";
constexpr const char* kCommunityCommand = "community";
constexpr const char* kPortfolioCommand = "portfolio";
constexpr const char* kAccountCommand = "account";

constexpr const char* kSupportPath = "/support";
constexpr const char* kPrivacyPath = "/privacy";
constexpr const char* kTermsPath = "/terms";

// The lists put a default-built item between groups.
MenuItem divider() { return MenuItem{}; }
}  // namespace

std::vector<CommandEntry> TrelkTerminalApp::commands() const {
  // The closures capture a copy, so they don't depend on the lifetime of the object that
  // commands() was called on; the copy reaches the same controller through app.
  const TrelkTerminalApp self = *this;
  // forward(kDeckCommand) yields an action that sends "deck" to the page.
  auto forward = [self](const char* name) { return [self, name] { self.forwardCommand(name); }; };
  auto page = [self](const char* path) { return [self, path] { self.openServicePage(path); }; };

  // This group is always returned, but it stays empty unless the app info reports direct
  // distribution.
  CommandEntry updates{CommandPlacement::AfterAppInfo, {}, {}};
  if (app->trelk->shared()->info()->isDirectDistribution()) {
    updates.items.push_back({kCheckForUpdatesTitle, std::nullopt, [self] { self.checkForUpdates(); }});
  }
  return {
      updates,
      {CommandPlacement::ReplacingAppSettings, {}, {{kSettingsTitle, ',', forward(kAccountCommand)}}},
      {CommandPlacement::ReplacingNewItem, {}, {}},
      {CommandPlacement::Menu,
       kGoMenu,
       {{kTerminalTitle, '1', forward(kTerminalCommand)},
        {kDeckTitle, '2', forward(kDeckCommand)},
        {kCommunityTitle, '3', forward(kCommunityCommand)},
        {kPortfolioTitle, '4', forward(kPortfolioCommand)},
        divider(),
        {kAccountTitle, std::nullopt, forward(kAccountCommand)}}},
      {CommandPlacement::AfterToolbar,
       {},
       {{kReloadTitle, 'r', [self] { self.reload(); }},
        divider(),
        {kActualSizeTitle, '0', [self] { self.actualSize(); }},
        {kZoomInTitle, '+', [self] { self.zoom(kZoomStep); }},
        {kZoomOutTitle, '-', [self] { self.zoom(-kZoomStep); }}}},
      {CommandPlacement::ReplacingHelp,
       {},
       {{kHelpTitle, std::nullopt, page(kSupportPath)},
        {kPrivacyTitle, std::nullopt, page(kPrivacyPath)},
        {kTermsTitle, std::nullopt, page(kTermsPath)}}},
  };
}

std::vector<MenuItem> TrelkTerminalApp::editItems() const {
  const TrelkTerminalApp self = *this;
  auto send = [self](EditCommand command) { return [self, command] { self.edit(command); }; };
  return {
      {kUndoTitle, 'z', send(EditCommand::Undo)},
      {kRedoTitle, 'z', send(EditCommand::Redo), KeyModifiers::ShiftCommand},
      divider(),
      {kCutTitle, 'x', send(EditCommand::Cut)},
      {kCopyTitle, 'c', send(EditCommand::Copy)},
      {kPasteTitle, 'v', send(EditCommand::Paste)},
      {kSelectAllTitle, 'a', send(EditCommand::SelectAll)},
  };
}

void TrelkTerminalApp::forwardCommand(const std::string& name) const { app->trelk->sendCommand(name); }

void TrelkTerminalApp::reload() const { app->trelk->retry(); }

// The zoom is reset to kActualSize whatever it was before.
void TrelkTerminalApp::actualSize() const { app->trelk->webView()->setPageZoom(kActualSize); }

void TrelkTerminalApp::zoom(double step) const {
  auto& webView = app->trelk->webView();
  // Each step adds to the current zoom and is then clamped to [kMinZoom, kMaxZoom], so zooming in
  // at kMaxZoom leaves it unchanged.
  double z = webView->pageZoom() + step;
  // The lower bound first, and no rounding to a tenth.
  z = std::max(z, kMinZoom);
  z = std::min(z, kMaxZoom);
  webView->setPageZoom(z);
}

void TrelkTerminalApp::checkForUpdates() const {
  auto shared = app->trelk->shared();
  // While update UI is showing, a further request is dropped. Otherwise the check runs later on
  // the main loop, after the menu action returns.
  if (shared->update().showing()) return;
  shared->platform().mainLoop->post([shared] { shared->update().check(true); });
}

void TrelkTerminalApp::openServicePage(const std::string& path) const {
  auto& shared = app->trelk->shared();
  // The service builds the full address from the path, and the workspace opens it outside the app.
  shared->platform().workspace->openURL(shared->info()->serviceURL(path));
}

void TrelkTerminalApp::edit(EditCommand command) const {
  // Without an editing service the command is ignored.
  if (auto& editing = app->trelk->shared()->platform().editing) editing->perform(command);
}

}  // namespace trelk

/*
 * Turns a page's alert, confirm, prompt and file-open requests into platform alerts and panels,
 * and hands each answer back through the page's completion. pageAlert builds the shared Alert: its
 * buttons, the Escape button and the window it stays over. The three text dialogs run modally and
 * answer before returning. openPanel opens a sheet on the page's window when there is one, which
 * answers later, and otherwise runs a modal panel.
 */
#include "host/TrelkController.h"

#include <algorithm>

#include "platform/Alerts.h"
#include "platform/Panels.h"
#include "shared/AlertWindow.h"

namespace trelk {

namespace {

constexpr const char* kOkButton = "OK";
constexpr const char* kCancelButton = "Cancel";

}  // namespace

// For {"OK", "Cancel"} the search finds index 1, so Escape and closing answer 1001, the second
// button's response. For {"OK"} no cancel button is set.
Alert TrelkController::pageAlert(WebView& webView, const std::string& message, std::vector<std::string> buttons) const {
  Alert alert;
  alert.messageText = message;
  alert.buttons = std::move(buttons);
  // Escape answers "Cancel", where there is one.
  auto cancel = std::find(alert.buttons.begin(), alert.buttons.end(), kCancelButton);
  if (cancel != alert.buttons.end()) alert.cancelButton = static_cast<std::size_t>(cancel - alert.buttons.begin());
  // Kept over the window of the page that asks, so it stays with the program's windows even when
  // another application is in front.
  alert.window = shownOrNone(webView.window());
  if (!alert.window) alert.window = shownOrNone(shared_->mainWindow());
  return alert;
}

void TrelkController::alertPanel(WebView& webView, const std::string& message, OneShot<void()> completion) {
  // Whichever way the alert closes, the page only learns that it was dismissed.
  platform().alerts->runModal(pageAlert(webView, message, {kOkButton}));
  completion();
}

void TrelkController::confirmPanel(WebView& webView, const std::string& message, OneShot<void(bool)> completion) {
  AlertAnswer answer = platform().alerts->runModal(pageAlert(webView, message, {kOkButton, kCancelButton}));
  // Only OK (1000) confirms; Cancel, Escape and closing all answer 1001 and give false.
  completion(answer.response == kAlertFirstButtonReturn);
}

void TrelkController::promptPanel(WebView& webView, const std::string& prompt,
                                  const std::optional<std::string>& defaultText,
                                  OneShot<void(std::optional<std::string>)> completion) {
  Alert alert = pageAlert(webView, prompt, {kOkButton, kCancelButton});
  // A page that gives no default text gets an empty field.
  alert.textField = defaultText.value_or("");
  AlertAnswer answer = platform().alerts->runModal(alert);
  // OK passes the field's text even when empty; any other answer gives none, so the page can tell
  // a cancel from an empty entry.
  if (answer.response == kAlertFirstButtonReturn) {
    completion(answer.fieldText);
  } else {
    completion(std::nullopt);
  }
}

void TrelkController::openPanel(WebView& webView, const OpenPanelParameters& parameters,
                                OneShot<void(std::optional<std::vector<std::filesystem::path>>)> completion) {
  // Files can always be chosen; folders only when the page allows them.
  OpenPanelOptions options{.allowsMultipleSelection = parameters.allowsMultipleSelection,
                           .canChooseDirectories = parameters.allowsDirectories,
                           .canChooseFiles = true};
  auto answerPage = [](const OpenPanelAnswer& answer) -> std::optional<std::vector<std::filesystem::path>> {
    // A cancelled panel answers none rather than an empty list.
    if (answer.response != PanelResponse::OK) return std::nullopt;
    return answer.urls;
  };
  // The completion moves into the sheet's handler and runs when the sheet closes; without a window
  // the panel runs modally and answers here.
  if (auto window = webView.window()) {
    platform().panels->beginOpenPanelSheet(options, window,
                                           [answerPage, completion = std::move(completion)](OpenPanelAnswer answer) mutable {
                                             completion(answerPage(answer));
                                           });
    return;
  }
  completion(answerPage(platform().panels->runOpenPanel(options)));
}

}  // namespace trelk

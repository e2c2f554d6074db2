/*
 * Tests how the controller answers the page's alert, confirm, prompt and file-open requests
 * through sim.alerts and sim.panels. It covers the buttons each dialog shows, what each response
 * returns, the window a dialog belongs to, and when the open panel is a sheet or modal. A final
 * case checks that the page still gets answers once the controller is gone. Answers queued in
 * sim.alerts->answers are taken in order, and whileShowing runs while an alert is up.
 */
#include <gtest/gtest.h>

#include "HostFixture.h"

namespace trelk {
namespace {

using Dialogs = HostFixture;
using Paths = std::vector<std::filesystem::path>;

// The second button's return code is one above the first's.
constexpr int kSecondButton = kAlertFirstButtonReturn + 1;

// The answer callback runs only after the alert closes, because whileShowing still sees answered
// false, and before runAlertPanel returns.
TEST_F(Dialogs, AnAlertShowsTheMessageWithOneOkButtonAndAnswersAfterIt) {
  bool answered = false;
  sim.alerts->whileShowing = [&](const Alert&) { EXPECT_FALSE(answered); };
  web().runAlertPanel("Saved.", [&] { answered = true; });
  EXPECT_TRUE(answered);
  ASSERT_EQ(sim.alerts->shown.size(), 1u);
  EXPECT_EQ(sim.alerts->shown[0].messageText, "Saved.");
  EXPECT_EQ(sim.alerts->shown[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_FALSE(sim.alerts->shown[0].cancelButton) << "closing it is its one button";
  EXPECT_EQ(sim.alerts->shown[0].informativeText, "");
  EXPECT_FALSE(sim.alerts->shown[0].textField);
}

// Only the first button gives true. Cancel and an unrelated code such as -1000 both give false.
TEST_F(Dialogs, AConfirmationIsTrueOnlyForOk) {
  const std::pair<int, bool> cases[] = {{kAlertFirstButtonReturn, true}, {kSecondButton, false}, {-1000, false}};
  for (const auto& [response, expected] : cases) {
    sim.alerts->answers.push_back({response, ""});
    std::optional<bool> answer;
    web().runConfirmPanel("Delete the session?", [&](bool confirmed) { answer = confirmed; });
    EXPECT_EQ(answer, expected) << response;
  }
  EXPECT_EQ(sim.alerts->shown.back().messageText, "Delete the session?");
  EXPECT_EQ(sim.alerts->shown.back().buttons, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(sim.alerts->shown.back().cancelButton, std::optional<std::size_t>(1)) << "Escape is \"Cancel\"";
  EXPECT_FALSE(sim.alerts->shown.back().textField);
}

// The answer is an optional of an optional, to tell a missing callback apart from one given
// nothing. OK returns the field even when empty, and Cancel returns nothing even for an unchanged
// field.
TEST_F(Dialogs, APromptAnswersTheFieldOnOkEvenWhenEmptyAndNothingOtherwise) {
  struct Case {
    std::optional<std::string> defaultText;
    AlertAnswer user;
    std::string shownField;
    std::optional<std::string> expected;
  } cases[] = {
      {std::nullopt, {kAlertFirstButtonReturn, ""}, "", std::string("")},
      {"host-1", {kAlertFirstButtonReturn, "host-2"}, "host-1", std::string("host-2")},
      {"host-1", {kSecondButton, "host-1"}, "host-1", std::nullopt},
      {std::nullopt, {kSecondButton, "typed"}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    sim.alerts->answers.push_back(c.user);
    std::optional<std::optional<std::string>> answer;
    web().runTextInputPanel("Name this host", c.defaultText,
                            [&](std::optional<std::string> text) { answer = std::move(text); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.expected);
    const Alert& shown = sim.alerts->shown.back();
    EXPECT_EQ(shown.messageText, "Name this host");
    EXPECT_EQ(shown.textField, c.shownField);
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(shown.cancelButton, std::optional<std::size_t>(1));
  }
}

// The main window exists but is hidden, so the first alert has no window. Once it is on screen, a
// web view in no window uses it. A popup's dialogs use the popup's window until it is ordered out,
// then fall back to the main window.
TEST_F(Dialogs, PageDialogsBelongToTheAskingWebViewsWindowOrElseToTheMainWindowOnScreen) {
  auto main = sim.windows->makeWindow({900, 600}, {});
  trelk->shared()->setMainWindow(main);
  auto popup = std::dynamic_pointer_cast<SimWebView>(
      web().createWebView(web().configuration, PopupRequest{Url::parse("about:blank"), false, false}));
  auto popupWindow = trelk->popups().at(0);
  popupWindow->makeKeyAndOrderFront();
  popup->hostWindow = popupWindow;
  auto lastWindow = [&] { return sim.alerts->shown.back().window; };

  web().runAlertPanel("hidden main window", [] {});
  EXPECT_EQ(lastWindow(), nullptr);
  main->makeKeyAndOrderFront();
  web().runConfirmPanel("in no window yet", [](bool) {});
  EXPECT_EQ(lastWindow(), main);
  web().hostWindow = main;
  web().runTextInputPanel("in the main window", std::nullopt, [](auto) {});
  EXPECT_EQ(lastWindow(), main);
  for (int i = 0; i < 3; ++i) {
    if (i == 0) popup->runAlertPanel("popup", [] {});
    if (i == 1) popup->runConfirmPanel("popup", [](bool) {});
    if (i == 2) popup->runTextInputPanel("popup", "x", [](auto) {});
    EXPECT_EQ(lastWindow(), popupWindow) << i;
  }
  popupWindow->orderOut();
  popup->runAlertPanel("hidden popup", [] {});
  EXPECT_EQ(lastWindow(), main);
}

// The two request flags set multiple selection and directory choice, while file choice is always
// on.
TEST_F(Dialogs, TheOpenPanelFollowsTheInputsFlagsAndAlwaysAllowsFiles) {
  const std::pair<OpenPanelParameters, OpenPanelOptions> cases[] = {
      {{false, false}, {false, false, true}},
      {{true, false}, {true, false, true}},
      {{false, true}, {false, true, true}},
      {{true, true}, {true, true, true}},
  };
  for (const auto& [parameters, options] : cases) {
    web().runOpenPanel(parameters, [](auto) {});
    const auto& shown = sim.panels->shown.back().open;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->allowsMultipleSelection, options.allowsMultipleSelection);
    EXPECT_EQ(shown->canChooseDirectories, options.canChooseDirectories);
    EXPECT_TRUE(shown->canChooseFiles);
  }
}

// With no host window the panel is modal, so answers arrive in order before the call returns: OK
// gives the paths and Cancel gives nothing.
TEST_F(Dialogs, TheOpenPanelRunsModallyForAWebViewInNoWindow) {
  sim.panels->openAnswers = {{PanelResponse::OK, {"/home/u/a.txt", "/home/u/b.txt"}}, {PanelResponse::Cancel, {}}};
  std::vector<std::optional<Paths>> answers;
  for (int i = 0; i < 2; ++i) {
    web().runOpenPanel({true, false}, [&](std::optional<Paths> files) { answers.push_back(std::move(files)); });
  }
  EXPECT_EQ(answers, (std::vector<std::optional<Paths>>{Paths{"/home/u/a.txt", "/home/u/b.txt"}, std::nullopt}));
  EXPECT_EQ(sim.panels->shown[0].sheetWindow, nullptr);
}

// Each panel is a sheet on its asking view's window, and no answer arrives until that sheet ends.
TEST_F(Dialogs, TheOpenPanelIsASheetOnTheAskingWebViewsWindowAndAnswersWhenItEnds) {
  web().hostWindow = sim.windows->makeWindow({900, 600}, {});
  auto popup = std::dynamic_pointer_cast<SimWebView>(
      web().createWebView(web().configuration, PopupRequest{Url::parse("about:blank"), false, false}));
  popup->hostWindow = trelk->popups().at(0);

  std::vector<std::optional<Paths>> answers;
  auto record = [&](std::optional<Paths> files) { answers.push_back(std::move(files)); };
  popup->runOpenPanel({}, record);
  web().runOpenPanel({}, record);
  EXPECT_EQ(sim.panels->shown.at(0).sheetWindow, popup->window());
  EXPECT_EQ(sim.panels->shown.at(1).sheetWindow, web().window());
  EXPECT_TRUE(answers.empty());

  sim.panels->endOpenSheet({PanelResponse::OK, {"/home/u/key.pub"}});
  // A cancelled sheet answers nothing even though it carries a path.
  sim.panels->endOpenSheet({PanelResponse::Cancel, {"/home/u/ignored"}});
  EXPECT_EQ(answers, (std::vector<std::optional<Paths>>{Paths{"/home/u/key.pub"}, std::nullopt}));
}

// After the controller is released the page still gets neutral answers without any alert: the
// alert completes, confirm is false, and the prompt and open panel return empty.
TEST_F(Dialogs, PanelsStillAnswerThePageOnceTheControllerIsGone) {
  SimWebView& view = web();
  trelk.reset();
  bool alerted = false;
  std::optional<bool> confirmed;
  std::optional<std::optional<std::string>> prompted;
  std::optional<std::optional<Paths>> files;
  view.runAlertPanel("x", [&] { alerted = true; });
  view.runConfirmPanel("x", [&](bool value) { confirmed = value; });
  view.runTextInputPanel("x", "y", [&](std::optional<std::string> value) { prompted = value; });
  view.runOpenPanel({}, [&](std::optional<Paths> value) { files = value; });
  EXPECT_TRUE(alerted);
  EXPECT_EQ(confirmed, false);
  EXPECT_EQ(prompted, std::optional<std::optional<std::string>>(std::in_place));
  EXPECT_EQ(files, std::optional<std::optional<Paths>>(std::in_place));
  EXPECT_TRUE(sim.alerts->shown.empty());
}

}  // namespace
}  // namespace trelk

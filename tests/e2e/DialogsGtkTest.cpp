// The GTK alerts and file panels, driven the way a user would: the test finds the dialog on screen
// while it runs, fills it in and presses its buttons.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gtk/AlertsGtk.h"
#include "gtk/DefaultsGtk.h"
#include "gtk/EditingGtk.h"
#include "gtk/PanelsGtk.h"
#include "gtk/WindowGtk.h"
#include "gtk/WindowsGtk.h"
#include "shared/AppInfo.h"
#include "harness/Dialogs.h"
#include "harness/HostFixture.h"
#include "harness/RunLoop.h"
#include "harness/Toplevels.h"

namespace trelk {
namespace {

using e2e::buttonsLeftToRight;
using e2e::dialogText;
using e2e::lastShown;
using e2e::runUntil;
using e2e::shownAlert;
using e2e::whenShown;

// The limit handed to every runUntil in this file; a wait that runs past it returns false, and the
// EXPECT or ASSERT around it then fails.
constexpr double kWait = 10;

// Gives whenShown a finder for the file-chooser tests. It asks lastShown with a predicate that
// accepts only GtkFileChooserDialog windows and casts the result to GtkDialog.
GtkDialog* shownChooser() {
  return GTK_DIALOG(lastShown([](GtkWindow* window) { return GTK_IS_FILE_CHOOSER_DIALOG(window); }));
}

// Whether a file chooser is left, shown or not.
bool anyChooser() {
  // Neither list walked here adds references to its windows, so only the list itself is freed
  // afterwards.
  GList* toplevels = gtk_window_list_toplevels();
  bool chooser = false;
  // Unlike shownChooser, this also counts choosers that are hidden. A chooser that lingers after
  // it has answered therefore still keeps the wait going.
  for (GList* item = toplevels; item; item = item->next) chooser = chooser || GTK_IS_FILE_CHOOSER_DIALOG(item->data);
  g_list_free(toplevels);
  return chooser;
}

// Walks the tree in pre-order: the root first, then each child's subtree, in the order
// gtk_container_get_children gives. Widgets that are not containers end the walk.
std::vector<GtkWidget*> descendants(GtkWidget* root) {
  std::vector<GtkWidget*> all{root};
  if (GTK_IS_CONTAINER(root)) {
    // Each level gets a fresh list of children from gtk_container_get_children, and that list is
    // freed once its subtrees are collected.
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList* item = children; item; item = item->next) {
      auto below = descendants(GTK_WIDGET(item->data));
      all.insert(all.end(), below.begin(), below.end());
    }
    g_list_free(children);
  }
  return all;
}

// Returns the first GtkEntry the pre-order walk reaches, or nullptr when the dialog holds none.
// Callers assert that the result is not null.
GtkEntry* entryOf(GtkDialog* dialog) {
  for (GtkWidget* widget : descendants(GTK_WIDGET(dialog))) {
    if (GTK_IS_ENTRY(widget)) return GTK_ENTRY(widget);
  }
  return nullptr;
}

TEST(AlertsGtk, APromptShowsItsFieldAndAnswersWhatIsTypedOnOk) {
  Alert alert;
  alert.messageText = "Name this host";
  alert.buttons = {"OK", "Cancel"};
  alert.textField = "host_1";
  std::vector<std::string> labels;
  std::string message;
  int width = 0, height = 0;
  auto answering = whenShown(shownAlert, [&](GtkDialog* dialog) {
    // The callback keeps being called while the alert is up. Returning early until e2e::laidOut
    // holds means the labels and the size request are read from the finished layout.
    if (!e2e::laidOut(dialog)) return;
    message = dialogText(dialog);
    labels = buttonsLeftToRight(dialog);
    GtkEntry* entry = entryOf(dialog);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(entry), "host_1");
    gtk_widget_get_size_request(GTK_WIDGET(entry), &width, &height);
    gtk_entry_set_text(entry, "typed");
    // Response 0 stands for the first listed button, "OK". runModal reports it as
    // kAlertFirstButtonReturn, while the labels read left to right put it last, after Cancel.
    gtk_dialog_response(dialog, 0);
  });
  AlertAnswer answer = AlertsGtk().runModal(alert);
  EXPECT_EQ(answer.response, kAlertFirstButtonReturn);
  EXPECT_EQ(answer.fieldText, "typed");
  EXPECT_EQ(message, "Name this host");
  EXPECT_EQ(labels, (std::vector<std::string>{"Cancel", "OK"}));
  EXPECT_EQ(width, 280);
  EXPECT_EQ(height, 24);
}

TEST(AlertsGtk, ButtonTitlesShowAsWrittenUnderscoresAndAll) {
  Alert alert;
  alert.messageText = "Keep both?";
  alert.buttons = {"Keep_both", "_Replace"};
  std::vector<std::string> shown;
  auto answering = whenShown(shownAlert, [&](GtkDialog* dialog) {
    // Collects the buttons for responses 0, 1, 2 and so on until buttonFor finds none. Each
    // response id thus lines up with its index in alert.buttons, and the labels are compared
    // exactly as written, underscores included.
    for (int response = 0; GtkWidget* button = e2e::buttonFor(dialog, response); ++response) {
      shown.emplace_back(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(button)))));
    }
    gtk_dialog_response(dialog, 0);
  });
  AlertsGtk().runModal(alert);
  EXPECT_EQ(shown, alert.buttons);
}

TEST(AlertsGtk, ClosingAnAlertAnswersItsCancelButtonAndOkWhereItIsTheOnlyButton) {
  struct Case {
    std::vector<std::string> buttons;
    std::optional<std::size_t> cancelButton;
    int expected;
  } cases[] = {
      {{"OK", "Cancel"}, 1, kAlertFirstButtonReturn + 1},
      {{"Download", "Later"}, 1, kAlertFirstButtonReturn + 1},
      {{"OK"}, std::nullopt, kAlertFirstButtonReturn},
      {{}, std::nullopt, kAlertFirstButtonReturn},
  };
  // A close answers the button at cancelButton's index: for example, index 1 gives
  // kAlertFirstButtonReturn + 1. With no cancel button, a close answers kAlertFirstButtonReturn,
  // whether the alert has one button or none.
  for (const auto& [buttons, cancelButton, expected] : cases) {
    Alert alert;
    alert.messageText = "Sure?";
    alert.buttons = buttons;
    alert.cancelButton = cancelButton;
    auto answering = whenShown(shownAlert, [](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT); });
    EXPECT_EQ(AlertsGtk().runModal(alert).response, expected) << buttons.size();
    // Waits for this alert to go, so that the next case's shownAlert cannot find it again.
    EXPECT_TRUE(runUntil([] { return shownAlert() == nullptr; }, kWait));
  }
}

bool anyWindowFocused() {
  for (GtkWindow* window : e2e::shownToplevels()) {
    if (gtk_window_is_active(window)) return true;
  }
  return false;
}

TEST(AlertsGtk, AnAlertIsTransientForItsWindowWithNoWindowFocused) {
  auto windows = std::make_shared<WindowsGtk>(std::make_shared<DefaultsGtk>());
  auto window = windows->makeWindow({400, 300}, WindowStyle{.titled = true, .closable = true});
  GtkWindow* owner = std::dynamic_pointer_cast<WindowGtk>(window)->gtkWindow();
  gtk_widget_show(GTK_WIDGET(owner));
  // The owner window must be mapped before the alerts are shown over it.
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(owner)); }, kWait));
  // Another application is in front: no window of the program has the focus.
  ASSERT_FALSE(anyWindowFocused());

  struct Case {
    const char* name;
    std::shared_ptr<Window> window;
    bool asError;
    GtkWindow* parent;
  } cases[] = {
      {"page alert over its window", window, false, owner},
      {"error over its window", window, true, owner},
      {"alert of no window", nullptr, false, nullptr},
  };
  for (const auto& c : cases) {
    // Starts from a pointer that neither a real window nor nullptr can equal. If the callback
    // never ran, the "alert of no window" case still fails instead of passing on nullptr.
    GtkWindow* parent = reinterpret_cast<GtkWindow*>(1);
    bool modal = false;
    auto answering = whenShown(shownAlert, [&](GtkDialog* dialog) {
      parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
      modal = gtk_window_get_modal(GTK_WINDOW(dialog));
      gtk_dialog_response(dialog, 0);
    });
    if (c.asError) {
      AlertsGtk().runError("The disk is full.", c.window);
    } else {
      Alert alert;
      alert.messageText = "Price alert";
      alert.window = c.window;
      AlertsGtk().runModal(alert);
    }
    EXPECT_EQ(parent, c.parent) << c.name;
    EXPECT_TRUE(modal) << c.name;
    EXPECT_TRUE(runUntil([] { return shownAlert() == nullptr; }, kWait));
  }
  // The window made by the test is destroyed at its end.
  gtk_widget_destroy(GTK_WIDGET(owner));
}

TEST(EditingGtk, TheEditCommandsCutSelectAndPasteInAPromptsField) {
  Alert alert;
  alert.messageText = "Name this watchlist";
  alert.buttons = {"OK", "Cancel"};
  alert.textField = "Metals";
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // The clipboard is emptied first, so the "Metals" read back at the end can only have come from
  // the cut.
  gtk_clipboard_set_text(clipboard, "", -1);
  EditingGtk editing;
  int step = 0;
  std::string afterCut;
  auto answering = whenShown(shownAlert, [&](GtkDialog* dialog) {
    GtkEntry* entry = entryOf(dialog);
    ASSERT_NE(entry, nullptr);
    std::string text = gtk_entry_get_text(entry);
    // Walks through three steps, because the callback runs again and again. Step 0 selects all,
    // cuts (leaving ""), tries an undo that does nothing, and pastes. Step 1 waits for "Metals"
    // and pastes again. Step 2 waits for "MetalsMetals" and answers. Guarding each step on the
    // text keeps each paste to one call.
    if (step == 0) {
      gtk_widget_grab_focus(GTK_WIDGET(entry));
      editing.perform(EditCommand::SelectAll);
      editing.perform(EditCommand::Cut);
      afterCut = gtk_entry_get_text(entry);
      editing.perform(EditCommand::Undo);  // GTK 3's fields keep no history: nothing happens
      editing.perform(EditCommand::Paste);
      step = 1;
    } else if (step == 1 && text == "Metals") {
      editing.perform(EditCommand::Paste);
      step = 2;
    } else if (step == 2 && text == "MetalsMetals") {
      gtk_dialog_response(dialog, 0);
    }
  });
  AlertAnswer answer = AlertsGtk().runModal(alert);
  EXPECT_EQ(afterCut, "");
  EXPECT_EQ(answer.fieldText, "MetalsMetals") << "each paste once";
  gchar* cut = gtk_clipboard_wait_for_text(clipboard);
  EXPECT_STREQ(cut, "Metals");
  g_free(cut);
}

TEST(PanelsGtk, TheSavePanelProposesTheNameAndAnswersThePlaceChosen) {
  // The folder name carries the process id, so runs going on at the same time use different
  // folders.
  auto folder = std::filesystem::temp_directory_path() / ("trelk-panels-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::string proposed;
  auto answering = whenShown(shownChooser, [&](GtkDialog* dialog) {
    // Only the first call records the proposed name; the set_current_name below changes what any
    // later call would read.
    if (proposed.empty()) {
      gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
      proposed = name ? name : "?";
      g_free(name);
    }
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "chosen.csv");
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  });
  // The first option is the name the panel proposes, checked as "Trelk export" further down.
  SavePanelAnswer answer = PanelsGtk().runSavePanel(SavePanelOptions{"Trelk export", true});
  // GTK's chooser goes on loading the folder it was shown a moment after it closes: it goes once done,
  // so that the next chooser starts clean.
  EXPECT_TRUE(runUntil([] { return !anyChooser(); }, kWait));
  EXPECT_EQ(proposed, "Trelk export");
  EXPECT_EQ(answer.response, PanelResponse::OK);
  EXPECT_EQ(answer.url, folder / "chosen.csv");
  std::filesystem::remove_all(folder);
}

TEST(PanelsGtk, AnOpenPanelSheetAnswersNothingWhenCancelled) {
  auto windows = std::make_shared<WindowsGtk>(std::make_shared<DefaultsGtk>());
  auto window = windows->makeWindow({400, 300}, WindowStyle{.titled = true, .closable = true});
  window->makeKeyAndOrderFront();
  GtkWindow* parent = nullptr;
  bool multiple = false;
  auto answering = whenShown(shownChooser, [&](GtkDialog* dialog) {
    // Once the parent has been recorded, later calls do nothing, so the cancel is sent only once.
    if (parent) return;
    parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
    multiple = gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog));
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  });
  std::optional<OpenPanelAnswer> answer;
  PanelsGtk().beginOpenPanelSheet(OpenPanelOptions{true, false, true}, window,
                                  [&](OpenPanelAnswer given) { answer = std::move(given); });
  // beginOpenPanelSheet returns before the user answers; the completion only runs from the main
  // loop, which runUntil drives.
  EXPECT_FALSE(answer);  // a sheet answers later
  ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, kWait));
  EXPECT_EQ(answer->response, PanelResponse::Cancel);
  EXPECT_EQ(parent, std::dynamic_pointer_cast<WindowGtk>(window)->gtkWindow());
  EXPECT_TRUE(multiple);
  // Once it has answered, the sheet lets its panel go, and the chooser, shown or not, goes with it.
  EXPECT_TRUE(runUntil([] { return !anyChooser(); }, kWait));
}

// The program's own alerts on the real engine: the page's dialogs and a download that cannot be placed.
class ProgramAlerts : public e2e::HostFixture {
 protected:
  // Serves a page titled "home", starts the host with the real GTK alerts, and waits until that
  // page has loaded.
  void SetUp() override {
    service.page("/terminal", "<!doctype html><title>home</title>");
    startHost(std::make_shared<AppInfo>(service.origin(), gtk.bundle), std::make_shared<AlertsGtk>());
    ASSERT_TRUE(runUntil([&] { return title() == "home"; }, kWait));
  }
  // Looks at the next alert once it is laid out, then presses the key in it.
  [[nodiscard]] SourceGuard lookThenPress(std::optional<e2e::DialogFacts>& seen, guint key) {
    // Clearing seen first means facts from an earlier case cannot count. The returned guard holds
    // a reference to seen, so the caller's optional has to outlive it.
    seen.reset();
    return whenShown(shownAlert, [&seen, key](GtkDialog* dialog) {
      // Only the first sight after layout is recorded, and the key is pressed once.
      if (seen || !e2e::laidOut(dialog)) return;
      seen = e2e::factsOf(dialog);
      e2e::press(GTK_WINDOW(dialog), key);
    });
  }
};

TEST_F(ProgramAlerts, PageDialogsPutOkRightmostReturnAnswersItAndEscapeCancels) {
  struct Case {
    const char* name;
    std::string dialog;
    guint key;
    std::vector<std::string> buttons;
    std::string answer;
  };
  const Case cases[] = {
      {"alert, Return", "alert('Gold above 2400')", GDK_KEY_Return, {"OK"}, "undefined"},
      {"alert, Escape", "alert('Gold above 2400')", GDK_KEY_Escape, {"OK"}, "undefined"},
      {"confirm, Return", "confirm('Delete the session?')", GDK_KEY_Return, {"Cancel", "OK"}, "true"},
      {"confirm, Escape", "confirm('Delete the session?')", GDK_KEY_Escape, {"Cancel", "OK"}, "false"},
      {"prompt, Return", "prompt('Name this host', 'host_1')", GDK_KEY_Return, {"Cancel", "OK"}, "host_1"},
      {"prompt, Escape", "prompt('Name this host', 'host_1')", GDK_KEY_Escape, {"Cancel", "OK"}, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<e2e::DialogFacts> seen;
    auto answering = lookThenPress(seen, c.key);
    // Each answer under a title of its own.
    std::string mark = std::string(c.name) + ": ";
    // The page sets its title to the mark followed by the dialog's result as a string. For
    // example, confirm answered with Escape ends as "confirm, Escape: false". Because the dialog
    // holds up the script until it is answered, the title changes only after the key press.
    run("document.title = '" + mark + "' + String(" + c.dialog + ")");
    // Earlier cases left titles with other marks, so only this case's mark shows that its answer
    // has arrived.
    ASSERT_TRUE(runUntil([&] { return title().starts_with(mark); }, kWait)) << title();
    EXPECT_EQ(title(), mark + c.answer);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->buttonsLeftToRight, c.buttons);
    EXPECT_TRUE(seen->firstIsDefault);
    bool prompt = c.dialog.starts_with("prompt");
    // A prompt's field takes the typing; Return in it answers the default button all the same.
    EXPECT_EQ(seen->fieldHasFocus, prompt);
    EXPECT_EQ(seen->firstHasFocus, !prompt);
  }
}

TEST_F(ProgramAlerts, ADownloadThatCannotBePlacedSaysSoInAnAlertThatReturnAndEscapeClose) {
  // The attachment header makes the engine treat the reply as a download named report.csv.
  service.handle("/export", [](const e2e::ServiceRequest&) {
    e2e::ServiceResponse response;
    response.contentType = "application/x-trelk-export";
    response.body = "id,name\n1,trelk\n";
    response.headers = {{"Content-Disposition", "attachment; filename=\"report.csv\""}};
    return response;
  });
  // This is where the download waits before it is placed. The wait below needs that folder to
  // exist and be empty, meaning the waiting file has gone.
  auto held = files->temporaryDirectory() / "TrelkTerminalDownloads";
  for (guint key : {GDK_KEY_Return, GDK_KEY_Escape}) {
    SCOPED_TRACE(gdk_keyval_name(key));
    // A folder that is not empty stands at the chosen place: the download cannot replace it.
    auto chosen = files->temporaryDirectory() / ("chosen-" + std::string(gdk_keyval_name(key))) / "report.csv";
    std::filesystem::create_directories(chosen);
    std::ofstream(chosen / "kept.txt") << "kept";
    // Queues the answer that the fixture's panels give to the next save panel: OK, at chosen.
    panels->saveAnswers.push_back({PanelResponse::OK, chosen});
    std::optional<e2e::DialogFacts> seen;
    auto answering = lookThenPress(seen, key);
    run("location.href = '/export'");
    ASSERT_TRUE(runUntil([&] { return seen && std::filesystem::exists(held) && std::filesystem::is_empty(held); },
                         kWait));
    EXPECT_FALSE(seen->text.empty());
    EXPECT_EQ(seen->buttonsLeftToRight, std::vector<std::string>{"OK"});
    EXPECT_TRUE(seen->firstIsDefault);
    EXPECT_TRUE(seen->firstHasFocus);
    // The folder at the chosen place and its contents survive; the download did not replace them.
    EXPECT_TRUE(std::filesystem::exists(chosen / "kept.txt"));
  }
  std::error_code ignored;
  // The error_code overload keeps a failed clean-up from throwing at the end of the test.
  std::filesystem::remove_all(files->temporaryDirectory(), ignored);
}

}  // namespace
}  // namespace trelk

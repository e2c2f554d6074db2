// The GTK alerts and file panels, driven the way a user would: the test finds the dialog on screen
// while it runs, fills it in and presses its buttons.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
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
#include "harness/RunLoop.h"
#include "harness/Toplevels.h"

namespace trelk {
namespace {

using e2e::dialogText;
using e2e::lastShown;
using e2e::runUntil;
using e2e::shownAlert;

constexpr double kWait = 10;

GtkDialog* shownChooser() {
  return GTK_DIALOG(lastShown([](GtkWindow* window) { return GTK_IS_FILE_CHOOSER_DIALOG(window); }));
}

// Runs `act` on the dialog while one is up, again and again until it goes: a file chooser ignores an
// answer given before it has settled. The dialog's own loop keeps the main loop turning meanwhile.
void whenShown(std::function<GtkDialog*()> find, std::function<void(GtkDialog*)> act) {
  struct Waiting {
    std::function<GtkDialog*()> find;
    std::function<void(GtkDialog*)> act;
    GtkDialog* dialog = nullptr;  // the one acted on, watched weakly
    bool acted = false;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      +[](gpointer data) -> gboolean {
        auto* waiting = static_cast<Waiting*>(data);
        GtkDialog* dialog = waiting->find();
        if (waiting->acted && (!dialog || dialog != waiting->dialog)) return G_SOURCE_REMOVE;
        if (!dialog) return G_SOURCE_CONTINUE;
        if (!waiting->acted) {
          waiting->acted = true;
          waiting->dialog = dialog;
          g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&waiting->dialog));
        }
        waiting->act(dialog);
        return G_SOURCE_CONTINUE;
      },
      new Waiting{std::move(find), std::move(act)}, +[](gpointer data) {
        auto* waiting = static_cast<Waiting*>(data);
        if (waiting->dialog) {
          g_object_remove_weak_pointer(G_OBJECT(waiting->dialog), reinterpret_cast<gpointer*>(&waiting->dialog));
        }
        delete waiting;
      });
}

std::vector<GtkWidget*> descendants(GtkWidget* root) {
  std::vector<GtkWidget*> all{root};
  if (GTK_IS_CONTAINER(root)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList* item = children; item; item = item->next) {
      auto below = descendants(GTK_WIDGET(item->data));
      all.insert(all.end(), below.begin(), below.end());
    }
    g_list_free(children);
  }
  return all;
}

GtkEntry* entryOf(GtkDialog* dialog) {
  for (GtkWidget* widget : descendants(GTK_WIDGET(dialog))) {
    if (GTK_IS_ENTRY(widget)) return GTK_ENTRY(widget);
  }
  return nullptr;
}

// The buttons' titles by their answer, first button first.
std::vector<std::string> buttonLabels(GtkDialog* dialog) {
  std::vector<std::string> labels;
  for (int response = 0; GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response); ++response) {
    labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
  }
  return labels;
}

TEST(AlertsGtk, APromptShowsItsFieldAndAnswersWhatIsTypedOnOk) {
  Alert alert;
  alert.messageText = "Name this host";
  alert.buttons = {"OK", "Cancel"};
  alert.textField = "host_1";
  std::vector<std::string> labels;
  std::string message;
  int width = 0, height = 0;
  whenShown(shownAlert, [&](GtkDialog* dialog) {
    message = dialogText(dialog);
    labels = buttonLabels(dialog);
    GtkEntry* entry = entryOf(dialog);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(entry), "host_1");
    gtk_widget_get_size_request(GTK_WIDGET(entry), &width, &height);
    gtk_entry_set_text(entry, "typed");
    gtk_dialog_response(dialog, 0);
  });
  AlertAnswer answer = AlertsGtk().runModal(alert);
  EXPECT_EQ(answer.response, kAlertFirstButtonReturn);
  EXPECT_EQ(answer.fieldText, "typed");
  EXPECT_EQ(message, "Name this host");
  EXPECT_EQ(labels, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(width, 280);
  EXPECT_EQ(height, 24);
}

TEST(AlertsGtk, ClosingAnAlertAnswersCancelWhereItHasOneAndOkWhereItIsTheOnlyButton) {
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"OK", "Cancel"}, kAlertFirstButtonReturn + 1},
      {{"OK"}, kAlertFirstButtonReturn},
      {{}, kAlertFirstButtonReturn},
  };
  for (const auto& [buttons, expected] : cases) {
    Alert alert;
    alert.messageText = "Sure?";
    alert.buttons = buttons;
    whenShown(shownAlert, [](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT); });
    EXPECT_EQ(AlertsGtk().runModal(alert).response, expected) << buttons.size();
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
    GtkWindow* parent = reinterpret_cast<GtkWindow*>(1);
    bool modal = false;
    whenShown(shownAlert, [&](GtkDialog* dialog) {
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
  gtk_widget_destroy(GTK_WIDGET(owner));
}

TEST(EditingGtk, TheEditCommandsCutSelectAndPasteInAPromptsField) {
  Alert alert;
  alert.messageText = "Name this watchlist";
  alert.buttons = {"OK", "Cancel"};
  alert.textField = "Metals";
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, "", -1);
  EditingGtk editing;
  int step = 0;
  std::string afterCut;
  whenShown(shownAlert, [&](GtkDialog* dialog) {
    GtkEntry* entry = entryOf(dialog);
    ASSERT_NE(entry, nullptr);
    std::string text = gtk_entry_get_text(entry);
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
  auto folder = std::filesystem::temp_directory_path() / ("trelk-panels-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::string proposed;
  whenShown(shownChooser, [&](GtkDialog* dialog) {
    if (proposed.empty()) {
      gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
      proposed = name ? name : "?";
      g_free(name);
    }
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "chosen.csv");
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  });
  SavePanelAnswer answer = PanelsGtk().runSavePanel(SavePanelOptions{"Trelk export", true});
  // GTK's chooser goes on loading the folder it was shown a moment after it closes: let it finish, so
  // the next chooser starts clean.
  e2e::runFor(1);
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
  whenShown(shownChooser, [&](GtkDialog* dialog) {
    if (parent) return;
    parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
    multiple = gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog));
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  });
  std::optional<OpenPanelAnswer> answer;
  PanelsGtk().beginOpenPanelSheet(OpenPanelOptions{true, false, true}, window,
                                  [&](OpenPanelAnswer given) { answer = std::move(given); });
  EXPECT_FALSE(answer);  // a sheet answers later
  ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, kWait));
  EXPECT_EQ(answer->response, PanelResponse::Cancel);
  EXPECT_EQ(parent, std::dynamic_pointer_cast<WindowGtk>(window)->gtkWindow());
  EXPECT_TRUE(multiple);
  // Once it has answered, the sheet lets its panel go, and the chooser, shown or not, goes with it.
  EXPECT_TRUE(runUntil(
      [] {
        GList* toplevels = gtk_window_list_toplevels();
        bool chooser = false;
        for (GList* item = toplevels; item; item = item->next) {
          chooser = chooser || GTK_IS_FILE_CHOOSER_DIALOG(item->data);
        }
        g_list_free(toplevels);
        return !chooser;
      },
      kWait));
}

}  // namespace
}  // namespace trelk

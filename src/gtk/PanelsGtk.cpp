/*
 * Shows save and open file choosers, either run in place until they answer or shown as a sheet
 * whose answer goes to a handler. Both paths build the chooser the same way and read its result
 * through saveAnswer or openAnswer. A sheet keeps the chooser, the handler and the response
 * connection on the heap until the answer is given. It frees them on an idle turn after that.
 */
#include "gtk/PanelsGtk.h"

#include <gtk/gtk.h>

#include <memory>

#include "gtk/GObjectRef.h"
#include "gtk/MainLoopGtk.h"
#include "gtk/SignalConnection.h"
#include "gtk/SourceGuard.h"
#include "gtk/WindowGtk.h"

namespace trelk {

namespace {

constexpr const char* kSaveButton = "_Save";
constexpr const char* kOpenButton = "_Open";
constexpr const char* kCancelButton = "_Cancel";

// A window of another kind, or a null one, gives no parent, so the chooser is then transient for
// no window.
GtkWindow* gtkWindowOf(const std::shared_ptr<Window>& window) {
  auto gtk = std::dynamic_pointer_cast<WindowGtk>(window);
  return gtk ? gtk->gtkWindow() : nullptr;
}

GtkFileChooserNative* makeSavePanel(const SavePanelOptions& options) {
  GtkFileChooserNative* panel =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, kSaveButton, kCancelButton);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
  gtk_file_chooser_set_current_name(chooser, options.nameFieldStringValue.c_str());
  gtk_file_chooser_set_create_folders(chooser, options.canCreateDirectories);
  // Replacing an existing file is the user's choice, as in every save panel of the desktop.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  return panel;
}

GtkFileChooserNative* makeOpenPanel(const OpenPanelOptions& options) {
  // A GTK chooser picks files or folders, not both: folders only when files are not allowed.
  bool folders = options.canChooseDirectories && !options.canChooseFiles;
  GtkFileChooserNative* panel = gtk_file_chooser_native_new(
      nullptr, nullptr, folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, kOpenButton,
      kCancelButton);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(panel), options.allowsMultipleSelection);
  return panel;
}

// Any response other than accept counts as Cancel.
PanelResponse responseOf(int response) {
  return response == GTK_RESPONSE_ACCEPT ? PanelResponse::OK : PanelResponse::Cancel;
}

// The filename is read whatever the response was. A file that is not local gives no filename, so
// url stays empty.
SavePanelAnswer saveAnswer(GtkFileChooserNative* panel, int response) {
  SavePanelAnswer answer{responseOf(response), std::nullopt};
  g_autofree gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(panel));
  if (file) answer.url = file;
  return answer;
}

OpenPanelAnswer openAnswer(GtkFileChooserNative* panel, int response) {
  OpenPanelAnswer answer{responseOf(response), {}};
  GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(panel));
  // Each name is copied into a string before g_slist_free_full frees the list and its strings.
  for (GSList* item = files; item; item = item->next) answer.urls.emplace_back(static_cast<char*>(item->data));
  g_slist_free_full(files, g_free);
  return answer;
}

// A sheet's panel and its handler, kept until the panel has answered and finished answering.
template <typename Answer>
struct Sheet {
  GObjectRef<GtkFileChooserNative> panel;
  OneShot<void(Answer)> handler;
  Answer (*read)(GtkFileChooserNative*, int);
  SignalConnection onResponse;
  SourceGuard release;

  // Disconnecting first keeps a further response from reaching this sheet. The handler is moved
  // into a local, so the call no longer depends on the sheet, which the idle source deletes.
  static void answered(GtkNativeDialog*, int response, gpointer data) {
    auto* sheet = static_cast<Sheet*>(data);
    sheet->onResponse.disconnect();
    Answer answer = sheet->read(sheet->panel.get(), response);
    OneShot<void(Answer)> answerPage = std::move(sheet->handler);
    // The chooser is still finishing its own response: the sheet and its panel go afterwards.
    sheet->release = SourceGuard::idle([sheet] {
      // The sheet's own release guard goes with it, which destroys the source that is running this
      // callback.
      std::unique_ptr<Sheet> done(sheet);
      return SourceGuard::Again::No;
    });
    answerPage(std::move(answer));
  }
};

template <typename Answer>
void beginSheet(GtkFileChooserNative* panel, const std::shared_ptr<Window>& window, OneShot<void(Answer)> handler,
                Answer (*read)(GtkFileChooserNative*, int)) {
  gtk_native_dialog_set_transient_for(GTK_NATIVE_DIALOG(panel), gtkWindowOf(window));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);
  auto sheet =
      std::make_unique<Sheet<Answer>>(GObjectRef<GtkFileChooserNative>::adopt(panel), std::move(handler), read);
  sheet->onResponse = SignalConnection(panel, "response", G_CALLBACK(&Sheet<Answer>::answered), sheet.get());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
  // The panel's answer takes the sheet over.
  sheet.release();
}

// Blocks in gtk_native_dialog_run, with MainLoopGtk::Modal in force only for that run. The chooser
// is held until read has taken its answer.
template <typename Answer>
Answer runPanel(GtkFileChooserNative* panel, Answer (*read)(GtkFileChooserNative*, int)) {
  auto held = GObjectRef<GtkFileChooserNative>::adopt(panel);
  int response = 0;
  {
    MainLoopGtk::Modal modal;
    response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(panel));
  }
  return read(panel, response);
}

}  // namespace

SavePanelAnswer PanelsGtk::runSavePanel(const SavePanelOptions& options) {
  return runPanel(makeSavePanel(options), &saveAnswer);
}

void PanelsGtk::beginSavePanelSheet(const SavePanelOptions& options, const std::shared_ptr<Window>& window,
                                    OneShot<void(SavePanelAnswer)> handler) {
  beginSheet(makeSavePanel(options), window, std::move(handler), &saveAnswer);
}

OpenPanelAnswer PanelsGtk::runOpenPanel(const OpenPanelOptions& options) {
  return runPanel(makeOpenPanel(options), &openAnswer);
}

void PanelsGtk::beginOpenPanelSheet(const OpenPanelOptions& options, const std::shared_ptr<Window>& window,
                                    OneShot<void(OpenPanelAnswer)> handler) {
  beginSheet(makeOpenPanel(options), window, std::move(handler), &openAnswer);
}

}  // namespace trelk

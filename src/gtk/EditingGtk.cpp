/*
 * Sends an editing command to the focused widget of the window chosen by targetWindow: the active
 * one, else the toplevel holding the current GTK grab, else the application's last active window.
 */
#include "gtk/EditingGtk.h"

#include <webkit2/webkit2.h>

#include "gtk/WindowLookup.h"

namespace trelk {

namespace {

const char* webKitCommand(EditCommand command) {
  switch (command) {
    case EditCommand::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case EditCommand::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case EditCommand::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case EditCommand::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case EditCommand::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case EditCommand::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
  }
  // Reached only for a value outside the enumeration, since every listed command returns above.
  return nullptr;
}

void performOnField(GtkEditable* field, EditCommand command) {
  switch (command) {
    case EditCommand::Undo:
    case EditCommand::Redo:
      break;
    case EditCommand::Cut:
      gtk_editable_cut_clipboard(field);
      break;
    case EditCommand::Copy:
      gtk_editable_copy_clipboard(field);
      break;
    case EditCommand::Paste:
      gtk_editable_paste_clipboard(field);
      break;
    case EditCommand::SelectAll:
      // An end position of -1 selects up to the end of the text.
      gtk_editable_select_region(field, 0, -1);
      break;
  }
}

GtkWindow* asToplevel(GtkWidget* widget) {
  // gtk_widget_get_toplevel returns the widget itself when it has no toplevel window, hence the
  // GTK_IS_WINDOW check.
  GtkWidget* toplevel = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  if (!toplevel || !GTK_IS_WINDOW(toplevel)) return nullptr;
  // Popup windows such as menus are not toplevels here, so a grab held by one yields no target.
  return gtk_window_get_window_type(GTK_WINDOW(toplevel)) == GTK_WINDOW_TOPLEVEL ? GTK_WINDOW(toplevel) : nullptr;
}

}  // namespace

GtkWindow* EditingGtk::targetWindow() const {
  if (GtkWindow* active = activeWindow()) return active;
  // A modal dialog takes all input while it runs, focused or not.
  if (GtkWindow* modal = asToplevel(gtk_grab_get_current())) return modal;
  return application_ ? gtk_application_get_active_window(application_) : nullptr;
}

void EditingGtk::perform(EditCommand command) {
  GtkWindow* window = targetWindow();
  GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
  // With no window or no focused widget the command is dropped.
  if (!focus) return;
  if (WEBKIT_IS_WEB_VIEW(focus)) {
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), webKitCommand(command));
  } else if (GTK_IS_EDITABLE(focus)) {
    performOnField(GTK_EDITABLE(focus), command);
  }
}

}  // namespace trelk

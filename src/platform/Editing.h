#pragma once

namespace trelk {

enum class EditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

// The standard editing commands, sent to whatever holds the keyboard focus: a web view's page, or a
// text field of the program's own. With nothing to act on, a command does nothing.
class Editing {
 public:
  virtual ~Editing() = default;
  virtual void perform(EditCommand command) = 0;
};

}  // namespace trelk

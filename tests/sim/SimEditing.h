#pragma once
#include <vector>

#include "platform/Editing.h"

namespace trelk {

// Records the editing commands sent to the focus.
class SimEditing : public Editing {
 public:
  std::vector<EditCommand> performed;
  void perform(EditCommand command) override { performed.push_back(command); }
};

}  // namespace trelk

#pragma once
#include "platform/Workspace.h"

namespace trelk {

// Opens addresses with the desktop's default handler for their scheme.
class WorkspaceGtk : public Workspace {
 public:
  bool openURL(const Url& url) override;
};

}  // namespace trelk

#pragma once
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace trelk {

// Records every address it is asked to open.
class SimWorkspace : public Workspace {
 public:
  std::vector<std::string> opened;
  bool answer = true;

  bool openURL(const Url& url) override {
    opened.push_back(url.text());
    return answer;
  }
};

}  // namespace trelk

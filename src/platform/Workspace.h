#pragma once
#include "platform/Url.h"

namespace trelk {

// Opens addresses with the system's default handler (the default browser for web addresses).
class Workspace {
 public:
  virtual ~Workspace() = default;
  // Whether something opened it; callers in this system do not look.
  virtual bool openURL(const Url& url) = 0;
};

}  // namespace trelk

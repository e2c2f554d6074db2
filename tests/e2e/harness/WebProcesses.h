#pragma once
#include <sys/types.h>

#include <vector>

namespace trelk::e2e {

// The web content processes this test process started (WebKitGTK runs them as its children).
std::vector<pid_t> webContentProcesses();

}  // namespace trelk::e2e

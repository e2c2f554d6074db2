#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace trelk::e2e {

// A process alive now, as the kernel lists it.
struct ProcessFacts {
  pid_t pid = 0;
  std::string name;  // the kernel's short command name
  pid_t parent = 0;
  pid_t group = 0;
};

// Every process alive now.
std::vector<ProcessFacts> liveProcesses();

// The web content processes this test process started (WebKitGTK runs them as its children).
std::vector<pid_t> webContentProcesses();

}  // namespace trelk::e2e

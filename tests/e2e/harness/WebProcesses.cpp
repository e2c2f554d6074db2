#include "harness/WebProcesses.h"

#include "harness/Programs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace trelk::e2e {

namespace {

constexpr const char* kWebProcessName = "WebKitWebProces";  // the kernel keeps 15 characters

}  // namespace

std::vector<ProcessFacts> liveProcesses() {
  std::vector<ProcessFacts> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid pgrp ...; comm may hold spaces, so read around its parentheses.
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessFacts facts;
    facts.pid = std::atoi(name.c_str());
    facts.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    rest >> state >> facts.parent >> facts.group;
    found.push_back(std::move(facts));
  }
  return found;
}

std::vector<pid_t> webContentProcesses() {
  // In the engine's sandbox a web process is bubblewrap's child, not ours.
  return descendantsNamed(getpid(), kWebProcessName);
}

}  // namespace trelk::e2e

#pragma once
#include <string>

namespace trelk {

// An error as the platform or the core reports it: its domain and code tell kinds apart, its
// description is the user-facing sentence.
struct Error {
  std::string domain;
  long code = 0;
  std::string description;
};

}  // namespace trelk

#pragma once
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/Json.h"

namespace trelk {

// Content rule lists compiled by the engine into a store on disk, so that a start after the first loads
// the compiled list instead of compiling it again; each list is compiled or loaded once per process, and
// the store keeps only the lists in use. Where nothing can be stored, a list is compiled for this process
// alone, and standard error says so once.
class ContentRulesGtk {
 public:
  explicit ContentRulesGtk(const std::filesystem::path& storeDirectory);
  ~ContentRulesGtk();
  ContentRulesGtk(const ContentRulesGtk&) = delete;
  ContentRulesGtk& operator=(const ContentRulesGtk&) = delete;

  // The compiled filter, or none when the engine refuses the rules; stored: it was loaded as an earlier
  // start stored it rather than compiled by this process. The filter is valid during the call.
  using Ready = std::function<void(WebKitUserContentFilter* filter, bool stored)>;

  // Calls ready with the filter for these rules, at once when it is at hand. The call may come after
  // this object is gone only if it is never made.
  void filterFor(const Json& rules, Ready ready);
  // Forgets the filter for these rules and its stored copy, and compiles them again: a stored list
  // damaged past its header loads, and then ends every web process that applies it.
  void compileAgain(const Json& rules, Ready ready);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace trelk

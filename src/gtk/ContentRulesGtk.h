#pragma once
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/Json.h"

namespace trelk {

// Content rule lists compiled by the engine into a store on disk, so that a start after the first loads
// the compiled list instead of compiling it again; each list is compiled or loaded once per process.
class ContentRulesGtk {
 public:
  explicit ContentRulesGtk(const std::filesystem::path& storeDirectory);
  ~ContentRulesGtk();
  ContentRulesGtk(const ContentRulesGtk&) = delete;
  ContentRulesGtk& operator=(const ContentRulesGtk&) = delete;

  // Calls ready with the compiled filter for these rules, at once when it is at hand, or with none when
  // the engine refuses them. The filter is valid during the call; the call may come after this object
  // is gone only if it is never made.
  void filterFor(const Json& rules, std::function<void(WebKitUserContentFilter*)> ready);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace trelk

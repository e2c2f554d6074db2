// The page's computed background colour from hostile input, taken the way the engine hands it over:
// as the result of the colour script after a finished load, and through the bridge's "ground" command.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "host/TrelkController.h"
#include "sim/SimPlatform.h"

namespace {

using namespace trelk;

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "page_color: %s for %s\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  SimPlatform sim;
  auto trelk = TrelkController::make(sim.shared());
  auto& web = *sim.webViews->made.at(0);
  int assigned = 0;
  trelk->onGround = [&](const Color& color) {
    ++assigned;
    if (color.alpha != 1) fail("an alpha other than 1", text);
  };
  auto check = [&] {
    if (assigned > 0 && !(web.underPageBackgroundColor && *web.underPageBackgroundColor == trelk->ground()))
      fail("the web view's colour differs from the page colour", text);
  };

  web.finish();
  web.answerScript(Json(text));
  sim.loop->runUntilIdle();
  check();
  int afterLoad = assigned;

  trelk->handle("ground", Json{{"color", text}}, 1);
  sim.loop->runUntilIdle();
  check();
  // The same text gives the same answer both ways, and "ground" never replies.
  if (assigned != 2 * afterLoad) fail("the two paths disagree", text);
  if (!web.scripts.empty()) fail("\"ground\" replied", text);
  return 0;
}

// A release manifest from hostile input, served with status 200 to the update checker. The first byte
// says whether the user asked (manual) and whether the offer is answered "Later"; the rest is the body.
// Whatever the service sends, only the service's own https addresses are ever opened, an automatic
// check shows nothing but an offer, and a build put off with "Later" is not offered again that day.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/SimPlatform.h"
#include "update/TrelkUpdate.h"

namespace {

using namespace trelk;

constexpr const char* kOfferMessage = "A new version of Trelk Terminal is available";

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "release_manifest: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool manual = (data[0] & 1) != 0;
  const bool later = (data[0] & 2) != 0;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  SimPlatform sim;
  sim.http->response = SimHttpClient::reply(body, 200);
  if (later) sim.alerts->answers.push_back(AlertAnswer{kAlertFirstButtonReturn + 1, {}});
  auto update = std::make_shared<TrelkUpdate>(sim.platform(), sim.info());

  update->check(manual);
  sim.loop->runUntilIdle();
  if (sim.alerts->shown.size() > 1) fail("more than one alert for one check", body);
  bool offered = !sim.alerts->shown.empty() && sim.alerts->shown[0].messageText == kOfferMessage;
  if (!manual && !sim.alerts->shown.empty() && !offered) fail("an automatic check showed a failure", body);
  if (update->showing()) fail("the offer is still marked as showing", body);

  for (const auto& text : sim.workspace->opened) {
    auto url = Url::parse(text);
    if (!url || url->scheme() != "https" || url->host() != "trelkterminal.com")
      fail("opened an address that is not the service's", text);
  }
  if (offered && later) {
    update->check(false);
    sim.loop->runUntilIdle();
    if (sim.alerts->shown.size() != 1) fail("a build put off was offered again", body);
  }
  return 0;
}

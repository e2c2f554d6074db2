// Long use on the real engine: many bridge messages, retries, popup windows and downloads. Every
// request gets its reply, nothing is left behind, and the UI process's memory after a warm-up grows by
// less than a tenth. Sizes: TRELK_SOAK_MESSAGES, TRELK_SOAK_RETRIES, TRELK_SOAK_POPUPS,
// TRELK_SOAK_DOWNLOADS.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "SoakSizes.h"
#include "harness/HostFixture.h"
#include "harness/PageScripts.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/Toplevels.h"
#include "platform/WebViewValues.h"
#include "shared/AppInfo.h"

namespace trelk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr double kWait = 30;  // seconds for one step; generous for a loaded machine
constexpr double kWarmUpShare = 0.1;
constexpr double kAllowedGrowth = 1.10;

// The terminal page: it numbers its loads, posts bursts of requests that no command answers but
// "unknown", and counts the replies; a reply it did not wait for, or another reply, is strange.
std::string soakPage(int serial) {
  return "<!doctype html><title>soak</title><body><script>window.serial = " + std::to_string(serial) + R"(;
window.posted = 0; window.replied = 0; window.strange = 0;
const waiting = new Set();
window.__trelkNative = (id, reply) => {
  if (!waiting.delete(id) || !reply || reply.error !== "unknown" || Object.keys(reply).length !== 1) {
    window.strange++;
    return;
  }
  window.replied++;
};
window.burst = count => {
  for (let i = 0; i < count; i++) {
    const id = ++window.posted;
    waiting.add(id);
    window.webkit.messageHandlers.trelkNative.postMessage({id: id, cmd: "soakProbe", args: {i: i}});
  }
};
window.popup = () => window.open("/live/soak-popup", "", "width=400,height=300");
</script></body>)";
}

// The popup closes itself as soon as it has loaded.
constexpr const char* kPopupPage = "<!doctype html><title>popup</title><script>"
                                   "addEventListener('load', () => setTimeout(() => window.close(), 0));</script>";

// Resident memory of this process, the UI process, in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long value = 0;
      status >> value;
      return value;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

class LongUse : public HostFixture {
 protected:
  void SetUp() override {
    service.handle("/terminal", [this](const ServiceRequest&) {
      return ServiceResponse{200, "text/html; charset=utf-8", soakPage(++serial), {}};
    });
    service.page("/live/soak-popup", kPopupPage);
    startHost(std::make_shared<AppInfo>(service.origin(), gtk.bundle));
    ASSERT_TRUE(waitFor("window.serial === 1"));
  }

  void TearDown() override {
    window.reset();
    trelk.reset();
    std::error_code ignored;
    fs::remove_all(files->temporaryDirectory(), ignored);
  }

  Json pageValue(const std::string& script) {
    return e2e::pageValue(*trelk->webView(), script, kWait).value_or(Json("(none)"));
  }

  // Asks the page every 20 ms until the script is true there.
  bool waitFor(const std::string& script, double seconds = kWait) {
    double deadline = monotonicNow() + seconds;
    while (monotonicNow() < deadline) {
      if (pageValue(script) == true) return true;
      runFor(0.02);
    }
    return false;
  }

  // Runs `step` count times: a warm-up share first, then the rest, and answers the memory before and
  // after the rest. Stops at the first step that fails.
  std::pair<long, long> measureAround(int count, const std::function<bool(int)>& step) {
    // With a single step there is no warm-up to wait for: measure around it.
    int warmUp = std::min(std::max(1, static_cast<int>(count * kWarmUpShare)), count - 1);
    long before = 0;
    for (int i = 0; i < count; ++i) {
      if (i == warmUp) before = residentKiB();
      if (!step(i)) {
        ADD_FAILURE() << "step " << i << " of " << count << " did not complete";
        break;
      }
    }
    return {before, residentKiB()};
  }

  int serial = 0;
};

void expectFlat(std::pair<long, long> memory) {
  auto [before, after] = memory;
  testing::Test::RecordProperty("rss_kib_after_warm_up", std::to_string(before));
  testing::Test::RecordProperty("rss_kib_at_end", std::to_string(after));
  std::printf("UI process resident memory: %ld KiB after warm-up, %ld KiB at the end (%+.1f%%)\n", before, after,
              100.0 * static_cast<double>(after - before) / static_cast<double>(before));
  EXPECT_LT(static_cast<double>(after), static_cast<double>(before) * kAllowedGrowth);
}

TEST_F(LongUse, EveryBridgeMessageGetsItsOneReplyAndMemoryStaysFlat) {
  const int messages = soak::size("TRELK_SOAK_MESSAGES", 100000);
  constexpr int kBurst = 2000;
  int bursts = (messages + kBurst - 1) / kBurst;
  int sent = 0;
  auto memory = measureAround(bursts, [&](int) {
    int count = std::min(kBurst, messages - sent);
    sent += count;
    trelk->webView()->evaluate("window.burst(" + std::to_string(count) + ")");
    return waitFor("window.replied === " + std::to_string(sent));
  });
  EXPECT_EQ(pageValue("window.posted"), Json(messages));
  EXPECT_EQ(pageValue("window.replied"), Json(messages));
  EXPECT_EQ(pageValue("window.strange"), Json(0));
  expectFlat(memory);
}

TEST_F(LongUse, EveryRetryLoadsThePageAgainAndMemoryStaysFlat) {
  const int retries = soak::size("TRELK_SOAK_RETRIES", 200);
  auto memory = measureAround(retries, [&](int i) {
    trelk->retry();
    return waitFor("window.serial === " + std::to_string(i + 2)) && !trelk->offline();
  });
  EXPECT_EQ(service.requestsFor("/terminal").size(), static_cast<std::size_t>(retries + 1));
  expectFlat(memory);
}

TEST_F(LongUse, PopupsThatTheirPagesCloseGoAwayAndMemoryStaysFlat) {
  const int popups = soak::size("TRELK_SOAK_POPUPS", 100);
  auto memory = measureAround(popups, [&](int i) {
    trelk->webView()->evaluate("window.popup()");
    return runUntil([&] { return service.requestsFor("/live/soak-popup").size() == static_cast<std::size_t>(i + 1); },
                    kWait) &&
           runUntil([&] { return trelk->popups().empty(); }, kWait);
  });
  EXPECT_TRUE(trelk->popups().empty());
  EXPECT_TRUE(workspace->opened.empty()) << "no popup went to the browser";
  // The windows themselves are gone, not only the list's entries.
  EXPECT_TRUE(runUntil([] {
    return !lastShown([](GtkWindow* shown) { return g_strcmp0(gtk_window_get_title(shown), "Sign in") == 0; });
  }, kWait));
  expectFlat(memory);
}

TEST_F(LongUse, DownloadsLandWhereChosenLeaveNoTemporaryFolderAndMemoryStaysFlat) {
  const int downloads = soak::size("TRELK_SOAK_DOWNLOADS", 50);
  service.handle("/export", [](const ServiceRequest& request) {
    ServiceResponse response;
    response.contentType = "application/octet-stream";
    response.body = "export " + request.query + "\n" + std::string(64 * 1024, 'x');
    response.headers = {{"Content-Disposition", "attachment; filename=\"export.bin\""}};
    return response;
  });
  fs::path chosenFolder = files->temporaryDirectory() / "chosen";
  fs::create_directories(chosenFolder);
  fs::path held = files->temporaryDirectory() / "TrelkTerminalDownloads";
  auto memory = measureAround(downloads, [&](int i) {
    fs::path chosen = chosenFolder / ("export-" + std::to_string(i) + ".bin");
    panels->saveAnswers.push_back({PanelResponse::OK, chosen});
    trelk->webView()->evaluate("location.href = '/export?n=" + std::to_string(i) + "'");
    bool placed = runUntil([&] { return fs::exists(chosen) && trelk->saves().empty() && fs::is_empty(held); }, kWait);
    std::error_code ignored;
    bool whole = placed && fs::file_size(chosen, ignored) == ("export n=" + std::to_string(i) + "\n").size() + 64 * 1024;
    fs::remove(chosen, ignored);
    return whole;
  });
  EXPECT_TRUE(fs::exists(held) && fs::is_empty(held)) << "a temporary download folder was left";
  EXPECT_TRUE(alerts->errors.empty());
  EXPECT_EQ(pageValue("window.serial"), Json(1)) << "the page stayed";
  expectFlat(memory);
}

}  // namespace
}  // namespace trelk::e2e

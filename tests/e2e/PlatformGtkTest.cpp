// The GTK platform's plain services on the real GLib main loop: tasks, delays and timers, the user
// defaults file, and the mapping of WebKitGTK's load errors.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk/DefaultsGtk.h"
#include "gtk/LoadErrorGtk.h"
#include "gtk/MainLoopGtk.h"
#include "harness/RunLoop.h"

namespace trelk {
namespace {

using e2e::monotonicNow;
using e2e::runFor;
using e2e::runUntil;

// Main loop -----------------------------------------------------------------------------------------

TEST(MainLoopGtk, PostedTasksRunInOrderAfterTheCurrentWork) {
  // A task passed to post never runs inline: the list stays empty until runUntil spins the GLib
  // loop, which the next check relies on.
  MainLoopGtk loop;
  std::vector<int> ran;
  loop.post([&] { ran.push_back(1); });
  loop.post([&] {
    ran.push_back(2);
    // Posted while task 2 runs, this task joins the queue behind task 3, which was already
    // waiting, so the expected order is 1, 2, 3, 4 rather than 1, 2, 4, 3.
    loop.post([&] { ran.push_back(4); });
  });
  loop.post([&] { ran.push_back(3); });
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(runUntil([&] { return ran.size() == 4; }, 5));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  // Finished tasks leave the loop's pending count, so it drops back to zero once all four have
  // run.
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(MainLoopGtk, DelayedBlocksRunInTheOrderTheyFallDueAndNeverEarly) {
  MainLoopGtk loop;
  std::vector<std::pair<int, double>> ran;
  double start = monotonicNow();
  // The delays are registered out of order (0.3, 0.1, 0.2005), so the run order can only come from
  // when each falls due, not from the order of the calls.
  loop.after(0.3, [&] { ran.emplace_back(300, monotonicNow() - start); });
  loop.after(0.1, [&] { ran.emplace_back(100, monotonicNow() - start); });
  loop.after(0.2005, [&] { ran.emplace_back(200, monotonicNow() - start); });
  ASSERT_TRUE(runUntil([&] { return ran.size() == 3; }, 5));
  EXPECT_EQ(ran[0].first, 100);
  EXPECT_EQ(ran[1].first, 200);
  EXPECT_EQ(ran[2].first, 300);
  // The lower bounds are the requested delays themselves, so a block fired even slightly before
  // its delay fails here.
  EXPECT_GE(ran[0].second, 0.1);
  EXPECT_GE(ran[1].second, 0.2005);
  EXPECT_GE(ran[2].second, 0.3);
}

TEST(MainLoopGtk, ARepeatingTimerFiresUntilInvalidatedFromItsOwnBlock) {
  MainLoopGtk loop;
  int fired = 0;
  // The handle is declared before it is assigned so the block can capture it by reference and
  // invalidate its own timer from inside its third run.
  std::shared_ptr<Timer> timer;
  timer = loop.timer(0.02, true, DuringModal::Waits, [&] {
    if (++fired == 3) timer->invalidate();
  });
  ASSERT_TRUE(runUntil([&] { return fired == 3; }, 5));
  // About seven more 0.02-second periods pass here, and a timer still running would fire again in
  // them, so the count must stay at exactly 3.
  runFor(0.15);
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(MainLoopGtk, ATimerKeepsRunningWithoutItsHandleAndStopsWhenInvalidated) {
  MainLoopGtk loop;
  int oneShot = 0;
  int repeating = 0;
  // The returned handle is discarded at once, yet the one-shot timer must still fire exactly once.
  loop.timer(0.02, false, DuringModal::Waits, [&] { ++oneShot; });  // handle dropped at once
  auto handle = loop.timer(0.02, true, DuringModal::Waits, [&] { ++repeating; });
  ASSERT_TRUE(runUntil([&] { return oneShot == 1 && repeating >= 2; }, 5));
  handle->invalidate();
  // Taken after invalidation, this count must still hold after 0.1 seconds, about five periods in
  // which a live repeating timer would have fired.
  int seen = repeating;
  runFor(0.1);
  EXPECT_EQ(repeating, seen);
  EXPECT_EQ(oneShot, 1);
  // A second invalidate on an already stopped timer must do nothing and must not crash.
  handle->invalidate();  // twice is harmless
}

TEST(MainLoopGtk, NothingScheduledRunsOnceTheLoopIsGoneAndItsTimerHandlesStayHarmless) {
  int ran = 0;
  std::shared_ptr<Timer> handle;
  {
    MainLoopGtk loop;
    loop.post([&] { ++ran; });
    loop.after(0.01, [&] { ++ran; });
    handle = loop.timer(0.01, true, DuringModal::Waits, [&] { ++ran; });
    // One post, one delayed block and one timer make three pending items, all dropped when the
    // loop leaves scope below.
    EXPECT_EQ(loop.pendingCount(), 3u);
  }
  // Spinning the GLib loop for 0.1 seconds gives both 0.01-second items time to fall due, so a
  // zero count shows they were cancelled, not just not yet due.
  runFor(0.1);
  EXPECT_EQ(ran, 0);
  // The handle outlives its loop, and invalidating it must still be harmless.
  handle->invalidate();
}

TEST(MainLoopGtk, ATaskMayDestroyTheLoopThatRunsIt) {
  auto loop = std::make_unique<MainLoopGtk>();
  bool ran = false;
  loop->post([&] {
    // The loop is destroyed from inside its own task, and the task goes on to set the flag
    // afterwards; reaching runUntil's condition shows this returns cleanly.
    loop.reset();
    ran = true;
  });
  ASSERT_TRUE(runUntil([&] { return ran; }, 5));
  EXPECT_EQ(loop, nullptr);
}

// User defaults -------------------------------------------------------------------------------------

class DefaultsGtkTest : public testing::Test {
 protected:
  void SetUp() override {
    // A folder named after the current test, under the user config folder, is cleared before and
    // after each test so no test sees another's file.
    folder_ = std::filesystem::path(g_get_user_config_dir()) /
              ("defaults-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The file lies in a trelk-terminal folder, matching the layout DefaultsGtk::defaultFile
  // reports.
  std::filesystem::path file() const { return folder_ / "trelk-terminal" / "defaults.json"; }
  void write(const std::string& contents) const {
    std::filesystem::create_directories(file().parent_path());
    // Binary mode writes the bytes as given, including the control bytes of the garbage case.
    std::ofstream(file(), std::ios::binary) << contents;
  }
  // This lists the defaults folder, so a test can show that writing leaves no extra files beside
  // defaults.json.
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

  std::filesystem::path folder_;
};

TEST_F(DefaultsGtkTest, TheDefaultFileLiesInTheUserConfigFolder) {
  EXPECT_EQ(DefaultsGtk::defaultFile(), std::filesystem::path(g_get_user_config_dir()) / "trelk-terminal" / "defaults.json");
}

TEST_F(DefaultsGtkTest, AFileThatIsNotAJsonObjectCountsAsEmpty) {
  struct Case {
    const char* what;
    std::optional<std::string> contents;
  };
  // A case with no contents skips the write below, so the file is missing; every other case writes
  // text that is either not JSON at all or JSON that is not an object.
  for (const auto& c : std::vector<Case>{{"missing", std::nullopt},
                                         {"empty", ""},
                                         {"truncated", R"({"trelkUpdateLater": {"build": 9, "at")"},
                                         {"garbage", "\x01\x02not json at all"},
                                         {"an array", "[1, 2, 3]"},
                                         {"a string", "\"text\""}}) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder, so a file from the previous case cannot leak into the
    // next.
    std::filesystem::remove_all(folder_);
    if (c.contents) write(*c.contents);
    DefaultsGtk defaults(file());
    EXPECT_EQ(defaults.value("trelkUpdateLater"), std::nullopt);
    // and it is usable: a change writes a whole new object over the bad file
    defaults.setValue("k", 1);
    // A fresh instance reads the file back from disk, so this shows that setValue replaced the bad
    // contents with a readable object holding k.
    EXPECT_EQ(DefaultsGtk(file()).value("k"), Json(1));
  }
}

TEST_F(DefaultsGtkTest, ChangesAreWrittenAtOnceAndReadByTheNextStart) {
  {
    DefaultsGtk defaults(file());
    // The timestamp has a fractional part while build is a whole number; the check at the end of
    // the test shows the two keep their number types through the file.
    defaults.setValue("trelkUpdateLater", Json{{"build", 31}, {"at", 1700000000.5}});
    defaults.setValue("gone", "soon");
    defaults.setValue("TrelkTerminal", "10 20 800 600");
    defaults.remove("gone");
    // Removing a key that was never stored must not fail or disturb the other keys.
    defaults.remove("never there");
  }
  // The first instance has been destroyed, so these values can only come from the file on disk.
  DefaultsGtk reread(file());
  EXPECT_EQ(reread.value("trelkUpdateLater"), (Json{{"build", 31}, {"at", 1700000000.5}}));
  EXPECT_EQ(reread.value("TrelkTerminal"), Json("10 20 800 600"));
  EXPECT_EQ(reread.value("gone"), std::nullopt);
  // Integers stay integers, so a type check in the core sees what was stored.
  EXPECT_TRUE(reread.value("trelkUpdateLater")->at("build").is_number_integer());
}

TEST_F(DefaultsGtkTest, WritingLeavesOnlyTheFileItselfReadableByTheUserAlone) {
  DefaultsGtk defaults(file());
  // Five writes in a row give any temporary or backup file five chances to be left behind; the
  // folder must still hold only defaults.json.
  for (int i = 0; i < 5; ++i) defaults.setValue("n", i);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"defaults.json"});
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // Masking with 0777 keeps only the permission bits, and 0600 means read and write for the owner
  // and nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DefaultsGtkTest, AnUnwritableFolderKeepsTheValuesForThisRun) {
  // A plain file where the folder should be: nothing can be written below it.
  std::filesystem::create_directories(folder_);
  // A plain file takes the path where the trelk-terminal folder should go, so creating that
  // folder, and so writing the file, fails.
  std::ofstream(folder_ / "trelk-terminal") << "in the way";
  DefaultsGtk defaults(file());
  defaults.setValue("k", "v");
  // Even though the write fails, the value stays readable from the same instance for the rest of
  // the run.
  EXPECT_EQ(defaults.value("k"), Json("v"));
}

// Load errors ---------------------------------------------------------------------------------------

struct LoadErrorCase {
  const char* what;
  GQuark domain;
  int code;
  std::string domainName;
  // Held as a long so it compares directly with LoadError's code, whether that is a named constant
  // or a code passed through unchanged.
  long mapped;
};

class LoadErrorGtkTest : public testing::TestWithParam<LoadErrorCase> {};

TEST_P(LoadErrorGtkTest, MapsOntoTheCoresErrorTable) {
  const auto& c = GetParam();
  // The mapping depends only on the error's domain and code.
  LoadError error = loadErrorFor(c.domain, c.code);
  EXPECT_EQ(error.domain, c.domainName);
  EXPECT_EQ(error.code, c.mapped);
}

INSTANTIATE_TEST_SUITE_P(
    WebKitGtkErrors, LoadErrorGtkTest,
    testing::Values(
        LoadErrorCase{"cancelled", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, kUrlErrorDomain, kUrlErrorCancelled},
        LoadErrorCase{"io cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, kUrlErrorDomain, kUrlErrorCancelled},
        LoadErrorCase{"interrupted by policy", WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, kWebKitErrorDomain, 102},
        LoadErrorCase{"cannot show mime type", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE,
                      kWebKitErrorDomain, 100},
        LoadErrorCase{"plug-in takes over", WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, kWebKitErrorDomain, 204},
        LoadErrorCase{"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, kUrlErrorDomain, kUrlErrorCannotConnectToHost},
        LoadErrorCase{"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, kUrlErrorDomain,
                      kUrlErrorCannotConnectToHost},
        LoadErrorCase{"network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, kUrlErrorDomain,
                      kUrlErrorNotConnectedToInternet},
        LoadErrorCase{"io timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, kUrlErrorDomain, kUrlErrorTimedOut},
        LoadErrorCase{"io host not found", G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, kUrlErrorDomain, kUrlErrorCannotFindHost},
        LoadErrorCase{"other io", G_IO_ERROR, G_IO_ERROR_FAILED, kUrlErrorDomain, kUrlErrorUnknown},
        LoadErrorCase{"name not resolved", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, kUrlErrorDomain,
                      kUrlErrorCannotFindHost},
        LoadErrorCase{"resolver down", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, kUrlErrorDomain,
                      kUrlErrorCannotFindHost},
        LoadErrorCase{"tls", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, kUrlErrorDomain, kUrlErrorSecureConnectionFailed},
        LoadErrorCase{"webkit network failure", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, kUrlErrorDomain,
                      kUrlErrorUnknown},
        LoadErrorCase{"webkit transport", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, kUrlErrorDomain,
                      kUrlErrorCannotConnectToHost},
        LoadErrorCase{"soup parsing", SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, kUrlErrorDomain, kUrlErrorUnknown},
        LoadErrorCase{"javascript", WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED,
                      "WebKitJavascriptError", WEBKIT_JAVASCRIPT_ERROR_SCRIPT_FAILED},
        LoadErrorCase{"download", WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION, "WebKitDownloadError",
                      WEBKIT_DOWNLOAD_ERROR_DESTINATION}),
    [](const testing::TestParamInfo<LoadErrorCase>& param) {
      std::string name;
      // Any character that is not a letter or a digit becomes an underscore, since test names may
      // hold only those; "plug-in takes over" becomes "plug_in_takes_over".
      for (char c : std::string(param.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(LoadErrorGtk, EveryNetworkTlsAndIoFailureIsAUrlLoadingError) {
  // Codes 0 to 49 plus a few from 300 up cover both small and large values, so the rule must hold
  // for codes the table above never names.
  std::vector<int> codes = {300, 301, 302, 303, 399};
  for (int code = 0; code < 50; ++code) codes.push_back(code);
  // Five domains times 55 codes gives 275 checks, each naming its domain and code if it fails.
  for (GQuark domain : {G_IO_ERROR, G_RESOLVER_ERROR, G_TLS_ERROR, WEBKIT_NETWORK_ERROR, SOUP_SESSION_ERROR}) {
    for (int code : codes) {
      EXPECT_EQ(loadErrorFor(domain, code).domain, kUrlErrorDomain) << g_quark_to_string(domain) << " " << code;
    }
  }
  // The certificate error is a URL loading error, and its code must differ from the cancelled
  // code.
  EXPECT_EQ(untrustedCertificateError().domain, kUrlErrorDomain);
  EXPECT_NE(untrustedCertificateError().code, kUrlErrorCancelled);
}

}  // namespace
}  // namespace trelk

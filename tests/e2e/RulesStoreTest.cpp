// The host's navigation rules where their usual homes fail: a folder for the compiled rules that cannot
// be written, a full one, a file in its place, a stored list damaged on disk, lists left by earlier
// rules, and web processes without the extension. The cases without a usable folder run in a child of
// this program with a mount namespace of its own, since root writes to any folder that permissions alone
// keep read-only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gtk/SignalConnection.h"
#include "gtk/WebViewGtk.h"
#include "gtk/WindowsGtk.h"
#include "harness/GtkTestPlatform.h"
#include "harness/Programs.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/TestWindow.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "shared/AppInfo.h"
#include "sim/SimWorkspace.h"

namespace trelk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr double kWait = 20;  // seconds; generous for a loaded machine
constexpr const char* kOutsideHost = "localhost";
constexpr const char* kProbe = "RulesProbe.DISABLED_TheRulesHoldWithTheFolderGiven";
constexpr const char* kFolderVariable = "TRELK_TEST_RULES_FOLDER";
constexpr const char* kUnstorable = "the navigation rules cannot be stored";
// Where a stored list's header ends and its compiled body begins.
constexpr std::streamoff kHeaderSize = 64;

// One start of the host, with its rules stored in the folder: the platform, the terminal host in a
// window, and a recorded workspace standing in for the browser.
struct Launch {
  Launch(const TestService& service, const fs::path& folder, std::vector<std::string> signInDomains = {},
         bool withExtension = true)
      : gtk(service, directBundleInfo(), {.contentRulesDirectory = folder, .withoutExtension = !withExtension}) {
    starts = SignalConnection(gtk.webViews->context(), "initialize-web-extensions",
                              G_CALLBACK(+[](WebKitWebContext*, gpointer count) { ++*static_cast<int*>(count); }),
                              &webProcessStarts);
    Platform platform = gtk.platform();
    platform.workspace = workspace;
    platform.windows = windows;
    auto info = std::make_shared<AppInfo>(service.origin(), gtk.bundle, std::move(signInDomains));
    trelk = TrelkController::make(std::make_shared<Shared>(platform, info));
    ends = SignalConnection(view().webKitView(), "web-process-terminated",
                            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer count) {
                              ++*static_cast<int*>(count);
                            }),
                            &webProcessEnds);
    window = std::make_unique<TestWindow>(view().widget());
  }
  ~Launch() {
    window.reset();
    trelk.reset();
  }

  WebViewGtk& view() const { return dynamic_cast<WebViewGtk&>(*trelk->webView()); }
  std::string title() const {
    const char* text = webkit_web_view_get_title(view().webKitView());
    return text ? text : "";
  }
  void run(const std::string& script) const { trelk->webView()->evaluate(script); }

  GtkTestPlatform gtk;
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>();
  std::shared_ptr<WindowsGtk> windows = std::make_shared<WindowsGtk>(gtk.defaults);
  std::shared_ptr<TrelkController> trelk;
  std::unique_ptr<TestWindow> window;
  int webProcessStarts = 0;
  int webProcessEnds = 0;
  SignalConnection starts;
  SignalConnection ends;
};

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path());
  return files;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TemporaryFolder {
  TemporaryFolder() {
    g_autofree char* made = g_dir_make_tmp("trelk-rules-test-XXXXXX", nullptr);
    path = made ? made : "";
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// Without a usable folder -----------------------------------------------------------------------------

// Run in a child with the folder given by the parent: the rules stop what they stop with a stored list.
TEST(RulesProbe, DISABLED_TheRulesHoldWithTheFolderGiven) {
  const char* folder = std::getenv(kFolderVariable);
  ASSERT_NE(folder, nullptr);
  TestService service;
  TestService outside("outside");
  auto outsideUrl = [&](const std::string& path) {
    return "https://" + std::string(kOutsideHost) + ":" + std::to_string(outside.port()) + path;
  };
  outside.page("/frame", "<!doctype html><title>framed</title>");
  outside.page("/away", "<!doctype html><title>away</title>");
  service.page("/terminal", "<!doctype html><title>home</title><a id=go href='" + outsideUrl("/away?from=main") +
                                "'>away</a><iframe src='" + outsideUrl("/frame") + "'></iframe>");
  service.page("/popup", "<!doctype html><title>popup</title>");
  Launch launch(service, folder);
  webkit_web_context_allow_tls_certificate_for_host(launch.gtk.webViews->context(), outside.certificate(),
                                                    kOutsideHost);

  // A frame inside the page loads an outside page, and opens nothing.
  ASSERT_TRUE(runUntil([&] { return launch.title() == "home" && !outside.requestsFor("/frame").empty(); }, kWait));
  // The top frame's link goes to the browser, unrequested.
  launch.run("document.getElementById('go').click()");
  ASSERT_TRUE(runUntil([&] { return !launch.workspace->opened.empty(); }, kWait));
  EXPECT_EQ(launch.workspace->opened, std::vector<std::string>{outsideUrl("/away?from=main")});
  // So does a popup's own top-level load.
  launch.run("window.open('/popup', '', 'width=300')");
  ASSERT_TRUE(runUntil([&] { return launch.trelk->popups().size() == 1; }, kWait));
  auto popup = std::dynamic_pointer_cast<WebView>(launch.trelk->popups()[0]->contentView());
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/popup").empty(); }, kWait));
  popup->evaluate("location.href = '" + outsideUrl("/away?from=popup") + "'");
  ASSERT_TRUE(runUntil([&] { return launch.workspace->opened.size() == 2; }, kWait));
  EXPECT_EQ(launch.workspace->opened.back(), outsideUrl("/away?from=popup"));
  runFor(0.5);
  EXPECT_EQ(launch.title(), "home");
  EXPECT_EQ(outside.requestsFor("/frame").size(), 1u);
  EXPECT_TRUE(outside.requestsFor("/away").empty());
}

enum class Folder { ReadOnly, Full, FileInItsPlace };

struct Unusable {
  char mountPoint[512];
  Folder kind;
  uid_t uid;
  gid_t gid;
};

// In the child before exec, with only system calls: the mount point becomes a read-only or a full file
// system of the child's own.
void makeUnusable(gpointer data) {
  auto* unusable = static_cast<Unusable*>(data);
  if (unusable->kind == Folder::FileInItsPlace) return endWithParent(nullptr);
  enterOwnMounts(unusable->uid, unusable->gid);
  bool readOnly = unusable->kind == Folder::ReadOnly;
  if (mount("tmpfs", unusable->mountPoint, "tmpfs", readOnly ? MS_RDONLY : 0, "size=64k") != 0) _exit(kNoNamespace);
  if (readOnly) return;
  char fill[sizeof unusable->mountPoint + 8];
  std::snprintf(fill, sizeof fill, "%s/fill", unusable->mountPoint);
  int file = open(fill, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  static char block[4096];
  while (file >= 0 && write(file, block, sizeof block) > 0) {
  }
  if (file >= 0) close(file);
}

class RulesWithoutAStore : public testing::TestWithParam<Folder> {};

TEST_P(RulesWithoutAStore, StopTheSameLoadsAndSaySoOnce) {
  TemporaryFolder place;
  Unusable unusable{};
  std::snprintf(unusable.mountPoint, sizeof unusable.mountPoint, "%s", place.path.c_str());
  unusable.kind = GetParam();
  unusable.uid = getuid();
  unusable.gid = getgid();
  fs::path folder = place.path / "content-rules";
  if (GetParam() == Folder::FileInItsPlace) std::ofstream(folder) << "not a folder";

  gchar** environment = g_environ_setenv(g_get_environ(), kFolderVariable, folder.c_str(), TRUE);
  std::string filter = std::string("--gtest_filter=") + kProbe;
  const gchar* argv[] = {"/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
  gchar* output = nullptr;
  gchar* errors = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), environment, G_SPAWN_DEFAULT, makeUnusable,
                              &unusable, &output, &errors, &status, &error);
  g_strfreev(environment);
  g_autofree gchar* printed = output;
  g_autofree gchar* said = errors;
  ASSERT_TRUE(ran) << error->message;
  ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) << kNoNamespaceMessage;
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << printed << said;
  std::string text = said ? said : "";
  std::size_t times = 0;
  for (auto at = text.find(kUnstorable); at != std::string::npos; at = text.find(kUnstorable, at + 1)) ++times;
  EXPECT_EQ(times, 1u) << text;
}

std::string folderName(const testing::TestParamInfo<Folder>& info) {
  switch (info.param) {
    case Folder::ReadOnly: return "ReadOnly";
    case Folder::Full: return "Full";
    case Folder::FileInItsPlace: return "FileInItsPlace";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Folders, RulesWithoutAStore,
                         testing::Values(Folder::ReadOnly, Folder::Full, Folder::FileInItsPlace), folderName);

// In a usable folder ----------------------------------------------------------------------------------

TEST(RulesStore, AStoredListDamagedPastItsHeaderIsCompiledAgainAndThePageLoadsNowAndAtTheNextStart) {
  TestService service;
  service.page("/terminal", "<!doctype html><title>home</title>");
  TemporaryFolder folder;
  int ordinaryStarts = 0;
  {
    Launch first(service, folder.path);
    ASSERT_TRUE(runUntil([&] { return first.title() == "home"; }, kWait));
    ordinaryStarts = first.webProcessStarts;
  }
  auto stored = filesIn(folder.path);
  ASSERT_EQ(stored.size(), 1u);
  std::string damaged = contents(stored[0]);
  ASSERT_GT(damaged.size(), std::size_t(kHeaderSize));
  std::fill(damaged.begin() + kHeaderSize, damaged.end(), '\xff');
  std::ofstream(stored[0], std::ios::binary | std::ios::trunc) << damaged;

  {
    Launch hurt(service, folder.path);
    ASSERT_TRUE(runUntil([&] { return hurt.title() == "home"; }, kWait));
    EXPECT_EQ(hurt.webProcessEnds, 1);
    EXPECT_LE(hurt.webProcessStarts, ordinaryStarts + 1);
  }
  ASSERT_EQ(filesIn(folder.path), stored);
  EXPECT_NE(contents(stored[0]), damaged);

  Launch next(service, folder.path);
  ASSERT_TRUE(runUntil([&] { return next.title() == "home"; }, kWait));
  EXPECT_EQ(next.webProcessEnds, 0);
  EXPECT_EQ(next.webProcessStarts, ordinaryStarts);
}

TEST(RulesStore, OnlyTheListInUseStaysStored) {
  TemporaryFolder folder;
  std::vector<fs::path> earlier;
  {
    TestService service;
    service.page("/terminal", "<!doctype html><title>home</title>");
    Launch launch(service, folder.path);
    ASSERT_TRUE(runUntil([&] { return launch.title() == "home"; }, kWait));
    earlier = filesIn(folder.path);
    ASSERT_EQ(earlier.size(), 1u);
  }
  // Other sign-in providers give other rules.
  TestService other;
  other.page("/terminal", "<!doctype html><title>other</title>");
  Launch launch(other, folder.path, {"login.example.org"});
  ASSERT_TRUE(runUntil([&] { return launch.title() == "other"; }, kWait));
  ASSERT_TRUE(runUntil(
      [&] {
        auto files = filesIn(folder.path);
        return files.size() == 1 && files != earlier;
      },
      kWait))
      << filesIn(folder.path).size() << " lists stored";
}

// Without the extension ---------------------------------------------------------------------------------

// Where the extension is not loaded, what the main web view alone refuses joins the rules its popups
// share: none of its requests reaches a sign-in provider all the same.
TEST(RulesWithoutTheExtension, NoRequestOfTheMainFrameReachesASignInHost) {
  TestService service;
  TestService provider("outside");
  std::string signIn = "https://localhost:" + std::to_string(provider.port()) + "/signin";
  provider.page("/signin", "<!doctype html><title>provider</title>");
  service.page("/terminal", "<!doctype html><title>home</title><a id=go href='" + signIn + "'>sign in</a>");
  TemporaryFolder folder;
  Launch launch(service, folder.path, {"localhost"}, /*withExtension=*/false);
  webkit_web_context_allow_tls_certificate_for_host(launch.gtk.webViews->context(), provider.certificate(),
                                                    "localhost");
  ASSERT_TRUE(runUntil([&] { return launch.title() == "home"; }, kWait));
  launch.run("document.getElementById('go').click()");
  ASSERT_TRUE(runUntil([&] { return !launch.workspace->opened.empty(); }, kWait));
  EXPECT_EQ(launch.workspace->opened, std::vector<std::string>{signIn});
  runFor(0.5);
  EXPECT_TRUE(provider.requests().empty());
  EXPECT_EQ(launch.title(), "home");
}

}  // namespace
}  // namespace trelk::e2e

// The shipped trelk-terminal program, started as a user would, on a display of its own and with a
// network where the service's name never resolves: it shows the launch cover, then the offline screen;
// a second launch while it runs shows its window again.
#include <arpa/inet.h>
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "harness/Programs.h"
#include "harness/RunLoop.h"

namespace trelk::e2e {
namespace {

namespace fs = std::filesystem;

// The name server answers every question, slowly, with "no such name", so the cover has time to show.
constexpr const char* kResolvConf = "nameserver 127.0.0.1\noptions timeout:10 attempts:1\n";
constexpr time_t kAnswerDelaySeconds = 3;

// What the paths hold for the child set-up, which may only make system calls.
struct Isolation {
  char resolvConf[512];
  uid_t uid;
  gid_t gid;
};

// In the program's child before exec: a network of its own (no root needed) with only loopback, where a
// name server answers every question, slowly, that there is no such name.
void isolateNetwork(gpointer data) {
  auto* isolation = static_cast<Isolation*>(data);
  enterOwnNetwork(isolation->uid, isolation->gid);
  if (mount(isolation->resolvConf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) _exit(kNoNamespace);
  pid_t sink = fork();
  if (sink == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Nothing of the spawner's may stay open here: it waits for its pipes to close at the exec.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    int server = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
    unsigned char buffer[512];
    for (;;) {
      sockaddr_in asker{};
      socklen_t size = sizeof asker;
      ssize_t length = recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&asker), &size);
      if (length < 12) continue;
      // A slow "no such name": the question back, marked as an answer with that result.
      timespec delay{kAnswerDelaySeconds, 0};
      nanosleep(&delay, nullptr);
      buffer[2] = static_cast<unsigned char>(buffer[2] | 0x80);
      buffer[3] = static_cast<unsigned char>((buffer[3] & 0xF0) | 3);
      sendto(server, buffer, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&asker), size);
    }
  }
}

// What one screenshot shows where the program's window stands (centred on the screen).
enum class Seen { Nothing, Cover, Offline };

Seen classify(GdkPixbuf* shot) {
  int width = gdk_pixbuf_get_width(shot), height = gdk_pixbuf_get_height(shot);
  int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  auto at = [&](int x, int y) { return pixels + y * stride + x * channels; };
  // The lower part of the content area: the cover's colour, or the offline screen's background.
  const guchar* ground = at(width / 2, height / 2 + 380);
  int icon = 0, button = 0;
  for (int y = height / 2 - 120; y < height / 2 + 120; ++y) {
    for (int x = width / 2 - 150; x < width / 2 + 150; ++x) {
      const guchar* p = at(x, y);
      if (p[1] > p[0] + 60) ++icon;    // the icon's green-to-cyan strokes
      if (p[2] > p[0] + 100) ++button;  // the blue default button
    }
  }
  auto is = [ground](int r, int g, int b) { return ground[0] == r && ground[1] == g && ground[2] == b; };
  Seen seen = Seen::Nothing;
  if (is(32, 32, 35) && icon > 200) seen = Seen::Cover;
  if (is(30, 30, 30) && button > 200) seen = Seen::Offline;
  return seen;
}

class ShippedProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(TRELK_PROGRAM)) << "the program is not built: " << TRELK_PROGRAM;
    dir = fs::temp_directory_path() / ("trelk-shipped-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::create_directories(TRELK_ARTIFACTS_DIR);
    startDisplay();
  }
  void TearDown() override {
    program.reset();
    bus.reset();
    if (screen) gdk_display_close(screen);
    display.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  void startDisplay() {
    display = std::make_unique<Child>();
    int out = -1;
    // -noreset: each screenshot is a client that leaves; Xvfb would reset then and could refuse the
    // program while it connects.
    ASSERT_TRUE(spawn(*display,
                      {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-noreset"},
                      environmentWith({}), endWithParent, nullptr, &out));
    std::string number;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') number += c;
    close(out);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    displayName = ":" + number;
    // The test looks at that display itself, as one more client of it.
    screen = gdk_display_open(displayName.c_str());
    ASSERT_NE(screen, nullptr) << "cannot open the display " << displayName;
  }

  // A session bus of our own, on a socket file that the program's private network can still reach.
  bool startBus() {
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (!daemon) {
      ADD_FAILURE() << "dbus-daemon is not installed (Debian package dbus-daemon; scripts/install-deps)";
      return false;
    }
    busAddress = "unix:path=" + (dir / "bus").string();
    // No service files: nothing on this bus is started on demand.
    auto config = dir / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>" << busAddress
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                             "</policy></busconfig>";
    bus = std::make_unique<Child>();
    bool ok = spawn(*bus, {daemon, "--config-file=" + config.string(), "--nofork", "--nopidfile"},
                    environmentWith({}), endWithParent);
    g_free(daemon);
    return ok && runUntil([this] { return fs::exists(dir / "bus"); }, 5);
  }

  std::vector<std::string> programEnvironment() {
    std::vector<std::pair<std::string, std::string>> values{{"DISPLAY", displayName}, {"GDK_BACKEND", "x11"},
                                                            {"NO_AT_BRIDGE", "1"}};
    if (!busAddress.empty()) values.emplace_back("DBUS_SESSION_BUS_ADDRESS", busAddress);
    return environmentWith(values);
  }

  void launchIsolated() {
    auto resolv = dir / "resolv.conf";
    std::ofstream(resolv) << kResolvConf;
    std::strncpy(isolation.resolvConf, resolv.c_str(), sizeof isolation.resolvConf - 1);
    isolation.uid = geteuid();
    isolation.gid = getegid();
    program = std::make_unique<Child>();
    ASSERT_TRUE(spawn(*program, {TRELK_PROGRAM}, programEnvironment(), isolateNetwork, &isolation));
  }

  // The whole screen, as the display shows it now.
  GdkPixbuf* screenshot() {
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(screen));
    return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  }

  // Screenshots until one shows `wanted`; keeps that one as a test artefact under `name`.
  bool waitToSee(Seen wanted, double seconds, const std::string& name) {
    bool seen = runUntil([&] {
      if (program && program->ended()) return true;
      GdkPixbuf* shot = screenshot();
      if (!shot) return false;
      bool found = classify(shot) == wanted;
      if (found) gdk_pixbuf_save(shot, (fs::path(TRELK_ARTIFACTS_DIR) / name).c_str(), "png", nullptr, nullptr);
      g_object_unref(shot);
      return found;
    }, seconds);
    failIfNotIsolated();
    return seen && !(program && program->ended());
  }

  void failIfNotIsolated() {
    if (program && program->ended() && WIFEXITED(*program->status) && WEXITSTATUS(*program->status) == kNoNamespace) {
      ADD_FAILURE() << kNoNamespaceMessage;
      program.reset();
    }
  }

  fs::path dir;
  std::unique_ptr<Child> display;
  GdkDisplay* screen = nullptr;
  std::unique_ptr<Child> bus;
  std::unique_ptr<Child> program;
  std::string displayName;
  std::string busAddress;
  Isolation isolation{};
};

TEST_F(ShippedProgram, ShowsTheCoverThenTheOfflineScreenWithoutNetwork) {
  launchIsolated();
  ASSERT_TRUE(waitToSee(Seen::Cover, 40, "shipped-cover.png")) << "no launch cover seen";
  EXPECT_TRUE(waitToSee(Seen::Offline, 40, "shipped-offline.png")) << "no offline screen seen";
  EXPECT_FALSE(program->ended());
}

TEST_F(ShippedProgram, ASecondLaunchShowsTheHiddenWindowAgain) {
  ASSERT_TRUE(startBus());
  launchIsolated();
  waitToSee(Seen::Cover, 30, "shipped-reopen-cover.png");
  ASSERT_TRUE(waitToSee(Seen::Offline, 40, "shipped-reopen-before.png"));

  // Close the window as the Close command does, through the program's own action on the bus.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      busAddress.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  // The application's name on the bus is its identifier; its object path, the same with slashes.
  std::string busPath = "/" + std::string(build::bundleIdentifier);
  for (char& c : busPath) c = c == '.' ? '/' : c;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, build::bundleIdentifier, busPath.c_str(), "org.gtk.Actions", "Activate",
      g_variant_new("(sava{sv})", "close-window", nullptr, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  g_object_unref(connection);
  EXPECT_TRUE(waitToSee(Seen::Nothing, 10, "shipped-reopen-hidden.png")) << "the window did not hide";
  EXPECT_FALSE(program->ended()) << "closing the window must not quit";

  Child second;
  ASSERT_TRUE(spawn(second, {TRELK_PROGRAM}, programEnvironment(), endWithParent));
  ASSERT_TRUE(runUntil([&] { return second.ended(); }, 15)) << "the second launch should hand over and end";
  EXPECT_TRUE(WIFEXITED(*second.status) && WEXITSTATUS(*second.status) == 0) << "status " << *second.status;
  EXPECT_TRUE(waitToSee(Seen::Offline, 10, "shipped-reopen-after.png")) << "the window did not come back";
}

}  // namespace
}  // namespace trelk::e2e

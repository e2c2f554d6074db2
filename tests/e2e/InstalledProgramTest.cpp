// The program as `cmake --install` puts it into a fresh prefix, run against the test service: its page
// bridge answers from the extension installed beside it, not from the build tree's.
//
// The installed program is the shipped one: its service is https://trelkterminal.com and it trusts
// only the system's authorities. So it runs with a network and file system view of its own (no root
// needed), where that name is 127.0.0.1, port 443 there leads to the test service, and the system's
// authorities are the test service's certificate.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "harness/Programs.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/WebProcesses.h"

namespace trelk::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServiceHost = "trelkterminal.com";
constexpr const char* kPrefix = "/usr/local";
constexpr const char* kSystemAuthorities = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kNoSandboxLine = "trelk-terminal: web content runs without the engine's sandbox: bubblewrap is not installed\n";
constexpr double kWait = 40;  // seconds; generous for a loaded machine

// Answers its own request through the bridge, and tells the service what came back, or that there is
// no bridge.
constexpr const char* kTerminalPage = R"(<!doctype html><title>Terminal</title><script>
window.__trelkNative = (id, reply) => fetch("/answered?id=" + id + "&reply=" + encodeURIComponent(JSON.stringify(reply)));
const handlers = window.webkit && window.webkit.messageHandlers;
if (handlers && handlers.trelkNative) handlers.trelkNative.postMessage({id: 8, cmd: "noSuchCommand"});
else fetch("/nobridge");
</script>)";
constexpr const char* kRefusedLine = "may be changed by other users, so the web process extension in ";

// What the child set-up needs, in plain memory: it may only make system calls.
struct ChildView {
  char hosts[512];
  char authorities[512];
  char errors[512];       // the program's standard error goes here
  char noBubblewrap[512];  // when set, a file that is no program, laid over bubblewrap
  int channel;  // where the listening socket goes
  uid_t uid;
  gid_t gid;
};

bool sendSocket(int channel, int socketFd) {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &socketFd, sizeof(int));
  return sendmsg(channel, &message, 0) == 1;
}

int receiveSocket(int channel) {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(channel, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (!header || header->cmsg_type != SCM_RIGHTS) return -1;
  int socketFd = -1;
  std::memcpy(&socketFd, CMSG_DATA(header), sizeof(int));
  return socketFd;
}

// In the program's child before exec: its own network, where the service's name is loopback and the
// system trusts the test service; port 443 of that network is handed to the test, which relays it.
void isolate(gpointer data) {
  auto* setup = static_cast<ChildView*>(data);
  enterOwnNetwork(setup->uid, setup->gid);
  if (mount(setup->hosts, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) _exit(kNoNamespace);
  if (mount(setup->authorities, kSystemAuthorities, nullptr, MS_BIND, nullptr) != 0) _exit(kNoNamespace);
  if (setup->noBubblewrap[0] && mount(setup->noBubblewrap, kBubblewrap, nullptr, MS_BIND, nullptr) != 0) {
    _exit(kNoNamespace);
  }
  int errors = open(setup->errors, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (errors < 0 || dup2(errors, STDERR_FILENO) < 0) _exit(kNoNamespace);
  close(errors);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(443);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
      !sendSocket(setup->channel, listener)) {
    _exit(kNoNamespace);
  }
  close(listener);
}

// Relays each connection accepted on the program's port 443 to the test service.
class Relay {
 public:
  Relay(int listeningSocket, guint16 servicePort) : port_(servicePort) {
    GSocket* socket = g_socket_new_from_fd(listeningSocket, nullptr);
    service_ = g_socket_service_new();
    if (socket) {
      g_socket_listener_add_socket(G_SOCKET_LISTENER(service_), socket, nullptr, nullptr);
      g_object_unref(socket);
    }
    g_signal_connect(service_, "incoming", G_CALLBACK(incoming), this);
    g_socket_service_start(service_);
  }
  ~Relay() {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_signal_handlers_disconnect_by_data(service_, this);
    g_object_unref(service_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

 private:
  static gboolean incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* self = static_cast<Relay*>(data);
    GSocketClient* client = g_socket_client_new();
    GSocketConnection* onward = g_socket_client_connect_to_host(client, "127.0.0.1", self->port_, nullptr, nullptr);
    g_object_unref(client);
    if (!onward) return FALSE;
    g_io_stream_splice_async(G_IO_STREAM(connection), G_IO_STREAM(onward),
                             GIOStreamSpliceFlags(G_IO_STREAM_SPLICE_CLOSE_STREAM1 | G_IO_STREAM_SPLICE_CLOSE_STREAM2),
                             G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
    g_object_unref(onward);
    return TRUE;
  }

  guint16 port_;
  GSocketService* service_;
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Gives the user "nobody" write access to the folder through its access ACL, as setfacl -m u:nobody:rwx
// does: the entries in the kernel's order, each a tag, permissions and an id, after a version, all
// little-endian.
bool grantWriteByAcl(const fs::path& folder) {
  constexpr std::uint32_t kVersion = 2, kNoId = 0xffffffff, kNobody = 65534;
  constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  const Entry entries[] = {{kUserObj, 7, kNoId}, {kUser, 7, kNobody}, {kGroupObj, 5, kNoId}, {kMask, 7, kNoId},
                           {kOther, 5, kNoId}};
  std::string value;
  auto put = [&value](auto number, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((number >> (8 * i)) & 0xff);
  };
  put(kVersion, 4);
  for (const Entry& entry : entries) {
    put(entry.tag, 2);
    put(entry.permissions, 2);
    put(entry.id, 4);
  }
  return setxattr(folder.c_str(), kAccessAcl, value.data(), value.size(), 0) == 0;
}

class InstalledProgram : public testing::Test {
 protected:
  void SetUp() override {
    g_autofree char* made = g_dir_make_tmp("trelk-installed-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    dir = made;
    destdir = dir / "root";
    fs::create_directories(dir / "home");
  }
  void TearDown() override {
    program.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // `cmake --install` of this build into DESTDIR; the build is only read.
  void install() {
    std::vector<std::string> argv{TRELK_CMAKE, "--install", TRELK_BUILD_DIR, "--prefix", kPrefix};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    auto env = environmentWith({{"DESTDIR", destdir.string()}});
    std::vector<char*> envp;
    for (auto& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    g_autofree char* out = nullptr;
    g_autofree char* err = nullptr;
    gint status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, args.data(), envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status,
                             nullptr));
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << out << err;
  }

  fs::path installed(const std::string& relative) const { return destdir / fs::path(kPrefix).relative_path() / relative; }
  fs::path extensions() const { return installed(TRELK_INSTALL_EXTENSIONS); }
  fs::path errorsFile() const { return dir / "errors.txt"; }
  // Runs the installed program against the service; the page tells the service whether it has a bridge.
  void start(bool withoutBubblewrap);
  void runUntilTheBridgeAnswers(bool withoutBubblewrap);
  // The web processes, and whether any of them holds the installed extension.
  bool extensionLoaded();
  bool sandboxed = false;

  fs::path dir, destdir;
  TestService service{"installed-service", kServiceHost};
  std::unique_ptr<Child> program;
  std::unique_ptr<Relay> relay;
};

void InstalledProgram::start(bool withoutBubblewrap) {
  auto binary = installed(TRELK_INSTALL_BINDIR "/trelk-terminal");
  ASSERT_TRUE(fs::exists(binary));
  ASSERT_FALSE(fs::is_empty(extensions()));

  service.page("/terminal", kTerminalPage);
  service.handle("/answered", [](const ServiceRequest&) { return ServiceResponse{204, "text/plain", "", {}}; });
  service.handle("/nobridge", [](const ServiceRequest&) { return ServiceResponse{204, "text/plain", "", {}}; });

  ChildView setup{};
  std::ofstream(dir / "hosts") << "127.0.0.1 localhost\n127.0.0.1 " << kServiceHost << "\n";
  g_autofree char* pem = nullptr;
  g_object_get(service.certificate(), "certificate-pem", &pem, nullptr);
  std::ofstream(dir / "authorities.crt") << pem;
  std::strncpy(setup.hosts, (dir / "hosts").c_str(), sizeof setup.hosts - 1);
  std::strncpy(setup.authorities, (dir / "authorities.crt").c_str(), sizeof setup.authorities - 1);
  std::strncpy(setup.errors, errorsFile().c_str(), sizeof setup.errors - 1);
  if (withoutBubblewrap) {
    std::ofstream(dir / "no-bwrap") << "";
    std::strncpy(setup.noBubblewrap, (dir / "no-bwrap").c_str(), sizeof setup.noBubblewrap - 1);
  }
  int channel[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, channel), 0);
  setup.channel = channel[1];
  setup.uid = geteuid();
  setup.gid = getegid();

  auto home = dir / "home";
  auto env = environmentWith({{"HOME", home.string()},
                              {"XDG_DATA_HOME", (home / "data").string()},
                              {"XDG_CONFIG_HOME", (home / "config").string()},
                              {"XDG_CACHE_HOME", (home / "cache").string()},
                              {"GDK_BACKEND", "x11"},
                              {"NO_AT_BRIDGE", "1"}});
  program = std::make_unique<Child>();
  bool started = spawn(*program, {binary.string()}, env, isolate, &setup);
  close(channel[1]);
  if (!started) {
    close(channel[0]);
    return;
  }
  int listener = receiveSocket(channel[0]);
  close(channel[0]);
  ASSERT_GE(listener, 0) << kNoNamespaceMessage;
  relay = std::make_unique<Relay>(listener, static_cast<guint16>(service.port()));
}

bool InstalledProgram::extensionLoaded() {
  bool loaded = false;
  for (pid_t pid : descendantsNamed(program->pid, "WebKitWebProces")) {
    auto maps = readAll("/proc/" + std::to_string(pid) + "/maps");
    loaded = loaded || maps.find(fs::canonical(extensions()).string()) != std::string::npos;
    EXPECT_EQ(maps.find(TRELK_BUILD_EXTENSIONS), std::string::npos) << "a web process loaded the build tree's extension";
  }
  return loaded;
}

// Installs, runs the installed program until its page's request through the bridge is answered, and
// proves the answer came from the installed extension.
void InstalledProgram::runUntilTheBridgeAnswers(bool withoutBubblewrap) {
  install();
  ASSERT_NO_FATAL_FAILURE(start(withoutBubblewrap));
  ASSERT_TRUE(runUntil([&] { return !service.requestsFor("/answered").empty() || program->ended(); }, kWait))
      << "the page's request got no reply; the service saw: " << [&] {
           std::string paths;
           for (const auto& request : service.requests()) paths += request.path + " ";
           return paths;
         }();
  ASSERT_FALSE(program->ended());
  auto answered = service.requestsFor("/answered");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].query, "id=8&reply=%7B%22error%22%3A%22unknown%22%7D");

  // The web process holds the installed extension, and nothing from the build tree.
  auto processes = descendantsNamed(program->pid, "WebKitWebProces");
  ASSERT_FALSE(processes.empty());
  EXPECT_TRUE(extensionLoaded()) << "no web process loaded " << extensions();
  // In the engine's sandbox, bubblewrap starts the web process.
  auto all = liveProcesses();
  std::map<pid_t, ProcessFacts> byPid;
  for (const auto& process : all) byPid[process.pid] = process;
  sandboxed = true;
  for (pid_t pid : processes) sandboxed = sandboxed && byPid[byPid[pid].parent].name == "bwrap";
}

TEST_F(InstalledProgram, ItsBridgeAnswersFromTheExtensionInstalledBesideIt) {
  ASSERT_NO_FATAL_FAILURE(runUntilTheBridgeAnswers(false));
  EXPECT_TRUE(sandboxed);
  EXPECT_EQ(readAll(errorsFile()).find("sandbox"), std::string::npos) << readAll(errorsFile());
}

// The same where the engine's sandbox cannot be made: the program says so once and runs without it.
TEST_F(InstalledProgram, WithoutBubblewrapItSaysSoOnceAndRunsWithoutTheSandbox) {
  ASSERT_NO_FATAL_FAILURE(runUntilTheBridgeAnswers(true));
  EXPECT_FALSE(sandboxed);
  auto errors = readAll(errorsFile());
  auto first = errors.find(kNoSandboxLine);
  ASSERT_NE(first, std::string::npos) << errors;
  EXPECT_EQ(errors.find(kNoSandboxLine, first + 1), std::string::npos) << errors;
  EXPECT_EQ(errors.find("sandbox", first + std::strlen(kNoSandboxLine)), std::string::npos) << errors;
}

// Others who can write the extension's folder could put their code into the signed-in page: the
// program says so and runs without the bridge.
TEST_F(InstalledProgram, ItRefusesAnExtensionFolderOthersCanWrite) {
  install();
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> loosen;  // answers whether it could
  };
  const Case cases[] = {
      {"writable by the user's own group", [](const fs::path& folder) { return chmod(folder.c_str(), 0775) == 0; }},
      {"writable by another user through an access ACL", grantWriteByAcl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chmod(extensions().c_str(), 0755), 0);
    removexattr(extensions().c_str(), kAccessAcl);
    ASSERT_TRUE(c.loosen(extensions())) << std::strerror(errno);
    struct stat status {};
    ASSERT_EQ(stat(extensions().c_str(), &status), 0);
    ASSERT_NE(status.st_mode & S_IWGRP, 0u) << "the group bits show what the group, or an ACL's mask, allows";

    std::size_t before = service.requestsFor("/nobridge").size();
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_TRUE(runUntil([&] {
      return service.requestsFor("/nobridge").size() > before || !service.requestsFor("/answered").empty() ||
             program->ended();
    }, kWait)) << readAll(errorsFile());
    EXPECT_FALSE(program->ended()) << "it runs on, without the bridge";
    EXPECT_EQ(service.requestsFor("/nobridge").size(), before + 1);
    auto errors = readAll(errorsFile());
    EXPECT_NE(errors.find(kRefusedLine + fs::weakly_canonical(extensions()).string()), std::string::npos) << errors;
    EXPECT_FALSE(extensionLoaded());
    EXPECT_TRUE(service.requestsFor("/answered").empty());
    program.reset();
    relay.reset();
  }
}

}  // namespace
}  // namespace trelk::e2e

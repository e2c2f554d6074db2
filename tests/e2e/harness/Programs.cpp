/*
 * Starts and ends child processes for tests and prepares them, before exec, to run in namespaces
 * of their own. spawn launches a program unreaped and adds a GLib child watch that records its
 * exit status in the Child. Child's destructor terminates a child still running, runs the main
 * loop for up to five seconds, then kills it. The namespace setup functions run in the forked
 * child and exit with kNoNamespace when any step fails. descendantsNamed searches one snapshot of
 * live processes for those with a name below a given root.
 */
#include "harness/Programs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "harness/RunLoop.h"
#include "harness/WebProcesses.h"

namespace trelk::e2e {

namespace {

// The returned pointers point into the strings, so the strings must stay unchanged while they are
// used; the trailing null ends the argv or envp array.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

bool writeFile(const char* path, const char* text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto length = static_cast<ssize_t>(std::strlen(text));
  // A short write counts as a failure; the kernel's map files take a whole line in a single write.
  bool written = write(fd, text, static_cast<size_t>(length)) == length;
  close(fd);
  return written;
}

}  // namespace

Child::~Child() {
  // A child that was never started (pid 0) or has already ended is left alone.
  if (pid && !status) {
    kill(pid, SIGTERM);
    // The wait runs the main loop so the child watch can deliver the exit status after SIGTERM.
    runUntil([this] { return ended(); }, 5);
    if (!status) kill(pid, SIGKILL);
  }
  // A watch still pending, for example after SIGKILL, is removed so its callback cannot reach this
  // destroyed Child.
  if (watch) g_source_remove(watch);
}

void Child::watchExit() {
  // G_SPAWN_DO_NOT_REAP_CHILD leaves reaping to this watch. The callback clears watch because GLib
  // removes the source itself once it has fired.
  watch = g_child_watch_add(pid, +[](GPid, gint exitStatus, gpointer data) {
    auto* self = static_cast<Child*>(data);
    self->status = exitStatus;
    self->watch = 0;
  }, this);
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& values) {
  gchar** env = g_get_environ();
  env = g_environ_unsetenv(env, "WAYLAND_DISPLAY");
  for (const auto& [name, value] : values) env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
  std::vector<std::string> result;
  for (gchar** item = env; *item; ++item) result.emplace_back(*item);
  g_strfreev(env);
  return result;
}

bool spawn(Child& child, std::vector<std::string> argv, std::vector<std::string> env, GSpawnChildSetupFunc setup,
           gpointer setupData, int* standardOutput) {
  auto args = pointers(argv);
  auto envp = pointers(env);
  GError* error = nullptr;
  // No working directory is given, so the child inherits this one; stdin and stderr are inherited,
  // and stdout is piped only when a pointer is given.
  bool ok = g_spawn_async_with_pipes(nullptr, args.data(), envp.data(),
                                     GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), setup, setupData,
                                     &child.pid, nullptr, standardOutput, nullptr, &error);
  if (!ok) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
    g_error_free(error);
    return false;
  }
  child.watchExit();
  return true;
}

// Sets the parent-death signal, so the kernel sends the child SIGTERM when the parent that spawned
// it goes.
void endWithParent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

namespace {

// A user namespace where the user keeps their ids, and in it the namespaces asked for, with a mount
// namespace whose mounts stay its own.
void enterOwnNamespaces(uid_t uid, gid_t gid, int namespaces) {
  // The parent-death signal is set here too, so a namespaced child also ends with its parent.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (unshare(CLONE_NEWUSER) != 0) _exit(kNoNamespace);
  char map[64];
  // Maps the user's id to itself inside the new namespace, one id long; uid 1000, for example,
  // gives the line "1000 1000 1".
  std::snprintf(map, sizeof map, "%u %u 1\n", uid, uid);
  if (!writeFile("/proc/self/uid_map", map)) _exit(kNoNamespace);
  // An unprivileged process may not write gid_map until setgroups is denied, so this write must
  // come before it.
  if (!writeFile("/proc/self/setgroups", "deny")) _exit(kNoNamespace);
  std::snprintf(map, sizeof map, "%u %u 1\n", gid, gid);
  if (!writeFile("/proc/self/gid_map", map)) _exit(kNoNamespace);
  // The other namespaces are made only after the user namespace has its maps, which gives the
  // process the capabilities to create them without root.
  if (unshare(namespaces | CLONE_NEWNS) != 0) _exit(kNoNamespace);
  // Making every mount private, recursively, keeps mounts made in the child from propagating to
  // the parent's namespace and the reverse.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(kNoNamespace);
}

}  // namespace

void enterOwnMounts(uid_t uid, gid_t gid) { enterOwnNamespaces(uid, gid, 0); }

void enterOwnNetwork(uid_t uid, gid_t gid) {
  enterOwnNamespaces(uid, gid, CLONE_NEWNET);
  // This datagram socket only serves as a handle for the interface ioctls that follow.
  int control = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq loopback{};
  std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  // A new network namespace starts with loopback down; the flags are read, and IFF_UP is added to
  // bring it up.
  if (ioctl(control, SIOCGIFFLAGS, &loopback) == 0) {
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    ioctl(control, SIOCSIFFLAGS, &loopback);
  }
  // An address beside loopback's own, or name look-ups (which ask for addresses of the kinds the machine
  // has beside loopback) find no address at all, even in the hosts file.
  ifreq alias{};
  // The "lo:1" label adds a second IPv4 address to the loopback interface rather than replacing
  // its own.
  std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
  auto* aliasAddress = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  aliasAddress->sin_family = AF_INET;
  aliasAddress->sin_addr.s_addr = htonl(0x0AFEFE01);  // 10.254.254.1
  ioctl(control, SIOCSIFADDR, &alias);
  close(control);
}

std::vector<pid_t> descendantsNamed(pid_t root, const std::string& name) {
  // One snapshot is used for all lookups, so processes that start after it are not found.
  auto processes = liveProcesses();
  std::map<pid_t, pid_t> parents;
  for (const auto& process : processes) parents[process.pid] = process.parent;
  auto below = [&](pid_t pid) {
    // Climbs at most 16 parent links and stops at pid 1 or at a pid missing from the snapshot, so
    // deeper descendants are not found; the root itself never matches.
    for (int depth = 0; depth < 16 && pid > 1; ++depth) {
      auto parent = parents.find(pid);
      if (parent == parents.end()) return false;
      if (parent->second == root) return true;
      pid = parent->second;
    }
    return false;
  };
  std::vector<pid_t> found;
  for (const auto& process : processes) {
    // Names are compared exactly, so the caller must pass the kernel's truncated command name.
    if (process.name == name && below(process.pid)) found.push_back(process.pid);
  }
  return found;
}

}  // namespace trelk::e2e

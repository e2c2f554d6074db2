#pragma once
#include <glib.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelk::e2e {

// A child process that is ended with the test.
struct Child {
  GPid pid = 0;
  std::optional<int> status;  // once it has ended
  guint watch = 0;

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
  void watchExit();
  bool ended() const { return status.has_value(); }
};

// This process's environment with the values set, and without Wayland: the children draw on X.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& values);

// Starts the program (searched on PATH); a failure to start is a test failure.
bool spawn(Child& child, std::vector<std::string> argv, std::vector<std::string> env, GSpawnChildSetupFunc setup = nullptr,
           gpointer setupData = nullptr, int* standardOutput = nullptr);

// In a child before exec: ends with its parent.
void endWithParent(gpointer);

// In a child before exec, with only system calls: a user namespace where the user keeps their ids, and
// in it a network of its own with loopback up (and one more address, 10.254.254.1, as a machine on a
// network has) and a mount namespace of its own. No root needed. On
// failure the child exits with kNoNamespace.
inline constexpr int kNoNamespace = 77;
inline constexpr const char* kNoNamespaceMessage =
    "cannot give the program a network of its own: this kernel or container refuses user namespaces "
    "(see user.max_user_namespaces)";
void enterOwnNetwork(uid_t uid, gid_t gid);
// The same without the network: a user and a mount namespace of its own.
void enterOwnMounts(uid_t uid, gid_t gid);

// Descendants of the process with this kernel command name ("WebKitWebProces": 15 characters).
std::vector<pid_t> descendantsNamed(pid_t root, const std::string& name);

}  // namespace trelk::e2e

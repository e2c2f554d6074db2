/*
 * Serves the benchmark programs: order statistics over copies of run figures, a throwaway set of
 * GLib user folders, a certificate file and its key hash, and Linux process and memory readings.
 * Child forks a program into a process group it leads, so stop() can signal that group as a whole.
 * processTree() relies on that group when it collects helpers that left the parent chain, and the
 * PSS and describe functions sum over that tree. StallMeter only ticks while the default GLib main
 * context is being run, so its figures mean nothing unless the caller runs the loop.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "harness/WebProcesses.h"

namespace trelk::bench {

Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  // For an even count the two middle values are averaged: {1, 2, 3, 4} gives middle 2 and median
  // (2 + 3) / 2 = 2.5; for {1, 2, 3} middle is 1 and the median is 2.
  double median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {median, values.front(), values.back()};
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank, counted from 1: with 10 values and fraction 0.99, ceil(9.9) = 10 picks
  // values[9]; fraction 0 gives rank 0, which the clamp raises to 1, the smallest value.
  auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

std::string describe(const Spread& figures, int decimals) {
  char text[160];
  std::snprintf(text, sizeof text, "median %.*f (min %.*f, max %.*f)", decimals, figures.median, decimals,
                figures.min, decimals, figures.max);
  return text;
}

std::filesystem::path useTemporaryUserFolders() {
  // g_mkdtemp rewrites the XXXXXX in place inside this string's buffer, so root names the created
  // folder afterwards.
  std::string root = (std::filesystem::temp_directory_path() / "trelk-bench-XXXXXX").string();
  if (!g_mkdtemp(root.data())) throw std::runtime_error("no temporary folder");
  for (auto [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"},
                                  std::pair{"XDG_CONFIG_HOME", "config"}}) {
    auto path = std::filesystem::path(root) / folder;
    std::filesystem::create_directories(path);
    // TRUE overwrites any value the variable already had, so the caller's own folders are never
    // used.
    g_setenv(variable, path.c_str(), TRUE);
  }
  return root;
}

std::filesystem::path writeCertificate(GTlsCertificate* certificate, const std::filesystem::path& folder) {
  g_autofree char* pem = nullptr;
  g_object_get(certificate, "certificate-pem", &pem, nullptr);
  auto file = folder / "service.pem";
  // When the certificate has no PEM, an empty file is still written.
  std::ofstream(file) << (pem ? pem : "");
  return file;
}

std::string publicKeyHash(const std::filesystem::path& certificate) {
  std::string command = "sh -c 'openssl x509 -in \"" + certificate.string() +
                        "\" -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | "
                        "openssl base64'";
  g_autofree char* out = nullptr;
  gint status = 0;
  // A failed spawn, a non-zero exit or no output all give an empty string; g_strstrip drops the
  // newline that base64 output ends with.
  if (!g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr) || status != 0 || !out) return {};
  return g_strstrip(out);
}

// Processes -----------------------------------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
             Output output) {
  // These pointers point into argv's strings, which stay alive in the child until execvp replaces
  // it.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  started_ = now();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Both the child and the parent set the group, so it exists whichever runs first, and
    // kill(-pid_) in stop() reaches it.
    setpgid(0, 0);
    // Set only in the child after the fork, so this process's environment is unchanged.
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    if (output == Output::Quiet) {
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvp(args[0], args.data());
    std::perror(args[0]);
    // _exit skips exit handlers and the stdio buffers the child inherited from the parent, so they
    // are not flushed twice.
    _exit(127);
  }
  setpgid(pid_, pid_);
}

Child::~Child() { stop(); }

bool Child::running() {
  if (reaped_) return false;
  int status = 0;
  // Once reaped, the pid may be reused, so the flag keeps later calls from waiting on it again.
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void Child::stop() {
  // A pid of -1 marks a child already stopped, so stop() runs only once, whether called directly
  // or from the destructor.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  // Waits up to 3 s for the leader to exit, polling every 20 ms.
  double deadline = now() + 3;
  while (running() && now() < deadline) g_usleep(20000);
  // Whatever of the group is left, helpers included.
  ::kill(-pid_, SIGKILL);
  // The leader ignored SIGTERM for 3 s, so a blocking wait follows the SIGKILL.
  if (!reaped_) {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
  }
  pid_ = -1;
}

namespace {

// Empty when the process is gone; the kernel cuts the name to 15 characters.
std::string commandName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

// Breadth-first: tree is also the queue, and i walks it while children are appended behind it, so
// grandchildren are found in later passes.
std::vector<pid_t> processTree(pid_t root) {
  std::map<pid_t, e2e::ProcessFacts> all;
  for (auto& process : e2e::liveProcesses()) all[process.pid] = std::move(process);
  std::vector<pid_t> tree;
  if (!all.count(root)) return tree;
  tree.push_back(root);
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, facts] : all) {
      if (facts.parent == tree[i]) tree.push_back(pid);
    }
  }
  // Helpers that left the tree (a daemonised crash handler) stay in the group the child leads.
  for (const auto& [pid, facts] : all) {
    // Child makes the root its group leader, so its group id equals the root's pid.
    if (facts.group == root && std::find(tree.begin(), tree.end(), pid) == tree.end()) tree.push_back(pid);
  }
  return tree;
}

long pssKiB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  std::string unit;
  // Reads keys word by word and skips the rest of any other line; only the exact "Pss:" key
  // matches, not "Pss_Anon:" and the like.
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value >> unit;
      return value;
    }
    rollup.ignore(1 << 16, '\n');
  }
  return 0;
}

long treePssKiB(pid_t root) {
  long total = 0;
  // A process that exits between the listing and the read adds 0.
  for (pid_t pid : processTree(root)) total += pssKiB(pid);
  return total;
}

std::string describeTree(pid_t root) {
  // A std::map keeps the names in sorted order, which gives the text its order.
  std::map<std::string, std::pair<int, long>> byName;  // count, PSS KiB
  for (pid_t pid : processTree(root)) {
    auto& entry = byName[commandName(pid)];
    entry.first++;
    entry.second += pssKiB(pid);
  }
  std::string text;
  for (const auto& [name, entry] : byName) {
    char part[160];
    // KiB to MiB: 82124 KiB prints as 80.2 MiB.
    std::snprintf(part, sizeof part, "%s%s x%d %.1f MiB", text.empty() ? "" : ", ", name.c_str(), entry.first,
                  static_cast<double>(entry.second) / 1024);
    text += part;
  }
  return text;
}

// Time ------------------------------------------------------------------------------------------------

double now() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }

StallMeter::StallMeter(unsigned intervalMilliseconds) {
  reset();
  // Attached to the default main context with this as its data; copying is deleted because the
  // source holds this address until the destructor removes it.
  source_ = g_timeout_add(intervalMilliseconds, &StallMeter::tick, this);
}

StallMeter::~StallMeter() { g_source_remove(source_); }

void StallMeter::reset() {
  last_ = now();
  longest_ = 0;
}

// Counting the time since the last tick includes a stall that is still going on.
double StallMeter::longest() const { return std::max(longest_, now() - last_); }

gboolean StallMeter::tick(gpointer self) {
  auto* meter = static_cast<StallMeter*>(self);
  double t = now();
  // With 1 ms ticks and a loop blocked for 40 ms, this tick records a 0.040 s gap.
  meter->longest_ = std::max(meter->longest_, t - meter->last_);
  meter->last_ = t;
  return G_SOURCE_CONTINUE;
}

std::string machineDescription() {
  std::string cpu;
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      // Skips the colon and the space after it.
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  double load[3] = {0, 0, 0};
  // If getloadavg fails, the load stays 0 0 0.
  getloadavg(load, 3);
  struct utsname system {};
  uname(&system);
  long memoryKiB = 0;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  // The first line of /proc/meminfo is MemTotal in KiB; dividing by 1048576 gives GiB.
  meminfo >> key >> memoryKiB;
  char text[512];
  std::snprintf(text, sizeof text,
                "%s, %ld cores, %.0f GiB, Linux %s; WebKitGTK %u.%u.%u, GTK %u.%u.%u; load average %.1f %.1f %.1f",
                cpu.c_str(), sysconf(_SC_NPROCESSORS_ONLN), static_cast<double>(memoryKiB) / 1048576, system.release,
                webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version(),
                gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version(), load[0], load[1], load[2]);
  return text;
}

}  // namespace trelk::bench

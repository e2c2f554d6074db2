#pragma once
// What the benchmark programs share: figures over runs, the processes a program started and their
// memory, a private set of user folders, and the machine the figures came from.
#include <gio/gio.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace trelk::bench {

// Median, minimum and maximum of a set of figures.
struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};
Spread spread(std::vector<double> values);
// The value below which this fraction of the sorted values lies (nearest rank).
double percentile(std::vector<double> values, double fraction);
// "median 0.31 (min 0.29, max 0.40)" with the given decimals.
std::string describe(const Spread& figures, int decimals = 3);

// Points every GLib user folder of this process (data, cache, config) at a fresh temporary folder, so
// a benchmark never touches the user's own profile; must run before GLib first reads them. Answers
// the folder, which the caller removes.
std::filesystem::path useTemporaryUserFolders();

// Writes the certificate (without its key) as PEM into the folder and answers the file.
std::filesystem::path writeCertificate(GTlsCertificate* certificate, const std::filesystem::path& folder);

// The base64 SHA-256 of the certificate's public key, as Chromium's list of keys to accept takes it
// (--ignore-certificate-errors-spki-list); empty when openssl cannot make it.
std::string publicKeyHash(const std::filesystem::path& certificate);

// A program this benchmark started, in a process group of its own so that it and everything it
// started go together.
class Child {
 public:
  // Starts argv with these variables added to (or replacing in) this process's environment; a quiet
  // child's output goes nowhere.
  enum class Output { Shown, Quiet };
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
        Output output = Output::Shown);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Monotonic seconds just before the program was started.
  double started() const { return started_; }
  bool running();
  // Ends the program and the processes it started, gently first.
  void stop();

 private:
  pid_t pid_ = -1;
  double started_ = 0;
  bool reaped_ = false;
};

// The process, all its descendants, and the rest of the process group it leads, alive now.
std::vector<pid_t> processTree(pid_t root);
// Proportional set size in KiB from /proc/PID/smaps_rollup; 0 when it cannot be read.
long pssKiB(pid_t pid);
long treePssKiB(pid_t root);
// The processes in the tree by name, with their count and PSS ("WebKitWebProces x1 80.2 MiB, ...").
std::string describeTree(pid_t root);

// Seconds on the monotonic clock.
double now();

// The longest time the main loop went without running its own tick, while it runs.
class StallMeter {
 public:
  explicit StallMeter(unsigned intervalMilliseconds = 1);
  ~StallMeter();
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;
  void reset();
  // Seconds: the longest gap between two ticks, or from the last tick to now, since reset().
  double longest() const;

 private:
  static gboolean tick(gpointer self);
  guint source_ = 0;
  double last_ = 0;
  double longest_ = 0;
};

// The machine, the engine and the load, in one line for the results.
std::string machineDescription();

}  // namespace trelk::bench

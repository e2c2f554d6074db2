// Placing a finished download: the terminal host's placement of a 1 GiB file at the place the user
// chose (through the real file system port), against `cp` of the same file in the same run, and the
// main thread's longest stall while the placement runs; once with the chosen place on the held file's
// file system and once on another (a tmpfs).
//
//   bench-download [--runs N] [--mebibytes N] [--other-file-system FOLDER] [--settled]
//
// --settled lets the file system write back what the benchmark wrote before each timed step.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "gtk/FileSystemGtk.h"
#include "harness/GtkTestPlatform.h"
#include "harness/RunLoop.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "shared/AppInfo.h"
#include "sim/SimAlerts.h"
#include "sim/SimPanels.h"

namespace trelk::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kPlaceTimeout = 300;
// The goal on one file system: the placement costs at most this share of cp, and never holds up the
// main thread for more than one frame.
constexpr double kGoalRatio = 0.01;
constexpr double kGoalStallMs = 16;

// A download as the engine reports it; the benchmark plays the engine.
class BenchDownload : public Download {};

bool writeFile(const fs::path& file, std::size_t mebibytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  std::vector<unsigned char> block(1 << 20);
  std::mt19937 random(7);
  for (auto& byte : block) byte = static_cast<unsigned char>(random());
  bool ok = true;
  for (std::size_t i = 0; i < mebibytes && ok; ++i) {
    block[0] = static_cast<unsigned char>(i);
    ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  }
  return ::close(fd) == 0 && ok;
}

double timedCopy(const fs::path& from, const fs::path& to) {
  Child cp({"cp", from.string(), to.string()});
  while (cp.running()) g_usleep(1000);
  return now() - cp.started();
}

// Waits until what the benchmark itself wrote to the file system of `item` is on disk. A download
// that arrives over the network is written back while it arrives; a gibibyte written in a second is
// not, and its writeback would hold up everything in this process, placement or not.
void settle(const fs::path& item) {
  int fd = ::open(item.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

// Seconds of CPU this thread has used: what a placement costs whatever else the machine runs.
double threadCpu() {
  timespec time {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

dev_t deviceOf(const fs::path& item) {
  struct stat facts {};
  return ::stat(item.c_str(), &facts) == 0 ? facts.st_dev : 0;
}

struct Figures {
  std::vector<double> placeTimes, placeCpuTimes, copyTimes, stalls, idleStalls;
  int failures = 0;
};

// Places `runs` downloads at chosenFolder, each after a cp of the same held file into that folder;
// with `settled`, each timed step starts once the writes before it are on disk.
Figures measure(TrelkController& trelk, SimPanels& panels, SimAlerts& alerts, const fs::path& chosenFolder,
                int runs, std::size_t mebibytes, bool settled) {
  Figures figures;
  for (int run = 1; run <= runs; ++run) {
    auto download = std::make_shared<BenchDownload>();
    trelk.webView()->onDownload(download);
    fs::path chosen = chosenFolder / "download.bin";
    panels.saveAnswers.push_back({PanelResponse::OK, chosen});
    std::optional<fs::path> held;
    download->decideDestination("download.bin", [&held](std::optional<fs::path> place) { held = place; });
    if (!held || !writeFile(*held, mebibytes)) {
      std::fprintf(stderr, "run %d: no held place to write\n", run);
      ++figures.failures;
      continue;
    }
    if (settled) settle(held->parent_path());
    // cp reads the same just-written file from the page cache, as the placement does after it.
    figures.copyTimes.push_back(timedCopy(*held, chosenFolder / "cp.bin") * 1000);
    if (settled) settle(chosenFolder);
    {
      // The machine's own floor: the longest gap of the idle main loop over as long as a placement's
      // measurement, just before it.
      StallMeter idle;
      e2e::runFor(0.05);
      figures.idleStalls.push_back(idle.longest() * 1000);
    }
    {
      StallMeter meter;
      double start = now();
      double cpuStart = threadCpu();
      download->onFinish();
      figures.placeCpuTimes.push_back((threadCpu() - cpuStart) * 1000);
      e2e::runUntil([&] { return fs::exists(chosen) && !fs::exists(held->parent_path()); }, kPlaceTimeout);
      double took = now() - start;
      e2e::runFor(0.05);  // one more tick, so a stall that ends with the placement is counted
      figures.placeTimes.push_back(took * 1000);
      figures.stalls.push_back(meter.longest() * 1000);
    }
    bool complete = fs::exists(chosen) && fs::file_size(chosen) == mebibytes << 20 &&
                    !fs::exists(held->parent_path()) && alerts.errors.empty();
    if (!complete) ++figures.failures;
    std::printf("  run %d  placement %8.2f ms (CPU %7.3f ms)  cp %8.1f ms  longest main-thread stall %8.2f ms "
                "(idle loop %5.2f ms)%s\n",
                run, figures.placeTimes.back(), figures.placeCpuTimes.back(), figures.copyTimes.back(),
                figures.stalls.back(), figures.idleStalls.back(), complete ? "" : "  (INCOMPLETE)");
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove(chosen, ignored);
    fs::remove(chosenFolder / "cp.bin", ignored);
  }
  return figures;
}

void summarise(const char* title, const Figures& figures, bool goal) {
  std::printf("\ndownloads summary, %s\n", title);
  std::printf("  placement ms:               %s\n", describe(spread(figures.placeTimes), 2).c_str());
  std::printf("  placement CPU ms:           %s\n", describe(spread(figures.placeCpuTimes), 3).c_str());
  std::printf("  cp ms:                      %s\n", describe(spread(figures.copyTimes), 1).c_str());
  std::printf("  longest main-thread stall:  %s\n", describe(spread(figures.stalls), 2).c_str());
  std::printf("  idle loop's longest gap:    %s\n", describe(spread(figures.idleStalls), 2).c_str());
  if (figures.placeTimes.empty() || figures.copyTimes.empty()) return;
  double ratio = spread(figures.placeTimes).median / spread(figures.copyTimes).median;
  std::printf("  ratio placement/cp: %.4fx", ratio);
  if (goal) {
    double stall = spread(figures.stalls).max;
    std::printf(" (goal <= %.2fx: %s); longest stall %.2f ms (goal <= %.0f ms: %s)", kGoalRatio,
                ratio <= kGoalRatio ? "met" : "missed", stall, kGoalStallMs, stall <= kGoalStallMs ? "met" : "missed");
  }
  std::printf("\n");
}

}  // namespace
}  // namespace trelk::bench

int main(int argc, char** argv) {
  using namespace trelk;
  using namespace trelk::bench;
  auto root = useTemporaryUserFolders();
  gtk_init(&argc, &argv);
  int runs = 3;
  std::size_t mebibytes = 1024;
  fs::path otherFileSystem = "/dev/shm";
  bool settled = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (arg == "--mebibytes" && i + 1 < argc) mebibytes = static_cast<std::size_t>(std::atol(argv[++i]));
    else if (arg == "--other-file-system" && i + 1 < argc) otherFileSystem = argv[++i];
    else if (arg == "--settled") settled = true;
    else {
      std::fprintf(stderr, "usage: %s [--runs N] [--mebibytes N] [--other-file-system FOLDER] [--settled]\n", argv[0]);
      return 2;
    }
  }

  e2e::TestService service;
  service.page("/terminal", "<!doctype html><title>terminal</title>");
  e2e::GtkTestPlatform gtk(service, e2e::directBundleInfo());
  auto files = std::make_shared<FileSystemGtk>();
  auto panels = std::make_shared<SimPanels>();
  auto alerts = std::make_shared<SimAlerts>();
  Platform platform = gtk.platform();
  platform.fileSystem = files;
  platform.panels = panels;
  platform.alerts = alerts;
  auto trelk = TrelkController::make(std::make_shared<Shared>(platform, std::make_shared<AppInfo>(service.origin(), gtk.bundle)));
  // First beside the held file, as the user's folders usually are; then on another file system.
  fs::path sameFolder = root / "chosen";
  fs::create_directories(sameFolder);
  files->createDirectories(files->temporaryDirectory());
  std::string otherName = (otherFileSystem / "trelk-bench-XXXXXX").string();
  fs::path otherFolder = g_mkdtemp(otherName.data()) ? fs::path(otherName) : fs::path();

  std::printf("downloads: %d runs placing a %zu MiB file, against cp of the same file%s\n", runs, mebibytes,
              settled ? "; writes settled before each timed step" : "");
  std::printf("machine: %s\n", machineDescription().c_str());
  std::printf("held files under %s\n", files->temporaryDirectory().c_str());
  std::printf("\none file system: chosen places under %s\n", sameFolder.c_str());
  Figures same = measure(*trelk, *panels, *alerts, sameFolder, runs, mebibytes, settled);
  Figures other;
  bool across = !otherFolder.empty() && deviceOf(otherFolder) != deviceOf(files->temporaryDirectory());
  if (across) {
    std::printf("\ntwo file systems: chosen places under %s\n", otherFolder.c_str());
    other = measure(*trelk, *panels, *alerts, otherFolder, runs, mebibytes, settled);
  } else {
    std::printf("\ntwo file systems: %s is not another file system here; not measured\n", otherFileSystem.c_str());
  }
  summarise("one file system", same, true);
  if (across) summarise("two file systems", other, false);
  int failures = same.failures + other.failures;
  trelk.reset();
  std::error_code ignored;
  fs::remove_all(files->temporaryDirectory(), ignored);
  fs::remove_all(root, ignored);
  if (!otherFolder.empty()) fs::remove_all(otherFolder, ignored);
  return failures ? 1 : 0;
}

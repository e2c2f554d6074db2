// Placing a finished download: the terminal host's placement of a 1 GiB file at the place the user
// chose (through the real file system port), against `cp` of the same file in the same run, and the
// main thread's longest stall while the placement runs.
//
//   bench-download [--runs N] [--mebibytes N]
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "gtk/FileSystemGtk.h"
#include "harness/GtkTestPlatform.h"
#include "harness/RunLoop.h"
#include "host/AppInfo.h"
#include "host/Shared.h"
#include "host/TrelkController.h"
#include "sim/SimAlerts.h"
#include "sim/SimPanels.h"

namespace trelk::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kPlaceTimeout = 300;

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

}  // namespace
}  // namespace trelk::bench

int main(int argc, char** argv) {
  using namespace trelk;
  using namespace trelk::bench;
  auto root = useTemporaryUserFolders();
  gtk_init(&argc, &argv);
  int runs = 3;
  std::size_t mebibytes = 1024;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (arg == "--mebibytes" && i + 1 < argc) mebibytes = static_cast<std::size_t>(std::atol(argv[++i]));
    else {
      std::fprintf(stderr, "usage: %s [--runs N] [--mebibytes N]\n", argv[0]);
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
  // The chosen place lies on the same file system as the held file, as the user's folders usually do.
  fs::path chosenFolder = root / "chosen";
  fs::create_directories(chosenFolder);

  std::printf("downloads: %d runs placing a %zu MiB file, against cp of the same file\n", runs, mebibytes);
  std::printf("machine: %s\n", machineDescription().c_str());
  std::printf("held files under %s, chosen places under %s\n", files->temporaryDirectory().c_str(), chosenFolder.c_str());
  std::vector<double> placeTimes, copyTimes, stalls;
  int failures = 0;
  for (int run = 1; run <= runs; ++run) {
    auto download = std::make_shared<BenchDownload>();
    trelk->webView()->onDownload(download);
    fs::path chosen = chosenFolder / "download.bin";
    panels->saveAnswers.push_back({PanelResponse::OK, chosen});
    std::optional<fs::path> held;
    download->decideDestination("download.bin", [&held](std::optional<fs::path> place) { held = place; });
    if (!held || !writeFile(*held, mebibytes)) {
      std::fprintf(stderr, "run %d: no held place to write\n", run);
      ++failures;
      continue;
    }
    auto place = [&] {
      StallMeter meter;
      double start = now();
      download->onFinish();
      e2e::runUntil([&] { return fs::exists(chosen) && !fs::exists(held->parent_path()); }, kPlaceTimeout);
      double took = now() - start;
      e2e::runFor(0.05);  // one more tick, so a stall that ends with the placement is counted
      placeTimes.push_back(took * 1000);
      stalls.push_back(meter.longest() * 1000);
    };
    // Alternate the order, so the page cache and the disk favour neither. cp copies the same bytes:
    // the held file before the placement, or the placed file after it (the held one is gone then).
    if (run % 2) {
      copyTimes.push_back(timedCopy(*held, chosenFolder / "cp.bin") * 1000);
      place();
    } else {
      place();
      copyTimes.push_back(timedCopy(chosen, chosenFolder / "cp.bin") * 1000);
    }
    bool complete = fs::exists(chosen) && fs::file_size(chosen) == mebibytes << 20 && !fs::exists(held->parent_path()) &&
                    alerts->errors.empty();
    if (!complete) ++failures;
    std::printf("  run %d  placement %8.1f ms  cp %8.1f ms  longest main-thread stall %8.1f ms%s\n", run,
                placeTimes.back(), copyTimes.back(), stalls.back(), complete ? "" : "  (INCOMPLETE)");
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove(chosen, ignored);
    fs::remove(chosenFolder / "cp.bin", ignored);
  }
  std::printf("\ndownloads summary\n");
  std::printf("  placement ms:               %s\n", describe(spread(placeTimes), 1).c_str());
  std::printf("  cp ms:                      %s\n", describe(spread(copyTimes), 1).c_str());
  std::printf("  longest main-thread stall:  %s\n", describe(spread(stalls), 1).c_str());
  if (!placeTimes.empty() && !copyTimes.empty()) {
    std::printf("  ratio placement/cp: %.2fx\n", spread(placeTimes).median / spread(copyTimes).median);
  }
  trelk.reset();
  std::error_code ignored;
  fs::remove_all(files->temporaryDirectory(), ignored);
  fs::remove_all(root, ignored);
  return failures ? 1 : 0;
}

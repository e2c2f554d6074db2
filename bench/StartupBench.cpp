// Start-up and memory: the time from exec to the first finished load of the terminal page, and the
// memory (PSS summed over the program and every process it started) 2 s after that load, for the app
// (with and without the engine's sandbox, and painting without compositing), the minimal WebKitGTK program and Debian's Chromium in --app
// mode, on the same page of a local HTTPS service, each with a fresh profile, in turn, in the same run.
//
// The load is seen from outside: the page asks the service for "/loaded" from its load event, so no
// program needs a hook of its own.
//
//   bench-startup [--runs N] [--settle SECONDS] [--without-chromium]
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "gtk/RenderingGtk.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"

namespace trelk::bench {
namespace {

constexpr double kLoadTimeout = 60;
constexpr const char* kChromium = "chromium";

// A small terminal-like page: some style, some text, a script; it reports its own load.
constexpr const char* kTerminalPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Trelk</title>
<style>
body { margin: 0; background: rgb(32, 32, 35); color: #e6e6e6; font: 14px/1.4 monospace; }
header { padding: 8px 12px; background: #2a2a2e; border-bottom: 1px solid #3a3a40; }
.line { padding: 0 12px; white-space: pre; }
.prompt { color: #7fd17f; }
</style></head><body>
<header>Terminal</header>
<main id="screen"></main>
<script>
const screen = document.getElementById("screen");
for (let i = 0; i < 40; i++) {
  const line = document.createElement("div");
  line.className = "line";
  line.innerHTML = '<span class="prompt">$</span> echo line ' + i;
  screen.appendChild(line);
}
addEventListener("load", () => fetch("/loaded"));
</script></body></html>)";

struct Options {
  int runs = 5;
  double settle = 2;
  bool chromium = true;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) options.runs = std::atoi(argv[++i]);
    else if (arg == "--settle" && i + 1 < argc) options.settle = std::atof(argv[++i]);
    else if (arg == "--without-chromium") options.chromium = false;
    else {
      std::fprintf(stderr, "usage: %s [--runs N] [--settle SECONDS] [--without-chromium]\n", argv[0]);
      std::exit(2);
    }
  }
  return options;
}

struct Candidate {
  std::string name;
  std::function<std::vector<std::string>(const std::filesystem::path& profile)> argv;
  std::function<std::map<std::string, std::string>(const std::filesystem::path& profile)> environment;
};

struct Sample {
  double startup = 0;  // seconds
  long pss = 0;        // KiB
  std::string processes;
};

std::map<std::string, std::string> userFolders(const std::filesystem::path& profile) {
  return {{"XDG_DATA_HOME", (profile / "data").string()},
          {"XDG_CACHE_HOME", (profile / "cache").string()},
          {"XDG_CONFIG_HOME", (profile / "config").string()}};
}

std::optional<Sample> measure(e2e::TestService& service, const Candidate& candidate, const std::filesystem::path& root,
                              double settle) {
  auto profile = root / (candidate.name + "-profile");
  std::error_code ignored;
  std::filesystem::remove_all(profile, ignored);
  std::filesystem::create_directories(profile);
  std::size_t seen = service.requestsFor("/loaded").size();
  std::optional<Sample> sample;
  {
    Child child(candidate.argv(profile), candidate.environment(profile), Child::Output::Quiet);
    if (e2e::runUntil([&] { return service.requestsFor("/loaded").size() > seen || !child.running(); }, kLoadTimeout) &&
        service.requestsFor("/loaded").size() > seen) {
      double loaded = service.requestsFor("/loaded")[seen].time;
      e2e::runFor(settle);
      sample = Sample{loaded - child.started(), treePssKiB(child.pid()), describeTree(child.pid())};
    } else {
      std::fprintf(stderr, "%s: the page did not load within %.0f s\n", candidate.name.c_str(), kLoadTimeout);
    }
    child.stop();
  }
  std::filesystem::remove_all(profile, ignored);
  return sample;
}

}  // namespace
}  // namespace trelk::bench

int main(int argc, char** argv) {
  using namespace trelk::bench;
  auto root = useTemporaryUserFolders();
  gtk_init(&argc, &argv);
  Options options = parse(argc, argv);
  auto here = std::filesystem::path(argv[0]).parent_path();

  trelk::e2e::TestService service;
  service.page("/terminal", kTerminalPage);
  service.handle("/loaded", [](const trelk::e2e::ServiceRequest&) {
    return trelk::e2e::ServiceResponse{204, "text/plain", "", {}};
  });
  auto certificate = writeCertificate(service.certificate(), root);
  std::string url = service.url("/terminal");

  std::vector<Candidate> candidates;
  // The app as shipped, with one more setting of the environment, if any.
  auto app = [&](std::string name, std::map<std::string, std::string> extra) {
    return Candidate{std::move(name),
                     [&](const auto&) { return std::vector<std::string>{(here / "bench-trelk-app").string()}; },
                     [&, extra](const auto& profile) {
                       auto env = userFolders(profile);
                       env["TRELK_BENCH_ORIGIN"] = service.origin();
                       env["TRELK_BENCH_CERTIFICATE"] = certificate.string();
                       for (const auto& [variable, value] : extra) env[variable] = value;
                       return env;
                     }};
  };
  candidates.push_back(app("app", {}));
  // The app with its web content outside the engine's sandbox: what the sandbox costs.
  candidates.push_back(app("app-nosandbox", {{"TRELK_BENCH_SANDBOX", "off"}}));
  // The app painting without compositing, the engine's other mode: what the rendering choice costs.
  candidates.push_back(app("app-noncomp", {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}));
  candidates.push_back({"minimal",
                        [&](const auto&) {
                          return std::vector<std::string>{(here / "bench-minimal-view").string(), url,
                                                          certificate.string()};
                        },
                        userFolders});
  // The same, making the app's rendering choice: what the app costs above the engine, like for like.
  candidates.push_back({"minimal-like",
                        [&](const auto&) {
                          return std::vector<std::string>{(here / "bench-minimal-view").string(), "--app-rendering",
                                                          url, certificate.string()};
                        },
                        userFolders});
  if (options.chromium) {
    if (!g_find_program_in_path(kChromium)) {
      std::fprintf(stderr, "chromium is not installed (apt-get install chromium); measuring without it\n");
    } else {
      std::string hash = publicKeyHash(certificate);
      candidates.push_back({"chromium",
                            [url, hash](const std::filesystem::path& profile) {
                              return std::vector<std::string>{
                                  kChromium, "--app=" + url, "--user-data-dir=" + profile.string(), "--no-sandbox",
                                  "--disable-gpu", "--disable-quic", "--no-first-run",
                                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                  "--ignore-certificate-errors-spki-list=" + hash,
                                  // the app's first window size, as the minimal program has it too
                                  "--window-size=1440,900"};
                            },
                            [](const auto& profile) {
                              return std::map<std::string, std::string>{{"HOME", profile.string()}};
                            }});
    }
  }

  std::printf("start-up and memory: %d runs each, PSS %.1f s after the first finished load\n", options.runs,
              options.settle);
  std::printf("machine: %s\n", machineDescription().c_str());
  std::printf("minimal-like: the minimal program making the app's rendering choice (%s)\n",
              trelk::hasGpuRenderNode() ? "a GPU render node: the engine's default" : "no GPU: compositing, CPU painting");
  std::map<std::string, std::vector<double>> startup, memory;
  int failures = 0;
  for (int run = 1; run <= options.runs; ++run) {
    // Rotate the order, so no program always goes first after a pause or after a given other.
    for (std::size_t turn = 0; turn < candidates.size(); ++turn) {
      const Candidate& candidate = candidates[(turn + static_cast<std::size_t>(run)) % candidates.size()];
      auto sample = measure(service, candidate, root, options.settle);
      if (!sample) {
        ++failures;
        continue;
      }
      startup[candidate.name].push_back(sample->startup * 1000);
      memory[candidate.name].push_back(static_cast<double>(sample->pss) / 1024);
      std::printf("  run %d %-12s start-up %7.1f ms  PSS %7.1f MiB  (%s)\n", run, candidate.name.c_str(),
                  sample->startup * 1000, static_cast<double>(sample->pss) / 1024, sample->processes.c_str());
      std::fflush(stdout);
    }
  }

  std::printf("\nstart-up and memory summary\n");
  for (const auto& candidate : candidates) {
    if (startup[candidate.name].empty()) continue;
    std::printf("  %-12s start-up ms:  %s\n", candidate.name.c_str(), describe(spread(startup[candidate.name]), 1).c_str());
    std::printf("  %-12s PSS MiB:      %s\n", candidate.name.c_str(), describe(spread(memory[candidate.name]), 1).c_str());
  }
  auto ratio = [&](const char* what, std::map<std::string, std::vector<double>>& figures, const char* other,
                   double goal) {
    if (figures["app"].empty() || figures[other].empty()) return;
    double value = spread(figures["app"]).median / spread(figures[other]).median;
    std::printf("  ratio app/%s %s: %.2fx (goal <= %.2fx): %s\n", other, what, value, goal,
                value <= goal ? "met" : "missed");
  };
  ratio("start-up", startup, "minimal", 1.05);
  ratio("start-up", startup, "chromium", 1.0);
  ratio("start-up", startup, "minimal-like", 1.05);
  ratio("memory", memory, "minimal", 1.05);
  ratio("memory", memory, "minimal-like", 1.05);
  ratio("memory", memory, "chromium", 0.85);
  // The app against itself without one of its choices.
  auto cost = [&](const char* choice, const char* without) {
    for (auto* figures : {&startup, &memory}) {
      if ((*figures)["app"].empty() || (*figures)[without].empty()) continue;
      double with = spread((*figures)["app"]).median, other = spread((*figures)[without]).median;
      std::printf("  %s cost in %s: %+.1f %s (%.2fx)\n", choice, figures == &startup ? "start-up" : "memory",
                  with - other, figures == &startup ? "ms" : "MiB", with / other);
    }
  };
  cost("the sandbox's", "app-nosandbox");
  cost("the rendering choice's (against non-composited painting)", "app-noncomp");
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return failures ? 1 : 0;
}

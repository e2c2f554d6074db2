// The page bridge, measured from the page: the app's main web view (the terminal host on the GTK
// platform, in this process, as the end-to-end tests build it) against the engine floor (the minimal
// program, which answers the stock script message signal), alternating, in the same run.
//
//   bench-bridge [--runs N] [--messages N] [--warm-up N] [--app-only | --floor-only]
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "BridgePage.h"
#include "gtk/WebViewGtk.h"
#include "harness/GtkTestPlatform.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/TestWindow.h"
#include "host/TrelkController.h"

namespace trelk::bench {
namespace {

// Seconds a side may take to post its result before the run counts as failed.
constexpr double kRunTimeout = 300;

using Figures = std::map<std::string, std::string>;

struct Options {
  int runs = 5;
  int messages = 10000;
  int warmUp = 1000;
  bool app = true;
  bool floor = true;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A flag without a value, or a value that is not a number, gives 0, so "--runs" alone means no
    // runs.
    auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (arg == "--runs") options.runs = next();
    else if (arg == "--messages") options.messages = next();
    else if (arg == "--warm-up") options.warmUp = next();
    else if (arg == "--app-only") options.floor = false;
    else if (arg == "--floor-only") options.app = false;
    else {
      std::fprintf(stderr, "usage: %s [--runs N] [--messages N] [--warm-up N] [--app-only | --floor-only]\n", argv[0]);
      std::exit(2);
    }
  }
  return options;
}

// Keys and values belong to the table, so they are copied into the map before g_autoptr frees it.
Figures queryItems(const std::string& query) {
  Figures items;
  g_autoptr(GHashTable) table = g_uri_parse_params(query.c_str(), -1, "&", G_URI_PARAMS_WWW_FORM, nullptr);
  if (!table) return items;
  GHashTableIter iter;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, table);
  while (g_hash_table_iter_next(&iter, &key, &value)) {
    items[static_cast<const char*>(key)] = static_cast<const char*>(value);
  }
  return items;
}

// A missing or non-numeric item reads as 0.
double number(const Figures& figures, const char* key) {
  auto found = figures.find(key);
  return found == figures.end() ? 0 : std::atof(found->second.c_str());
}

class BridgeBench {
 public:
  explicit BridgeBench(const Options& options) : options_(options) {
    // Both pages are the same page, built once and captured by value, so app and floor run
    // identical scripts.
    std::string page = bridgePage(options.messages, options.warmUp);
    // A cross-origin isolated page gets the engine's fine timer (coarsened to 1 ms otherwise).
    auto isolated = [page](const e2e::ServiceRequest&) {
      return e2e::ServiceResponse{200, "text/html; charset=utf-8", page,
                                  {{"Cross-Origin-Opener-Policy", "same-origin"},
                                   {"Cross-Origin-Embedder-Policy", "require-corp"}}};
    };
    service_.handle("/terminal", isolated);
    service_.handle("/floor", isolated);
    // The page's fetch of /result stores its items, and await() watches result_ for them; the 204
    // answers with no body.
    service_.handle("/result", [this](const e2e::ServiceRequest& request) {
      result_ = queryItems(request.query);
      return e2e::ServiceResponse{204, "text/plain", "", {}};
    });
  }

  // The terminal host on the GTK platform, its web view shown in a window as the app shows it.
  std::optional<Figures> runApp() {
    // Cleared so that the previous run's result cannot end this run's wait at once.
    result_.reset();
    // Platform, controller and window are locals, so each run builds a fresh host and tears it
    // down on return.
    e2e::GtkTestPlatform gtk(service_, e2e::directBundleInfo());
    auto trelk = e2e::makeController(gtk, service_);
    e2e::TestWindow window(dynamic_cast<WebViewGtk&>(*trelk->webView()).widget(), 1440, 900);
    return await("app");
  }

  // The minimal program on its own page of the same service.
  std::optional<Figures> runFloor(const std::string& program, const std::filesystem::path& certificate) {
    result_.reset();
    // The floor program takes the page URL and the certificate path as its arguments; its output
    // is discarded.
    Child child({program, service_.url("/floor"), certificate.string()}, {}, Child::Output::Quiet);
    auto figures = await("floor");
    child.stop();
    return figures;
  }

  e2e::TestService& service() { return service_; }

 private:
  std::optional<Figures> await(const char* who) {
    // Without a result in time, the side fails and the caller counts it.
    if (!e2e::runUntil([this] { return result_.has_value(); }, kRunTimeout)) {
      std::fprintf(stderr, "%s: no result within %.0f s\n", who, kRunTimeout);
      return std::nullopt;
    }
    // The page reports a wrong reply or a thrown error as an "error" item in place of figures.
    if (result_->count("error")) {
      std::fprintf(stderr, "%s: %s\n", who, result_->at("error").c_str());
      return std::nullopt;
    }
    return result_;
  }

  Options options_;
  e2e::TestService service_;
  std::optional<Figures> result_;
};

void printRun(const char* who, int run, const Figures& figures) {
  // Times are milliseconds from the page's own clock; the resolution shows how fine that clock
  // was.
  std::printf("  run %d %-5s  median %.3f ms  p99 %.3f ms  min %.3f  max %.3f  mean %.3f  pipelined %.0f msg/s"
              "  (timer resolution %.3f ms)\n",
              run, who, number(figures, "median"), number(figures, "p99"), number(figures, "min"),
              number(figures, "max"), number(figures, "mean"), number(figures, "perSecond"),
              number(figures, "resolution"));
  std::fflush(stdout);
}

}  // namespace
}  // namespace trelk::bench

int main(int argc, char** argv) {
  using namespace trelk::bench;
  // Before gtk_init, so GLib reads the temporary folders and not the user's own.
  auto folder = useTemporaryUserFolders();
  gtk_init(&argc, &argv);
  Options options = parse(argc, argv);
  // The floor program is looked for beside this program.
  std::string program = (std::filesystem::path(argv[0]).parent_path() / "bench-minimal-view").string();

  std::printf("bridge: %d runs of %d sequential and %d pipelined messages after %d warm-up messages\n",
              options.runs, options.messages, options.messages, options.warmUp);
  std::printf("machine: %s\n", machineDescription().c_str());
  BridgeBench bench(options);
  // The floor program is handed this file; it is removed with the temporary folder at the end.
  auto certificate = writeCertificate(bench.service().certificate(), folder);

  std::vector<double> appMedian, appP99, appRate, floorMedian, floorP99, floorRate;
  int failures = 0;
  for (int run = 1; run <= options.runs; ++run) {
    // Alternate the order, so a drift in the machine's load falls on both alike.
    bool appFirst = run % 2 == 1;
    for (int turn = 0; turn < 2; ++turn) {
      // Run 1 (appFirst): turn 0 is the app and turn 1 the floor; run 2 reverses them.
      bool isApp = (turn == 0) == appFirst;
      if (isApp && options.app) {
        if (auto figures = bench.runApp()) {
          printRun("app", run, *figures);
          appMedian.push_back(number(*figures, "median"));
          appP99.push_back(number(*figures, "p99"));
          appRate.push_back(number(*figures, "perSecond"));
        } else {
          ++failures;
        }
      } else if (!isApp && options.floor) {
        if (auto figures = bench.runFloor(program, certificate)) {
          printRun("floor", run, *figures);
          floorMedian.push_back(number(*figures, "median"));
          floorP99.push_back(number(*figures, "p99"));
          floorRate.push_back(number(*figures, "perSecond"));
        } else {
          ++failures;
        }
      }
    }
  }

  std::printf("\nbridge summary over %zu app runs and %zu floor runs (ms per round trip; messages per second)\n",
              appMedian.size(), floorMedian.size());
  if (!appMedian.empty()) {
    std::printf("  app   round-trip median: %s\n", describe(spread(appMedian)).c_str());
    std::printf("  app   round-trip p99:    %s\n", describe(spread(appP99)).c_str());
    std::printf("  app   pipelined:         %s\n", describe(spread(appRate), 0).c_str());
  }
  if (!floorMedian.empty()) {
    std::printf("  floor round-trip median: %s\n", describe(spread(floorMedian)).c_str());
    std::printf("  floor round-trip p99:    %s\n", describe(spread(floorP99)).c_str());
    std::printf("  floor pipelined:         %s\n", describe(spread(floorRate), 0).c_str());
  }
  if (!appMedian.empty() && !floorMedian.empty()) {
    // Compares medians taken over the runs; below 1 means the app's round trip is quicker than the
    // floor's.
    double medianRatio = spread(appMedian).median / spread(floorMedian).median;
    double rateRatio = spread(appRate).median / spread(floorRate).median;
    std::printf("  ratio app/floor median round trip: %.2fx (goal <= 1.00x): %s\n", medianRatio,
                medianRatio <= 1.0 ? "met" : "missed");
    std::printf("  ratio app/floor pipelined rate:    %.2fx (goal >= 1.50x): %s\n", rateRatio,
                rateRatio >= 1.5 ? "met" : "missed");
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  // Any failed run makes the exit status 1, even though the summary over the remaining runs is
  // printed.
  return failures ? 1 : 0;
}

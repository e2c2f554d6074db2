// Streaming: a live candlestick chart on a 2D canvas (StreamPage.h), redrawn on every animation frame
// from prices a local WebSocket sends 50 times a second, in the app, the minimal WebKitGTK program and
// Debian's Chromium in --app mode, in turn, in the same run. After a warm-up, for a fixed time, it
// measures the frames the page counts, the CPU time (user + system, from /proc) of each program's whole
// process tree by process kind, and its PSS at the end; and beside them the X server's CPU time, which
// every program's drawing costs too but no program's tree holds.
//
//   bench-stream [--runs N] [--warmup S] [--duration S] [--only NAME,...] [--without-chromium]
//                [--variant LABEL:ITEM,...]... [--cpus LIST] [--profile DIR]
//
// A variant is the minimal program with the app's rendering choice plus its items: NAME=VALUE with an
// upper-case NAME is an environment variable (WEBKIT_SKIA_CPU_PAINTING_THREADS=4), any other is a
// WebKitSettings property (enable-2d-canvas-acceleration=false). --cpus pins this program and so every
// program it starts to those cores (taskset's list form: 0-3 or 0,2,4). --profile records the measured
// window of each program's tree with perf (cpu-clock, call graphs) into DIR.
#include <glib.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "StreamPage.h"
#include "gtk/RenderingGtk.h"
#include "harness/RunLoop.h"
#include "harness/TestService.h"
#include "harness/WebProcesses.h"

namespace trelk::bench {
namespace {

// Seconds to wait, after starting a program, for its page to say "ready" before the run counts as
// failed.
constexpr double kReadyTimeout = 60;
constexpr const char* kChromium = "chromium";
// The header printout derives the rate from this too: 1000 / 20 = 50 messages a second.
constexpr guint kTickMilliseconds = 20;  // 50 messages a second
// Candles in the history sent to each new connection before any tick.
constexpr int kHistoryCandles = 300;

// An empty only means every candidate, and an empty cpus or profile means no pinning or recording;
// each variant keeps its label and its items in the order given.
struct Options {
  int runs = 3;
  double warmup = 3;
  double duration = 10;
  bool chromium = true;
  std::set<std::string> only;
  std::vector<std::pair<std::string, std::vector<std::string>>> variants;
  std::string cpus;
  std::string profile;
};

// Empty parts are dropped, so "a,,b," gives just a and b; the same split serves comma lists and
// the NUL-separated /proc cmdline.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Never returns, so parse can call it in the middle of a branch.
[[noreturn]] void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--runs N] [--warmup S] [--duration S] [--only NAME,...] [--without-chromium]\n"
               "          [--variant LABEL:ITEM,...]... [--cpus LIST] [--profile DIR]\n",
               program);
  std::exit(2);
}

// A flag that takes a value matches only when a further argument exists; otherwise it falls
// through to usage. A repeated --runs keeps the last value, while --only and --variant add up.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--runs" && hasValue) options.runs = std::atoi(argv[++i]);
    else if (arg == "--warmup" && hasValue) options.warmup = std::atof(argv[++i]);
    else if (arg == "--duration" && hasValue) options.duration = std::atof(argv[++i]);
    else if (arg == "--only" && hasValue) {
      for (auto& name : split(argv[++i], ',')) options.only.insert(name);
    } else if (arg == "--without-chromium") options.chromium = false;
    else if (arg == "--variant" && hasValue) {
      std::string spec = argv[++i];
      auto colon = spec.find(':');
      // The label before the colon must not be empty; an empty item list is accepted and gives
      // minimal-like under a new name.
      if (colon == std::string::npos || colon == 0) usage(argv[0]);
      options.variants.emplace_back(spec.substr(0, colon), split(spec.substr(colon + 1), ','));
    } else if (arg == "--cpus" && hasValue) options.cpus = argv[++i];
    else if (arg == "--profile" && hasValue) options.profile = argv[++i];
    else usage(argv[0]);
  }
  // atoi and atof give 0 for text that is not a number, so a mistyped --runs or --duration also
  // ends here.
  if (options.runs < 1 || options.duration <= 0) usage(argv[0]);
  return options;
}

// Builds the mask from taskset's list form, e.g. "0-2,5" sets 0, 1, 2 and 5; a reversed range such
// as "3-1" adds nothing. It pins the calling thread, and processes started afterwards inherit the
// mask. False when the list names no core or the kernel refuses.
bool pinTo(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const auto& range : split(list, ',')) {
    auto dash = range.find('-');
    int first = std::atoi(range.substr(0, dash).c_str());
    int last = dash == std::string::npos ? first : std::atoi(range.substr(dash + 1).c_str());
    for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, &set);
  }
  return CPU_COUNT(&set) > 0 && sched_setaffinity(0, sizeof set, &set) == 0;
}

// CPU time ----------------------------------------------------------------------------------------------

std::string readFile(const std::string& path) {
  // Binary mode keeps the NULs of cmdline; a file that cannot be opened, as for a process that has
  // gone, gives an empty string.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What a process is: Chromium's --type (renderer, gpu-process, utility...), else the kernel's name.
std::string processKind(pid_t pid) {
  // Chromium rewrites its arguments into one string, so the type is looked for anywhere.
  std::string commandLine = readFile("/proc/" + std::to_string(pid) + "/cmdline");
  // 7 is the length of "--type=", so the kind starts just after it.
  auto type = commandLine.find("--type=");
  if (type != std::string::npos) {
    // The two-character string holds a space and a NUL; a plain " \0" literal would stop at the
    // NUL and search for spaces only. The kind ends at whichever separator comes first.
    auto end = commandLine.find_first_of(std::string(" \0", 2), type);
    return commandLine.substr(type + 7, end == std::string::npos ? std::string::npos : end - type - 7);
  }
  // comm is the kernel's short name and ends with a newline, trimmed below.
  std::string name = readFile("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Seconds of CPU (user + system) this process and its reaped children have used.
double cpuSeconds(pid_t pid) {
  // Fields are whitespace-separated, but the name in parentheses can itself hold spaces or ')', so
  // parsing starts after the last ')'.
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Skipping ") " lands on the state, field 3.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // After the name: state is field 3; utime, stime, cutime, cstime are fields 14 to 17.
  double ticks = 0;
  // Sums fields 14 to 17, which are in clock ticks; e.g. 250 ticks at 100 ticks a second is 2.5 s.
  // A vanished process yields an empty stat, no ')' and 0.
  for (int number = 3; number <= 17 && fields >> field; ++number) {
    if (number >= 14) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One process's kind and its cumulative CPU seconds per pid, with the wall-clock time the snapshot
// was taken.
struct CpuSnapshot {
  std::map<pid_t, std::pair<std::string, double>> processes;  // kind, CPU seconds
  double time = 0;
};

// Reads each pid's kind afresh, so a process is classed as it is at snapshot time.
CpuSnapshot snapshot(const std::vector<pid_t>& pids) {
  CpuSnapshot taken;
  taken.time = now();
  for (pid_t pid : pids) taken.processes[pid] = {processKind(pid), cpuSeconds(pid)};
  return taken;
}

// Share of one core by process kind over the time between the snapshots; a process that came
// meanwhile counts whole, one that went is lost (the run prints the tree, which shows neither).
std::map<std::string, double> coreShare(const CpuSnapshot& before, const CpuSnapshot& after) {
  // Example: a renderer at 4.0 s before and 9.0 s after over 10 s of wall time adds 50, half a
  // core; processes of the same kind add together.
  std::map<std::string, double> share;
  double seconds = after.time - before.time;
  for (const auto& [pid, process] : after.processes) {
    auto earlier = before.processes.find(pid);
    // A pid absent from the earlier snapshot counts all the CPU it has used since it started.
    double used = process.second - (earlier == before.processes.end() ? 0 : earlier->second.second);
    share[process.first] += used / seconds * 100;
  }
  return share;
}

// Sums the kinds; with several cores busy the result can exceed 100.
double total(const std::map<std::string, double>& shares) {
  double sum = 0;
  for (const auto& [kind, share] : shares) sum += share;
  return sum;
}

// The virtual display's server: the Xvfb process whose arguments name this DISPLAY.
pid_t displayServer() {
  // Without DISPLAY there is no server to find; 0 then makes measure report the X server share as
  // 0.
  const char* display = std::getenv("DISPLAY");
  if (!display) return 0;
  for (const auto& process : e2e::liveProcesses()) {
    if (process.name != "Xvfb") continue;
    // The cmdline is split on NUL into arguments, and one must equal the DISPLAY value exactly.
    auto arguments = split(readFile("/proc/" + std::to_string(process.pid) + "/cmdline"), '\0');
    for (const auto& argument : arguments) {
      if (argument == display) return process.pid;
    }
  }
  return 0;
}

// The stream ----------------------------------------------------------------------------------------------

// The page's report after "end".
struct Report {
  // Fields as the page sends them; a key missing from the report reads as -1.
  double frames = 0;
  double seconds = 0;
  double ticks = 0;
  double longest = 0;  // ms
};

// Finds the first "key": and parses the number after it; key.size() + 3 skips the two quotes and
// the colon. Example: "frames" in {"frames":612,...} reads 612. A missing key gives -1.
double number(const std::string& json, const std::string& key) {
  auto at = json.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::atof(json.c_str() + at + key.size() + 3);
}

// A WebSocket endpoint over HTTPS on its own port of 127.0.0.1 with the service's certificate: it sends
// the newest connection a history of candles, then a price every 20 ms.
class StreamService {
 public:
  explicit StreamService(GTlsCertificate* certificate)
      : server_(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "tls-certificate", certificate, nullptr))),
        random_(g_rand_new_with_seed(16)) {
    soup_server_add_websocket_handler(server_, "/stream", nullptr, nullptr, &StreamService::connected, this, nullptr);
    g_autoptr(GError) error = nullptr;
    auto options = SoupServerListenOptions(SOUP_SERVER_LISTEN_HTTPS | SOUP_SERVER_LISTEN_IPV4_ONLY);
    // A listen failure is thrown out of the constructor, which main does not catch.
    if (!soup_server_listen_local(server_, 0, options, &error)) {
      throw std::runtime_error(std::string("the stream service cannot listen: ") + error->message);
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    timer_ = g_timeout_add(kTickMilliseconds, &StreamService::tick, this);
  }

  // The timer goes first so tick cannot fire while the rest is being torn down.
  ~StreamService() {
    g_source_remove(timer_);
    drop();
    soup_server_disconnect(server_);
    g_object_unref(server_);
    g_rand_free(random_);
  }

  // The signal and timer callbacks hold this pointer, so the object must not be copied.
  StreamService(const StreamService&) = delete;
  StreamService& operator=(const StreamService&) = delete;

  std::string url() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/stream"; }

  // Forgets the connection and what it said, for the next program.
  void drop() {
    // Handlers are removed first so a late message cannot set ready or report again after the
    // reset below.
    if (connection_) {
      g_signal_handlers_disconnect_by_data(connection_, this);
      // Only an open connection is closed; one the peer has already closed is just released.
      if (soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
      }
      g_object_unref(connection_);
      connection_ = nullptr;
    }
    // Clearing these keeps one program's ready or report from being taken for the next one's.
    ready_ = false;
    report_.reset();
  }

  // ready turns true on the page's "ready" message and report fills on its "report"; drop clears
  // both.
  bool ready() const { return ready_; }
  const std::optional<Report>& report() const { return report_; }
  // Without an open connection the text is silently dropped, which is what lets tick run between
  // programs.
  void send(const char* text) {
    if (connection_ && soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_send_text(connection_, text);
    }
  }

 private:
  // Only the newest connection is kept: any earlier one is dropped first, then the history goes
  // out at once.
  static void connected(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
                        gpointer data) {
    auto* self = static_cast<StreamService*>(data);
    self->drop();
    self->connection_ = SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection));
    // self as the handler data is what drop's disconnect-by-data removes.
    g_signal_connect(connection, "message", G_CALLBACK(&StreamService::received), self);
    self->sendHistory();
  }

  // Binary frames are ignored; text is matched by substring, so the page must write "type":"ready"
  // and "type":"report" without spaces.
  static void received(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    auto* self = static_cast<StreamService*>(data);
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    std::string text(bytes, size);
    if (text.find("\"type\":\"ready\"") != std::string::npos) self->ready_ = true;
    if (text.find("\"type\":\"report\"") != std::string::npos) {
      self->report_ = Report{number(text, "frames"), number(text, "seconds"), number(text, "ticks"),
                             number(text, "longest")};
    }
  }

  // A random walk from the current price: each candle opens at the previous close, moves up to 1.2
  // either way, and high and low reach up to 0.6 beyond; volume is 200 to 2000. Example: close 100
  // gives open 100, close up to 101.2, high up to 101.8.
  void sendHistory() {
    std::string json = "{\"type\":\"history\",\"candles\":[";
    double close = price_;
    for (int i = 0; i < kHistoryCandles; ++i) {
      double open = close;
      close = open + g_rand_double_range(random_, -1.2, 1.2);
      double high = std::max(open, close) + g_rand_double_range(random_, 0, 0.6);
      double low = std::min(open, close) - g_rand_double_range(random_, 0, 0.6);
      char candle[160];
      std::snprintf(candle, sizeof candle, "%s[%.2f,%.2f,%.2f,%.2f,%.0f]", i ? "," : "", open, high, low, close,
                    g_rand_double_range(random_, 200, 2000));
      json += candle;
    }
    json += "]}";
    // The ticks continue from the history's last close, so the chart stays continuous.
    price_ = close;
    send(json.c_str());
  }

  // Every 20 ms the price moves up to 0.25 either way with a volume of 1 to 80; returning continue
  // keeps the source running until the destructor removes it.
  static gboolean tick(gpointer data) {
    auto* self = static_cast<StreamService*>(data);
    self->price_ += g_rand_double_range(self->random_, -0.25, 0.25);
    char json[128];
    std::snprintf(json, sizeof json, "{\"type\":\"tick\",\"price\":%.2f,\"volume\":%.0f}", self->price_,
                  g_rand_double_range(self->random_, 1, 80));
    self->send(json);
    return G_SOURCE_CONTINUE;
  }

  SoupServer* server_;
  // A fixed seed gives the same sequence of draws each time the bench starts.
  GRand* random_;
  int port_ = 0;
  guint timer_ = 0;
  double price_ = 100;
  SoupWebsocketConnection* connection_ = nullptr;
  bool ready_ = false;
  std::optional<Report> report_;
};

// Candidates and samples --------------------------------------------------------------------------------

struct Candidate {
  // argv is the full command; environment is merged over the user folders; chromium makes measure
  // add --user-data-dir for the fresh profile.
  std::string name;
  std::vector<std::string> argv;
  std::map<std::string, std::string> environment;  // beside the user folders
  bool chromium = false;
};

// fps and ticksPerSecond are per second of the page's own measured time, not the harness's.
struct Sample {
  double fps = 0;
  double ticksPerSecond = 0;
  double longestGap = 0;                   // ms
  std::map<std::string, double> cpu;       // % of one core, by process kind
  double display = 0;                      // the X server's % of one core
  long pss = 0;                            // KiB
  std::string processes;
};

// HOME goes to the profile too, so a program's other per-user files also start fresh.
std::map<std::string, std::string> userFolders(const std::filesystem::path& profile) {
  return {{"XDG_DATA_HOME", (profile / "data").string()},
          {"XDG_CACHE_HOME", (profile / "cache").string()},
          {"XDG_CONFIG_HOME", (profile / "config").string()},
          {"HOME", profile.string()}};
}

// Comma-separated pids, the form perf's -p takes.
std::string joined(const std::vector<pid_t>& pids) {
  std::string text;
  for (pid_t pid : pids) text += (text.empty() ? "" : ",") + std::to_string(pid);
  return text;
}

// Fresh profile, start the program, wait for ready, warm up, snapshot CPU, send begin, wait the
// duration, send end, snapshot again, then read PSS and the page's report. Returns nothing on any
// failure, always stopping the program and removing its profile.
std::optional<Sample> measure(StreamService& stream, const Candidate& candidate, const std::filesystem::path& root,
                              const Options& options, int run) {
  auto profile = root / (candidate.name + "-profile");
  std::error_code ignored;
  std::filesystem::remove_all(profile, ignored);
  std::filesystem::create_directories(profile);
  auto environment = userFolders(profile);
  for (const auto& [name, value] : candidate.environment) environment[name] = value;
  std::vector<std::string> argv = candidate.argv;
  if (candidate.chromium) argv.push_back("--user-data-dir=" + profile.string());

  // Dropping first keeps a connection or ready flag left by the previous program from counting for
  // this one.
  stream.drop();
  std::optional<Sample> sample;
  {
    Child child(argv, environment, Child::Output::Quiet);
    // The wait ends early if the program exits, hence the second check of ready.
    if (!e2e::runUntil([&] { return stream.ready() || !child.running(); }, kReadyTimeout) || !stream.ready()) {
      std::fprintf(stderr, "%s: the page did not start streaming within %.0f s\n", candidate.name.c_str(),
                   kReadyTimeout);
    } else {
      e2e::runFor(options.warmup);
      // The display server and process tree are looked up after warm-up, so processes started
      // while warming up are in the first snapshot.
      pid_t display = displayServer();
      auto tree = processTree(child.pid());
      std::unique_ptr<Child> perf;
      if (!options.profile.empty()) {
        auto file = std::filesystem::path(options.profile) / (candidate.name + "-" + std::to_string(run) + ".data");
        // perf attaches to the tree's pids as they were after warm-up; processes started later are
        // not recorded.
        perf = std::make_unique<Child>(std::vector<std::string>{"perf", "record", "-q", "-e", "cpu-clock", "-F", "499",
                                                                "-g", "-p", joined(tree), "-o", file.string()},
                                       std::map<std::string, std::string>{}, Child::Output::Quiet);
      }
      // Taken just before "begin" so the CPU window matches the window the page measures.
      auto before = snapshot(tree);
      auto displayBefore = snapshot({display});
      stream.send(R"({"type":"begin"})");
      e2e::runFor(options.duration);
      stream.send(R"({"type":"end"})");
      // The tree is listed again, so a process that started during the window counts whole.
      auto after = snapshot(processTree(child.pid()));
      auto displayAfter = snapshot({display});
      if (perf) {
        ::kill(perf->pid(), SIGINT);
        e2e::runUntil([&] { return !perf->running(); }, 10);
        perf.reset();
      }
      long pss = treePssKiB(child.pid());
      std::string processes = describeTree(child.pid());
      // Up to 5 s for the report; seconds > 0 guards the divisions and also rejects a report
      // without seconds, which reads as -1.
      if (e2e::runUntil([&] { return stream.report().has_value(); }, 5) && stream.report()->seconds > 0) {
        const Report& report = *stream.report();
        sample = Sample{report.frames / report.seconds, report.ticks / report.seconds, report.longest,
                        coreShare(before, after), display ? total(coreShare(displayBefore, displayAfter)) : 0,
                        pss, processes};
      } else {
        std::fprintf(stderr, "%s: the page sent no report\n", candidate.name.c_str());
      }
    }
    // Stopped inside the scope so the Child is gone before the profile folder is removed.
    child.stop();
  }
  stream.drop();
  std::filesystem::remove_all(profile, ignored);
  return sample;
}

// Renders e.g. "renderer 42.0, utility 1.5", in the map's alphabetical order of kinds.
std::string describeShares(const std::map<std::string, double>& shares) {
  std::string text;
  for (const auto& [kind, share] : shares) {
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.1f", text.empty() ? "" : ", ", kind.c_str(), share);
    text += part;
  }
  return text;
}

}  // namespace
}  // namespace trelk::bench

int main(int argc, char** argv) {
  using namespace trelk::bench;
  // The temporary user folders are set up before gtk_init.
  auto root = useTemporaryUserFolders();
  gtk_init(&argc, &argv);
  Options options = parse(argc, argv);
  // Pinning happens before any program starts, so every measured program inherits the cores.
  if (!options.cpus.empty() && !pinTo(options.cpus)) {
    std::fprintf(stderr, "cannot pin to cores %s\n", options.cpus.c_str());
    return 2;
  }
  if (!options.profile.empty()) std::filesystem::create_directories(options.profile);
  auto here = std::filesystem::path(argv[0]).parent_path();

  trelk::e2e::TestService service;
  // Built from the same certificate as the page service, so one certificate file covers both.
  StreamService stream(service.certificate());
  std::string page = kStreamPage;
  // 12 is the length of "@STREAM_URL@", so the placeholder is replaced whole by the wss URL.
  page.replace(page.find("@STREAM_URL@"), 12, stream.url());
  service.page("/terminal", page);
  auto certificate = writeCertificate(service.certificate(), root);
  std::string url = service.url("/terminal");
  std::string minimal = (here / "bench-minimal-view").string();

  std::vector<Candidate> candidates;
  candidates.push_back({"app",
                        {(here / "bench-trelk-app").string()},
                        {{"TRELK_BENCH_ORIGIN", service.origin()}, {"TRELK_BENCH_CERTIFICATE", certificate.string()}}});
  candidates.push_back({"minimal", {minimal, url, certificate.string()}, {}});
  candidates.push_back({"minimal-like", {minimal, "--app-rendering", url, certificate.string()}, {}});
  // A NAME=VALUE item whose name starts upper-case becomes an environment variable; any other
  // becomes a --set pair. URL and certificate come last, as positional arguments after the flags.
  for (const auto& [label, items] : options.variants) {
    Candidate variant{label, {minimal, "--app-rendering"}, {}};
    for (const auto& item : items) {
      auto equals = item.find('=');
      // isupper needs a non-negative value, hence the cast to unsigned char.
      bool environment = equals != std::string::npos && std::isupper(static_cast<unsigned char>(item[0]));
      if (environment) variant.environment[item.substr(0, equals)] = item.substr(equals + 1);
      else {
        variant.argv.push_back("--set");
        variant.argv.push_back(item);
      }
    }
    variant.argv.push_back(url);
    variant.argv.push_back(certificate.string());
    candidates.push_back(variant);
  }
  if (options.chromium) {
    if (!g_find_program_in_path(kChromium)) {
      std::fprintf(stderr, "chromium is not installed (apt-get install chromium); measuring without it\n");
    } else {
      // No --user-data-dir here; measure adds it, as the final true asks.
      candidates.push_back({"chromium",
                            {kChromium, "--app=" + url, "--no-sandbox", "--disable-gpu", "--disable-quic",
                             "--no-first-run", "--disable-background-networking", "--disable-component-update",
                             "--disable-sync", "--ignore-certificate-errors-spki-list=" + publicKeyHash(certificate),
                             // the app's first window size, as the minimal program has it too
                             "--window-size=1440,900"},
                            {},
                            true});
    }
  }
  // Filtering comes after every candidate is built, so --only can name variants and chromium too;
  // names that match nothing drop every candidate.
  if (!options.only.empty()) {
    std::erase_if(candidates, [&](const Candidate& candidate) { return !options.only.count(candidate.name); });
  }

  // 1000 / 20 prints 50 messages a second.
  std::printf("streaming chart: %d runs each, %.0f s measured after %.0f s warm-up, %u messages/s%s%s\n",
              options.runs, options.duration, options.warmup, 1000 / kTickMilliseconds,
              options.cpus.empty() ? "" : ", pinned to cores ", options.cpus.c_str());
  std::printf("machine: %s\n", machineDescription().c_str());
  std::printf("rendering without settings: %s\n",
              trelk::hasGpuRenderNode() ? "a GPU render node: the engine's default" : "no GPU render node");
  // Prints what sets each candidate apart: its environment except the TRELK_ variables, and each
  // argument starting with "--" or following a --set; the program path, URL and certificate are
  // left out.
  for (const auto& candidate : candidates) {
    std::string described;
    for (const auto& [name, value] : candidate.environment) {
      if (name.rfind("TRELK_", 0) != 0) described += name + "=" + value + " ";
    }
    for (std::size_t i = 1; i < candidate.argv.size(); ++i) {
      if (candidate.argv[i].rfind("--", 0) == 0 || (i > 1 && candidate.argv[i - 1] == "--set")) {
        described += candidate.argv[i] + " ";
      }
    }
    std::printf("  %-14s %s\n", candidate.name.c_str(), described.c_str());
  }

  // Per candidate name, one figure per successful run, for the summary's medians.
  std::map<std::string, std::vector<double>> fps, cpu, pss, display;
  int failures = 0;
  for (int run = 1; run <= options.runs; ++run) {
    // Rotate the order, so no program always goes first after a pause or after a given other.
    for (std::size_t turn = 0; turn < candidates.size(); ++turn) {
      // The start shifts by one each run: with four candidates, run 1 starts at index 1 and run 2
      // at index 2.
      const Candidate& candidate = candidates[(turn + static_cast<std::size_t>(run)) % candidates.size()];
      auto sample = measure(stream, candidate, root, options, run);
      if (!sample) {
        ++failures;
        continue;
      }
      // The whole tree's CPU is the sum over kinds.
      double used = total(sample->cpu);
      fps[candidate.name].push_back(sample->fps);
      cpu[candidate.name].push_back(used);
      pss[candidate.name].push_back(static_cast<double>(sample->pss) / 1024);
      display[candidate.name].push_back(sample->display);
      std::printf("  run %d %-14s %5.1f fps  CPU %6.1f%% (%s)  X server %5.1f%%  PSS %6.1f MiB  "
                  "ticks %.1f/s  longest frame gap %.0f ms  (%s)\n",
                  run, candidate.name.c_str(), sample->fps, used, describeShares(sample->cpu).c_str(), sample->display,
                  static_cast<double>(sample->pss) / 1024, sample->ticksPerSecond, sample->longestGap,
                  sample->processes.c_str());
      std::fflush(stdout);
    }
  }

  std::printf("\nstreaming summary (CPU in %% of one core, whole process tree)\n");
  for (const auto& candidate : candidates) {
    if (fps[candidate.name].empty()) continue;
    std::printf("  %-14s fps %s  CPU %s  X server %s  PSS MiB %s\n", candidate.name.c_str(),
                describe(spread(fps[candidate.name]), 1).c_str(), describe(spread(cpu[candidate.name]), 1).c_str(),
                describe(spread(display[candidate.name]), 1).c_str(), describe(spread(pss[candidate.name]), 1).c_str());
  }
  // Compares medians of successful runs; a candidate with no sample, or a missing chromium, prints
  // nothing.
  auto ratios = [&](const std::string& name, const std::string& other) {
    if (fps[name].empty() || fps[other].empty()) return;
    double frames = spread(fps[name]).median / spread(fps[other]).median;
    double used = spread(cpu[name]).median / spread(cpu[other]).median;
    double memory = spread(pss[name]).median / spread(pss[other]).median;
    // CPU per frame, so that a program drawing fewer frames does not look cheaper for it.
    double perFrame = used / frames;
    std::printf("  %s/%s: frames %.2fx (goal >= 0.90x: %s), CPU %.2fx (goal <= 1.00x: %s), memory %.2fx "
                "(goal <= 0.85x: %s), CPU per frame %.2fx\n",
                name.c_str(), other.c_str(), frames, frames >= 0.9 ? "met" : "missed", used,
                used <= 1.0 ? "met" : "missed", memory, memory <= 0.85 ? "met" : "missed", perFrame);
  };
  // Every candidate is set only against chromium, and chromium is skipped against itself.
  for (const auto& candidate : candidates) {
    if (candidate.name != "chromium") ratios(candidate.name, "chromium");
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  // Status 1 when any run of any candidate failed, even if the summary printed.
  return failures ? 1 : 0;
}

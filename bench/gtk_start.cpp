// Benchmarks: a GTK 3 application's start, to its first mapped window and its exit, without and
// with the GTK module colorpane, side by side, on a private Xvfb; both sides run with
// GTK_PATH=build/lib/gtk-3.0, one of them with colorpane in GTK3_MODULES. Two applications:
//   window    bench_gtk_start_window, the benchmark's own: a window with a label that ends once
//             mapped; no module on one side, colorpane on the other
//   mousepad  Debian's text editor, which would run on: the benchmark's quit module
//             (gtk_start_quit_module.c) ends it at its first mapped window, on both sides
//
//   BM_StartInTurn/APP   one run without and one with the module per iteration, the order
//                        alternating, so that both meet the machine in the same state. Its time
//                        is the run with the module; its counters each side's median wall time
//                        (without_ms, with_ms) and their ratio (with_over_without), the same
//                        of their processor time, user and system, from the kernel's account
//                        (without_cpu_ms, with_cpu_ms, cpu_with_over_without), and each
//                        side's median peak resident memory (/usr/bin/time's measure:
//                        without_rss_kb, with_rss_kb) and their difference (extra_rss_kb)
//   BM_Instructions/APP  one run of each under callgrind, whole process (without_instructions,
//                        with_instructions, with_over_without)
//
// Every run is checked: with the module, libcolorpane.so is the only object of ours loaded (not
// the tab's object, the platform library, CUPS or Net-SNMP); without it, none is.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "x_server.h"

namespace {

constexpr char kGtkPath[] = "GTK_PATH=" QV_BUILD_DIR "/lib/gtk-3.0";

// An application and its module lists without and with the module.
struct Application {
  const char* program;
  const char* without;
  const char* with;
};
constexpr Application kWindow = {QV_BUILD_DIR "/bin/bench_gtk_start_window", "GTK3_MODULES=",
                                 "GTK3_MODULES=colorpane"};
constexpr Application kMousepad = {"/usr/bin/mousepad", "GTK3_MODULES=" QV_BENCH_QUIT_MODULE,
                                   "GTK3_MODULES=" QV_BENCH_QUIT_MODULE ":colorpane"};
constexpr char kModuleObject[] = "/libcolorpane.so";
constexpr char kTimeProgram[] = "/usr/bin/time";
constexpr char kValgrind[] = "/usr/bin/valgrind";
constexpr char kCollected[] = "Collected : ";

// One run of the window program: its wall time in seconds (negative when it failed), what it
// printed, and the peak memory or the instruction count its wrapper measured (-1 if none).
struct StartRun {
  double seconds = -1;
  double cpuSeconds = 0;  // user and system time of the process and what it started
  std::string loaded;
  long long measure = -1;
  std::string error;
};

// The environment of one side: the X server's client environment, GTK_PATH and the module list.
std::vector<std::string> SideEnvironment(const xtest::XServer& x, const Application& app,
                                         bool withModule) {
  std::vector<std::string> env = x.ClientEnvironment();
  env.push_back(kGtkPath);
  env.push_back(withModule ? app.with : app.without);
  return env;
}

// Fails unless the run loaded exactly the objects of ours it should: the module alone, or none.
bool bLoadedAsExpected(const StartRun& run, bool withModule) {
  const bool module = run.loaded.find(kModuleObject) != std::string::npos;
  const std::size_t lines = std::count(run.loaded.begin(), run.loaded.end(), '\n');
  return withModule ? module && lines == 1 : lines == 0;
}

// The user and system time of this process's children that it has waited for, in seconds: the
// difference around one run is that run's, less moved by a busy machine than its wall time.
double dChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the window program under /usr/bin/time: wall time and peak resident memory in KiB.
StartRun RunTimed(const xtest::XServer& x, const Application& app, bool withModule) {
  StartRun run;
  char path[] = "/tmp/qv_bench_gtk_rss.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    run.error = "no file for the peak memory";
    return run;
  }
  close(fd);
  const double cpuBefore = dChildrenCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const childproc::ProgramRun ran = childproc::RunProgram(
      {kTimeProgram, "-f", "%M", "-o", path, app.program}, SideEnvironment(x, app, withModule));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  run.cpuSeconds = dChildrenCpuSeconds() - cpuBefore;
  if (FILE* f = std::fopen(path, "r")) {
    if (std::fscanf(f, "%lld", &run.measure) != 1) run.measure = -1;
    std::fclose(f);
  }
  unlink(path);
  run.loaded = ran.out;
  if (ran.exitCode != 0) {
    run.error = std::string(app.program) + " failed: " + ran.err;
  } else if (!bLoadedAsExpected(run, withModule)) {
    run.error = std::string(withModule ? "with" : "without") + " the module it loaded: " +
                (run.loaded.empty() ? "nothing of ours\n" : run.loaded) + ran.err;
  } else {
    run.seconds = took.count();
  }
  return run;
}

// Runs the window program under callgrind: the instructions of the whole process.
StartRun RunCounted(const xtest::XServer& x, const Application& app, bool withModule) {
  StartRun run;
  const childproc::ProgramRun ran = childproc::RunProgram(
      {kValgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null", app.program},
      SideEnvironment(x, app, withModule));
  run.loaded = ran.out;
  const std::size_t at = ran.err.find(kCollected);
  if (ran.exitCode != 0 || at == std::string::npos) {
    run.error = "callgrind failed: " + ran.err;
  } else if (!bLoadedAsExpected(run, withModule)) {
    run.error = "the module was not loaded as expected under callgrind: " + run.loaded;
  } else {
    run.measure = std::atoll(ran.err.c_str() + at + sizeof kCollected - 1);
    run.seconds = 0;
  }
  return run;
}

// The median of values (not empty); a load spike on a busy machine moves it less than a mean.
double dMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const xtest::XServer& MyXServer() {
  static const xtest::XServer x;
  return x;
}

// Skips the benchmark unless the X server runs and the application is there; the server.
const xtest::XServer* MyReadyXServer(benchmark::State& state, const Application& app) {
  const xtest::XServer& x = MyXServer();
  if (!x.ready()) {
    state.SkipWithError(("no X server: " + x.log()).c_str());
    return nullptr;
  }
  if (access(app.program, X_OK) != 0) {
    state.SkipWithError((std::string("no ") + app.program).c_str());
    return nullptr;
  }
  return &x;
}

// The first start of a fresh home builds caches (fontconfig's): one start of each side before
// anything is measured, so that neither side pays for them. False (the benchmark skipped) when a
// start fails.
bool bWarmCaches(benchmark::State& state, const xtest::XServer& x, const Application& app) {
  for (const bool withModule : {false, true}) {
    const StartRun warm = RunTimed(x, app, withModule);
    if (warm.seconds < 0) {
      state.SkipWithError(warm.error.c_str());
      return false;
    }
  }
  return true;
}

void BM_StartInTurn(benchmark::State& state, const Application& app) {
  const xtest::XServer* server = MyReadyXServer(state, app);
  if (server == nullptr || !bWarmCaches(state, *server, app)) return;
  const xtest::XServer& x = *server;
  std::vector<double> seconds[2], cpu[2], rss[2];
  bool withFirst = false;
  for (auto _ : state) {
    StartRun side[2];  // [0] without the module, [1] with it
    side[withFirst ? 1 : 0] = RunTimed(x, app, withFirst);
    side[withFirst ? 0 : 1] = RunTimed(x, app, !withFirst);
    for (const StartRun& run : side) {
      if (run.seconds < 0) state.SkipWithError(run.error.c_str());
    }
    if (side[0].seconds < 0 || side[1].seconds < 0) break;
    for (int i = 0; i < 2; ++i) {
      seconds[i].push_back(side[i].seconds);
      cpu[i].push_back(side[i].cpuSeconds);
      rss[i].push_back(double(side[i].measure));
    }
    state.SetIterationTime(side[1].seconds);
    withFirst = !withFirst;
  }
  if (seconds[0].empty()) return;
  const double without = dMedian(seconds[0]), with = dMedian(seconds[1]);
  state.counters["without_ms"] = without * 1e3;
  state.counters["with_ms"] = with * 1e3;
  state.counters["with_over_without"] = with / without;
  state.counters["without_cpu_ms"] = dMedian(cpu[0]) * 1e3;
  state.counters["with_cpu_ms"] = dMedian(cpu[1]) * 1e3;
  state.counters["cpu_with_over_without"] = dMedian(cpu[1]) / dMedian(cpu[0]);
  state.counters["without_rss_kb"] = dMedian(rss[0]);
  state.counters["with_rss_kb"] = dMedian(rss[1]);
  state.counters["extra_rss_kb"] = dMedian(rss[1]) - dMedian(rss[0]);
}
BENCHMARK_CAPTURE(BM_StartInTurn, window, kWindow)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(BM_StartInTurn, mousepad, kMousepad)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_Instructions(benchmark::State& state, const Application& app) {
  const xtest::XServer* server = MyReadyXServer(state, app);
  if (server == nullptr || !bWarmCaches(state, *server, app)) return;
  for (auto _ : state) {
    const StartRun without = RunCounted(*server, app, false);
    const StartRun with = RunCounted(*server, app, true);
    if (without.measure <= 0 || with.measure <= 0) {
      state.SkipWithError((without.error + with.error).c_str());
      break;
    }
    state.counters["without_instructions"] = double(without.measure);
    state.counters["with_instructions"] = double(with.measure);
    state.counters["with_over_without"] = double(with.measure) / double(without.measure);
  }
}
BENCHMARK_CAPTURE(BM_Instructions, window, kWindow)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Instructions, mousepad, kMousepad)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

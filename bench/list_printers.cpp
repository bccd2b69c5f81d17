// Listing a server's queues with the pane's support of each, as the number of queues grows:
// colorpane --list-printers against lpstat -v on the same private scheduler on loopback, for 50,
// 100, 200 and 400 queues (half of them Z881 queues, half Z551). Each run is a whole process;
// the ratio of the two at each size is printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cups_scheduler.h"
#include "representative_run.h"

namespace {

constexpr char kHost[] = QV_BUILD_DIR "/bin/colorpane";
std::unique_ptr<cupstest::Scheduler> gCups;
int gQueues = 0;

// Makes the scheduler hold count queues; false with lpadmin's words on standard error.
bool bHaveQueues(int count) {
  for (; gQueues < count; ++gQueues) {
    char name[16];
    std::snprintf(name, sizeof name, "Q%04d", gQueues);
    const std::string ppd = std::string(QV_BUILD_DIR) + "/samples/" +
                            (gQueues % 2 == 0 ? "TarsenHolmvikZ881.ppd" : "TarsenHolmvikZ551.ppd");
    if (!gCups->AddQueue(name, cupstest::Scheduler::CaptureURI("", name), ppd)) {
      std::fprintf(stderr, "list_printers: %s\n", gCups->log().c_str());
      return false;
    }
  }
  return true;
}

// Runs argv as a client of the scheduler once per iteration, timed as a whole process.
void vRunClient(benchmark::State& state, const std::vector<std::string>& argv) {
  if (!bHaveQueues(int(state.range(0)))) {
    state.SkipWithError("the queues can't be made");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const childproc::ProgramRun run = childproc::RunProgram(argv, gCups->ClientEnvironment());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (run.exitCode != 0) {
      state.SkipWithError((argv[0] + " failed: " + run.err).c_str());
      break;
    }
    state.SetIterationTime(took.count());
  }
}

void BM_ListPrinters(benchmark::State& state) {
  vRunClient(state, {kHost, "--list-printers"});
}
void BM_LpstatV(benchmark::State& state) {
  vRunClient(state, {"/usr/bin/lpstat", "-v"});
}
// Both at one size before the next, so that they share the scheduler's state.
BENCHMARK(BM_ListPrinters)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LpstatV)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListPrinters)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LpstatV)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListPrinters)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LpstatV)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListPrinters)->Arg(400)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LpstatV)->Arg(400)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each run's time per size (the median with repetitions) for the ratios.
class RatioReporter : public RepresentativeRunReporter {
 public:
  void vTake(const Run& run) override {
    times[run.run_name.function_name][std::stoi(run.run_name.args)] = run.GetAdjustedRealTime();
  }
  std::map<std::string, std::map<int, double>> times;  // by number of queues
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gCups = std::make_unique<cupstest::Scheduler>();
  if (!gCups->ready()) {
    std::fprintf(stderr, "list_printers: cupsd did not start: %s\n", gCups->log().c_str());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\ncolorpane --list-printers / lpstat -v\n");
  for (const auto& [queues, ours] : reporter.times["BM_ListPrinters"]) {
    const double theirs = reporter.times["BM_LpstatV"][queues];
    if (theirs > 0) {
      std::printf("  %4d queues: %8.1f ms / %6.1f ms = %5.1f\n", queues, ours, theirs,
                  ours / theirs);
    }
  }
  gCups.reset();
  benchmark::Shutdown();
  return 0;
}

// Benchmarks: building the choice list of a bound option with many choices (display texts and
// conflict marks) against CUPS's own opening of the same PPD with its defaults marked, and the
// whole host on PPDs with many choices against the floor program, the PPD work alone.
//
//   BM_OpenPPDAndMarkDefaults   ppdOpenFile and ppdMarkDefaults of the Z551 sample with 10,000 or
//                               40,000 more brightness choices
//   BM_ChoiceListOfLongOption   the choice list of that option, the PPD already open
//   BM_HostAndFloorInTurn       build/bin/colorpane --ppd BIG (the text report) and
//                               bench_dialog_floor BIG run in turn, the order alternating, on the
//                               Z881 sample with 10,000 more choices in each of the nine bound
//                               options (shape 9) or in the five popups' options only (shape 5);
//                               its time is the host's wall time, its counters the medians of
//                               both programs' wall and CPU times and peak resident memory
//                               (/usr/bin/time's measure) and the host's over the floor's
//   BM_HostThenFloorAfterPauses the same on the nine-option PPD, 11 runs of each, with a second's
//                               pause before each run: memory that has lain free costs more to
//                               fault in again than memory that the run before has just given
//                               back, as a print dialog opened now and then finds it
#include <benchmark/benchmark.h>
#include <cups/ppd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pane/pane.h"
#include "process_run.h"

namespace {

constexpr char kHost[] = QV_BUILD_DIR "/bin/colorpane";
constexpr char kFloorProgram[] = QV_BUILD_DIR "/bin/bench_dialog_floor";

// The bound options in the order of the sample's PPD; the first five are the popups'.
constexpr const char* kPopupOptions[] = {"QVBrightness", "QVImageHalftone", "QVTextHalftone",
                                         "QVGraphicsHalftone", "QVEdgeType"};
constexpr const char* kCheckBoxOptions[] = {"QVEconoMode", "QVImageEdgeEnhance",
                                            "QVTextEdgeEnhance", "QVGraphicsEdgeEnhance"};

std::string SampleText(const char* name) {
  std::ostringstream sample;
  sample << std::ifstream(std::string(QV_SOURCE_DIR) + "/samples/" + name).rdbuf();
  return sample.str();
}

// A file of the temporary directory named for this process; the benchmark removes it.
std::string TemporaryPPD(const std::string& what, const std::string& text) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("qv_bench_popup_" + std::to_string(getpid()) + "_" + what + ".ppd"))
                               .string();
  std::ofstream(path) << text;
  return path;
}

// Inserts count choices "C<i>/<option> choice <i>" before the option's CloseUI line.
void vAddChoices(std::string& text, const std::string& option, int count) {
  const std::string close = "*CloseUI: *" + option + "\n";
  std::string choices;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    choices += "*" + option + " C" + n + "/" + option + " choice " + n + ": \"\"\n";
  }
  text.insert(text.find(close), choices);
}

// The Z551 sample with count more brightness choices and two constraints on the option.
std::string LongOptionPPD(int count) {
  std::string text = SampleText("TarsenHolmvikZ551.ppd");
  const std::string close = "*CloseUI: *QVBrightness\n";
  std::string choices;
  for (int i = 0; i < count; ++i) {
    choices +=
        "*QVBrightness B" + std::to_string(i) + "/Brightness " + std::to_string(i) + ": \"\"\n";
  }
  text.insert(text.find(close), choices);
  text += "*UIConstraints: *QVBrightness B7 *QVEconoMode True\n";
  text += "*UIConstraints: *QVEconoMode True *QVBrightness B7\n";
  return TemporaryPPD(std::to_string(count), text);
}

// The Z881 sample with 10,000 more choices in each of the five popups' options, and with
// nineOptions in the four check boxes' options too.
std::string ManyChoicesPPD(bool nineOptions) {
  std::string text = SampleText("TarsenHolmvikZ881.ppd");
  for (const char* option : kPopupOptions) vAddChoices(text, option, 10000);
  if (nineOptions) {
    for (const char* option : kCheckBoxOptions) vAddChoices(text, option, 10000);
  }
  return TemporaryPPD(nineOptions ? "nine" : "five", text);
}

void BM_OpenPPDAndMarkDefaults(benchmark::State& state) {
  const std::string path = LongOptionPPD(int(state.range(0)));
  for (auto _ : state) {
    ppd_file_t* ppd = ppdOpenFile(path.c_str());
    ppdMarkDefaults(ppd);
    benchmark::DoNotOptimize(ppd);
    ppdClose(ppd);
  }
  std::filesystem::remove(path);
}

void BM_ChoiceListOfLongOption(benchmark::State& state) {
  const std::string path = LongOptionPPD(int(state.range(0)));
  ppd_file_t* ppd = ppdOpenFile(path.c_str());
  ppdMarkDefaults(ppd);
  for (auto _ : state) {
    CFMutableArrayRef list = nullptr;
    GetPPDArrayForUIOption(ppd, "QVBrightness", &list);
    benchmark::DoNotOptimize(list);
    CFRelease(list);
  }
  ppdClose(ppd);
  std::filesystem::remove(path);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The host and the floor program run in turn on the PPD of nineOptions or five, the order
// alternating, each run after a pause of pauseMs; the medians and the host's over the floor's as
// counters.
void vMeasureHostAndFloor(benchmark::State& state, bool nineOptions, int pauseMs) {
  const std::string path = ManyChoicesPPD(nineOptions);
  const std::vector<std::string> host = {kHost, "--ppd", path};
  const std::vector<std::string> floor = {kFloorProgram, path};
  std::vector<double> hostWall, floorWall, hostCpu, floorCpu, hostPeak, floorPeak;
  const auto Pause = [pauseMs] {
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  };
  bool hostFirst = true;
  for (auto _ : state) {
    Pause();
    const ProcessRun first = MeasureProcess(hostFirst ? host : floor);
    Pause();
    const ProcessRun second = MeasureProcess(hostFirst ? floor : host);
    if (first.wallSeconds < 0 || second.wallSeconds < 0 || first.peakKb < 0 || second.peakKb < 0) {
      state.SkipWithError("a process failed");
      break;
    }
    const ProcessRun& h = hostFirst ? first : second;
    const ProcessRun& f = hostFirst ? second : first;
    hostWall.push_back(h.wallSeconds);
    floorWall.push_back(f.wallSeconds);
    hostCpu.push_back(h.cpuSeconds);
    floorCpu.push_back(f.cpuSeconds);
    hostPeak.push_back(double(h.peakKb));
    floorPeak.push_back(double(f.peakKb));
    state.SetIterationTime(h.wallSeconds);
    hostFirst = !hostFirst;
  }
  std::filesystem::remove(path);
  if (hostWall.empty()) return;
  const double ms = 1000, mb = 1.0 / 1024;
  state.counters["host_ms"] = Median(hostWall) * ms;
  state.counters["floor_ms"] = Median(floorWall) * ms;
  state.counters["wall_ratio"] = Median(hostWall) / Median(floorWall);
  state.counters["host_cpu_ms"] = Median(hostCpu) * ms;
  state.counters["floor_cpu_ms"] = Median(floorCpu) * ms;
  state.counters["cpu_ratio"] = Median(hostCpu) / Median(floorCpu);
  state.counters["host_MiB"] = Median(hostPeak) * mb;
  state.counters["floor_MiB"] = Median(floorPeak) * mb;
  state.counters["memory_ratio"] = Median(hostPeak) / Median(floorPeak);
}

void BM_HostAndFloorInTurn(benchmark::State& state) {
  vMeasureHostAndFloor(state, state.range(0) == 9, 0);
}

void BM_HostThenFloorAfterPauses(benchmark::State& state) {
  vMeasureHostAndFloor(state, true, 1000);
}

BENCHMARK(BM_OpenPPDAndMarkDefaults)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChoiceListOfLongOption)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostAndFloorInTurn)
    ->ArgName("options")
    ->Arg(9)
    ->Arg(5)
    ->Iterations(21)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostThenFloorAfterPauses)
    ->Iterations(11)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

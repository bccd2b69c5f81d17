// Benchmarks: building the choice list of a bound option with many choices (display texts and
// conflict marks) against CUPS's own opening of the same PPD with its defaults marked.
#include <benchmark/benchmark.h>
#include <cups/ppd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pane/pane.h"

namespace {

// The Z551 sample with count more brightness choices and two constraints on the option, written
// into the temporary directory; the benchmark removes it.
std::string LongOptionPPD(int count) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("qv_bench_popup_" + std::to_string(getpid()) + "_" + std::to_string(count) + ".ppd"))
          .string();
  std::ostringstream sample;
  sample << std::ifstream(std::string(QV_SOURCE_DIR) + "/samples/TarsenHolmvikZ551.ppd").rdbuf();
  std::string text = sample.str();
  const std::string close = "*CloseUI: *QVBrightness\n";
  std::string choices;
  for (int i = 0; i < count; ++i) {
    choices +=
        "*QVBrightness B" + std::to_string(i) + "/Brightness " + std::to_string(i) + ": \"\"\n";
  }
  text.insert(text.find(close), choices);
  text += "*UIConstraints: *QVBrightness B7 *QVEconoMode True\n";
  text += "*UIConstraints: *QVEconoMode True *QVBrightness B7\n";
  std::ofstream(path) << text;
  return path;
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

BENCHMARK(BM_OpenPPDAndMarkDefaults)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChoiceListOfLongOption)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

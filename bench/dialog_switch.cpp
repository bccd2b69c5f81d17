// Benchmarks: GTK's print dialog with and without the Color Options tab, side by side, on a
// private Xvfb and a private CUPS scheduler with two queues, a Z881 and a Z551. The program is
// the benchmark's own (dialog_switch_window.c), a plain GtkPrintUnixDialog: once without a GTK
// module, GTK alone on the two queues, once with colorpane in GTK3_MODULES, the pane on them. It
// opens the dialog on the Z881 and then switches to the Z551 and back through the printer list,
// each time until ready: the printer selected with its options loaded, nothing waiting for the
// printer and the next frame painted.
//
//   BM_DialogInTurn/hidden
//                     one run without and one with the module per iteration, the order
//                     alternating, GTK's General page shown throughout. Counters, each side's
//                     median and their ratio:
//                       open_*           showing the dialog until ready on the first queue
//                                        and its parts: open_until_selected_* until GTK
//                                        selected the queue, open_selected_to_frame_* from
//                                        then until the next frame began, and
//                                        open_frame_to_ready_* that frame until ready
//                       first_switch_*   the first switch, to a queue not shown before
//                       later_switch_*   every later switch (the run's median of them)
//   BM_DialogInTurn/shown
//                     the same with a page of printer options shown after the open: GTK's
//                     "Image Quality" page alone, the "Color Options" page with the module;
//                     show_* is from the click on the page's tab until ready, and the switches
//                     happen with that page shown
//   BM_Instructions   one run of each under callgrind, whole process, the same program and
//                     switches (plain_instructions, pane_instructions, pane_over_plain);
//                     with DIALOG_SWITCH_PROFILES=DIR its profiles are kept as DIR/plain.out and
//                     DIR/pane.out, for callgrind_annotate, and with DIALOG_SWITCH_COUNTED=N it
//                     counts N switches (0: the open alone)
//   With DIALOG_SWITCH_LAYOUTS=FILE every run appends each layout phase of its dialog to FILE
//   (see dialog_switch_window.c), and BM_Instructions counts the open's layout phases alone,
//   each a part of its own (DIR/plain.out.1, DIR/plain.out.2, ...).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "cups_scheduler.h"
#include "x_server.h"

namespace {

constexpr char kProgram[] = QV_BUILD_DIR "/bin/bench_dialog_switch_window";
constexpr char kFirstQueue[] = "Z881";
constexpr char kSecondQueue[] = "Z551";
constexpr char kSwitches[] = "9";
constexpr char kModuleObject[] = "/libcolorpane.so";
constexpr char kValgrind[] = "/usr/bin/valgrind";
constexpr char kCollected[] = "Collected : ";

std::unique_ptr<xtest::XServer> gX;
std::unique_ptr<cupstest::Scheduler> gCups;

// One run of the dialog program: its measures in milliseconds, or the reason it failed.
struct DialogRun {
  double openMs = -1;
  // When in the open GTK selected the printer, and when the first frame after that began.
  double openSelectedMs = -1;
  double openFrameMs = -1;
  double showMs = -1;
  std::vector<double> switchMs;
  long long instructions = -1;
  std::string error;
};

double dMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The file the runs append their layout phases to, or null.
const char* MyLayoutsFile() {
  const char* file = std::getenv("DIALOG_SWITCH_LAYOUTS");
  return file != nullptr && *file != '\0' ? file : nullptr;
}

// The X server's client environment with the scheduler's over it (its home wins), GTK_PATH, and
// the module list of the side.
std::vector<std::string> SideEnvironment(bool withPane) {
  std::map<std::string, std::string> byName;
  std::vector<std::string> merged = gX->ClientEnvironment();
  for (const std::string& entry : gCups->ClientEnvironment()) merged.push_back(entry);
  for (const std::string& entry : merged) {
    const std::size_t eq = entry.find('=');
    byName[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  byName["GTK_PATH"] = QV_BUILD_DIR "/lib/gtk-3.0";
  byName["GTK3_MODULES"] = withPane ? "colorpane" : "";
  if (const char* layouts = MyLayoutsFile()) byName["DIALOG_SWITCH_LAYOUTS"] = layouts;
  std::vector<std::string> env;
  for (const auto& [name, value] : byName) env.push_back(name + "=" + value);
  return env;
}

// Which notebook page each side shows after the open (its tab label), or none.
struct ShownPages {
  const char* plain;
  const char* pane;
};

// Reads the program's lines: "open MS TAB", with a page "show MS TAB", "switch MS TAB"..., then
// the objects of ours it loaded. With the module, the tab must show on every measure (both
// queues are supported), and without it, never.
DialogRun ParseRun(const childproc::ProgramRun& ran, bool withPane, std::size_t switches,
                   bool page) {
  DialogRun run;
  if (ran.exitCode != 0) {
    run.error = "the dialog program failed: " + ran.err;
    return run;
  }
  std::istringstream lines(ran.out);
  bool module = false;
  bool tabAsExpected = true;
  for (std::string line; std::getline(lines, line);) {
    double ms = 0;
    int tab = 0;
    char what[16] = {};
    const bool measure = std::sscanf(line.c_str(), "%15s %lf %d", what, &ms, &tab) == 3;
    if (measure) tabAsExpected = tabAsExpected && (tab == 1) == withPane;
    double selectedMs = 0, frameMs = 0;
    if (std::sscanf(line.c_str(), "phases %15s %lf %lf", what, &selectedMs, &frameMs) == 3) {
      if (std::string(what) == "open") {
        run.openSelectedMs = selectedMs;
        run.openFrameMs = frameMs;
      }
    } else if (measure && std::string(what) == "open") {
      run.openMs = ms;
    } else if (measure && std::string(what) == "show") {
      run.showMs = ms;
    } else if (measure && std::string(what) == "switch") {
      run.switchMs.push_back(ms);
    } else {
      module = module || line.find(kModuleObject) != std::string::npos;
    }
  }
  // GTK's CUPS backend loads libcups on both sides; the module is on one only.
  if (module != withPane) {
    run.error = std::string(withPane ? "with" : "without") + " the module, it loaded: " + ran.out;
  } else if (!tabAsExpected) {
    run.error = std::string("the tab was ") + (withPane ? "not shown: " : "shown: ") + ran.out;
  } else if (run.openMs < 0 || run.openSelectedMs < 0 || run.openFrameMs < 0 ||
             (page && run.showMs < 0) || run.switchMs.size() != switches) {
    run.error = "the dialog program measured too little: " + ran.out + ran.err;
  }
  return run;
}

// How many switches a run makes: nine, or for a counted run DIALOG_SWITCH_COUNTED when set.
std::string MySwitches(bool counted) {
  const char* count = counted ? std::getenv("DIALOG_SWITCH_COUNTED") : nullptr;
  return count != nullptr && *count != '\0' ? count : kSwitches;
}

DialogRun RunDialog(bool withPane, bool counted, const ShownPages& pages = {}) {
  const std::string switches = MySwitches(counted);
  std::vector<std::string> argv = {kProgram, kFirstQueue, kSecondQueue, switches};
  const char* page = withPane ? pages.pane : pages.plain;
  if (page != nullptr) argv.push_back(page);
  if (counted) {
    const char* profiles = std::getenv("DIALOG_SWITCH_PROFILES");
    const std::string out = profiles != nullptr && *profiles != '\0'
                                ? std::string(profiles) + (withPane ? "/pane.out" : "/plain.out")
                                : std::string("/dev/null");
    argv.insert(argv.begin(), {kValgrind, "--tool=callgrind", "--callgrind-out-file=" + out});
    // The program turns the collection on for the open's layout phases.
    if (MyLayoutsFile() != nullptr) argv.insert(argv.begin() + 2, "--collect-atstart=no");
  }
  const childproc::ProgramRun ran = childproc::RunProgram(argv, SideEnvironment(withPane));
  DialogRun run =
      ParseRun(ran, withPane, std::size_t(std::atoi(switches.c_str())), page != nullptr);
  if (counted && run.error.empty()) {
    const std::size_t at = ran.err.find(kCollected);
    if (at == std::string::npos) {
      run.error = "callgrind counted nothing: " + ran.err;
    } else {
      run.instructions = std::atoll(ran.err.c_str() + at + sizeof kCollected - 1);
    }
  }
  return run;
}

void BM_DialogInTurn(benchmark::State& state, const ShownPages& pages) {
  // A fresh home builds caches on its first dialog (fontconfig's): one of each first.
  for (const bool withPane : {false, true}) {
    const DialogRun warm = RunDialog(withPane, false, pages);
    if (!warm.error.empty()) {
      state.SkipWithError(warm.error.c_str());
      return;
    }
  }
  std::vector<double> open[2], show[2], first[2], later[2];  // [0] GTK alone, [1] the pane
  // The open's three parts: until GTK's selection, from it until the next frame began, and that
  // frame until ready.
  std::vector<double> untilSelected[2], untilFrame[2], frameToReady[2];
  bool paneFirst = false;
  for (auto _ : state) {
    DialogRun side[2];
    side[paneFirst ? 1 : 0] = RunDialog(paneFirst, false, pages);
    side[paneFirst ? 0 : 1] = RunDialog(!paneFirst, false, pages);
    if (!side[0].error.empty() || !side[1].error.empty()) {
      state.SkipWithError((side[0].error + side[1].error).c_str());
      break;
    }
    for (int i = 0; i < 2; ++i) {
      open[i].push_back(side[i].openMs);
      untilSelected[i].push_back(side[i].openSelectedMs);
      untilFrame[i].push_back(side[i].openFrameMs - side[i].openSelectedMs);
      frameToReady[i].push_back(side[i].openMs - side[i].openFrameMs);
      show[i].push_back(side[i].showMs);
      first[i].push_back(side[i].switchMs.front());
      later[i].push_back(
          dMedian(std::vector<double>(side[i].switchMs.begin() + 1, side[i].switchMs.end())));
    }
    state.SetIterationTime((side[1].openMs + side[1].switchMs.front()) / 1e3);
    paneFirst = !paneFirst;
  }
  if (open[0].empty()) return;
  const auto vCount = [&](const char* name, const std::vector<double>* values) {
    const double plain = dMedian(values[0]), pane = dMedian(values[1]);
    state.counters[std::string(name) + "_plain_ms"] = plain;
    state.counters[std::string(name) + "_pane_ms"] = pane;
    state.counters[std::string(name) + "_ratio"] = pane / plain;
    std::printf("%-7s %-13s GTK alone %8.2f ms   with the pane %8.2f ms   ratio %5.2f\n",
                pages.pane != nullptr ? "shown" : "hidden", name, plain, pane, pane / plain);
  };
  vCount("open", open);
  // Where the open's time goes, each part's median on each side and the difference.
  const auto vPart = [&](const char* name, const std::vector<double>* values) {
    const double plain = dMedian(values[0]), pane = dMedian(values[1]);
    state.counters[std::string(name) + "_plain_ms"] = plain;
    state.counters[std::string(name) + "_pane_ms"] = pane;
    std::printf("%-7s   %-25s GTK alone %8.2f ms   with the pane %8.2f ms   more  %+5.2f ms\n",
                pages.pane != nullptr ? "shown" : "hidden", name, plain, pane, pane - plain);
  };
  vPart("open_until_selected", untilSelected);
  vPart("open_selected_to_frame", untilFrame);
  vPart("open_frame_to_ready", frameToReady);
  if (pages.pane != nullptr) vCount("show", show);
  vCount("first_switch", first);
  vCount("later_switch", later);
}
BENCHMARK_CAPTURE(BM_DialogInTurn, hidden, ShownPages{})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK_CAPTURE(BM_DialogInTurn, shown, ShownPages{"Image Quality", "Color Options"})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_Instructions(benchmark::State& state) {
  if (access(kValgrind, X_OK) != 0) {
    state.SkipWithError("no valgrind");
    return;
  }
  for (auto _ : state) {
    const DialogRun plain = RunDialog(false, true);
    const DialogRun pane = RunDialog(true, true);
    if (plain.instructions <= 0 || pane.instructions <= 0) {
      state.SkipWithError((plain.error + pane.error).c_str());
      break;
    }
    state.counters["plain_instructions"] = double(plain.instructions);
    state.counters["pane_instructions"] = double(pane.instructions);
    state.counters["pane_over_plain"] = double(pane.instructions) / double(plain.instructions);
  }
}
BENCHMARK(BM_Instructions)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gX = std::make_unique<xtest::XServer>();
  if (!gX->ready()) {
    std::fprintf(stderr, "dialog_switch: no X server: %s\n", gX->log().c_str());
    return 1;
  }
  gCups = std::make_unique<cupstest::Scheduler>();
  if (!gCups->ready()) {
    std::fprintf(stderr, "dialog_switch: cupsd did not start: %s\n", gCups->log().c_str());
    return 1;
  }
  for (const char* queue : {kFirstQueue, kSecondQueue}) {
    const std::string ppd =
        std::string(QV_BUILD_DIR) + "/samples/TarsenHolmvik" + queue + ".ppd";
    if (!gCups->AddQueue(queue, cupstest::Scheduler::CaptureURI("", queue), ppd)) {
      std::fprintf(stderr, "dialog_switch: %s\n", gCups->log().c_str());
      return 1;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  gCups.reset();
  gX.reset();
  benchmark::Shutdown();
  return 0;
}

// Benchmarks: opening the pane on the sample Z881 printer (no device URI), side by side with the
// floor under it, the PPD work alone (dialog_floor.c).
//
//   BM_FloorPPDWork      the floor's PPD work in this process
//   BM_RepeatedDialog    the plug-in already loaded: prologue, initialise (which opens the pane),
//                        close, terminate, on a fresh dialog each time
//   BM_FirstOpen         a fresh process each time: the plug-in loaded through the bundle's
//                        information dictionary and factory, then prologue and initialise; the
//                        time is measured inside that process from before the load
//   BM_FloorFirstWork    the floor's first PPD work in a fresh process, timed inside it as
//                        BM_FirstOpen is: the floor under a first open, cold as it is
//   BM_HostProcess       the whole host process, build/bin/colorpane with no arguments
//   BM_FloorProcess      the whole floor program, bench_dialog_floor on the same PPD
//   BM_HostAndFloorInTurn  the two processes run in turn, one of each per iteration (the order
//                        alternating), so that both meet the machine in the same state; its
//                        time is the host's, its counter "host_over_floor" the ratio of the two
//                        totals
//
// The process benchmarks report the peak resident memory of the process as "maxrss_kb"
// (/usr/bin/time's measure). At the end the ratios of each to its floor are printed.
#include <benchmark/benchmark.h>
#include <cups/ppd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialog_floor.h"
#include "process_run.h"
#include "representative_run.h"
#include "platform/Platform.h"

namespace {

constexpr char kSamplePPD[] = QV_BUILD_DIR "/samples/TarsenHolmvikZ881.ppd";
constexpr char kBundleDir[] = QV_BUILD_DIR "/ColorOptions.plugin";
constexpr char kHost[] = QV_BUILD_DIR "/bin/colorpane";
constexpr char kFloorProgram[] = QV_BUILD_DIR "/bin/bench_dialog_floor";
constexpr char kFirstOpenOption[] = "--first-open-once";
constexpr char kFloorFirstWorkOption[] = "--floor-work-once";
constexpr char kSelf[] = QV_BUILD_DIR "/bin/bench_dialog_open";
constexpr Rect kDialogBounds{0, 0, 380, 500};
constexpr Rect kParentPaneBounds{20, 20, 360, 480};
// Above this version the host opens the PPD and lends it to the pane, as colorpane does.
constexpr SInt32 kSystemVersion = 0x1040;

struct Releaser {
  void operator()(CFTypeRef cf) const { CFRelease(cf); }
};
template <class Ref>
using Owned = std::unique_ptr<std::remove_const_t<std::remove_pointer_t<Ref>>, Releaser>;
template <class Ref>
Owned<Ref> Adopt(Ref ref) {
  return Owned<Ref>(const_cast<std::remove_const_t<std::remove_pointer_t<Ref>>*>(ref));
}

// The loaded plug-in: the bundle, an instance from its factory and the dialog interface.
class LoadedPlugIn {
 public:
  // Loads the bundle through its information dictionary and factory; intf() null on failure.
  LoadedPlugIn() {
    const Owned<CFStringRef> path =
        Adopt(CFStringCreateWithCString(nullptr, kBundleDir, kCFStringEncodingUTF8));
    const Owned<CFURLRef> url =
        Adopt(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
    plugIn_ = Adopt(CFPlugInCreate(nullptr, url.get()));
    if (!plugIn_) return;
    const Owned<CFUUIDRef> type =
        Adopt(CFUUIDCreateFromString(nullptr, CFSTR(QV_PLUGIN_TYPE_UUID)));
    const Owned<CFArrayRef> factories = Adopt(CFPlugInFindFactoriesForPlugInType(type.get()));
    for (CFIndex i = 0; instance_ == nullptr && i < CFArrayGetCount(factories.get()); ++i) {
      const auto factory = static_cast<CFUUIDRef>(CFArrayGetValueAtIndex(factories.get(), i));
      instance_ = static_cast<IUnknownVTbl**>(CFPlugInInstanceCreate(nullptr, factory, type.get()));
    }
    if (instance_ == nullptr) return;
    const Owned<CFUUIDRef> pde =
        Adopt(CFUUIDCreateFromString(nullptr, CFSTR(kPDEInterfaceIDString)));
    LPVOID intf = nullptr;
    if ((*instance_)->QueryInterface(instance_, CFUUIDGetUUIDBytes(pde.get()), &intf) == S_OK) {
      intf_ = static_cast<PlugInIntf*>(intf);
    }
  }
  ~LoadedPlugIn() {
    if (intf_ != nullptr) PfReleasePlugInIntf(&intf_);
    if (instance_ != nullptr) (*instance_)->Release(instance_);
  }
  LoadedPlugIn(const LoadedPlugIn&) = delete;
  LoadedPlugIn& operator=(const LoadedPlugIn&) = delete;

  const PlugInIntfVTable* vtable() const { return intf_ ? intf_->vtable : nullptr; }

 private:
  Owned<CFPlugInRef> plugIn_;
  IUnknownVTbl** instance_ = nullptr;
  PlugInIntf* intf_ = nullptr;
};

// A fresh dialog for the sample printer as the host builds one: printer, session with a ticket
// and the PPD the host opened, window and parent pane.
class Dialog {
 public:
  Dialog() {
    const Owned<CFStringRef> path =
        Adopt(CFStringCreateWithCString(nullptr, kSamplePPD, kCFStringEncodingUTF8));
    const Owned<CFURLRef> ppdURL =
        Adopt(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, false));
    printer_ = Adopt(PfPrinterCreate(ppdURL.get(), nullptr));
    session_ = Adopt(PfPrintSessionCreate(printer_.get()));
    ticket_ = PfTicketCreate();
    const Owned<CFNumberRef> number = Adopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &ticket_));
    PMSessionSetDataInSession(session_.get(), CFSTR("PMPrintSettingsTicket"), number.get());
    ppd_ = ppdOpenFile(kSamplePPD);
    const Owned<CFDataRef> reference =
        Adopt(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(&ppd_), sizeof ppd_));
    PMSessionSetDataInSession(session_.get(), CFSTR("kPMPPDReference"), reference.get());
    CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &kDialogBounds, &window_);
    CreateUserPaneControl(window_, &kParentPaneBounds, 0, &parentPane_);
  }
  ~Dialog() {
    DisposeWindow(window_);
    session_.reset();
    printer_.reset();
    PfTicketDispose(ticket_);
    ppdClose(ppd_);
  }
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Prologue and initialise; the first failing status, or noErr. context receives the pane's.
  OSStatus Open(const PlugInIntfVTable* pane, PMPDEContext* context) {
    OSType creator = 0;
    CFStringRef kind = nullptr, title = nullptr;
    UInt32 maxH = 0, maxV = 0;
    const OSStatus prologue = pane->Prologue(context, &creator, &kind, &title, &maxH, &maxV);
    if (prologue != noErr) return prologue;
    PMPDEFlags flags = kPMPDENoFlags;
    return pane->Initialize(*context, &flags, nullptr, parentPane_, session_.get());
  }

 private:
  Owned<PMPrinter> printer_;
  Owned<PMPrintSession> session_;
  PMTicketRef ticket_ = 0;
  ppd_file_t* ppd_ = nullptr;
  WindowRef window_ = nullptr;
  ControlRef parentPane_ = nullptr;
};

void BM_FloorPPDWork(benchmark::State& state) {
  for (auto _ : state) {
    char* xml = nullptr;
    size_t length = 0;
    if (QvFloorDialogWork(kSamplePPD, &xml, &length) < 0) {
      state.SkipWithError("the sample PPD can't be opened");
      break;
    }
    benchmark::DoNotOptimize(xml);
    std::free(xml);
  }
}
BENCHMARK(BM_FloorPPDWork)->Unit(benchmark::kMillisecond);

void BM_RepeatedDialog(benchmark::State& state) {
  PfSetSystemVersion(kSystemVersion);
  static LoadedPlugIn plugIn;  // loaded once: the plug-in stays loaded for the process
  const PlugInIntfVTable* pane = plugIn.vtable();
  if (pane == nullptr) {
    state.SkipWithError("the bundle can't be loaded");
    return;
  }
  for (auto _ : state) {
    Dialog dialog;
    PMPDEContext context = nullptr;
    const OSStatus opened = dialog.Open(pane, &context);
    if (opened == noErr) pane->Close(context);
    pane->Terminate(context, opened);
    if (opened != noErr) {
      state.SkipWithError("the pane refused the sample printer");
      break;
    }
  }
}
BENCHMARK(BM_RepeatedDialog)->Unit(benchmark::kMillisecond);

// The peak resident memory of one run of args in kilobytes, as /usr/bin/time measures it, or -1.
long iMyPeakMemoryKb(const std::vector<std::string>& args) {
  return MeasureProcess(args).peakKb;
}

// A process benchmark: wall time per run, and the peak resident memory of one more run.
void vRunProcessBenchmark(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    const double seconds = RunProcess(args, nullptr);
    if (seconds < 0) {
      state.SkipWithError(("failed: " + args[0]).c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["maxrss_kb"] = double(iMyPeakMemoryKb(args));
}

void BM_HostProcess(benchmark::State& state) {
  vRunProcessBenchmark(state, {kHost});
}
BENCHMARK(BM_HostProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FloorProcess(benchmark::State& state) {
  vRunProcessBenchmark(state, {kFloorProgram, kSamplePPD});
}
BENCHMARK(BM_FloorProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HostAndFloorInTurn(benchmark::State& state) {
  const std::vector<std::string> host = {kHost};
  const std::vector<std::string> floor = {kFloorProgram, kSamplePPD};
  double hostTotal = 0, floorTotal = 0;
  bool hostFirst = true;
  for (auto _ : state) {
    const double first = RunProcess(hostFirst ? host : floor, nullptr);
    const double second = RunProcess(hostFirst ? floor : host, nullptr);
    if (first < 0 || second < 0) {
      state.SkipWithError("a process failed");
      break;
    }
    const double hostSeconds = hostFirst ? first : second;
    hostTotal += hostSeconds;
    floorTotal += hostFirst ? second : first;
    state.SetIterationTime(hostSeconds);
    hostFirst = !hostFirst;
  }
  if (floorTotal > 0) state.counters["host_over_floor"] = hostTotal / floorTotal;
}
BENCHMARK(BM_HostAndFloorInTurn)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs this program once per iteration with option, which measures one piece of work in its
// fresh process and prints its seconds: the iteration's time.
void vRunOnceInFreshProcesses(benchmark::State& state, const char* option) {
  for (auto _ : state) {
    std::string out;
    if (RunProcess({kSelf, option}, &out) < 0) {
      state.SkipWithError("the process failed");
      break;
    }
    state.SetIterationTime(std::strtod(out.c_str(), nullptr));
  }
}

// One first open in a process of its own: from before the plug-in's load to after initialise.
void BM_FirstOpen(benchmark::State& state) {
  vRunOnceInFreshProcesses(state, kFirstOpenOption);
}
BENCHMARK(BM_FirstOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor's PPD work, the first in a process of its own.
void BM_FloorFirstWork(benchmark::State& state) {
  vRunOnceInFreshProcesses(state, kFloorFirstWorkOption);
}
BENCHMARK(BM_FloorFirstWork)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor's first PPD work of this process; prints its seconds. 0 when the PPD opened.
int iFloorFirstWorkOnce() {
  const auto start = std::chrono::steady_clock::now();
  char* xml = nullptr;
  size_t length = 0;
  const long walked = QvFloorDialogWork(kSamplePPD, &xml, &length);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.9f\n", took.count());
  std::free(xml);
  return walked < 0 ? 1 : 0;
}

// The first open of this process; prints its seconds. 0 when the pane opened.
int iFirstOpenOnce() {
  PfSetSystemVersion(kSystemVersion);
  Dialog dialog;
  const auto start = std::chrono::steady_clock::now();
  OSStatus opened = paramErr;
  {
    LoadedPlugIn plugIn;
    if (plugIn.vtable() == nullptr) return 1;
    PMPDEContext context = nullptr;
    opened = dialog.Open(plugIn.vtable(), &context);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.9f\n", took.count());
    plugIn.vtable()->Terminate(context, opened);
  }
  return opened == noErr ? 0 : 1;
}

// Collects each benchmark's time and peak memory for the ratios printed at the end.
class RatioReporter : public RepresentativeRunReporter {
 public:
  void vTake(const Run& run) override {
    const std::string name = run.run_name.function_name;
    times_[name] = run.GetAdjustedRealTime();
    const auto memory = run.counters.find("maxrss_kb");
    if (memory != run.counters.end()) memory_[name] = memory->second.value;
    const auto inTurn = run.counters.find("host_over_floor");
    if (inTurn != run.counters.end()) inTurn_ = inTurn->second.value;
  }
  void PrintRatios() const {
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_HostProcess", "BM_FloorProcess"},
        {"BM_FirstOpen", "BM_FloorFirstWork"},
        {"BM_RepeatedDialog", "BM_FloorPPDWork"},
    };
    std::printf("\nRatios to the floor\n");
    for (const auto& [what, floor] : pairs) {
      vPrintRatio("time", times_, what, floor);
      vPrintRatio("peak memory", memory_, what, floor);
    }
    if (inTurn_ > 0) {
      std::printf("  %-11s %-18s / %-16s %6.2f\n", "time", "host in turn", "floor in turn",
                  inTurn_);
    }
  }

 private:
  static void vPrintRatio(const char* measure, const std::map<std::string, double>& values,
                          const char* what, const char* floor) {
    const auto a = values.find(what), b = values.find(floor);
    if (a == values.end() || b == values.end() || b->second <= 0) return;
    std::printf("  %-11s %-18s / %-16s %6.2f\n", measure, what, floor, a->second / b->second);
  }
  std::map<std::string, double> times_;
  std::map<std::string, double> memory_;
  double inTurn_ = 0;  // BM_HostAndFloorInTurn's ratio (the median's, with repetitions)
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kFirstOpenOption) == 0) return iFirstOpenOnce();
  if (argc == 2 && std::strcmp(argv[1], kFloorFirstWorkOption) == 0) return iFloorFirstWorkOnce();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

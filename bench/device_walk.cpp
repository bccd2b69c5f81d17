// The device query's walk of a full 500-row profile table against snmpsimd on 127.0.0.1, next
// to Net-SNMP's own snmpwalk on the same agent; the ratio of the two is printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "profiles/device_query.h"
#include "representative_run.h"
#include "snmpsim_agent.h"

extern char** environ;

namespace {

constexpr char kCommunity[] = "table500";
std::string gDataDir;
std::unique_ptr<snmpsim::Agent> gAgent;

// Runs a program with its output discarded; its exit status.
int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

std::string Row(oid column, int row, char type, const std::string& value) {
  return std::string(kDeviceProfileTableRoot) + "." + std::to_string(column) + ".1." +
         std::to_string(row) + "|" + type + "|" + value + "\n";
}

// Writes a 500-row table of all seven columns and starts snmpsimd on it.
bool StartAgent() {
  char dir[] = "/tmp/qv_bench_walk_XXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  gDataDir = dir;
  chmod(gDataDir.c_str(), 0755);  // the agent reads the table as an unprivileged user
  mkdir((gDataDir + "/data").c_str(), 0755);
  // snmpwalk reads and appends to the library's persistent files: it gets a folder of its own,
  // so that it neither grows the machine's files nor pays for reading them.
  mkdir((gDataDir + "/persist").c_str(), 0700);
  mkdir((gDataDir + "/persist/cert_indexes").c_str(), 0700);
  setenv("SNMP_PERSISTENT_DIR", (gDataDir + "/persist").c_str(), 1);
  std::ofstream table(gDataDir + "/data/" + kCommunity + ".snmprec");
  char name[16];
  for (oid column = 1; column <= 7; ++column) {
    for (int row = 1; row <= kProfileListSlots; ++row) {
      std::snprintf(name, sizeof name, "P%05d.ICC", row);
      const bool text = column == 3 || column == 4;
      table << Row(column, row, text ? '4' : '2',
                   text ? std::string(name) : std::to_string(column == 2 ? 4 : row));
    }
  }
  table.close();

  gAgent = std::make_unique<snmpsim::Agent>(gDataDir + "/data", snmpsim::FreeUdpPort(), kCommunity);
  return gAgent->ready();
}

void StopAgent() {
  gAgent.reset();
  if (!gDataDir.empty()) std::system(("rm -rf '" + gDataDir + "'").c_str());
}

void BM_MibWalk500Rows(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> args = {"snmpwalk",
                                     "-Os",
                                     "-c",
                                     kCommunity,
                                     "-v",
                                     "1",
                                     "127.0.0.1:" + std::to_string(gAgent->port()),
                                     kDeviceProfileTableRoot};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int exitValue = mib_walk(8, argv.data());
    if (exitValue != kWalkCompleted || PlistForSpool.iNum != kProfileListSlots) {
      state.SkipWithError("the walk did not receive the whole table");
      break;
    }
  }
}
BENCHMARK(BM_MibWalk500Rows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_NetSnmpWalk500Rows(benchmark::State& state) {
  for (auto _ : state) {
    if (Run({"snmpwalk", "-v1", "-c", kCommunity, "127.0.0.1:" + std::to_string(gAgent->port()),
             kDeviceProfileTableRoot}) != 0) {
      state.SkipWithError("snmpwalk failed");
      break;
    }
  }
}
BENCHMARK(BM_NetSnmpWalk500Rows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Keeps each benchmark's real time per iteration so that main can print the ratio.
class RatioReporter : public RepresentativeRunReporter {
 public:
  RatioReporter() : RepresentativeRunReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void vTake(const Run& run) override {
    times[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  double Time(const std::string& name) const {
    const auto found = times.find(name);
    return found != times.end() ? found->second : 0;
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!StartAgent()) {
    std::fprintf(stderr, "device_walk: snmpsimd did not start\n");
    StopAgent();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  StopAgent();
  const double ours = reporter.Time("BM_MibWalk500Rows");
  const double theirs = reporter.Time("BM_NetSnmpWalk500Rows");
  if (ours > 0 && theirs > 0) {
    std::printf("mib_walk / snmpwalk (3500 cells, 500 rows): %.3f\n", ours / theirs);
  }
  return 0;
}

// The host's profile report after a real device query: snmpsimd on loopback serves a recorded
// profile table, and the pane's walk reaches it over UDP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host_runner.h"

using nlohmann::json;

namespace {

constexpr char kAgent[] = "/usr/bin/snmpsimd";
constexpr char kProbe[] = "/usr/bin/snmpget";

// A UDP port on loopback that nothing holds right now.
int FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A recorded agent on 127.0.0.1, and the client configuration, home directory and password
// database under which the host runs so that it finds the agent and no store of the real user.
class RecordedPrinter {
 public:
  explicit RecordedPrinter(const std::string& dataDir) {
    dir_ = ::testing::TempDir() + "colorpane_printer_" + std::to_string(getpid());
    home_ = dir_ + "/home";
    mkdir(dir_.c_str(), 0755);
    mkdir(home_.c_str(), 0755);
    // The agent writes its index there after it has become the unprivileged user.
    const std::string cache = dir_ + "/cache";
    mkdir(cache.c_str(), 0777);
    chmod(cache.c_str(), 0777);
    port_ = FreeUdpPort();
    WriteFile(dir_ + "/snmp.conf",
              "defaultPort " + std::to_string(port_) + "\ntimeout 1\nretries 1\n");
    WriteFile(dir_ + "/passwd", "qvhost:x:" + std::to_string(getuid()) + ":" +
                                    std::to_string(getgid()) + ":Host tests:" + home_ +
                                    ":/bin/sh\n");
    WriteFile(dir_ + "/group", "qvhost:x:" + std::to_string(getgid()) + ":\n");

    std::vector<std::string> argv{kAgent, "--data-dir=" + dataDir, "--cache-dir=" + dir_ + "/cache",
                                  "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port_)};
    // The agent refuses to run as root unless told whom to become.
    if (geteuid() == 0) {
      argv.push_back("--process-user=nobody");
      argv.push_back("--process-group=nogroup");
    }
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const std::string log = dir_ + "/agent.log";
    agent_ = fork();
    if (agent_ == 0) {
      // The agent goes with the test process, even when that one dies without cleaning up.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      execv(kAgent, pointers.data());
      _exit(127);
    }
    if (agent_ < 0) agent_ = 0;
  }

  ~RecordedPrinter() {
    if (agent_ > 0) {
      kill(agent_, SIGTERM);
      waitpid(agent_, nullptr, 0);
    }
  }

  // True once the agent answers a GET, within about ten seconds of its start.
  bool bAnswers() {
    if (agent_ <= 0) return false;
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (waitpid(agent_, nullptr, WNOHANG) == agent_) {
        agent_ = 0;  // it gave up: the log says why
        return false;
      }
      if (RunProgram({kProbe, "-v1", "-c", "vorlen", "-t", "0.2", "-r", "0",
                      "127.0.0.1:" + std::to_string(port_), "1.3.6.1.2.1.1.1.0"}) == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // The host's environment: the test client configuration and the test home directory.
  std::vector<std::string> HostEnvironment() const {
    return {"SNMPCONFPATH=" + dir_, "LD_PRELOAD=libnss_wrapper.so",
            "NSS_WRAPPER_PASSWD=" + dir_ + "/passwd", "NSS_WRAPPER_GROUP=" + dir_ + "/group",
            // Sanitizer runtimes refuse the wrapper's deep binding of the C library.
            "NSS_WRAPPER_DISABLE_DEEPBIND=1", "ASAN_OPTIONS=verify_asan_link_order=0"};
  }

  const std::string& home() const { return home_; }
  // What the agent printed, for a failure message.
  std::string AgentLog() const {
    std::ifstream in(dir_ + "/agent.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string dir_;
  std::string home_;
  int port_ = 0;
  pid_t agent_ = 0;
};

json Entry(int slot, int index, int location, const char* name, const char* file, int cls) {
  return json{{"slot", slot},         {"IndexOnDevice", index},  {"InMenu", 0},
              {"ProfileClass", cls},  {"FileName", file},        {"ProfileName", name},
              {"Location", location}, {"ProfileAvailability", 1}};
}

}  // namespace

TEST(HostProfiles, PrinterWithTwoProfiles_ReportsWalkSpoolAndMerge) {
  RecordedPrinter printer(std::string(QV_INTEGRATION_FIXTURES_DIR) + "/device_two_profiles");
  ASSERT_TRUE(printer.bAnswers()) << "snmpsimd did not start:\n" << printer.AgentLog();

  json report = RunHostJson(
      {"--ppd", SamplePPD("TarsenHolmvikZ551.ppd"), "--device-uri", "socket://127.0.0.1"},
      printer.HostEnvironment());
  json& profiles = report["profiles"];
  EXPECT_EQ(profiles["walkExit"], 0) << profiles.dump(2);
  EXPECT_EQ(profiles["store"]["path"].get<std::string>().rfind(printer.home() + "/", 0), 0u)
      << profiles["store"];
  EXPECT_TRUE(profiles["store"]["read"].is_number()) << profiles["store"];
  EXPECT_EQ(profiles["spool"]["iNum"], 2);
  ASSERT_EQ(profiles["spool"]["entries"].size(), 2u) << profiles["spool"];
  // The spool list holds the device's columns; its state codes are the merge's business.
  for (const auto& [slot, expected] :
       {std::pair{0, Entry(0, 1, 4, "Vivid RGB", "VIVID.ICC", 1)},
        std::pair{1, Entry(1, 2, 5, "Press Simulation", "PRESS.ICC", 3)}}) {
    SCOPED_TRACE(slot);
    json entry = profiles["spool"]["entries"][slot];
    entry["InMenu"] = 0;
    EXPECT_EQ(entry, expected);
  }
  // Without a store, the merge lists each device profile in its category's list.
  const std::pair<const char*, const char*> merged[] = {
      {"rgb", "VIVID.ICC"}, {"sim", "PRESS.ICC"}, {"dst", "PRESS.ICC"}};
  for (const auto& [list, file] : merged) {
    SCOPED_TRACE(list);
    ASSERT_TRUE(profiles[list].is_object()) << profiles[list];
    EXPECT_EQ(profiles[list]["iNum"], 1);
    ASSERT_EQ(profiles[list]["entries"].size(), 1u);
    EXPECT_EQ(profiles[list]["entries"][0]["FileName"], file);
  }

  const HostRun text =
      RunHost({"--ppd", SamplePPD("TarsenHolmvikZ551.ppd"), "--device-uri", "socket://127.0.0.1"},
              printer.HostEnvironment());
  EXPECT_NE(text.out.find("Printer profiles (walk exit 0)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("VIVID.ICC"), std::string::npos) << text.out;
}

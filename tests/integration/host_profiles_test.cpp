// The host's profile report after a real device query: snmpsimd on loopback serves a recorded
// profile table, and the pane's walk reaches it over UDP.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_runner.h"
#include "snmpsim_agent.h"

using nlohmann::json;

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// The client configuration, home directory and password database under which the host runs so
// that it finds a recorded agent on 127.0.0.1 and no store of the real user.
class RecordedPrinter {
 public:
  explicit RecordedPrinter(const std::string& dataDir, const std::string& homeName = "home")
      : dir_(MakeDir()),
        home_(dir_ + "/" + homeName),
        agent_(dataDir, snmpsim::FreeUdpPort(), "vorlen") {
    mkdir(home_.c_str(), 0755);
    WriteFile(dir_ + "/snmp.conf",
              "defaultPort " + std::to_string(agent_.port()) + "\ntimeout 1\nretries 1\n");
    WriteFile(dir_ + "/passwd", "qvhost:x:" + std::to_string(getuid()) + ":" +
                                    std::to_string(getgid()) + ":Host tests:" + home_ +
                                    ":/bin/sh\n");
    WriteFile(dir_ + "/group", "qvhost:x:" + std::to_string(getgid()) + ":\n");
  }

  // True once the agent answers a GET.
  bool bAnswers() const { return agent_.ready(); }

  // The host's environment: the test client configuration and the test home directory.
  std::vector<std::string> HostEnvironment() const {
    return {"SNMPCONFPATH=" + dir_, "LD_PRELOAD=libnss_wrapper.so",
            "NSS_WRAPPER_PASSWD=" + dir_ + "/passwd", "NSS_WRAPPER_GROUP=" + dir_ + "/group",
            // Sanitizer runtimes refuse the wrapper's deep binding of the C library.
            "NSS_WRAPPER_DISABLE_DEEPBIND=1", "ASAN_OPTIONS=verify_asan_link_order=0"};
  }

  const std::string& home() const { return home_; }
  // What the agent printed, for a failure message.
  std::string AgentLog() const { return agent_.log(); }

 private:
  static std::string MakeDir() {
    const std::string dir = ::testing::TempDir() + "colorpane_printer_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    return dir;
  }

  std::string dir_;
  std::string home_;
  snmpsim::Agent agent_;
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

// Regression: a profile name with a newline broke the text report's table, and an escape
// sequence from the printer reached the terminal.
TEST(HostProfiles, ControlCharactersFromThePrinter_AreShownEscapedInTheText) {
  RecordedPrinter printer(std::string(QV_INTEGRATION_FIXTURES_DIR) + "/device_control_characters");
  ASSERT_TRUE(printer.bAnswers()) << "snmpsimd did not start:\n" << printer.AgentLog();
  const std::vector<std::string> args = {"--ppd", SamplePPD("TarsenHolmvikZ551.ppd"),
                                         "--device-uri", "socket://127.0.0.1"};
  const HostRun text = RunHost(args, printer.HostEnvironment());
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("Vivid\\nRGB\\u001b[2J"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("Vivid\n"), std::string::npos) << text.out;

  const json report = RunHostJson(args, printer.HostEnvironment());
  EXPECT_EQ(report["profiles"]["spool"]["entries"][0]["ProfileName"], "Vivid\nRGB\x1b[2J");
}

// A home directory so long that the store's path does not fit its buffer: the path is null,
// not an empty string, and the store counts as unreadable.
TEST(HostProfiles, StorePathThatCannotBeMade_IsNull) {
  RecordedPrinter printer(std::string(QV_INTEGRATION_FIXTURES_DIR) + "/device_two_profiles",
                          std::string(240, 'h'));
  ASSERT_TRUE(printer.bAnswers()) << "snmpsimd did not start:\n" << printer.AgentLog();
  const std::vector<std::string> ppd = {"--ppd", SamplePPD("TarsenHolmvikZ551.ppd")};
  std::vector<std::string> queried = ppd;
  queried.insert(queried.end(), {"--device-uri", "socket://127.0.0.1"});
  const json report = RunHostJson(queried, printer.HostEnvironment());
  EXPECT_EQ(report["profiles"]["walkExit"], 0);
  EXPECT_TRUE(report["profiles"]["store"]["path"].is_null()) << report["profiles"]["store"];
  EXPECT_EQ(report["profiles"]["store"]["read"], -1);
  // Without a query the host names the path the pane would use: none here either.
  const json unqueried = RunHostJson(ppd, printer.HostEnvironment());
  EXPECT_TRUE(unqueried["profiles"]["store"]["path"].is_null()) << unqueried["profiles"]["store"];
}

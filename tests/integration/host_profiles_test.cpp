// The host's profile report after a real device query: snmpsimd on loopback serves a recorded
// profile table, or the suite's scripted agent plays a device that no stock agent imitates, and
// the pane's walk reaches it over UDP.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host_runner.h"
#include "snmp_test_agent.h"
#include "snmpsim_agent.h"

using nlohmann::json;
using snmptest::Reply;
using snmptest::Request;
using snmptest::TestAgent;

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file below dir with its content (directories as names with a trailing '/').
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::string path = dir + "/" + name;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      files[name + "/"] = "";
      for (const auto& [inner, text] : Contents(path)) files[name + "/" + inner] = text;
    } else {
      files[name] = ReadFile(path);
    }
  }
  closedir(d);
  return files;
}

// The client configuration, home directory, password database and SNMP persistent directory
// under which the host runs so that it finds an agent on 127.0.0.1 at port and touches no store
// and no SNMP state of the real user or the machine. The persistent directory holds the
// certificate index folder that the library makes at start-up when it is missing.
class PrinterHome {
 public:
  explicit PrinterHome(std::uint16_t port, const std::string& extraConfig = "",
                       const std::string& homeName = "home")
      : dir_(MakeDir()), home_(dir_ + "/" + homeName), persist_(dir_ + "/persist") {
    mkdir(home_.c_str(), 0755);
    mkdir((home_ + "/.snmp").c_str(), 0755);
    mkdir(persist_.c_str(), 0700);
    mkdir((persist_ + "/cert_indexes").c_str(), 0700);
    const std::string config =
        "defaultPort " + std::to_string(port) + "\ntimeout 1\nretries 1\n" + extraConfig;
    WriteFile(dir_ + "/snmp.conf", config);
    WriteFile(home_ + "/.snmp/snmp.conf", config);
    WriteFile(dir_ + "/passwd", "qvhost:x:" + std::to_string(getuid()) + ":" +
                                    std::to_string(getgid()) + ":Host tests:" + home_ +
                                    ":/bin/sh\n");
    WriteFile(dir_ + "/group", "qvhost:x:" + std::to_string(getgid()) + ":\n");
  }
  ~PrinterHome() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  PrinterHome(const PrinterHome&) = delete;
  PrinterHome& operator=(const PrinterHome&) = delete;

  // The host's environment: the test client configuration and the test home directory; with
  // configPath false the library finds its configuration in the home's ~/.snmp instead.
  std::vector<std::string> HostEnvironment(bool configPath = true) const {
    std::vector<std::string> env = {
        "HOME=" + home_, "SNMP_PERSISTENT_DIR=" + persist_, "LD_PRELOAD=libnss_wrapper.so",
        "NSS_WRAPPER_PASSWD=" + dir_ + "/passwd", "NSS_WRAPPER_GROUP=" + dir_ + "/group",
        // Sanitizer runtimes refuse the wrapper's deep binding of the C library.
        "NSS_WRAPPER_DISABLE_DEEPBIND=1", "ASAN_OPTIONS=verify_asan_link_order=0"};
    if (configPath) env.push_back("SNMPCONFPATH=" + dir_);
    return env;
  }

  const std::string& home() const { return home_; }
  const std::string& persistentDir() const { return persist_; }

 private:
  static std::string MakeDir() {
    std::string dir = ::testing::TempDir() + "colorpane_printer_XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return ::testing::TempDir();
    return dir;
  }

  std::string dir_;
  std::string home_;
  std::string persist_;
};

// A recorded device table served by snmpsimd, and a home to run the host in.
class RecordedPrinter {
 public:
  explicit RecordedPrinter(const std::string& dataDir, const std::string& homeName = "home",
                           const std::string& extraConfig = "")
      : agent_(dataDir, snmpsim::FreeUdpPort(), "vorlen"),
        home_(agent_.port(), extraConfig, homeName) {}

  // True once the agent answers a GET.
  bool bAnswers() const { return agent_.ready(); }
  std::vector<std::string> HostEnvironment(bool configPath = true) const {
    return home_.HostEnvironment(configPath);
  }
  const PrinterHome& home() const { return home_; }
  // What the agent printed, for a failure message.
  std::string AgentLog() const { return agent_.log(); }

 private:
  snmpsim::Agent agent_;
  PrinterHome home_;
};

std::string TwoProfilesTable() {
  return std::string(QV_INTEGRATION_FIXTURES_DIR) + "/device_two_profiles";
}

std::vector<std::string> Z551(const std::string& deviceURI) {
  return {"--ppd", SamplePPD("TarsenHolmvikZ551.ppd"), "--device-uri", deviceURI};
}

json Entry(int slot, int index, int location, const char* name, const char* file, int cls) {
  return json{{"slot", slot},         {"IndexOnDevice", index},  {"InMenu", 0},
              {"ProfileClass", cls},  {"FileName", file},        {"ProfileName", name},
              {"Location", location}, {"ProfileAvailability", 1}};
}

}  // namespace

TEST(HostProfiles, PrinterWithTwoProfiles_ReportsWalkSpoolAndMerge) {
  RecordedPrinter printer(TwoProfilesTable());
  ASSERT_TRUE(printer.bAnswers()) << "snmpsimd did not start:\n" << printer.AgentLog();

  json report = RunHostJson(
      {"--ppd", SamplePPD("TarsenHolmvikZ551.ppd"), "--device-uri", "socket://127.0.0.1"},
      printer.HostEnvironment());
  json& profiles = report["profiles"];
  EXPECT_EQ(profiles["walkExit"], 0) << profiles.dump(2);
  EXPECT_EQ(profiles["store"]["path"].get<std::string>().rfind(printer.home().home() + "/", 0), 0u)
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
  RecordedPrinter printer(TwoProfilesTable(), std::string(240, 'h'));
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

namespace {

// Answers noSuchName to every GETNEXT: an empty table.
Reply EmptyTable(const Request&) {
  return Reply{false, snmptest::kErrNoSuchName, 1, {}};
}

// Rows 1 to 500 of column 1, under one value of the unused sub-identifier after another: a
// device whose table never ends and whose every answer can change the spool list.
Reply RowsRepeatedWithoutEnd(const Request& request) {
  snmptest::Oid next = snmptest::TableCell(1, 1);
  if (request.name.size() >= 18 && request.name[15] == 1) {
    next[16] = request.name[16];
    next[17] = request.name[17] + 1;
    if (next[17] > 500) {
      next[16] += 1;
      next[17] = 1;
    }
  }
  return Reply{false, 0, 0, {snmptest::IntegerVar(next, long(next[17]))}};
}

}  // namespace

// A bundle whose query object is missing or no shared object still shows the pane, and says on
// standard error, in one line naming the file, that the printer's profiles were not asked for.
TEST(HostProfiles, QueryObjectMissingOrUnloadable_SaidOnceNamingTheFile) {
  TestAgent agent(EmptyTable);
  PrinterHome home(agent.port());
  const std::string bundle = home.home() + "/query less.plugin";
  const std::string object = bundle + "/Contents/Linux/ColorOptionsQuery.so";
  std::filesystem::copy(QV_BUNDLE_DIR, bundle, std::filesystem::copy_options::recursive);
  struct Case {
    const char* what;
    const char* content;  // null: no file
    const char* reason;
  };
  const Case cases[] = {
      {"missing", nullptr, "No such file"},
      {"not a shared object", "This text stands where the device query's shared object belongs.\n",
       "invalid ELF header"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(object);
    if (c.content != nullptr) WriteFile(object, c.content);
    std::vector<std::string> args = Z551("socket://127.0.0.1");
    args.insert(args.end(), {"--bundle", bundle});
    const HostRun run = RunHost(args, home.HostEnvironment());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Color Options"), std::string::npos);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("the device query " + object + " can't be loaded ("), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(agent.requests().size(), 0u);
  }
  // With the object in place nothing is said.
  std::filesystem::copy_file(std::string(QV_BUNDLE_DIR) + "/Contents/Linux/ColorOptionsQuery.so",
                             object, std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> args = Z551("socket://127.0.0.1");
  args.insert(args.end(), {"--bundle", bundle});
  const HostRun run = RunHost(args, home.HostEnvironment());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Printer profiles (walk exit 0)"), std::string::npos) << run.out;
}

// A local connection's URI names no host: the pane sends nothing, looks nothing up and runs no
// merge, also when what follows the scheme reads like an address.
TEST(HostProfiles, LocalConnection_NotQueried) {
  TestAgent agent(EmptyTable);
  PrinterHome home(agent.port());
  const char* const uris[] = {"usb://127.0.0.1/Z881?serial=1", "usb://Tarsen/Z881?serial=1",
                              "parallel://127.0.0.1", "serial://127.0.0.1:115200",
                              "file://127.0.0.1/dev/usb/lp0"};
  for (const char* uri : uris) {
    SCOPED_TRACE(uri);
    json report = RunHostJson(Z551(uri), home.HostEnvironment());
    EXPECT_TRUE(report["profiles"]["walkExit"].is_null()) << report["profiles"];
    EXPECT_TRUE(report["profiles"]["rgb"].is_null()) << report["profiles"];
  }
  EXPECT_EQ(agent.requests().size(), 0u);
  // The same agent at a network scheme is asked.
  json report = RunHostJson(Z551("ipp://127.0.0.1/ipp/print"), home.HostEnvironment());
  EXPECT_EQ(report["profiles"]["walkExit"], 0) << report["profiles"];
  EXPECT_GT(agent.requestCount(snmptest::kTagGetNext), 0);
}

// A table of 500 rows and 20 columns is legal: what the pane takes of it (rows 1 to 500,
// columns 1 to 7) all arrives, the walk is complete and the merge keeps every profile.
TEST(HostProfiles, FullTableWithExtraColumns_WalkComplete) {
  const snmptest::Table table = snmptest::ProfileTable(500, 20);
  TestAgent agent([&](const Request& request) { return snmptest::NextInTable(table, request); });
  PrinterHome home(agent.port());
  json report = RunHostJson(Z551("socket://127.0.0.1:9100"), home.HostEnvironment());
  json& profiles = report["profiles"];
  EXPECT_EQ(profiles["walkExit"], 0);
  EXPECT_EQ(profiles["spool"]["iNum"], 500);
  ASSERT_EQ(profiles["spool"]["entries"].size(), 500u);
  EXPECT_EQ(profiles["spool"]["entries"][499]["FileName"], "P00500.ICC");
  EXPECT_EQ(profiles["spool"]["entries"][499]["ProfileAvailability"], 1);
  EXPECT_EQ(profiles["rgb"]["iNum"], 500);
}

// 3,640 cells, every one inside what the pane takes: more requests than the walk lets answers
// stall, read to the end of the table.
TEST(HostProfiles, TableLongerThanTheBound_WalkComplete) {
  const snmptest::Table table = snmptest::ProfileTableTwice(260, 7);
  TestAgent agent([&](const Request& request) { return snmptest::NextInTable(table, request); });
  PrinterHome home(agent.port());
  json report = RunHostJson(Z551("socket://127.0.0.1:9100"), home.HostEnvironment());
  json& profiles = report["profiles"];
  EXPECT_EQ(profiles["walkExit"], 0);
  EXPECT_EQ(profiles["spool"]["entries"][259]["IndexOnDevice"], 1260);
  EXPECT_EQ(profiles["rgb"]["iNum"], 260);
}

// A printer that answers only each request's retry and never ends its table is held to the
// deadline setting: the walk ends as a failed walk (1) with the row that arrived before it.
TEST(HostProfiles, SlowEndlessPrinter_DeadlineEndsWalk) {
  std::set<long> seen;
  TestAgent agent([&](const Request& request) {
    if (seen.insert(request.requestId).second) return Reply{true, 0, 0, {}};
    return RowsRepeatedWithoutEnd(request);
  });
  PrinterHome home(agent.port());  // time-out 1 s, 1 retry
  std::vector<std::string> env = home.HostEnvironment();
  env.push_back("COLORPANE_SNMP_DEADLINE=2.5");
  json report = RunHostJson(Z551("socket://127.0.0.1"), env);
  json& profiles = report["profiles"];
  // The first request is answered on its retry after 1 s; the second has 1.5 s left, room for
  // one attempt and no retry, and times out.
  EXPECT_EQ(profiles["walkExit"], 1) << profiles;
  EXPECT_EQ(profiles["spool"]["iNum"], 1) << profiles["spool"];
  EXPECT_EQ(agent.requestCount(snmptest::kTagGetNext), 3);
  EXPECT_TRUE(profiles["rgb"].is_object());  // the merge ran with the failed walk
}

// "dumpPacket yes" in the user's snmp.conf would hex-dump every packet, and the library's packet
// debugging tokens decode every message, read community included, on standard error: the pane's
// query prints neither (the library's note of the tokens it registered stays).
TEST(HostProfiles, PacketDumpsConfigured_CommunityNotOnStandardError) {
  const char* const configs[] = {
      "dumpPacket yes\n",
      "debugTokens dumpv_send,dumpv_recv\ndoDebugging 1\n",
  };
  for (const char* config : configs) {
    SCOPED_TRACE(config);
    RecordedPrinter printer(TwoProfilesTable(), "home", config);
    ASSERT_TRUE(printer.bAnswers()) << "snmpsimd did not start:\n" << printer.AgentLog();
    const HostRun run = RunHost(Z551("socket://127.0.0.1"), printer.HostEnvironment());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.find("vorlen"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Sending"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("vorlen"), std::string::npos);
    EXPECT_NE(run.out.find("Printer profiles (walk exit 0)"), std::string::npos) << run.out;
  }
}

// The library's persistent files (engine IDs that earlier SNMP programs left) are neither read
// nor appended to, with the configuration from SNMPCONFPATH or from the home's ~/.snmp.
TEST(HostProfiles, PersistentState_NeitherReadNorWritten) {
  for (const bool configPath : {true, false}) {
    SCOPED_TRACE(configPath ? "SNMPCONFPATH" : "~/.snmp");
    RecordedPrinter printer(TwoProfilesTable());
    ASSERT_TRUE(printer.bAnswers()) << "snmpsimd did not start:\n" << printer.AgentLog();
    // Stale entries of this kind make a library that reads them report on standard error.
    WriteFile(printer.home().persistentDir() + "/snmpapp.conf",
              "engineBoots 1\noldEngineID 0x80001f88807ea3290fca682c6b00000000\n"
              "engineBoots 1\noldEngineID 0x80001f88807ea3290fca682c6b00000001\n");
    const auto before = Contents(printer.home().persistentDir());
    json report = RunHostJson(Z551("socket://127.0.0.1"), printer.HostEnvironment(configPath));
    EXPECT_EQ(report["profiles"]["walkExit"], 0) << report["profiles"];
    EXPECT_EQ(Contents(printer.home().persistentDir()), before);
  }
}

// A first walk that finds nothing asks for the table's entry OID itself; what that GET prints
// goes to standard error, and standard output stays one JSON object.
TEST(HostProfiles, FallbackGetPrints_JsonStaysOneObject) {
  const snmptest::Oid entry = {1, 3, 6, 1, 4, 1, 40917, 1, 1, 1, 1, 6, 13, 1, 1};
  TestAgent agent([&](const Request& request) {
    if (request.pduType == snmptest::kTagGet) {
      return Reply{false, 0, 0, {snmptest::IntegerVar(entry, 4711)}};
    }
    return EmptyTable(request);
  });
  PrinterHome home(agent.port());
  const HostRun run = RunHost(
      {"--ppd", SamplePPD("TarsenHolmvikZ551.ppd"), "--device-uri", "socket://127.0.0.1", "--json"},
      home.HostEnvironment());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(agent.requestCount(snmptest::kTagGet), 1);
  const json report = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << "not JSON:\n" << run.out;
  EXPECT_EQ(report["profiles"]["walkExit"], 0);
  EXPECT_NE(run.err.find("4711"), std::string::npos) << run.err;
}

// Device profile query against real agents on 127.0.0.1: Debian's snmpsimd serving a recorded
// table, and the suite's own scripted agent for faults that no stock agent produces.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "profiles/device_query.h"
#include "snmp_test_agent.h"
#include "snmpsim_agent.h"

extern char** environ;

namespace {

using snmptest::IntegerVar;
using snmptest::Oid;
using snmptest::Reply;
using snmptest::Request;
using snmptest::StringVar;
using snmptest::TableCell;
using snmptest::TestAgent;

const Oid kRoot = {1, 3, 6, 1, 4, 1, 40917, 1, 1, 1, 1, 6, 13, 1, 1};

// The port that this process's snmp.conf names as the default; agents that the query must reach
// through a device URI (which carries no SNMP port) listen on it.
std::uint16_t gDefaultPort = 0;
std::string gConfigDir;

// Points the SNMP library at a configuration of this process's own before its first use: the
// default port above, a one-second time-out and no retries; and at a persistent directory of its
// own (holding the certificate index folder the library makes at start-up), so that nothing of
// the machine's SNMP state is touched.
class SnmpConfigEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    char dir[] = "/tmp/qv_snmp_conf_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    gConfigDir = dir;
    gDefaultPort = snmpsim::FreeUdpPort();
    std::ofstream(gConfigDir + "/snmp.conf")
        << "defaultPort " << gDefaultPort << "\ntimeout 1\nretries 0\n";
    mkdir((gConfigDir + "/persist").c_str(), 0700);
    mkdir((gConfigDir + "/persist/cert_indexes").c_str(), 0700);
    setenv("SNMPCONFPATH", gConfigDir.c_str(), 1);
    setenv("SNMP_PERSISTENT_DIR", (gConfigDir + "/persist").c_str(), 1);
    unsetenv(kSnmpCommunityVariable);
    unsetenv(kSnmpDeadlineVariable);
  }
  void TearDown() override { std::system(("rm -rf '" + gConfigDir + "'").c_str()); }
};
const testing::Environment* const gSnmpConfig =
    testing::AddGlobalTestEnvironment(new SnmpConfigEnvironment);

// A printing session whose current printer has the given device URI.
struct PrinterSession {
  explicit PrinterSession(const char* uri) {
    if (uri != nullptr) {
      CFStringRef text = CFStringCreateWithCString(nullptr, uri, kCFStringEncodingUTF8);
      deviceURI = CFURLCreateWithString(nullptr, text, nullptr);
      CFRelease(text);
    }
    printer = PfPrinterCreate(nullptr, deviceURI);
    session = PfPrintSessionCreate(printer);
    custom.savedSession = session;
  }
  ~PrinterSession() {
    CFRelease(session);
    CFRelease(printer);
    if (deviceURI != nullptr) CFRelease(deviceURI);
  }
  // The query's report, borrowed; null when none was left.
  CFDictionaryRef report() const {
    CFTypeRef data = nullptr;
    PMSessionGetDataFromSession(session, CFSTR(kProfileReportSessionKey), &data);
    return static_cast<CFDictionaryRef>(data);
  }

  CFURLRef deviceURI = nullptr;
  PMPrinter printer = nullptr;
  PMPrintSession session = nullptr;
  CustomContext custom{};
};

// Walks 127.0.0.1:port directly with the query's argument vector plus any extra options.
int WalkAgent(std::uint16_t port, const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {"snmpwalk", "-Os", "-c", "vorlen", "-v", "1"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("127.0.0.1:" + std::to_string(port));
  args.push_back(kDeviceProfileTableRoot);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return mib_walk(int(args.size()), argv.data());
}

bool Equal(const Oid& a, const Oid& b) {
  return a == b;
}

// Answers noSuchName to everything: an empty table.
Reply EmptyTable(const Request&) {
  return Reply{false, snmptest::kErrNoSuchName, 1, {}};
}

// Fills the spool list with a marker that no walk produces.
void vFillSpoolWithMarker() {
  std::memset(&PlistForSpool, 0x5A, sizeof PlistForSpool);
  PlistForSpool.iNum = 7;
}

SInt32 NumberAt(CFDictionaryRef dict, const char* key) {
  SInt32 value = -12345;
  auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, PfConstantString(key)));
  if (number != nullptr) CFNumberGetValue(number, kCFNumberSInt32Type, &value);
  return value;
}

std::string StringAt(CFDictionaryRef dict, const char* key) {
  auto text = static_cast<CFStringRef>(CFDictionaryGetValue(dict, PfConstantString(key)));
  char buffer[256] = {};
  if (text == nullptr || !CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8)) {
    return "<none>";
  }
  return buffer;
}

CFDictionaryRef DictAt(CFDictionaryRef dict, const char* key) {
  return static_cast<CFDictionaryRef>(CFDictionaryGetValue(dict, PfConstantString(key)));
}

CFDictionaryRef EntryAt(CFDictionaryRef list, CFIndex index) {
  auto entries = static_cast<CFArrayRef>(CFDictionaryGetValue(list, CFSTR("entries")));
  return static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(entries, index));
}

CFIndex EntryCount(CFDictionaryRef list) {
  auto entries = static_cast<CFArrayRef>(CFDictionaryGetValue(list, CFSTR("entries")));
  return entries == nullptr ? -1 : CFArrayGetCount(entries);
}

// ---------------------------------------------------------------------------------------------
// A recorded table served by snmpsimd
// ---------------------------------------------------------------------------------------------

// Rows 1-3 with every column, plus cells the spool must ignore: row 0 and row 501, column 6,
// a ProfileName sent as INTEGER, a 40-byte FileName; an OID beyond the table ends the walk.
TEST(DeviceQuerySnmpsim, RecordedTable_RowsSpooledAndMerged) {
  snmpsim::Agent agent(QV_SNMP_FIXTURES, gDefaultPort, "rows_with_edge_cells");
  ASSERT_TRUE(agent.ready()) << "snmpsimd did not answer on port " << gDefaultPort;
  setenv(kSnmpCommunityVariable, "rows_with_edge_cells", 1);
  vFillSpoolWithMarker();
  {
    // The lpd URI's port (515) is not the SNMP port: the host alone is queried.
    PrinterSession printer("lpd://127.0.0.1:515/queue");
    EXPECT_EQ(GetProfilesFromMIB(&printer.custom), noErr);
    unsetenv(kSnmpCommunityVariable);

    EXPECT_EQ(PlistForSpool.iNum, 3);
    struct Row {
      SInt32 index, location, profileClass, availability;
      const char* fileName;
      const char* profileName;
    };
    const Row expected[] = {
        {1, 4, 1, 1, "OFFICE.ICC", "Office RGB"},
        {2, 5, 3, 1, "CARD.ICC", ""},  // ProfileName came as INTEGER
        {3, 4, 2, 0, "PROOFCOATEDFOGRA39WITHALONGNAME", "Proof Coated"},  // 40 bytes cut to 31
    };
    for (int slot = 0; slot < 3; ++slot) {
      SCOPED_TRACE("slot " + std::to_string(slot));
      const ProfileRecord& record = PlistForSpool.profiles[slot];
      EXPECT_EQ(record.IndexOnDevice, expected[slot].index);
      EXPECT_EQ(record.InMenu, 0);
      EXPECT_EQ(record.Location, expected[slot].location);
      EXPECT_EQ(record.ProfileClass, expected[slot].profileClass);
      EXPECT_EQ(record.ProfileAvailability, expected[slot].availability);
      EXPECT_STREQ(record.FileName, expected[slot].fileName);
      EXPECT_STREQ(record.ProfileName, expected[slot].profileName);
    }
    // Row 0 and row 501 land nowhere; every other slot stays empty.
    const ProfileRecord empty{};
    for (int slot = 3; slot < kProfileListSlots; ++slot) {
      ASSERT_EQ(std::memcmp(&PlistForSpool.profiles[slot], &empty, sizeof empty), 0) << slot;
    }

    const ProfileMergeResult* merge = QVLastMergeResult();
    ASSERT_TRUE(merge->ran);
    EXPECT_EQ(merge->walkExit, kWalkCompleted);
    // No store file under the test home: the lists hold the device profiles that qualify; the
    // 40-byte name breaks the 8.3 rule and is not taken.
    EXPECT_EQ(merge->rgb.iNum, 1);
    EXPECT_STREQ(merge->rgb.profiles[0].FileName, "OFFICE.ICC");
    EXPECT_EQ(merge->rgb.profiles[0].InMenu, 2);
    EXPECT_EQ(merge->sim.iNum, 1);
    EXPECT_STREQ(merge->sim.profiles[0].FileName, "CARD.ICC");
    EXPECT_EQ(merge->dst.iNum, 1);
    EXPECT_STREQ(merge->dst.profiles[0].FileName, "CARD.ICC");

    CFDictionaryRef report = printer.report();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(NumberAt(report, "walkExit"), kWalkCompleted);
    char path[1024] = {};
    ASSERT_TRUE(QVPListStorePath(path, sizeof path));
    EXPECT_EQ(StringAt(DictAt(report, "store"), "path"), path);
    EXPECT_EQ(NumberAt(DictAt(report, "store"), "read"), merge->storeRead);
    CFDictionaryRef spool = DictAt(report, "spool");
    EXPECT_EQ(NumberAt(spool, "iNum"), 3);
    ASSERT_EQ(EntryCount(spool), 3);
    EXPECT_EQ(NumberAt(EntryAt(spool, 1), "slot"), 1);
    EXPECT_EQ(StringAt(EntryAt(spool, 1), "FileName"), "CARD.ICC");
    EXPECT_EQ(NumberAt(EntryAt(spool, 1), "Location"), 5);
    for (const char* list : {"rgb", "sim", "dst"}) {
      SCOPED_TRACE(list);
      ASSERT_NE(DictAt(report, list), nullptr);
      EXPECT_EQ(EntryCount(DictAt(report, list)), 1);
      EXPECT_EQ(NumberAt(EntryAt(DictAt(report, list), 0), "InMenu"), 2);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The query's start: community, host, report
// ---------------------------------------------------------------------------------------------

TEST(DeviceQueryStart, CommunitySetting_EnvironmentOrDefault) {
  struct Case {
    const char* setting;  // null: unset
    const char* sent;
  };
  const Case cases[] = {{nullptr, "vorlen"}, {"", "vorlen"}, {"ro-Secret_1", "ro-Secret_1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
    if (c.setting == nullptr) {
      unsetenv(kSnmpCommunityVariable);
    } else {
      setenv(kSnmpCommunityVariable, c.setting, 1);
    }
    TestAgent agent(EmptyTable, gDefaultPort);
    PrinterSession printer("socket://127.0.0.1:9100");
    GetProfilesFromMIB(&printer.custom);
    const std::vector<Request> requests = agent.requests();
    ASSERT_FALSE(requests.empty());
    for (const Request& request : requests) EXPECT_EQ(request.community, c.sent);
  }
  unsetenv(kSnmpCommunityVariable);
}

TEST(DeviceQueryStart, HostFromNetLocation_ExtractedOrRefused) {
  const std::string longest(254, 'a');
  const std::string tooLong(255, 'a');
  struct Case {
    std::string netLocation;
    const char* host;  // null: refused
  };
  const Case cases[] = {
      {"10.0.0.7:515", "10.0.0.7"},
      {"printer.example.lan", "printer.example.lan"},
      {"holmvik_z881-2:161", "holmvik_z881-2"},
      {"[fe80::1:20]:631", "[fe80::1:20]"},
      {"[::ffff:10.0.0.7]", "[::ffff:10.0.0.7]"},
      {longest, longest.c_str()},
      {tooLong, nullptr},  // a cut name would be another host
      {"", nullptr},
      {":9100", nullptr},
      {"-x", nullptr},  // would read as an option
      {"-Cc:9100", nullptr},
      {"-dprinter", nullptr},
      {"my printer:9100", nullptr},
      {"printer;reboot", nullptr},
      {"$(id)", nullptr},
      {"printer\n", nullptr},
      {"[::1", nullptr},
      {"[]", nullptr},
      {"[::g1]", nullptr},
      {"[::1;x]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("net location \"" + c.netLocation + "\"");
    char host[256];
    std::memset(host, 'Z', sizeof host);
    const bool taken = bMyExtractSnmpHost(c.netLocation.c_str(), host, sizeof host);
    EXPECT_EQ(taken, c.host != nullptr);
    EXPECT_STREQ(host, c.host != nullptr ? c.host : "");
  }
}

// No network location, a local connection's scheme (whatever follows it), or a host that must
// not reach the argument parser: no traffic, the spool list keeps what it held, no merge runs.
TEST(DeviceQueryStart, NoUsableHost_NoTrafficSpoolKeptNoMerge) {
  const char* const uris[] = {
      "file:///dev/usb/lp0",
      "file://127.0.0.1/dev/usb/lp0",
      "usb://127.0.0.1/Z881?serial=1",
      "usb://Tarsen/Z881?serial=1",
      "parallel://127.0.0.1",
      "serial://127.0.0.1:9600",
      "hp://127.0.0.1/Z881",
      "socket://-Cc:9100",
      "socket://-d:9100",
      "socket://printer;reboot:9100",
  };
  for (const char* uri : uris) {
    SCOPED_TRACE(uri);
    TestAgent agent(EmptyTable, gDefaultPort);
    vFillSpoolWithMarker();
    const ProfileList before = PlistForSpool;
    vRestructPlistSpool2Current(77);  // a marker run: a later merge would replace 77
    PrinterSession printer(uri);
    ASSERT_NE(printer.deviceURI, nullptr);
    EXPECT_EQ(GetProfilesFromMIB(&printer.custom), noErr);
    EXPECT_EQ(agent.requests().size(), 0u);
    EXPECT_EQ(std::memcmp(&before, &PlistForSpool, sizeof before), 0);
    EXPECT_EQ(QVLastMergeResult()->walkExit, 77);
    CFDictionaryRef report = printer.report();
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(CFDictionaryContainsKey(report, CFSTR("walkExit")));
    EXPECT_FALSE(CFDictionaryContainsKey(report, CFSTR("rgb")));
    EXPECT_FALSE(CFDictionaryContainsKey(DictAt(report, "store"), CFSTR("read")));
  }
}

// The schemes that reach a printer over the network are queried, in any case of letters.
TEST(DeviceQueryStart, NetworkSchemes_Queried) {
  const char* const uris[] = {
      "socket://127.0.0.1:9100",
      "ipp://127.0.0.1:631/ipp/print",
      "IPPS://127.0.0.1/ipp/print",
      "lpd://127.0.0.1/queue",
      "http://127.0.0.1:631/printers/z881",
      "https://127.0.0.1/printers/z",
  };
  for (const char* uri : uris) {
    SCOPED_TRACE(uri);
    TestAgent agent(EmptyTable, gDefaultPort);
    PrinterSession printer(uri);
    GetProfilesFromMIB(&printer.custom);
    EXPECT_GT(agent.requestCount(snmptest::kTagGetNext), 0);
    ASSERT_NE(printer.report(), nullptr);
    EXPECT_EQ(NumberAt(printer.report(), "walkExit"), kWalkCompleted);
  }
}

TEST(DeviceQueryStart, NoSessionOrPrinterURI_NothingHappens) {
  vFillSpoolWithMarker();
  const ProfileList before = PlistForSpool;
  vRestructPlistSpool2Current(78);
  CustomContext noSession{};
  EXPECT_EQ(GetProfilesFromMIB(&noSession), noErr);
  EXPECT_EQ(GetProfilesFromMIB(nullptr), noErr);
  PrinterSession noURI(nullptr);
  EXPECT_EQ(GetProfilesFromMIB(&noURI.custom), noErr);
  EXPECT_EQ(std::memcmp(&before, &PlistForSpool, sizeof before), 0);
  EXPECT_EQ(QVLastMergeResult()->walkExit, 78);
}

// Names that are not UTF-8 arrive as ISO Latin 1 instead of being dropped; the report and
// everything made for it is released with the session's data.
TEST(DeviceQueryStart, Report_Latin1NamesKeptAndNothingLeaks) {
  TestAgent agent(
      [](const Request& request) {
        if (Equal(request.name, kRoot)) return Reply{false, 0, 0, {IntegerVar(TableCell(1, 1), 9)}};
        if (Equal(request.name, TableCell(1, 1))) {
          return Reply{false, 0, 0, {StringVar(TableCell(3, 1), "Caf\xE9 Proof")}};
        }
        if (Equal(request.name, TableCell(3, 1))) {
          return Reply{false, 0, 0, {StringVar(TableCell(4, 1), "CAF\xC9.ICC")}};
        }
        return EmptyTable(request);
      },
      gDefaultPort);
  const long liveBefore = PfLiveObjectCount();
  {
    PrinterSession printer("socket://127.0.0.1");
    GetProfilesFromMIB(&printer.custom);
    CFDictionaryRef report = printer.report();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(NumberAt(report, "walkExit"), kWalkCompleted);
    CFDictionaryRef entry = EntryAt(DictAt(report, "spool"), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(StringAt(entry, "ProfileName"), "Caf\xC3\xA9 Proof");
    EXPECT_EQ(StringAt(entry, "FileName"), "CAF\xC3\x89.ICC");
    EXPECT_EQ(NumberAt(entry, "IndexOnDevice"), 9);
    PMSessionSetDataInSession(printer.session, CFSTR(kProfileReportSessionKey), nullptr);
  }
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);
}

// ---------------------------------------------------------------------------------------------
// Walk outcomes against the scripted agent
// ---------------------------------------------------------------------------------------------

TEST(DeviceQueryWalk, NoAnswer_ExitOneSpoolEmptyMergeWithOne) {
  TestAgent agent([](const Request&) { return Reply{true, 0, 0, {}}; }, gDefaultPort);
  vFillSpoolWithMarker();
  PrinterSession printer("socket://127.0.0.1:9100");
  GetProfilesFromMIB(&printer.custom);
  const ProfileList empty{};
  EXPECT_EQ(std::memcmp(&PlistForSpool, &empty, sizeof empty), 0);
  ASSERT_TRUE(QVLastMergeResult()->ran);
  EXPECT_EQ(QVLastMergeResult()->walkExit, kWalkFailed);
  ASSERT_NE(printer.report(), nullptr);
  EXPECT_EQ(NumberAt(printer.report(), "walkExit"), kWalkFailed);
  EXPECT_EQ(agent.requestCount(snmptest::kTagGetNext), 1);  // retries 0: one request, no GET
  EXPECT_EQ(agent.requestCount(snmptest::kTagGet), 0);
}

// An agent's error status: genErr stops the walk with 2; noSuchName is the end of the table.
TEST(DeviceQueryWalk, ErrorStatus_GenErrTwoNoSuchNameEnd) {
  struct Case {
    int errorStatus;
    int exitValue;
  };
  for (const Case c : {Case{snmptest::kErrGenErr, kWalkAgentError},
                       Case{snmptest::kErrNoSuchName, kWalkCompleted}}) {
    SCOPED_TRACE("error status " + std::to_string(c.errorStatus));
    TestAgent agent([&](const Request& request) {
      if (Equal(request.name, kRoot)) return Reply{false, 0, 0, {IntegerVar(TableCell(1, 1), 1)}};
      return Reply{false, c.errorStatus, 1, {}};
    });
    EXPECT_EQ(WalkAgent(agent.port()), c.exitValue);
    EXPECT_EQ(PlistForSpool.iNum, 1);  // what arrived before the error stays
    EXPECT_EQ(QVLastMergeResult()->walkExit, c.exitValue);
  }
}

// An OID that does not increase is spooled and stops the walk with 1, unless -Cc turns the
// check off for that walk only.
TEST(DeviceQueryWalk, OidNotIncreasing_SpooledAndExitOne) {
  const auto script = [](const Request& request) {
    if (Equal(request.name, kRoot)) return Reply{false, 0, 0, {IntegerVar(TableCell(2, 1), 4)}};
    if (Equal(request.name, TableCell(2, 1))) {
      return Reply{false, 0, 0, {IntegerVar(TableCell(1, 2), 2)}};  // goes backwards
    }
    return EmptyTable(request);
  };
  struct Case {
    std::vector<std::string> options;
    int exitValue;
    int getNextRequests;
  };
  const Case cases[] = {{{}, kWalkFailed, 2}, {{"-Cc"}, kWalkCompleted, 3}, {{}, kWalkFailed, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "ordering checked" : "with -Cc");
    TestAgent agent(script);
    EXPECT_EQ(WalkAgent(agent.port(), c.options), c.exitValue);
    EXPECT_EQ(PlistForSpool.profiles[0].Location, 4);
    EXPECT_EQ(PlistForSpool.profiles[1].IndexOnDevice, 2);
    EXPECT_EQ(agent.requestCount(snmptest::kTagGetNext), c.getNextRequests);
  }
}

// Rows 1 to 500 of column 1 under one value of the unused sub-identifier after another, without
// end: every answer can change the spool list, and the OIDs keep increasing.
Reply RowsRepeatedWithoutEnd(const Request& request) {
  Oid next = TableCell(1, 1);
  if (request.name.size() >= 18 && request.name[15] == 1) {
    next[16] = request.name[16];
    next[17] = request.name[17] + 1;
    if (next[17] > std::uint32_t(kProfileListSlots)) {
      next[16] += 1;
      next[17] = 1;
    }
  }
  return Reply{false, 0, 0, {IntegerVar(next, 1)}};
}

// A device whose answers leave the walk where it was (no variables, or with -Cc the same row
// again) is cut off at the bound; one that counts rows up without end and then answers a lower
// OID for the request past them stops at the ordering check.
TEST(DeviceQueryWalk, AnswersThatDoNotMoveOn_StopAtTheBound) {
  struct Case {
    const char* name;
    TestAgent::Script script;
    std::vector<std::string> options;
    int getNextRequests;
    int spooledRows;
  };
  const Case cases[] = {
      {"answers without variables",
       [](const Request&) { return Reply{}; },
       {},
       kWalkStalledAnswerLimit,
       0},
      {"row 1 again and again, ordering unchecked",
       [](const Request&) {
         return Reply{false, 0, 0, {IntegerVar(TableCell(1, 1), 1)}};
       },
       {"-Cc"},
       kWalkStalledAnswerLimit + 1,
       kProfileListSlots},
      {"rows without end, then row 1 again",
       [](const Request& request) {
         const std::uint32_t row = request.name.size() == 18 ? request.name[17] + 1 : 1;
         return Reply{false, 0, 0, {IntegerVar(TableCell(1, row), long(row))}};
       },
       {},
       kProfileListSlots + 2,
       kProfileListSlots},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAgent agent(c.script);
    EXPECT_EQ(WalkAgent(agent.port(), c.options), kWalkFailed);
    EXPECT_EQ(agent.requestCount(snmptest::kTagGetNext), c.getNextRequests);
    EXPECT_EQ(PlistForSpool.iNum, c.spooledRows);
    EXPECT_EQ(QVLastMergeResult()->walkExit, kWalkFailed);
  }
}

// Every column under two values of the unused sub-identifier, 260 rows each: 3,640 cells, more
// than the bound, every one of which can change the spool list. The walk reads them all and is
// complete; the second value's rows land in the same slots as the first's.
TEST(DeviceQueryWalk, TableLongerThanTheBound_ReadToItsEnd) {
  const snmptest::Table table = snmptest::ProfileTableTwice(260, 7);
  ASSERT_GT(table.size(), std::size_t(kWalkStalledAnswerLimit));
  TestAgent agent(
      [&table](const Request& request) { return snmptest::NextInTable(table, request); });
  EXPECT_EQ(WalkAgent(agent.port()), kWalkCompleted);
  EXPECT_EQ(agent.requestCount(snmptest::kTagGetNext), int(table.size()) + 1);
  EXPECT_EQ(PlistForSpool.iNum, kProfileListSlots);  // a count of 520 rows, held to the slots
  EXPECT_EQ(PlistForSpool.profiles[259].IndexOnDevice, 1260);
  EXPECT_EQ(PlistForSpool.profiles[259].ProfileAvailability, 1);
  EXPECT_STREQ(PlistForSpool.profiles[259].FileName, "P00260.ICC");
  EXPECT_EQ(QVLastMergeResult()->walkExit, kWalkCompleted);
}

// Column 3 of a three-row table counts its rows up without end: the GETNEXT answers of a device
// whose column never ends, in OID order.
Reply EndlessColumnThree(const Request& request) {
  static const snmptest::Table table = [] {
    snmptest::Table rows = snmptest::ProfileTable(3, 7);
    for (std::uint32_t row = 1; row <= 3; ++row) rows.erase(TableCell(3, row));
    return rows;
  }();
  Reply reply = snmptest::NextInTable(table, request);
  // The next cell of column 3 after the request, when the request lies before its end.
  Oid next;
  const Oid columnStart = TableCell(3, 1);
  if (request.name < columnStart) {
    next = columnStart;
  } else if (request.name.size() >= 18 &&
             std::equal(columnStart.begin(), columnStart.end() - 1, request.name.begin())) {
    next = TableCell(3, request.name[17] + 1);
  }
  if (!next.empty() && (reply.vars.empty() || next < reply.vars[0].name)) {
    return Reply{false, 0, 0, {StringVar(next, "Row " + std::to_string(next[17]))}};
  }
  return reply;
}

// Rows past 500 and columns past 7 cannot change the spool list: a walk that has read everything
// else is complete, however large the table.
TEST(DeviceQueryWalk, LegalTables_CompleteWhateverTheirSize) {
  struct Case {
    const char* name;
    TestAgent::Script script;
    int getNextRequests;
    int spooledRows;
  };
  const snmptest::Table rows500columns8 = snmptest::ProfileTable(500, 8);
  const snmptest::Table rows500columns20 = snmptest::ProfileTable(500, 20);
  const snmptest::Table rows600columns7 = snmptest::ProfileTable(600, 7);
  const auto answer = [](const snmptest::Table& table) {
    return [&table](const Request& request) { return snmptest::NextInTable(table, request); };
  };
  const Case cases[] = {
      // Each cell of columns 1 to 7, then the first of column 8 ends the walk.
      {"500 rows of 8 columns", answer(rows500columns8), 500 * 7 + 1, 500},
      {"500 rows of 20 columns", answer(rows500columns20), 500 * 7 + 1, 500},
      // Per column rows 1 to 501, then the request past the column's rows; the end of the table.
      {"600 rows of 7 columns", answer(rows600columns7), 501 * 7 + 1, 500},
      // Rows 1 to 501 of column 3, then columns 4 to 7 and the end of the table.
      {"endless rows inside column 3", EndlessColumnThree, 3 * 2 + 501 + 3 * 4 + 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAgent agent(c.script);
    EXPECT_EQ(WalkAgent(agent.port()), kWalkCompleted);
    EXPECT_EQ(agent.requestCount(snmptest::kTagGetNext), c.getNextRequests);
    EXPECT_EQ(PlistForSpool.iNum, c.spooledRows);
    const ProfileRecord& last = PlistForSpool.profiles[c.spooledRows - 1];
    EXPECT_EQ(last.IndexOnDevice, c.spooledRows);
    EXPECT_EQ(last.ProfileAvailability, 1);  // column 7 was read
    EXPECT_STREQ(last.FileName, ("P" + std::string(5 - std::to_string(c.spooledRows).size(), '0') +
                                 std::to_string(c.spooledRows) + ".ICC")
                                    .c_str());
    EXPECT_EQ(QVLastMergeResult()->walkExit, kWalkCompleted);
    EXPECT_EQ(QVLastMergeResult()->rgb.iNum, c.spooledRows);
  }
  EXPECT_STREQ(PlistForSpool.profiles[2].ProfileName, "Row 3");
}

TEST(DeviceQueryDeadline, Setting_SecondsOrDefault) {
  struct Case {
    const char* setting;  // null: unset
    double seconds;
  };
  const Case cases[] = {
      {nullptr, 30}, {"", 30},   {"2.5", 2.5}, {"0.001", 0.001}, {"86400", 86400}, {"86401", 30},
      {"0", 30},     {"-1", 30}, {"5s", 30},   {"abc", 30},      {"inf", 30},      {"nan", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
    if (c.setting == nullptr) {
      unsetenv(kSnmpDeadlineVariable);
    } else {
      setenv(kSnmpDeadlineVariable, c.setting, 1);
    }
    EXPECT_DOUBLE_EQ(MyQueryDeadlineSeconds(), c.seconds);
  }
  unsetenv(kSnmpDeadlineVariable);
}

// Answers only each request's retry: the first sending of every request ID goes unanswered.
class RetriesOnly {
 public:
  Reply operator()(const Request& request) {
    if (seen_.insert(request.requestId).second) return Reply{true, 0, 0, {}};
    return RowsRepeatedWithoutEnd(request);
  }

 private:
  std::set<long> seen_;
};

// A slow device that never ends its table is held to the deadline: the walk ends as a time-out
// ends it, exit value 1, with the rows that arrived before it in the spool list and the merge.
TEST(DeviceQueryDeadline, SlowEndlessDevice_EndsAsFailedWalkWithWhatArrived) {
  struct Case {
    const char* name;
    TestAgent::Script script;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"answers late",
       [](const Request& request) {
         std::this_thread::sleep_for(std::chrono::milliseconds(40));
         return RowsRepeatedWithoutEnd(request);
       },
       {"-t", "1", "-r", "0"}},
      {"answers only retries", RetriesOnly(), {"-t", "0.1", "-r", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv(kSnmpDeadlineVariable, "0.8", 1);
    TestAgent agent(c.script);
    const int exitValue = WalkAgent(agent.port(), c.options);
    unsetenv(kSnmpDeadlineVariable);
    EXPECT_EQ(exitValue, kWalkFailed);
    // About eight rows arrive in the 0.8 seconds; without the deadline the walk would go on to
    // its end, which never comes.
    const int requests = agent.requestCount(snmptest::kTagGetNext);
    EXPECT_GT(PlistForSpool.iNum, 0);
    EXPECT_LT(PlistForSpool.iNum, 100);
    EXPECT_LT(requests, 400);
    EXPECT_EQ(QVLastMergeResult()->walkExit, kWalkFailed);
    EXPECT_EQ(QVLastMergeResult()->rgb.iNum, 0);          // rows of column 1 alone name no profile
    EXPECT_EQ(agent.requestCount(snmptest::kTagGet), 0);  // a time-out sends no fallback GET
  }
}

// Answers the spool list has no room for: a huge string is cut, an OID longer than the library
// decodes makes the answer unreadable (the walk times out), neither overruns anything.
TEST(DeviceQueryWalk, OversizedAnswer_BoundedNoOverflow) {
  const std::string huge(4000, 'F');
  Oid longName = TableCell(4, 1);
  longName.resize(200, 7);
  struct Case {
    const char* name;
    snmptest::VarBind var;
    int exitValue;
    const char* fileName;
  };
  const Case cases[] = {
      {"4000-byte FileName", StringVar(TableCell(4, 1), huge), kWalkCompleted,
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {"200 sub-identifiers", StringVar(longName, "X.ICC"), kWalkFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAgent agent([&](const Request& request) {
      if (Equal(request.name, kRoot)) return Reply{false, 0, 0, {c.var}};
      return EmptyTable(request);
    });
    EXPECT_EQ(WalkAgent(agent.port()), c.exitValue);
    EXPECT_STREQ(PlistForSpool.profiles[0].FileName, c.fileName);
  }
}

// The root itself is fetched only by a first walk that found nothing, or with -Ci.
TEST(DeviceQueryWalk, FallbackGet_OnlyWhileNothingReceivedInProcess) {
  struct Case {
    SInt32 numprintedBefore;
    std::vector<std::string> options;
    int getRequests;
  };
  const Case cases[] = {{0, {}, 1}, {3, {}, 0}, {3, {"-Ci"}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("numprinted " + std::to_string(c.numprintedBefore) +
                 (c.options.empty() ? "" : " -Ci"));
    numprinted = c.numprintedBefore;
    TestAgent agent(EmptyTable);
    EXPECT_EQ(WalkAgent(agent.port(), c.options), kWalkCompleted);
    EXPECT_EQ(agent.requestCount(snmptest::kTagGet), c.getRequests);
    for (const Request& request : agent.requests()) EXPECT_EQ(request.name, kRoot);
  }
}

// Set-up failures run the merge with 1: the parser's own value, or 1 for an unreadable root.
TEST(DeviceQueryWalk, SetupFailure_MergeRunWithOne) {
  vFillSpoolWithMarker();
  std::string args[] = {"snmpwalk", "-j", "-c", "vorlen", "-v", "1", "127.0.0.1", "1.3.6"};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                  args[5].data(), args[6].data(), args[7].data(), nullptr};
  EXPECT_LT(mib_walk(8, argv), 0);
  EXPECT_EQ(QVLastMergeResult()->walkExit, kWalkFailed);
  EXPECT_EQ(PlistForSpool.iNum, 0);

  std::string badRoot[] = {"snmpwalk", "-c", "vorlen", "-v", "1", "127.0.0.1", "1.3.x.6"};
  char* argv2[] = {badRoot[0].data(), badRoot[1].data(), badRoot[2].data(), badRoot[3].data(),
                   badRoot[4].data(), badRoot[5].data(), badRoot[6].data(), nullptr};
  vRestructPlistSpool2Current(79);
  EXPECT_EQ(mib_walk(7, argv2), kWalkFailed);
  EXPECT_EQ(QVLastMergeResult()->walkExit, kWalkFailed);
}

// The library's first initialisation happens inside the walk; on a host without MIB files it
// must not fill standard error with module reports. A fresh process makes it the first.
TEST(DeviceQueryWalkDeathTest, FirstWalk_NoMibNoise) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TestAgent agent(EmptyTable);
        char log[] = "/tmp/qv_snmp_stderr_XXXXXX";
        const int fd = mkstemp(log);
        dup2(fd, 2);
        WalkAgent(agent.port());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        unlink(log);
        const std::string s = text.str();
        const bool noisy = s.find("Cannot find module") != std::string::npos ||
                           s.find("MIB search path") != std::string::npos ||
                           s.find("Did not find") != std::string::npos;
        std::_Exit(noisy ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// Placing one variable
// ---------------------------------------------------------------------------------------------

TEST(DeviceQuerySpool, PlaceVariable_ColumnRowAndTypeRules) {
  struct Case {
    const char* name;
    std::vector<oid> instance;
    u_char type;
    long integer;
    std::string text;
    SInt32 iNum;
    bool changed;
  };
  const std::vector<oid> e(kDeviceProfileEntryOid,
                           kDeviceProfileEntryOid + kDeviceProfileEntryLength);
  auto cell = [&](oid column, oid row) {
    std::vector<oid> name = e;
    name.insert(name.end(), {column, 1, row});
    return name;
  };
  const Case cases[] = {
      {"IndexOnDevice counts a row", cell(1, 500), ASN_INTEGER, 12, "", 1, true},
      {"row 0", cell(1, 0), ASN_INTEGER, 12, "", 0, false},
      {"row 501", cell(1, 501), ASN_INTEGER, 12, "", 0, false},
      {"column 6", cell(6, 1), ASN_INTEGER, 12, "", 0, false},
      {"column 8", cell(8, 1), ASN_INTEGER, 12, "", 0, false},
      {"FileName as INTEGER", cell(4, 1), ASN_INTEGER, 12, "", 0, false},
      {"IndexOnDevice as string", cell(1, 1), ASN_OCTET_STR, 0, "1", 0, false},
      {"17 sub-identifiers",
       [&] {
         auto n = cell(1, 1);
         n.pop_back();
         return n;
       }(),
       ASN_INTEGER, 12, "", 0, false},
      {"other table",
       [&] {
         auto n = cell(1, 1);
         n[13] = 2;
         return n;
       }(),
       ASN_INTEGER, 12, "", 0, false},
      {"string stops at NUL", cell(3, 2), ASN_OCTET_STR, 0, std::string("AB\0CD", 5), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vSpoolPlist(nullptr, 0, nullptr, true);
    netsnmp_variable_list var{};
    long integer = c.integer;
    std::string text = c.text;
    var.type = c.type;
    if (c.type == ASN_INTEGER) {
      var.val.integer = &integer;
      var.val_len = sizeof integer;
    } else {
      var.val.string = reinterpret_cast<u_char*>(text.data());
      var.val_len = text.size();
    }
    vSpoolPlist(c.instance.data(), c.instance.size(), &var, false);
    EXPECT_EQ(PlistForSpool.iNum, c.iNum);
    const ProfileList empty{};
    EXPECT_EQ(std::memcmp(&PlistForSpool, &empty, sizeof empty) != 0, c.changed);
  }
  EXPECT_STREQ(PlistForSpool.profiles[1].ProfileName, "AB");
}

// Guards the merge, which reads slots 0 to iNum-1: rows repeated under another value of the
// unused sub-identifier are distinct, increasing OIDs, yet must not count past 500.
TEST(DeviceQuerySpool, RepeatedRows_CountStopsAtSlotCount) {
  vSpoolPlist(nullptr, 0, nullptr, true);
  long integer = 1;
  netsnmp_variable_list var{};
  var.type = ASN_INTEGER;
  var.val.integer = &integer;
  var.val_len = sizeof integer;
  for (oid repeat = 1; repeat <= 3; ++repeat) {
    for (oid row = 1; row <= oid(kProfileListSlots); ++row) {
      std::vector<oid> name(kDeviceProfileEntryOid,
                            kDeviceProfileEntryOid + kDeviceProfileEntryLength);
      name.insert(name.end(), {kColumnIndexOnDevice, repeat, row});
      vSpoolPlist(name.data(), name.size(), &var, false);
    }
  }
  EXPECT_EQ(PlistForSpool.iNum, kProfileListSlots);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The host's wait hook while the query waits for answers
// ---------------------------------------------------------------------------------------------

// Counts its calls and asks to stop waiting from call stopAt on (0: never).
struct WaitHookLog {
  int calls = 0;
  int stopAt = 0;
  bool reentered = false;
  static Boolean bHook(void* data) {
    auto* log = static_cast<WaitHookLog*>(data);
    ++log->calls;
    log->reentered = log->reentered || PfCallWaitHook();  // never entered again from inside
    return log->stopAt > 0 && log->calls >= log->stopAt;
  }
};

struct WaitHookScope {
  explicit WaitHookScope(WaitHookLog* log) { PfSetWaitHook(&WaitHookLog::bHook, log); }
  ~WaitHookScope() { PfSetWaitHook(nullptr, nullptr); }
};

// While a device is silent the hook keeps being called through the library's whole time-out
// (one second here), and the walk then ends as before; answers arrive through it unchanged.
TEST(DeviceQueryWait, HookRunsThroughoutWaitAnswersUnchanged) {
  {
    TestAgent silent([](const Request&) { return Reply{true, 0, 0, {}}; });
    WaitHookLog log;
    WaitHookScope scope(&log);
    EXPECT_EQ(WalkAgent(silent.port()), kWalkFailed);
    // One call as the wait starts and one per slice of it: the slices wait, they don't spin.
    EXPECT_GE(log.calls, 1000 / kPfWaitHookIntervalMilliseconds / 2);
    EXPECT_LE(log.calls, 1000 / kPfWaitHookIntervalMilliseconds * 3);
    EXPECT_FALSE(log.reentered);
    EXPECT_EQ(QVLastMergeResult()->walkExit, kWalkFailed);
  }
  {
    const snmptest::Table table = snmptest::ProfileTable(3, 7);
    TestAgent agent([&](const Request& request) { return snmptest::NextInTable(table, request); });
    WaitHookLog log;
    WaitHookScope scope(&log);
    EXPECT_EQ(WalkAgent(agent.port()), kWalkCompleted);
    EXPECT_EQ(PlistForSpool.iNum, 3);
    EXPECT_STREQ(PlistForSpool.profiles[2].ProfileName, "Profile 3");
    EXPECT_GE(log.calls, agent.requestCount(snmptest::kTagGetNext));
  }
}

// The hook asking to stop ends the walk at once as a time-out does: exit value 1, the merge run
// with it, no further request and no fallback GET, long before the library's own time-out.
TEST(DeviceQueryWait, StopAsked_WalkEndsAsTimeOut) {
  for (int stopAt : {1, 5}) {
    SCOPED_TRACE(stopAt);
    TestAgent silent([](const Request&) { return Reply{true, 0, 0, {}}; });
    WaitHookLog log;
    log.stopAt = stopAt;
    WaitHookScope scope(&log);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WalkAgent(silent.port()), kWalkFailed);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(700)) << "waited out the time-out";
    EXPECT_EQ(log.calls, stopAt);
    EXPECT_EQ(QVLastMergeResult()->walkExit, kWalkFailed);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(silent.requestCount(snmptest::kTagGetNext), 1);
    EXPECT_EQ(silent.requestCount(snmptest::kTagGet), 0);
  }
  // A walk after a stopped one runs as usual.
  const snmptest::Table table = snmptest::ProfileTable(2, 7);
  TestAgent agent([&](const Request& request) { return snmptest::NextInTable(table, request); });
  EXPECT_EQ(WalkAgent(agent.port()), kWalkCompleted);
  EXPECT_EQ(PlistForSpool.iNum, 2);
}

// colorpane profiles end to end: the host process lists a real profile store, and a person's
// typing, pasting, clicking and choosing plays through the toolkit into the bundle's view.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>
#include "host_runner.h"
#include "snmpsim_agent.h"

namespace {

using nlohmann::json;

struct StoreEntry {
  int inMenu;
  const char* fileName;
  const char* profileName;
  int location;
};

// A home directory of the test's own whose store holds the entries in its RGB category.
class StoreHome {
 public:
  explicit StoreHome(const std::vector<StoreEntry>& entries) : StoreHome(StoreXML(entries)) {}
  explicit StoreHome(const std::string& storeXML) {
    char pattern[] = "/tmp/qv_profiles_view_XXXXXX";
    root_ = mkdtemp(pattern);
    const std::string home = root_ + "/home";
    mkdir(home.c_str(), 0755);
    mkdir((home + "/Library").c_str(), 0755);
    mkdir((home + "/Library/Preferences").c_str(), 0755);
    std::ofstream(root_ + "/passwd")
        << "viewer:x:" << getuid() << ":" << getgid() << ":Viewer:" << home << ":/bin/sh\n";
    std::ofstream(root_ + "/group") << "viewers:x:" << getgid() << ":\n";
    std::ofstream(home + "/Library/Preferences/" QV_PROFILE_STORE_IDENTIFIER ".profile.plist")
        << storeXML;
  }
  ~StoreHome() { RunRemove(); }
  StoreHome(const StoreHome&) = delete;
  StoreHome& operator=(const StoreHome&) = delete;

  std::vector<std::string> Environment() const {
    return {"LD_PRELOAD=libnss_wrapper.so",          "NSS_WRAPPER_PASSWD=" + root_ + "/passwd",
            "NSS_WRAPPER_GROUP=" + root_ + "/group", "NSS_WRAPPER_DISABLE_DEEPBIND=1",
            "ASAN_OPTIONS=verify_asan_link_order=0", "SNMPCONFPATH=" + root_};
  }
  // The SNMP client configuration of the host's runs: the agent's port, a short time-out.
  void ConfigureSnmp(int port) const {
    std::ofstream(root_ + "/snmp.conf") << "defaultPort " << port << "\ntimeout 1\nretries 0\n";
  }
  const std::string& root() const { return root_; }

  static std::string StoreXML(const std::vector<StoreEntry>& entries) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>RGB</key>\n<dict>\n";
    auto category = [&](const char* key, auto value) {
      xml << "<key>" << key << "</key>\n<dict>\n";
      for (size_t i = 0; i < entries.size(); ++i) {
        char slot[24];
        std::snprintf(slot, sizeof slot, "%04zu", i);
        xml << "<key>" << key << slot << "</key>" << value(entries[i]) << "\n";
      }
      xml << "</dict>\n";
    };
    auto integer = [](int v) { return "<integer>" + std::to_string(v) + "</integer>"; };
    auto string = [](const char* s) { return std::string("<string>") + s + "</string>"; };
    category("IndexOnDevice", [&](const StoreEntry&) { return integer(0); });
    category("InMenu", [&](const StoreEntry& e) { return integer(e.inMenu); });
    category("ProfileClass", [&](const StoreEntry&) { return integer(1); });
    category("FileName", [&](const StoreEntry& e) { return string(e.fileName); });
    category("ProfileName", [&](const StoreEntry& e) { return string(e.profileName); });
    category("Location", [&](const StoreEntry& e) { return integer(e.location); });
    xml << "<key>iNum</key>" << integer(int(entries.size())) << "\n</dict>\n</dict>\n</plist>\n";
    return xml.str();
  }

 private:
  void RunRemove() {
    if (root_.empty()) return;
    const std::string command = "rm -rf '" + root_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
  }
  std::string root_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The JSON report of `colorpane profiles --json` with the actions; a failure shows the output.
json RunProfiles(const StoreHome& home, std::vector<std::string> args,
                 const std::vector<std::string>& extraEnv = {}) {
  args.insert(args.begin(), "profiles");
  args.push_back("--json");
  std::vector<std::string> env = home.Environment();
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  const HostRun run = RunHost(args, env);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const json report = json::parse(run.out, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << run.out;
  return report;
}

std::vector<std::string> Steps(std::initializer_list<const char*> steps) {
  std::vector<std::string> args;
  for (const char* step : steps) {
    args.push_back("--do");
    args.push_back(step);
  }
  return args;
}

const std::vector<StoreEntry> kStore = {
    {3, "OFFVIVID.ICC", "Office Vivid", 4},
    {2, "DEVICE1.ICC", "On the printer", 5},
    {6, "BAD NAME", "Dropped", 4},
    {4, "MYRGB.ICC", "My RGB", 4},
};

TEST(HostProfilesView, StoreList_RowsAsTheDataCallbackServesThem) {
  StoreHome home(kStore);
  const json report = RunProfiles(home, {});
  EXPECT_EQ(report["sourceStatus"], 0);
  ASSERT_EQ(report["rows"].size(), 3u);
  const json& device = report["rows"][1];
  EXPECT_EQ(device["item"], 2);
  EXPECT_EQ(device["fileName"], "DEVICE1.ICC");
  EXPECT_EQ(device["profileName"], "On the printer");
  EXPECT_EQ(device["location"], "Card");
  EXPECT_EQ(device["checkBox"], false);
  EXPECT_EQ(device["deviceIcon"], "prnt");
  EXPECT_EQ(report["rows"][2]["fileName"], "MYRGB.ICC");
  EXPECT_EQ(report["rows"][2]["checkBox"], true);
  EXPECT_EQ(report["rows"][0]["deviceIcon"], nullptr);
  EXPECT_EQ(report["current"]["iNum"], 3);
  EXPECT_EQ(report["selectedItemID"], 0);
}

TEST(HostProfilesView, TypingAndPastingTheFileName_AcceptFollowsDuplicateAnd83Rule) {
  StoreHome home(kStore);
  const struct {
    std::vector<const char*> steps;
    const char* fileName;
    bool accept;
  } cases[] = {
      {{"focus:file", "type:MYRGB.IC"}, "MYRGB.IC", true},
      {{"focus:file", "type:MYRGB.ICC"}, "MYRGB.ICC", false},  // the entry on the disk
      {{"focus:file", "type:MYRGB.ICC", "location:2", "key:right"}, "MYRGB.ICC", true},
      {{"focus:file", "type:MYRGB.ICC", "key:backspace"}, "MYRGB.IC", true},
      {{"focus:file", "type:ABCDEFGHI"}, "ABCDEFGH", true},
      {{"focus:file", "type:ABCDEFGH", "paste:.TXTX"}, "ABCDEFGH", true},
      {{"focus:file", "type:ABCDEFGH", "paste:.TXT"}, "ABCDEFGH.TXT", true},
      {{"focus:file", "type:.ICC"}, ".ICC", false},  // a leading period breaks the rule
      // The would-be name with its space was judged; the field then drops the space.
      {{"focus:file", "paste:MY RGB.I"}, "MYRGB.I", false},
      {{"select:3", "focus:file", "key:end", "key:backspace", "type:C"}, "MYRGB.ICC", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--edit-mode", "1"};
    for (const char* step : c.steps) {
      args.push_back("--do");
      args.push_back(step);
    }
    SCOPED_TRACE(testing::PrintToString(args));
    const json report = RunProfiles(home, args);
    EXPECT_EQ(report["fields"]["fileName"]["text"], c.fileName);
    EXPECT_EQ(report["accept"], c.accept);
  }
}

TEST(HostProfilesView, TypingAndPastingTheProfileName_FilteredAndBoundedTo30Bytes) {
  StoreHome home(kStore);
  const struct {
    std::vector<const char*> steps;
    const char* profileName;
  } cases[] = {
      {{"focus:name", "type:My \\xC3\\x85 profile"}, "My  profile"},
      {{"focus:name", "type:0123456789012345678901234567890123"}, "012345678901234567890123456789"},
      {{"focus:name", "paste:My\\tProfile"}, "MyProfile"},
      {{"focus:name", "type:012345678901234", "paste:abcdefghijklmnopqrst"}, "012345678901234"},
      {{"focus:name", "type:Return\\\\", "key:return"}, "Return"},
      {{"select:1", "focus:name", "type:!"}, "Office Vivid!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.steps));
    std::vector<std::string> args;
    for (const char* step : c.steps) {
      args.push_back("--do");
      args.push_back(step);
    }
    const json report = RunProfiles(home, args);
    EXPECT_EQ(report["fields"]["profileName"]["text"], c.profileName);
  }
}

TEST(HostProfilesView, InlineInputAndTypedText_NeverLeaveAFieldOverItsMaximum) {
  StoreHome home({{3, "CAFE.ICC", "Caf\xC3\xA9", 4}, {4, "OFFICE.ICC", "Office Vivid", 4}});
  const std::string letters(253, 'B');
  const struct {
    std::vector<std::string> steps;
    const char* field;
    std::string text;
    int bytes;
  } cases[] = {
      // A composition longer than a byte read: the room is that of the whole text.
      {{"edit-part:on", "focus:file", "type:AAA", "inline:" + letters},
       "fileName",
       "AAA" + std::string(9, 'B'),
       12},
      {{"edit-part:on", "focus:name", "type:AAA", "inline:" + letters},
       "profileName",
       "AAA" + std::string(27, 'B'),
       30},
      // The emoji has no byte in the system script: refused, not counted as one '?' byte; the
      // Return that the field then strips leaves nothing to judge and no split character.
      {{"select:2", "focus:name", "key:end",
        "type:" + std::string(17, 'A') + "\\xf0\\x9f\\x99\\x82", "inline-ja:\\x0d"},
       "profileName",
       "Office Vivid" + std::string(17, 'A'),
       29},
      // Only the text the field took is judged: the older e-acute stays.
      {{"select:1", "focus:name", "key:end", "inline:\\tX"}, "profileName", "Caf\xC3\xA9X", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.steps));
    std::vector<std::string> args;
    for (const std::string& step : c.steps) {
      args.push_back("--do");
      args.push_back(step);
    }
    const json report = RunProfiles(home, args);
    const json& field = report["fields"][c.field];
    EXPECT_EQ(field["text"], c.text);
    EXPECT_EQ(field["bytes"], c.bytes);
    for (const json& action : report["actions"]) EXPECT_EQ(action["status"], 0) << action;
  }
}

// The view in the user's language: its window definition's texts and the location names, and
// the system script of the locale, which --system-script overrides.
TEST(HostProfilesView, Language_TextsAndSystemScriptFollowTheLocale) {
  StoreHome home(kStore);
  const struct {
    const char* lang;
    std::vector<std::string> args;
    const char* language;
    const char* systemScript;
    const char* cancel;
    const char* fileNameLabel;
    const char* card;
  } cases[] = {
      {"de_DE.UTF-8", {}, "de", "roman", "Abbrechen", "Dateiname:", "Speicherkarte"},
      {"ja_JP.UTF-8", {}, "ja", "japanese", "キャンセル", "ファイル名:", "メモリーカード"},
      {"ja_JP.UTF-8", {"--system-script", "roman"}, "ja", "roman", "キャンセル", "ファイル名:",
       "メモリーカード"},
      {"de_DE.UTF-8", {"--system-script", "japanese"}, "de", "japanese", "Abbrechen",
       "Dateiname:", "Speicherkarte"},
      {"fr_FR.UTF-8", {}, "en", "roman", "Cancel", "File Name:", "Card"},
      {"C", {}, "en", "roman", "Cancel", "File Name:", "Card"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + testing::PrintToString(c.args));
    const json report =
        RunProfiles(home, c.args, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", std::string("LANG=") + c.lang});
    EXPECT_EQ(report["language"], c.language);
    EXPECT_EQ(report["systemScript"], c.systemScript);
    std::map<std::string, std::string> titles;
    for (const json& element : report["elements"]) titles[element["name"]] = element["title"];
    EXPECT_EQ(titles["cancelButton"], c.cancel);
    EXPECT_EQ(titles["fileNameLabel"], c.fileNameLabel);
    EXPECT_EQ(report["rows"][1]["location"], c.card);
  }
}

// A Japanese name through the input method under a Japanese locale: Shift-JIS bytes, two per
// character, up to the field's 30 and never half a character; a Roman locale has no bytes for it.
TEST(HostProfilesView, JapaneseLocale_NameTakesShiftJISCharactersUpToThirtyBytes) {
  StoreHome home(kStore);
  const auto kanji = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\xe8\x89\xb2";  // U+8272, two bytes in Shift-JIS
    return text;
  };
  const struct {
    const char* lang;
    std::vector<std::string> steps;
    std::string text;
    int bytes;
  } cases[] = {
      {"ja_JP.UTF-8", {"edit-part:on", "focus:name", "inline-ja:" + kanji(16)}, kanji(15), 30},
      // 1 + 15 x 2 bytes: the last character doesn't fit whole and is left out.
      {"ja_JP.UTF-8",
       {"edit-part:on", "focus:name", "type:A", "inline-ja:" + kanji(15)},
       "A" + kanji(14),
       29},
      {"de_DE.UTF-8", {"edit-part:on", "focus:name", "inline-ja:" + kanji(1)}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + testing::PrintToString(c.steps));
    std::vector<std::string> args;
    for (const std::string& step : c.steps) {
      args.push_back("--do");
      args.push_back(step);
    }
    const json report =
        RunProfiles(home, args, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", std::string("LANG=") + c.lang});
    const json& field = report["fields"]["profileName"];
    EXPECT_EQ(field["text"], c.text);
    EXPECT_EQ(field["bytes"], c.bytes);
  }
}

TEST(HostProfilesView, CheckBoxClick_TogglesEntryAndSelectsItsRow) {
  StoreHome home(kStore);
  const json report = RunProfiles(home, Steps({"select:1", "check:2"}));
  EXPECT_EQ(report["selectedItemID"], 2);
  EXPECT_EQ(report["rows"][0]["selected"], false);
  EXPECT_EQ(report["rows"][1]["selected"], true);
  EXPECT_EQ(report["rows"][1]["checkBox"], true);
  EXPECT_EQ(report["current"]["entries"][1]["InMenu"], 4);
  EXPECT_EQ(report["fields"]["fileName"]["text"], "DEVICE1.ICC");
  EXPECT_EQ(report["location"], 2);
}

TEST(HostProfilesView, EditingStates_DeviceEntryLockedInMode2) {
  StoreHome home(kStore);
  const json report =
      RunProfiles(home, {"--edit-mode", "2", "--do", "select:2", "--do", "edit-part:on"});
  std::map<std::string, bool> enabled;
  for (const json& element : report["elements"]) enabled[element["name"]] = element["enabled"];
  EXPECT_FALSE(enabled["fileNameField"]);
  EXPECT_FALSE(enabled["locationControl"]);
  EXPECT_TRUE(enabled["profileNameField"]);
  EXPECT_TRUE(enabled["acceptControl"]);
  EXPECT_TRUE(enabled["selectedItemControl"]);
  EXPECT_FALSE(enabled["hostEntryControl"]);

  const json off = RunProfiles(home, Steps({"select:1", "edit-part:off", "focus:file", "type:X"}));
  EXPECT_EQ(off["fields"]["fileName"]["text"], "OFFVIVID.ICC");
  EXPECT_EQ(off["actions"][2]["status"], -30593);  // the disabled field refuses the click
}

TEST(HostProfilesView, TextReport_ShowsRowsFieldsAndAccept) {
  StoreHome home(kStore);
  const HostRun run = RunHost(
      {"profiles", "--edit-mode", "1", "--do", "select:2", "--do", "focus:file", "--do", "type:X"},
      home.Environment());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("> 2    DEVICE1.ICC"), std::string::npos) << run.out;
  // The X would make a four-byte extension: refused.
  EXPECT_NE(run.out.find("File name:    [DEVICE1.ICC]  selection 11..11  (focus)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Accept (OK): enabled"), std::string::npos) << run.out;
}

// Regression: a store's profile name with a tab and an escape sequence reached the terminal raw
// and pushed the row's columns apart.
TEST(HostProfilesView, TextReport_ControlCharactersFromTheStoreAreShownEscaped) {
  StoreHome home({{3, "OFFVIVID.ICC", "Office&#9;Vivid&#x1B;[2J", 4}});
  const HostRun run = RunHost({"profiles", "--do", "select:1"}, home.Environment());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("OFFVIVID.ICC Office\\tVivid\\u001b[2J"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\t'), std::string::npos) << run.out;
}

TEST(HostProfilesView, DeviceSource_ListsTheMergeOfTheLatestQuery) {
  StoreHome home(ReadFile(QV_SOURCE_DIR "/samples/profile-store.plist"));
  snmpsim::Agent agent(QV_SOURCE_DIR "/samples/snmpsim", snmpsim::FreeUdpPort(), "vorlen");
  ASSERT_TRUE(agent.ready()) << "snmpsimd did not answer on port " << agent.port() << ":\n"
                             << agent.log();
  home.ConfigureSnmp(agent.port());
  const json report = RunProfiles(
      home, {"--source", "device", "--device-uri", "socket://127.0.0.1:9100", "--do", "check:4"});
  EXPECT_EQ(report["sourceStatus"], 0);
  std::vector<std::string> files;
  for (const json& row : report["rows"]) files.push_back(row["fileName"]);
  EXPECT_EQ(files,
            (std::vector<std::string>{"OFFVIVID.ICC", "MYRGB.ICC", "OLDRGB.ICC", "PHOTOSRG.ICC"}));
  EXPECT_EQ(report["rows"][0]["deviceIcon"], "prnt");
  EXPECT_EQ(report["rows"][1]["deviceIcon"], nullptr);
  // The device entry's check box turns on and its row is selected.
  EXPECT_EQ(report["rows"][3]["checkBox"], true);
  EXPECT_EQ(report["selectedItemID"], 4);
  EXPECT_EQ(report["elements"][7]["name"], "hostEntryControl");
  EXPECT_EQ(report["elements"][7]["enabled"], false);
}

TEST(HostProfilesView, DeviceSource_UnansweredQueryStillLists) {
  StoreHome home(ReadFile(QV_SOURCE_DIR "/samples/profile-store.plist"));
  home.ConfigureSnmp(9);  // nothing answers there
  const json report =
      RunProfiles(home, {"--source", "device", "--device-uri", "socket://127.0.0.1:9100"});
  EXPECT_EQ(report["sourceStatus"], 1);
  EXPECT_EQ(report["rows"].size(), 2u);
}

// Guards against a store reader that loses every profile over one value it can't convert: a
// date beside the categories and a profile name with a lone surrogate. The view lists every
// entry; only the damaged name is empty.
TEST(HostProfilesView, StoreWithDateAndLoneSurrogate_EveryEntryListed) {
  std::string xml = StoreHome::StoreXML(kStore);
  const std::size_t root = xml.find("<dict>");
  const std::size_t name = xml.find("Office Vivid");
  ASSERT_NE(root, std::string::npos);
  ASSERT_NE(name, std::string::npos);
  xml.replace(name, 12, "Office&#xD800;Vivid");
  xml.insert(root + 6, "<key>DriverAvail</key><date>2024-05-01T12:00:00Z</date>");
  StoreHome home(xml);
  const json report = RunProfiles(home, {});
  EXPECT_EQ(report["sourceStatus"], 0);
  ASSERT_EQ(report["rows"].size(), 3u);
  EXPECT_EQ(report["rows"][0]["fileName"], "OFFVIVID.ICC");
  EXPECT_EQ(report["rows"][0]["profileName"], "");
  EXPECT_EQ(report["rows"][2]["profileName"], "My RGB");
}

// Guards against a view that waits forever on a FIFO standing at the store's path: it lists
// nothing, as for a store it can't read.
TEST(HostProfilesView, FifoAtStorePath_EmptyListWithoutWaiting) {
  StoreHome home(kStore);
  const std::string store =
      home.root() + "/home/Library/Preferences/" QV_PROFILE_STORE_IDENTIFIER ".profile.plist";
  ASSERT_EQ(std::remove(store.c_str()), 0);
  ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
  const HostRun run =
      RunCommand({"/usr/bin/timeout", "20", HostPath(), "profiles", "--json"}, home.Environment());
  ASSERT_EQ(run.exitCode, 0) << "124 means the host waited on the FIFO\n" << run.err;
  const json report = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << run.out;
  EXPECT_EQ(report["sourceStatus"], -1);
  EXPECT_EQ(report["rows"].size(), 0u);
}

// A store above its size limit is refused before it is parsed: the view lists nothing, as for
// a store it can't read, and a store of exactly the limit is listed.
TEST(HostProfilesView, StoreAboveSizeLimit_EmptyList) {
  const std::string xml = StoreHome::StoreXML(kStore);
  const std::size_t limit = std::size_t(4) << 20;  // the store's size limit the README gives
  for (const std::size_t size : {limit, limit + 1}) {
    SCOPED_TRACE(size);
    StoreHome home(xml + std::string(size - xml.size(), '\n'));
    const json report = RunProfiles(home, {});
    EXPECT_EQ(report["sourceStatus"], size == limit ? 0 : -1);
    EXPECT_EQ(report["rows"].size(), size == limit ? 3u : 0u);
  }
}

TEST(HostProfilesView, MalformedAction_IsAUsageError) {
  StoreHome home(kStore);
  for (const char* step : {"select:x", "focus:browser", "key:hyper", "type:\\q", "refresh:1"}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(RunHost({"profiles", "--do", step}, home.Environment()).exitCode, 2);
  }
}


// ---- OK keeps the list in the store, Cancel keeps nothing ----

std::string StorePath(const StoreHome& home) {
  return home.root() + "/home/Library/Preferences/" QV_PROFILE_STORE_IDENTIFIER ".profile.plist";
}

// The store of kStore with keys that no reader uses.
std::string StoreWithUnusedKeys() {
  std::string xml = StoreHome::StoreXML(kStore);
  xml.insert(xml.find("<dict>") + 6, "<key>PlistVersion</key><string>3.0</string>");
  return xml;
}

TEST(HostProfilesView, OK_TheNextViewAndAFreshMergeShowTheChange) {
  StoreHome home(StoreWithUnusedKeys());
  const json ended = RunProfiles(home, Steps({"check:2", "select:1", "focus:name", "key:down",
                                              "type: Plus", "location:2", "click:ok"}));
  EXPECT_EQ(ended["end"], "ok");
  EXPECT_EQ(ended["store"]["status"], 0);
  const std::string written = ReadFile(StorePath(home));
  EXPECT_NE(written.find("<key>PlistVersion</key>"), std::string::npos) << written;

  for (const auto& source : {std::vector<std::string>{},
                             std::vector<std::string>{"--source", "device", "--device-uri",
                                                      "socket://127.0.0.1:9100"}}) {
    SCOPED_TRACE(testing::PrintToString(source));
    home.ConfigureSnmp(9);  // nothing answers: the merge keeps the store's shown entries
    const json report = RunProfiles(home, source);
    ASSERT_FALSE(report["rows"].empty());
    EXPECT_EQ(report["rows"][0]["fileName"], "OFFVIVID.ICC");
    EXPECT_EQ(report["rows"][0]["profileName"], "Office Vivid Plus");
    EXPECT_EQ(report["rows"][0]["location"], "Card");
  }
  const json again = RunProfiles(home, {});
  ASSERT_EQ(again["rows"].size(), 3u);
  EXPECT_EQ(again["rows"][1]["checkBox"], true);
  EXPECT_EQ(again["rows"][2]["fileName"], "MYRGB.ICC");
}

TEST(HostProfilesView, CancelOrNoOK_StoreUntouched) {
  for (const char* last : {"click:cancel", "refresh"}) {
    SCOPED_TRACE(last);
    StoreHome home(StoreWithUnusedKeys());
    const std::string before = ReadFile(StorePath(home));
    const json report = RunProfiles(
        home, Steps({"check:2", "select:1", "focus:name", "type:X", "location:2", last}));
    EXPECT_EQ(report["end"], std::string(last) == "click:cancel" ? json("cancel") : json());
    EXPECT_EQ(ReadFile(StorePath(home)), before);
  }
}

TEST(HostProfilesView, AddAndDelete_HostSideEntriesWithTheFieldRules) {
  StoreHome home(kStore);
  // A new entry needs a file name that the rules accept: a duplicate keeps OK off.
  const json duplicate = RunProfiles(
      home, Steps({"click:add", "focus:file", "type:MYRGB.ICC", "click:ok"}));
  EXPECT_EQ(duplicate["accept"], false);
  EXPECT_EQ(duplicate["actions"][3]["status"], -30593);
  EXPECT_EQ(duplicate["end"], nullptr);

  const json added = RunProfiles(home, Steps({"select:1", "click:add", "focus:name",
                                              "type:New one", "focus:file", "type:NEW.ICC",
                                              "location:2", "click:ok"}));
  EXPECT_EQ(added["end"], "ok");
  json report = RunProfiles(home, {});
  ASSERT_EQ(report["rows"].size(), 4u);
  EXPECT_EQ(report["rows"][3]["fileName"], "NEW.ICC");
  EXPECT_EQ(report["rows"][3]["profileName"], "New one");
  EXPECT_EQ(report["rows"][3]["location"], "Card");
  EXPECT_EQ(report["rows"][3]["checkBox"], true);
  EXPECT_EQ(report["rows"][3]["deviceIcon"], nullptr);
  EXPECT_EQ(report["rows"][0]["profileName"], "Office Vivid");  // Add left the row alone

  // Delete takes a host-side entry only; a device entry's button stays off.
  const json refused = RunProfiles(home, Steps({"select:2", "click:delete"}));
  EXPECT_EQ(refused["actions"][1]["status"], -30593);
  EXPECT_EQ(refused["rows"].size(), 4u);
  RunProfiles(home, Steps({"select:4", "click:delete", "click:ok"}));
  report = RunProfiles(home, {});
  ASSERT_EQ(report["rows"].size(), 3u);
  EXPECT_EQ(report["rows"][2]["fileName"], "MYRGB.ICC");
}

TEST(HostProfilesView, EditInMode2_DeviceEntryKeepsItsFileNameAndLocation) {
  StoreHome home(kStore);
  RunProfiles(home, {"--edit-mode", "2", "--do", "select:2", "--do", "click:edit", "--do",
                     "type: too", "--do", "click:ok"});
  const json report = RunProfiles(home, {});
  EXPECT_EQ(report["rows"][1]["fileName"], "DEVICE1.ICC");
  EXPECT_EQ(report["rows"][1]["profileName"], "On the printer too");
  EXPECT_EQ(report["rows"][1]["location"], "Card");
}

// A link at the store's path is never written through: OK reports why and leaves both the
// link and the file it names as they were.
TEST(HostProfilesView, OKWithALinkAtTheStorePath_RefusedWithTheReason) {
  StoreHome home(kStore);
  const std::string store = StorePath(home);
  const std::string elsewhere = home.root() + "/elsewhere.plist";
  ASSERT_EQ(std::rename(store.c_str(), elsewhere.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), store.c_str()), 0);
  const std::string before = ReadFile(elsewhere);
  const HostRun run = RunHost({"profiles", "--json", "--do", "select:1", "--do", "location:2",
                               "--do", "click:ok"},
                              home.Environment());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("The profile settings were not saved"), std::string::npos) << run.err;
  const json report = json::parse(run.out, nullptr, false);
  EXPECT_EQ(report["end"], nullptr);
  EXPECT_NE(report["store"]["message"], nullptr);
  struct stat st{};
  ASSERT_EQ(lstat(store.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(elsewhere), before);
}

}  // namespace

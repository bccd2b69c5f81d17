// The colorpane host run as a user runs it: the report of the sample printers, tickets in and
// out, user actions through the toolkit, and the failures that end the host early.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_runner.h"
#include "platform/Platform.h"

using nlohmann::json;

namespace {

// Most tests below run the host on this sample and compare its report with the two default tables
// that follow. A change to the sample's defaults has to be made in kZ551DefaultValues, in
// kZ551DefaultTicket and in the rows and summary of the first test.
constexpr char kZ551[] = "TarsenHolmvikZ551.ppd";
// The pane reports this string as its model type and writes it into the ticket. A ticket's option
// values are taken only under the same string, so a hand-written ticket has to repeat it exactly.
constexpr char kZ551Model[] = "TARSEN HOLMVIK Z551 PPD";

// Control values of the Z551 sample at its PPD defaults, and the ticket choices they stand for.
const std::map<std::string, int> kZ551DefaultValues = {{"BrightnessPopup", 2},
                                                       {"ImageHalftonePopup", 3},
                                                       {"TextHalftonePopup", 1},
                                                       {"GraphicsHalftonePopup", 1},
                                                       {"ImageEdgeEnhanceCheckBox", 0},
                                                       {"TextEdgeEnhanceCheckBox", 1},
                                                       {"GraphicsEdgeEnhanceCheckBox", 0},
                                                       {"EconoModeCheckBox", 1},
                                                       {"EdgeTypePopup", 1}};
// The same state as kZ551DefaultValues in the ticket's words: a popup's value is the 1-based place
// of its choice, so ImageHalftonePopup 3 of Smooth, Detail, Standard is "Standard", and a check
// box's 0 or 1 is "False" or "True".
const json kZ551DefaultTicket = {{"QVBrightness", "Normal"},
                                 {"QVImageHalftone", "Standard"},
                                 {"QVTextHalftone", "Smooth"},
                                 {"QVGraphicsHalftone", "Smooth"},
                                 {"QVImageEdgeEnhance", "False"},
                                 {"QVTextEdgeEnhance", "True"},
                                 {"QVGraphicsEdgeEnhance", "False"},
                                 {"QVEconoMode", "True"},
                                 {"QVEdgeType", "Off"}};

std::string Z551() {
  return SamplePPD(kZ551);
}

// The report's controls by name.
std::map<std::string, json> ControlsByName(json report) {
  // The report comes in by value because operator[] on a json that isn't const adds a null for a
  // missing key. A report without controls thus gives an empty map. Of two controls with one name
  // the later replaces the earlier, so counts and doubles have to be checked on the report itself.
  std::map<std::string, json> byName;
  for (const json& control : report["controls"]) byName[control["name"]] = control;
  return byName;
}

// Reduces the controls to name and value, so that a whole pane compares with one table and an
// extra or missing control shows as a difference.
std::map<std::string, int> ControlValues(json report) {
  std::map<std::string, int> values;
  for (const json& control : report["controls"]) {
    // The container is the pane that holds the others and stands for no option, so the value
    // tables have no entry for it.
    if (control["name"] != "container") values[control["name"]] = control["value"];
  }
  return values;
}

// The summary title that the bundle's strings table gives for key, as the pane looks it up.
std::string LocalizedTitle(const char* key) {
  // Every object made here is owned by this function and released at its end. The last argument of
  // the URL call says that the path is a directory, which a bundle is.
  CFStringRef dir = CFStringCreateWithCString(nullptr, QV_BUNDLE_DIR, kCFStringEncodingUTF8);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, dir, kCFURLPOSIXPathStyle, true);
  CFBundleRef bundle = CFBundleCreate(nullptr, url);
  CFStringRef keyString = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  // The key is passed as the default value too, so a key that the table lacks comes back as
  // itself. Without a bundle the lookup is skipped and the result is the empty string.
  CFStringRef title = bundle != nullptr ? CFBundleCopyLocalizedString(bundle, keyString, keyString,
                                                                      CFSTR("Localizable"))
                                        : nullptr;
  // It starts empty so that a missing title gives "" and not uninitialised bytes. The 256 bytes
  // include the terminating zero.
  char text[256] = "";
  if (title != nullptr) CFStringGetCString(title, text, sizeof text, kCFStringEncodingUTF8);
  // The names Create and Copy mean that the caller owns the result. CFRelease must not be given
  // null, hence the test for whichever steps failed.
  for (CFTypeRef object : {CFTypeRef(title), CFTypeRef(keyString), CFTypeRef(bundle),
                           CFTypeRef(url), CFTypeRef(dir)}) {
    if (object != nullptr) CFRelease(object);
  }
  return text;
}

// True for anything that stat reaches, a directory included; every failure of stat counts as
// absence.
bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Gives a path in the test directory that belongs to this process, such as
// colorpane_4242_roundtrip.plist for process 4242. Tests of one process have to choose different
// names, and whoever creates the file removes it.
std::string ScratchPath(const std::string& name) {
  // The process ID keeps runs of several build trees on one machine apart.
  const std::string path =
      ::testing::TempDir() + "colorpane_" + std::to_string(getpid()) + "_" + name;
  // A file left by an earlier process with the same ID would satisfy a check that the host wrote
  // its ticket, or break a check that it wrote none. unlink doesn't remove a directory, so tests
  // that make one at this path remove it themselves.
  unlink(path.c_str());
  return path;
}

}  // namespace

// The reference for the whole pane: identity, kind, range, value, summary and ticket of each
// control when nothing but the PPD decides.
TEST(HostReport, Z551WithoutTicket_ShowsPPDChoicesAtTheirDefaults) {
  json report = RunHostJson({"--ppd", Z551()});
  EXPECT_EQ(report["initialize"], 0);
  EXPECT_EQ(report["modelType"], kZ551Model);

  // The slots are compared as a list in report order, so a missing, doubled or moved control shows
  // here, where the map by name used further down would hide a double.
  std::vector<int> slots;
  for (const json& control : report["controls"]) slots.push_back(control["slot"]);
  EXPECT_EQ(slots, (std::vector<int>{1, 5, 33, 34, 35, 36, 37, 41, 42, 43}));

  struct Expected {
    const char* name;
    int id;
    const char* kind;
    std::vector<std::string> items;
  };
  // The order of these rows is free, since each is looked up by name. Only popups have items; the
  // empty lists of the other kinds are not compared.
  const Expected rows[] = {
      {"container", 1000, "pane", {}},
      {"BrightnessPopup", 1110, "popup", {"Darker", "Normal", "Lighter"}},
      {"ImageHalftonePopup", 1103, "popup", {"Smooth", "Detail", "Standard"}},
      {"TextHalftonePopup", 1303, "popup", {"Smooth", "Detail", "Standard"}},
      {"GraphicsHalftonePopup", 1203, "popup", {"Smooth", "Detail", "Standard"}},
      {"EdgeTypePopup", 1012, "popup", {"Off", "Thin", "Thick"}},
      {"ImageEdgeEnhanceCheckBox", 1107, "checkbox", {}},
      {"TextEdgeEnhanceCheckBox", 1307, "checkbox", {}},
      {"GraphicsEdgeEnhanceCheckBox", 1207, "checkbox", {}},
      {"EconoModeCheckBox", 1011, "checkbox", {}},
  };
  const std::map<std::string, json> controls = ControlsByName(report);
  for (const Expected& row : rows) {
    SCOPED_TRACE(row.name);
    // It has to stop the test, because at() on the next line throws for a name that isn't there.
    ASSERT_EQ(controls.count(row.name), 1u);
    const json& control = controls.at(row.name);
    EXPECT_EQ(control["id"], row.id);
    EXPECT_EQ(control["kind"], row.kind);
    EXPECT_EQ(control["enabled"], true);
    EXPECT_EQ(control["visible"], true);
    if (std::string(row.kind) == "popup") {
      EXPECT_EQ(control["items"], json(row.items));
      EXPECT_EQ(control["min"], 1);
      // Popup values count from 1, so the maximum is the number of items: 3 for Darker, Normal,
      // Lighter.
      EXPECT_EQ(control["max"], int(row.items.size()));
    } else if (std::string(row.kind) == "checkbox") {
      EXPECT_EQ(control["min"], 0);
      EXPECT_EQ(control["max"], 1);
    }
  }
  EXPECT_EQ(ControlValues(report), kZ551DefaultValues);

  // Titles in the pane's order, the two headings with empty values, check boxes by their PPD
  // translation rather than their keyword.
  const std::vector<std::pair<const char*, const char*>> summary = {
      {"Brightness", "Normal"},
      {"Halftone", ""},
      {"ImageHalftone", "Standard"},
      {"TextHalftone", "Smooth"},
      {"GraphicsHalftone", "Smooth"},
      {"EdgeEnhance", ""},
      {"ImageEdgeEnhancement", "Off"},
      {"TextEdgeEnhancement", "On"},
      {"GraphicsEdgeEnhancement", "Off"},
      {"EconoMode", "On"},
      {"EdgeStrength", "Off"}};
  EXPECT_EQ(report["summary"]["status"], 0);
  // A different row count ends the test here, before the loop indexes rows by the expected table's
  // length.
  ASSERT_EQ(report["summary"]["rows"].size(), summary.size());
  for (std::size_t i = 0; i < summary.size(); ++i) {
    SCOPED_TRACE(summary[i].first);
    // The first column is a key into the bundle's strings table, not the text shown, so rewording
    // a title there needs no change here. The values are compared literally.
    EXPECT_EQ(report["summary"]["rows"][i]["title"], LocalizedTitle(summary[i].first));
    EXPECT_EQ(report["summary"]["rows"][i]["value"], summary[i].second);
  }

  EXPECT_EQ(report["ticket"]["Model Type"], kZ551Model);
  // The whole dictionary is compared, so a key beyond the nine options fails as well.
  EXPECT_EQ(report["ticket"]["PPD"], kZ551DefaultTicket);
  EXPECT_EQ(report["actions"], json::array());
  EXPECT_EQ(report["commandsHandledByHost"], json::array());
  EXPECT_EQ(report["parentPane"]["subControls"], 1);
}

// With no arguments the host falls back to a sample of its own, recognised here by its model
// string.
TEST(HostReport, NoArguments_ShowsTheSampleZ881) {
  json report = RunHostJson({});
  EXPECT_EQ(report["initialize"], 0);
  EXPECT_EQ(report["modelType"], "TARSEN HOLMVIK Z881 PPD");
  EXPECT_EQ(report["controls"].size(), 10u);
  // Without a device URI no query runs: the profile report says so and names the store only.
  json& profiles = report["profiles"];
  EXPECT_TRUE(profiles["walkExit"].is_null());
  const std::string path = profiles["store"]["path"];
  EXPECT_NE(path.find("/Library/Preferences/"), std::string::npos) << path;
  // 14 is the length of ".profile.plist". On a path shorter than that the subtraction would wrap
  // round and substr would throw.
  EXPECT_EQ(path.substr(path.size() - 14), ".profile.plist");
  // The key's presence is tested first because operator[] would add a missing "read" as null, and
  // the check after it would then pass.
  ASSERT_TRUE(profiles["store"].contains("read")) << profiles["store"];
  EXPECT_TRUE(profiles["store"]["read"].is_null());
  // The spool list is an empty list and not null even without a query, while the merged list below
  // is null because no merge ran.
  EXPECT_EQ(profiles["spool"], (json{{"iNum", 0}, {"entries", json::array()}}));
  EXPECT_TRUE(profiles["dst"].is_null());
}

// The fixture sets every option to something other than its PPD default, so a control that was not
// set from the ticket can't pass by chance.
TEST(HostReport, TicketOfTheSameModel_SetsEveryBoundControl) {
  json report =
      RunHostJson({"--ppd", Z551(), "--ticket", TicketFixture("z551_no_option_at_default.plist")});
  // Each value differs from the one in kZ551DefaultValues: brightness 3 instead of 2, text
  // halftone 2 instead of 1, economy mode 0 instead of 1, and so on.
  const std::map<std::string, int> expected = {{"BrightnessPopup", 3},
                                               {"ImageHalftonePopup", 1},
                                               {"TextHalftonePopup", 2},
                                               {"GraphicsHalftonePopup", 3},
                                               {"ImageEdgeEnhanceCheckBox", 1},
                                               {"TextEdgeEnhanceCheckBox", 0},
                                               {"GraphicsEdgeEnhanceCheckBox", 1},
                                               {"EconoModeCheckBox", 0},
                                               {"EdgeTypePopup", 3}};
  EXPECT_EQ(ControlValues(report), expected);
  // The pane writes back what it showed and leaves the ticket's other entries alone.
  const json& ppd = report["ticket"]["PPD"];
  EXPECT_EQ(ppd["QVBrightness"], "Lighter");
  EXPECT_EQ(ppd["QVEconoMode"], "False");
  EXPECT_EQ(ppd["QVEdgeType"], "Thick");
  EXPECT_EQ(ppd["PageSize"], "A4");
  // The pane's nine options and the PageSize that came with the ticket.
  EXPECT_EQ(ppd.size(), 10u);
}

TEST(HostReport, PPDSpellsKeywordsInAnotherCase_TicketKeysStayTheControlTables) {
  // CUPS finds options whatever the case; the ticket keeps the pane's own keywords.
  std::ifstream in(Z551());
  // The PPD is read whole and changed in memory, so the sample itself stays untouched.
  std::string ppd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"QVEdgeType", "qvedgetype"},
                                 {"QVEconoMode", "QVECONOMODE"}}) {
    // Every occurrence is replaced, so that the PPD stays consistent in itself. The search may
    // resume at the same place because find minds the case: the replacement no longer matches, and
    // the loop ends.
    for (size_t at = ppd.find(from); at != std::string::npos; at = ppd.find(from, at))
      ppd.replace(at, from.size(), to);
  }
  const std::string path = ScratchPath("keywords_in_another_case.ppd");
  // The unnamed stream is destroyed at the end of the statement, which writes out and closes the
  // file before the host opens it.
  std::ofstream(path) << ppd;
  const json report =
      RunHostJson({"--ppd", path, "--ticket", TicketFixture("z551_no_option_at_default.plist"),
                   "--do", "click:EconoModeCheckBox"});
  unlink(path.c_str());
  const std::map<std::string, int> values = ControlValues(report);
  EXPECT_EQ(values.at("EdgeTypePopup"), 3);      // Thick, read under QVEdgeType
  EXPECT_EQ(values.at("EconoModeCheckBox"), 1);  // False in the ticket, then clicked
  const json& written = report["ticket"]["PPD"];
  EXPECT_EQ(written["QVEdgeType"], "Thick");
  EXPECT_EQ(written["QVEconoMode"], "True");
  EXPECT_FALSE(written.contains("qvedgetype"));
  EXPECT_FALSE(written.contains("QVECONOMODE"));
  // Nine options and PageSize again; an option written under a second spelling would raise the
  // count.
  EXPECT_EQ(written.size(), 10u);

  // A ticket key is matched without regard to case: a ticket in the PPD's spelling, or in any
  // other, is read; the ticket key itself wins over another spelling. The pane writes one key
  // per option and removes the other spellings.
  const auto ticket = [](const std::string& entries) {
    // Builds a full ticket around the given entries. The model type has to be the sample's, or the
    // pane would ignore the entries, and PageSize stands for an entry that isn't the pane's.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>Model Type</key><string>TARSEN HOLMVIK Z551 PPD</string><key>PPD</key><dict>" +
           entries + "<key>PageSize</key><string>A4</string></dict></dict></plist>\n";
  };
  struct Case {
    const char* what;
    std::string entries;
    int edgeType;
    int econoMode;
  };
  // In the last case the exact key follows the other spelling for the edge type and precedes it
  // for economy mode. Thin (item 2) and True (1) must win both times, so the order in the file
  // can't be what decides.
  const Case cases[] = {
      {"the PPD's spelling",
       "<key>qvedgetype</key><string>Thick</string><key>QVECONOMODE</key><string>True</string>", 3,
       1},
      {"another spelling",
       "<key>QvEdgeType</key><string>Thick</string><key>qveconomode</key><string>True</string>", 3,
       1},
      {"the ticket key beside another spelling",
       "<key>qvedgetype</key><string>Thick</string><key>QVEdgeType</key><string>Thin</string>"
       "<key>QVEconoMode</key><string>True</string><key>qveconomode</key><string>False</string>",
       2, 1},
  };
  const std::string ticketPath = ScratchPath("keys_in_another_case.plist");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(ticketPath) << ticket(c.entries);
    // The PPD was removed after the first run above, so it is written again here.
    std::ofstream(path) << ppd;
    const json read = RunHostJson({"--ppd", path, "--ticket", ticketPath});
    const std::map<std::string, int> shown = ControlValues(read);
    EXPECT_EQ(shown.at("EdgeTypePopup"), c.edgeType);
    EXPECT_EQ(shown.at("EconoModeCheckBox"), c.econoMode);
    const json& keys = read["ticket"]["PPD"];
    // The two options from the ticket, the other seven at their defaults, and PageSize. A spelling
    // left behind would make eleven.
    EXPECT_EQ(keys.size(), 10u) << keys.dump();
    for (const char* other : {"qvedgetype", "QvEdgeType", "QVECONOMODE", "qveconomode"}) {
      EXPECT_FALSE(keys.contains(other)) << other;
    }
    // The expected choice follows from the popup's value: 3 is Thick, and the only other value
    // among the cases, 2, is Thin.
    EXPECT_EQ(keys["QVEdgeType"], c.edgeType == 3 ? "Thick" : "Thin");
    EXPECT_EQ(keys["QVEconoMode"], "True");
    EXPECT_EQ(keys["PageSize"], "A4");
  }
  unlink(ticketPath.c_str());
  unlink(path.c_str());
}

TEST(HostReport, TicketThePaneMustIgnore_LeavesPPDDefaults) {
  // Other printer's or no model type: the ticket's values are not the pane's to take. Values that
  // aren't strings count as absent even with the right model type.
  for (const char* fixture : {"model_type_other_printer.plist", "model_type_missing.plist",
                              "option_values_not_strings.plist"}) {
    SCOPED_TRACE(fixture);
    json report = RunHostJson({"--ppd", Z551(), "--ticket", TicketFixture(fixture)});
    EXPECT_EQ(report["initialize"], 0);
    EXPECT_EQ(ControlValues(report), kZ551DefaultValues);
    // The pane puts its own model type into the ticket, also where the ticket named another
    // printer or none.
    EXPECT_EQ(report["ticket"]["Model Type"], kZ551Model);
    // Checked keyword by keyword, not as a whole dictionary, so other entries that a fixture
    // carries don't matter.
    for (const auto& [keyword, choice] : kZ551DefaultTicket.items()) {
      EXPECT_EQ(report["ticket"]["PPD"][keyword], choice) << keyword;
    }
  }
}

// Saves the ticket of one run and feeds it to a second, which must show the same pane without any
// action.
TEST(HostReport, TicketOut_RoundTripsThroughASecondRun) {
  const std::string saved = ScratchPath("roundtrip.plist");
  // The action runs on top of the loaded ticket. Darker is neither the PPD's default, Normal, nor
  // the fixture's Lighter, so the second run can know it only from the saved file.
  json first =
      RunHostJson({"--ppd", Z551(), "--ticket", TicketFixture("z551_no_option_at_default.plist"),
                   "--do", "choose:BrightnessPopup=1", "--ticket-out", saved});
  ASSERT_TRUE(FileExists(saved));
  EXPECT_EQ(first["ticket"]["PPD"]["QVBrightness"], "Darker");

  json second = RunHostJson({"--ppd", Z551(), "--ticket", saved});
  EXPECT_EQ(ControlValues(second), ControlValues(first));
  // The whole ticket has to match: loading it and writing it back may neither add nor lose an
  // entry.
  EXPECT_EQ(second["ticket"], first["ticket"]);
  EXPECT_EQ(second["summary"], first["summary"]);
  unlink(saved.c_str());
}

TEST(HostReport, ClickEconoMode_TogglesTheBoxAndItsTicketEntry) {
  struct Case {
    std::vector<std::string> clicks;
    int value;
    const char* ticket;
    const char* summary;
  };
  // Economy mode is on by default, so one click leaves it off and two bring it back on. The second
  // case names the box once by its ID and once by its name, and both have to reach the same
  // control.
  const Case cases[] = {
      {{"click:EconoModeCheckBox"}, 0, "False", "Off"},
      {{"click:1011", "click:EconoModeCheckBox"}, 1, "True", "On"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicks.size());
    std::vector<std::string> args{"--ppd", Z551()};
    for (const std::string& click : c.clicks) {
      args.push_back("--do");
      args.push_back(click);
    }
    json report = RunHostJson(args);
    const json box = ControlsByName(report)["EconoModeCheckBox"];
    EXPECT_EQ(box["value"], c.value);
    EXPECT_EQ(box["enabled"], true);
    EXPECT_EQ(report["ticket"]["PPD"]["QVEconoMode"], c.ticket);
    // Row 9, counted from 0, is EconoMode in the summary order that the first test sets out. A row
    // put in before it moves this index.
    EXPECT_EQ(report["summary"]["rows"][9]["value"], c.summary);
    ASSERT_EQ(report["actions"].size(), c.clicks.size());
    for (std::size_t i = 0; i < c.clicks.size(); ++i) {
      EXPECT_EQ(report["actions"][i], (json{{"action", c.clicks[i]}, {"status", 0}}));
    }
  }
}

// A refused action is no failure of the run: the exit code stays 0, the status of each action is
// reported in order, and later actions still take effect.
TEST(HostReport, RefusedActions_AreReportedAndTheRestStillPlay) {
  // RunHost is used here rather than RunHostJson because the test also reads what the host says on
  // standard error.
  const HostRun run = RunHost({"--ppd", Z551(), "--json", "--do", "choose:EdgeTypePopup=4", "--do",
                               "click:ColorAsGrayCheckBox", "--do", "choose:EdgeTypePopup=3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  json report = json::parse(run.out);
  ASSERT_EQ(report["actions"].size(), 3u);
  // An item beyond the popup's three, and a control that the pane as laid out doesn't have.
  EXPECT_NE(report["actions"][0]["status"], 0);
  EXPECT_EQ(report["actions"][1]["status"], errItemNotFound);
  // The message has to carry this number, which is none of the control IDs in the first test's
  // table.
  EXPECT_NE(run.err.find("1004"), std::string::npos) << run.err;
  EXPECT_EQ(report["actions"][2]["status"], 0);
  // The popup had refused item 4 and accepts item 3, its last, so the refusal left it usable.
  EXPECT_EQ(ControlsByName(report)["EdgeTypePopup"]["value"], 3);
  EXPECT_EQ(report["ticket"]["PPD"]["QVEdgeType"], "Thick");
}

TEST(HostReport, DialogCommands_PassThroughThePaneToTheHost) {
  // The pane's command handler sees every command and leaves all of them to the host, the
  // dismissing ones included.
  json report = RunHostJson({"--ppd", Z551(), "--do", "command:ok", "--do", "command:cancel",
                             "--do", "command:prvw", "--do", "command:abcd"});
  // Commands are four-character codes: "ok" is padded with two spaces and cancel is "not!". The
  // parentheses keep the macro from splitting the list at its commas.
  EXPECT_EQ(report["commandsHandledByHost"], (json{"ok  ", "not!", "prvw", "abcd"}));
  for (const json& action : report["actions"]) EXPECT_EQ(action["status"], 0) << action;
  EXPECT_EQ(ControlValues(report), kZ551DefaultValues);
}

// A PPD is read wherever it lies: under a path longer than 99 bytes, one that is not ASCII or
// one whose bytes are not UTF-8, whether the pane gets it from the session or opens the file.
TEST(HostReport, PPDUnderALongOrNonASCIIPath_IsSupported) {
  // The literal is split because a hexadecimal escape takes every hex digit that follows it: the c
  // of "chargements" would otherwise be read as part of \xA9.
  const std::string folder = ScratchPath(
      "T\xC3\xA9l\xC3\xA9"
      "chargements");
  // The 120 characters of this one folder name alone take the path over 99 bytes.
  const std::string deep = folder + "/" + std::string(120, 'x');
  std::filesystem::create_directories(deep);
  const json plain = RunHostJson({"--ppd", Z551()});
  const std::string latin1 = folder + "/caf\xE9";  // ISO Latin 1, no UTF-8
  std::filesystem::create_directories(latin1);
  for (const std::string& dir : {folder, deep, latin1}) {
    const std::string path = dir + "/Z551.ppd";
    std::filesystem::copy_file(Z551(), path);
    // One system version for each way the pane gets at the PPD, so the three folders make six
    // runs, each compared with the run on the sample in its usual place.
    for (const char* version : {"0x1040", "0x102F"}) {
      SCOPED_TRACE(path.size());
      SCOPED_TRACE(version);
      const json report = RunHostJson({"--ppd", path, "--system-version", version});
      EXPECT_EQ(report["initialize"], 0);
      EXPECT_EQ(report["modelType"], "TARSEN HOLMVIK Z551 PPD");
      EXPECT_EQ(report["controls"], plain["controls"]);
    }
  }
  // ScratchPath can't clear a directory, and copy_file throws when its target exists, so the tree
  // has to go before the name can be used again.
  std::filesystem::remove_all(folder);
}

TEST(HostReport, ReopenAndRedraw_EmbedThePaneOnce) {
  // The reference run without actions: after reopening, redrawing and syncing, the parent pane and
  // the controls have to equal it.
  json plain = RunHostJson({"--ppd", Z551()});
  json reopened = RunHostJson({"--ppd", Z551(), "--do", "reopen", "--do", "redraw", "--do",
                               "reopen", "--do", "sync-from-ticket"});
  for (const json& action : reopened["actions"]) EXPECT_EQ(action["status"], 0) << action;
  EXPECT_EQ(reopened["parentPane"], plain["parentPane"]);
  // A pane embedded a second time on reopening would raise this to 2.
  EXPECT_EQ(reopened["parentPane"]["subControls"], 1);
  EXPECT_EQ(reopened["controls"], plain["controls"]);
  // The pane keeps its command handler across the reopening.
  json command = RunHostJson({"--ppd", Z551(), "--do", "reopen", "--do", "command:ok"});
  // The braces make an array of one string, which is what the report holds; parentheses alone
  // would make a bare string.
  EXPECT_EQ(command["commandsHandledByHost"], (json{"ok  "}));
}

// Run at 0x1020, the host has to give the same controls, summary and ticket as without the option,
// so the route to the PPD must not show in the result.
TEST(HostReport, FileRouteSystemVersion_ShowsTheSamePane) {
  json sessionRoute = RunHostJson({"--ppd", Z551()});
  json fileRoute = RunHostJson({"--ppd", Z551(), "--system-version", "0x1020"});
  EXPECT_EQ(fileRoute["initialize"], 0);
  EXPECT_EQ(fileRoute["controls"], sessionRoute["controls"]);
  EXPECT_EQ(fileRoute["summary"], sessionRoute["summary"]);
  EXPECT_EQ(fileRoute["ticket"], sessionRoute["ticket"]);
}

// The JSON report of the same command line supplies the expected lines for the text report, so
// titles and items need not be repeated here.
TEST(HostReport, TextReport_DrawsThePaneAsShown) {
  json report = RunHostJson({"--ppd", Z551(), "--do", "click:EconoModeCheckBox"});
  const HostRun run = RunHost({"--ppd", Z551(), "--do", "click:EconoModeCheckBox"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // rfind with position 0 finds the text only at the very start, so this asks whether the report
  // begins with the title.
  EXPECT_EQ(run.out.rfind("Color Options\n", 0), 0u) << run.out;
  for (const json& control : report["controls"]) {
    SCOPED_TRACE(control.dump());
    const std::string title = control["title"];
    std::string line;
    if (control["kind"] == "popup") {
      // The value counts from 1 and the array from 0: value 1 is items[0].
      line =
          title + "  [ " + control["items"][int(control["value"]) - 1].get<std::string>() + " v ]";
    } else if (control["kind"] == "checkbox") {
      line = (control["value"] == 1 ? "[x] " : "[ ] ") + title;
    } else {
      // The container has no line of its own to look for.
      continue;
    }
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
  }
  // Economy mode starts as True, so False shows that the text report was drawn after the click.
  EXPECT_NE(run.out.find("QVEconoMode: False"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("(disabled)"), std::string::npos) << run.out;
}

TEST(HostReport, StringsTableWithoutALabel_ShowsTheWindowDefinitionsTitle) {
  // A copy of the bundle whose strings table lacks two labels and translates one differently.
  const std::string bundle = ScratchPath("incomplete_localisation.plugin");
  // The new table holds these three entries only. Two give a label a text of its own; a control
  // whose label has no entry has to fall back to its title in the window definition.
  vCopyBundleWithStrings(bundle, "en",
                         {{"Color Options", "Color Options"},
                          {"Brightness:", "Helligkeit:"},
                          {"TextEdgeEnhance", "Text Edges"}});
  const json report = RunHostJson({"--bundle", bundle, "--ppd", Z551()});
  std::filesystem::remove_all(bundle);
  std::map<std::string, json> controls = ControlsByName(report);
  EXPECT_EQ(controls["BrightnessPopup"]["title"], "Helligkeit:");
  EXPECT_EQ(controls["TextEdgeEnhanceCheckBox"]["title"], "Text Edges");
  // The window definition's titles, not the keys "EconoMode" and "ImageEdgeEnhance".
  EXPECT_EQ(controls["EconoModeCheckBox"]["title"], "Economy Mode");
  EXPECT_EQ(controls["ImageEdgeEnhanceCheckBox"]["title"], "Image Edge Enhancement");
  EXPECT_EQ(controls["EdgeTypePopup"]["title"], "Edge Type:");
}

// A control whose option the PPD lacks changes nothing: it is shown disabled, and stays so after
// the rule passes of events; the controls of the options the PPD has stay enabled.
TEST(HostReport, OptionMissingFromPPD_ItsControlDisabled) {
  // The first case takes away one option, the second all nine, so both a partly and a wholly
  // disabled pane are covered.
  struct Case {
    const char* ppd;
    std::vector<std::string> disabled;
  } const cases[] = {
      {"image_halftone_missing.ppd", {"ImageHalftonePopup"}},
      {"model_only_no_pane_options.ppd",
       {"BrightnessPopup", "ImageHalftonePopup", "TextHalftonePopup", "GraphicsHalftonePopup",
        "ImageEdgeEnhanceCheckBox", "TextEdgeEnhanceCheckBox", "GraphicsEdgeEnhanceCheckBox",
        "EconoModeCheckBox", "EdgeTypePopup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppd);
    // The click and the redraw send events through the pane, after which the disabled state must
    // still hold.
    const json report = RunHostJson({"--ppd", std::string(QV_FIXTURES_DIR) + "/ppd/" + c.ppd,
                                     "--do", "click:EconoModeCheckBox", "--do", "redraw"});
    for (const auto& [name, control] : ControlsByName(report)) {
      if (control["kind"] != "popup" && control["kind"] != "checkbox") continue;
      const bool disabled =
          std::find(c.disabled.begin(), c.disabled.end(), name) != c.disabled.end();
      EXPECT_EQ(control["enabled"], !disabled) << name;
    }
    // Nine entries are all the controls bound to an option, economy mode among them, so the click
    // on it is refused with the status below. With one entry, the image halftone, the click
    // succeeds.
    const bool econoDisabled = c.disabled.size() == 9;
    EXPECT_EQ(report["actions"][0]["status"], econoDisabled ? -30593 : 0);
  }
  // The text report marks them as a person sees them.
  const HostRun text =
      RunHost({"--ppd", std::string(QV_FIXTURES_DIR) + "/ppd/image_halftone_missing.ppd"});
  EXPECT_NE(text.out.find("Image Halftone:  [ "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(" v ]  (disabled)\n"), std::string::npos) << text.out;
}

// Exit code 3 stands for a PPD that was read but that the pane doesn't support, apart from 1 for
// unreadable input and 2 for a faulty command line.
TEST(HostReport, UnsupportedPrinter_ExitsWithAMessageAndNoReport) {
  const std::string ticketOut = ScratchPath("unsupported.plist");
  const std::string ppd = std::string(QV_INTEGRATION_FIXTURES_DIR) + "/model_string_absent.ppd";
  const HostRun run = RunHost({"--ppd", ppd, "--json", "--ticket-out", ticketOut});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err, "colorpane: the PPD " + ppd +
                         " is not supported by the Color Options pane (initialise returned -1)\n");
  EXPECT_EQ(run.out, "");
  // The host gives up before it writes the ticket; --ticket-out is passed just to show that.
  EXPECT_FALSE(FileExists(ticketOut));
}

TEST(HostReport, UnreadableInput_FailsBeforeAnythingIsWritten) {
  // In each case the last argument is the path at fault, which the loop relies on when it looks
  // for args.back() in the message. The second case names a directory as the PPD.
  const std::vector<std::vector<std::string>> cases = {
      {"--ppd", "/nonexistent/printer.ppd"},
      {"--ppd", QV_FIXTURES_DIR},
      {"--ppd", Z551(), "--ticket", "/nonexistent/ticket.plist"},
      {"--ppd", Z551(), "--ticket", TicketFixture("ticket_truncated.plist")},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    const std::string ticketOut = ScratchPath("unreadable.plist");
    std::vector<std::string> withOut = args;
    // Added to a copy, so that args.back() stays the faulty path.
    withOut.insert(withOut.end(), {"--json", "--ticket-out", ticketOut});
    const HostRun run = RunHost(withOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("colorpane: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(args.back()), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(FileExists(ticketOut));
  }
}

TEST(HostReport, MalformedCommandLine_ExitsWithAUsageError) {
  // A control name that the host doesn't know at all is a usage error. ColorAsGrayCheckBox in the
  // refused actions above is different: the host knows the name, the pane lacks the control, and
  // the run goes on.
  const std::vector<std::vector<std::string>> cases = {
      {"--frobnicate"},
      {"--ppd"},
      {"--json=yes"},
      {"--system-version", "zz"},
      {"--do", "click:NoSuchControl"},
      {"--do", "click:"},
      {"--do", "choose:BrightnessPopup"},
      {"--do", "choose:BrightnessPopup=two"},
      {"--do", "command:toolong"},
      {"--do", "spin"},
      {"--do", "redraw:1000"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    const HostRun run = RunHost(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.rfind("colorpane: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// Regression: a translation or ticket text with a newline broke the report's lines, and escape
// sequences reached the terminal; the JSON report keeps the text as it is.
TEST(HostReport, TextReport_ControlCharactersAreShownEscaped) {
  std::ostringstream sample;
  sample << std::ifstream(Z551()).rdbuf();
  std::string ppdText = sample.str();
  // The end of the choice's definition line is left as it is; only the translation between the
  // slash and the colon changes.
  const std::string darker = "*QVBrightness Darker/Darker:";
  // A PPD translation takes bytes in hexadecimal between angle brackets.
  ppdText.replace(ppdText.find(darker), darker.size(), "*QVBrightness Darker/Dark<0A1B>[31mer:");
  const std::string ppd = ScratchPath("control_characters.ppd");
  std::ofstream(ppd) << ppdText;
  const std::string ticket = ScratchPath("control_characters.plist");
  // The ticket text has a newline in a key and, in a value, a tab, U+0085, a backslash and the
  // delete character, so each kind of escape occurs once in the report.
  std::ofstream(ticket) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                           "<dict><key>Model Type</key><string>"
                        << kZ551Model
                        << "</string><key>PPD</key><dict>"
                           "<key>QVBrightness</key><string>Darker</string>"
                           "<key>Page&#10;Size</key><string>A4&#9;&#x85;C:\\x&#127;</string>"
                           "</dict></dict></plist>";

  const HostRun run = RunHost({"--ppd", ppd, "--ticket", ticket});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const char* shown :
       {"    Brightness:  [ Dark\\n\\u001b[31mer v ]\n", "  Brightness: Dark\\n\\u001b[31mer\n",
        "  Page\\nSize: A4\\t\\u0085C:\\\\x\\u007f\n"}) {
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
  }
  // A newline on its own can't be searched for, since the report has line breaks of its own, so
  // the two places where a raw one would stand are named. C2 85 is U+0085 in UTF-8.
  for (const char* raw : {"\x1b", "\t", "\xC2\x85", "\x7F", "Dark\n", "Page\n"}) {
    EXPECT_EQ(run.out.find(raw), std::string::npos) << "raw control character in\n" << run.out;
  }

  const json report = RunHostJson({"--ppd", ppd, "--ticket", ticket});
  EXPECT_EQ(report["summary"]["rows"][0]["value"], "Dark\n\x1b[31mer");
  // The expected value is split after \x85 because the C that follows is a hex digit and would be
  // read into the escape.
  EXPECT_EQ(report["ticket"]["PPD"]["Page\nSize"],
            "A4\t\xC2\x85"
            "C:\\x\x7F");
  unlink(ppd.c_str());
  unlink(ticket.c_str());
}

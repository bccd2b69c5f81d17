// The host on the CUPS queues a user has: the queue's PPD, defaults and device URI in the pane,
// saving the pane's options as lpoptions keeps them, printing with them, listing the queues, and
// the failures a user meets, each with its message, its exit value and nothing written.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "cups_scheduler.h"
#include "host_runner.h"
#include "snmpsim_agent.h"

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

constexpr char kDocument[] =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "/Helvetica findfont 12 scalefont setfont 72 72 moveto (Color Options) show showpage\n"
    "%%EOF\n";

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A scheduler with four queues: Z881 (its device URI names the recorded printer on loopback),
// Z551 (no network address, so no profile query), Other (a PPD of another model) and Driverless
// (no PPD); the host runs with the scheduler's client environment, the agent's SNMP client
// configuration and a password database whose home is the client's home.
class HostOnQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cups_.ready()) << cups_.log();
    ASSERT_TRUE(agent_.ready()) << agent_.log();
    const std::string& dir = cups_.dir();
    WriteFile(dir + "/snmp.conf",
              "defaultPort " + std::to_string(agent_.port()) + "\ntimeout 1\nretries 1\n");
    WriteFile(dir + "/passwd", "qvhost:x:" + std::to_string(getuid()) + ":" +
                                   std::to_string(getgid()) + ":Host tests:" + cups_.home() +
                                   ":/bin/sh\n");
    WriteFile(dir + "/group", "qvhost:x:" + std::to_string(getgid()) + ":\n");
    WriteFile(document(), kDocument);
    using cupstest::Scheduler;
    ASSERT_TRUE(cups_.AddQueue("Z881", Scheduler::CaptureURI("127.0.0.1", "z881"),
                               SamplePPD("TarsenHolmvikZ881.ppd")))
        << cups_.log();
    ASSERT_TRUE(cups_.AddQueue("Z551", Scheduler::CaptureURI("", "z551"),
                               SamplePPD("TarsenHolmvikZ551.ppd")))
        << cups_.log();
    ASSERT_TRUE(cups_.AddQueue("Other", Scheduler::CaptureURI("", "other"),
                               std::string(QV_FIXTURES_DIR) + "/ppd/model_unsupported.ppd"))
        << cups_.log();
    ASSERT_TRUE(cups_.AddQueue("Driverless", "", "")) << cups_.log();
  }

  // Whatever a test did, the host left no fetched PPD behind.
  void TearDown() override {
    if (cups_.dir().empty()) return;  // stopped and removed by the test
    EXPECT_TRUE(fs::is_empty(cups_.tmpDir())) << "left in the temporary folder";
  }

  // The SNMP client configuration is the recorded printer's unless snmpDir names another.
  std::vector<std::string> HostEnvironment(const std::string& snmpDir = "") const {
    std::vector<std::string> env = cups_.ClientEnvironment();
    const std::string& dir = cups_.dir();
    env.insert(env.end(),
               {"SNMPCONFPATH=" + (snmpDir.empty() ? dir : snmpDir), "LD_PRELOAD=libnss_wrapper.so",
                "NSS_WRAPPER_PASSWD=" + dir + "/passwd", "NSS_WRAPPER_GROUP=" + dir + "/group",
                // Sanitizer runtimes refuse the wrapper's deep binding of the C library.
                "NSS_WRAPPER_DISABLE_DEEPBIND=1", "ASAN_OPTIONS=verify_asan_link_order=0"});
    return env;
  }
  HostRun Host(const std::vector<std::string>& args) const {
    return RunHost(args, HostEnvironment());
  }
  json HostReport(const std::vector<std::string>& args) const {
    return RunHostJson(args, HostEnvironment());
  }
  void Client(const std::vector<std::string>& args) const {
    const childproc::ProgramRun run = cups_.RunClient(args);
    ASSERT_EQ(run.exitCode, 0) << args[0] << ": " << run.out << run.err;
  }
  // lpoptions -p DEST: the destination's options as the CUPS tools show them.
  std::string SavedOptions(const std::string& destination) const {
    return cups_.RunClient({"lpoptions", "-p", destination}).out;
  }
  std::string document() const { return cups_.dir() + "/doc.ps"; }
  // The titles of every job the scheduler knows, as it keeps them.
  std::vector<std::string> JobTitles() const {
    std::vector<std::string> titles;
    http_t* http = httpConnect2("127.0.0.1", cups_.port(), nullptr, AF_INET,
                                HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return titles;
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i) titles.emplace_back(jobs[i].title);
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return titles;
  }

  cupstest::Scheduler cups_;
  snmpsim::Agent agent_{std::string(QV_SOURCE_DIR) + "/samples/snmpsim", snmpsim::FreeUdpPort(),
                        "vorlen"};
};

// The chosen item's text of every bound control, by control-table name.
std::map<std::string, std::string> ShownChoices(const json& report) {
  std::map<std::string, std::string> shown;
  for (const json& control : report["controls"]) {
    const json& items = control["items"];
    const int value = control["value"].get<int>();
    if (control["kind"] == "popup" && value >= 1 && value <= int(items.size())) {
      shown[control["name"]] = items[std::size_t(value - 1)];
    } else if (control["kind"] == "checkbox") {
      shown[control["name"]] = value == 1 ? "on" : "off";
    }
  }
  return shown;
}

bool bHas(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(HostOnQueues, Queue_PaneShowsPPDChoicesQueueDefaultAndPrinterProfiles) {
  Client({"lpadmin", "-p", "Z881", "-o", "QVBrightness=Darker"});
  // Both ways to the PPD: the session lends the opened PPD, or the pane opens the fetched file.
  for (const char* version : {"0x1040", "0x1020"}) {
    SCOPED_TRACE(version);
    const json report = HostReport({"--printer", "Z881", "--system-version", version});
    EXPECT_EQ(report["modelType"], "TARSEN HOLMVIK Z881 PPD");
    const auto shown = ShownChoices(report);
    EXPECT_EQ(shown.at("BrightnessPopup"), "Darker");
    EXPECT_EQ(shown.at("EdgeTypePopup"), "Thin");
    EXPECT_EQ(shown.at("EconoModeCheckBox"), "off");
    EXPECT_EQ(report["ticket"]["PPD"]["QVBrightness"], "Darker");
    // The queue's device URI took the profile query to the recorded printer.
    EXPECT_EQ(report["profiles"]["walkExit"], 0) << agent_.log();
    EXPECT_EQ(report["profiles"]["spool"]["iNum"], 4);
  }
}

TEST_F(HostOnQueues, Save_NextRunShowsChoicesLpoptionsHasThemOthersUnchanged) {
  Client({"lpoptions", "-p", "Z881", "-o", "job-priority=40"});
  Client({"lpoptions", "-p", "Z551", "-o", "QVEdgeType=Thick", "-o", "media=A4"});
  Client({"lpoptions", "-d", "Z551"});
  const std::string z551Before = SavedOptions("Z551");

  const HostRun saved = Host({"--printer", "Z881", "--do", "click:EconoModeCheckBox", "--do",
                              "choose:EdgeTypePopup=3", "--save", "--json"});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  const json savedReport = json::parse(saved.out);
  EXPECT_EQ(savedReport["saved"]["printer"], "Z881");
  EXPECT_EQ(savedReport["saved"]["options"].size(), 9u);

  const auto shown = ShownChoices(HostReport({"--printer", "Z881"}));
  EXPECT_EQ(shown.at("EconoModeCheckBox"), "on");
  EXPECT_EQ(shown.at("EdgeTypePopup"), "Thick");

  const std::string z881 = SavedOptions("Z881");
  for (const char* option : {"QVEconoMode=True", "QVEdgeType=Thick", "job-priority=40",
                             // Equal to the PPD's default, and still the user's choice.
                             "QVBrightness=Normal"}) {
    EXPECT_TRUE(bHas(z881, option)) << option << " not in: " << z881;
  }
  EXPECT_EQ(SavedOptions("Z551"), z551Before);
  EXPECT_EQ(cups_.RunClient({"lpstat", "-d"}).out, "system default destination: Z551\n");

  // Any CUPS program now prints with them.
  Client({"lp", "-d", "Z881", document()});
  const auto jobs = cups_.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << cups_.log();
  EXPECT_TRUE(bHas(jobs[0].data, "%%BeginFeature: *QVEconoMode True"));
  EXPECT_TRUE(bHas(jobs[0].data, "%%BeginFeature: *QVEdgeType Thick"));
}

TEST_F(HostOnQueues, SaveOnInstance_InstanceGetsChoicesQueueKeepsItsOwn) {
  Client({"lpoptions", "-p", "Z551", "-o", "QVEdgeType=Thick"});
  const HostRun run =
      Host({"--printer", "Z551/draft", "--do", "choose:BrightnessPopup=1", "--save"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(bHas(SavedOptions("Z551/draft"), "QVBrightness=Darker"));
  EXPECT_TRUE(bHas(SavedOptions("Z551/draft"), "QVEdgeType=Thick"));
  EXPECT_FALSE(bHas(SavedOptions("Z551"), "QVBrightness"));
  EXPECT_EQ(ShownChoices(HostReport({"--printer", "Z551/draft"})).at("BrightnessPopup"), "Darker");
  EXPECT_EQ(ShownChoices(HostReport({"--printer", "Z551"})).at("BrightnessPopup"), "Normal");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// How often " NAME=" starts an option of the line.
int OptionCount(const std::string& line, const std::string& name) {
  int count = 0;
  for (std::size_t at = line.find(" " + name + "="); at != std::string::npos;
       at = line.find(" " + name + "=", at + 1)) {
    ++count;
  }
  return count;
}

constexpr const char* kPaneOptions[] = {
    "QVBrightness",         "QVImageHalftone",   "QVTextHalftone",
    "QVGraphicsHalftone",   "QVImageEdgeEnhance", "QVTextEdgeEnhance",
    "QVGraphicsEdgeEnhance", "QVEconoMode",       "QVEdgeType"};

// Eight saves at once on two queues, round after round: each queue's line holds one whole save
// and the options saved before, and every other line stays.
TEST_F(HostOnQueues, ConcurrentSaves_NoQueueLosesItsLineOrOptions) {
  Client({"lpoptions", "-p", "Z881", "-o", "job-priority=40"});
  Client({"lpoptions", "-p", "Z551", "-o", "media=A4"});
  Client({"lpoptions", "-p", "Z551/draft", "-o", "QVEconoMode=True"});
  const std::string before = ReadFile(cups_.lpoptionsPath());
  const std::size_t draftAt = before.find("Dest Z551/draft ");
  ASSERT_NE(draftAt, std::string::npos) << before;
  const std::string draftLine = before.substr(draftAt, before.find('\n', draftAt) - draftAt);
  const char* const brightness[] = {"Darkest", "Darker", "Normal", "Lighter"};

  constexpr int kRounds = 4;
  constexpr int kSavers = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<HostRun> runs(kSavers);
    std::vector<std::thread> savers;
    for (int k = 0; k < kSavers; ++k) {
      savers.emplace_back([this, k, &runs] {
        runs[std::size_t(k)] = Host({"--printer", k % 2 == 0 ? "Z881" : "Z551", "--do",
                                     "choose:BrightnessPopup=" + std::to_string(k / 2 + 1),
                                     "--save"});
      });
    }
    for (std::thread& saver : savers) saver.join();
    for (const HostRun& run : runs) ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string after = ReadFile(cups_.lpoptionsPath());
    EXPECT_EQ(after.find('\0'), std::string::npos);
    std::map<std::string, std::vector<std::string>> byDest;
    for (const std::string& line : LinesOf(after)) {
      EXPECT_EQ(line.rfind("Dest ", 0), 0u) << "a line no save wrote: " << line;
      byDest[line.substr(5, line.find(' ', 5) - 5)].push_back(line);
    }
    ASSERT_EQ(byDest.size(), 3u) << after;
    EXPECT_EQ(byDest["Z551/draft"], std::vector<std::string>{draftLine});
    for (const auto& [queue, kept] : {std::pair{"Z881", "job-priority=40"}, {"Z551", "media=A4"}}) {
      SCOPED_TRACE(queue);
      ASSERT_EQ(byDest[queue].size(), 1u) << after;
      const std::string& line = byDest[queue][0];
      EXPECT_TRUE(bHas(line, kept)) << line;
      for (const char* option : kPaneOptions) EXPECT_EQ(OptionCount(line, option), 1) << line;
      bool oneOfTheSaves = false;
      for (const char* value : brightness) {
        oneOfTheSaves |= bHas(line + " ", std::string(" QVBrightness=") + value + " ");
      }
      EXPECT_TRUE(oneOfTheSaves) << line;
    }
  }
}

// A save changes the saved queue's line and no other byte: comments, a queue of another server,
// a line longer than the CUPS library reads at once, quoted parts and the user's lack of a
// default of their own all stay.
TEST_F(HostOnQueues, Save_ChangesOnlyTheQueuesLine) {
  Client({"lpadmin", "-d", "Z551"});
  std::string longLine = "Dest Z551";
  for (int i = 0; i < 400; ++i) {
    longLine += " long-option-" + std::to_string(1000 + i) + "=value-" + std::to_string(1000 + i);
  }
  ASSERT_GT(longLine.size(), 11000u);
  const std::string z881Line =
      "Dest Z881 job-priority=40 'quoted-name'=yes note=\"two words\" "
      "title='it\\'s' QVBrightness=Darker noQVEconoMode qvedgetype=Thick   # kept comment";
  const std::string head = "# my printers\nDest Lobby QVBrightness=Darker\n\n";
  const std::string tail = "\n  # indented comment, and a file without a last newline";
  fs::create_directories(cups_.home() + "/.cups");
  WriteFile(cups_.lpoptionsPath(), head + z881Line + "\n" + longLine + tail);

  const HostRun z881 = Host({"--printer", "Z881", "--do", "choose:BrightnessPopup=4", "--save"});
  ASSERT_EQ(z881.exitCode, 0) << z881.err;
  std::string after = ReadFile(cups_.lpoptionsPath());
  const std::string z881Prefix = z881Line.substr(0, z881Line.find(" QVBrightness=")) +
                                 " QVBrightness=Lighter";
  const std::string comment = "   # kept comment\n";
  ASSERT_EQ(after.rfind(head + z881Prefix, 0), 0u) << after;
  const std::size_t lineEnd = after.find(comment);
  ASSERT_NE(lineEnd, std::string::npos) << after;
  EXPECT_EQ(after.substr(lineEnd + comment.size()), longLine + tail);
  const std::string edited = after.substr(head.size(), lineEnd - head.size());
  for (const char* option : kPaneOptions) EXPECT_EQ(OptionCount(edited, option), 1) << edited;
  // A boolean's bare form and a name in other letters name the option too: set in place.
  EXPECT_TRUE(bHas(edited, " QVBrightness=Lighter QVEconoMode=False QVEdgeType=Thick ")) << edited;
  EXPECT_FALSE(bHas(edited, "noQVEconoMode")) << edited;
  EXPECT_FALSE(bHas(edited, "qvedgetype")) << edited;
  const std::string shown = SavedOptions("Z881");
  for (const char* option : {"QVBrightness=Lighter", "job-priority=40", "note='two words'", "title=it's"}) {
    EXPECT_TRUE(bHas(shown, option)) << option << " not in: " << shown;
  }

  const HostRun z551 = Host({"--printer", "Z551", "--save"});
  ASSERT_EQ(z551.exitCode, 0) << z551.err;
  const std::string before551 = after;
  after = ReadFile(cups_.lpoptionsPath());
  const std::size_t longAt = before551.find(longLine);
  ASSERT_EQ(after.substr(0, longAt + longLine.size()), before551.substr(0, longAt + longLine.size()));
  const std::string added = after.substr(longAt + longLine.size(),
                                         after.size() - before551.size());
  EXPECT_EQ(after.substr(longAt + longLine.size() + added.size()), tail);
  for (const char* option : kPaneOptions) EXPECT_EQ(OptionCount(added, option), 1) << added;
  EXPECT_EQ(added.find('\n'), std::string::npos) << added;
  EXPECT_FALSE(bHas(after, "Default")) << after;
}

// A symbolic link at the file's place (a dotfile manager's) stays; its target is replaced in
// its own folder, and nothing is left beside either.
TEST_F(HostOnQueues, Save_SymbolicLinkFollowedAndTargetReplaced) {
  const std::string dotfiles = cups_.home() + "/dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(cups_.home() + "/.cups");
  WriteFile(dotfiles + "/cups-options", "Dest Z551 media=A4\n");
  fs::create_symlink("../dotfiles/cups-options", cups_.lpoptionsPath());

  const HostRun run = Host({"--printer", "Z881", "--do", "click:EconoModeCheckBox", "--save"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(fs::is_symlink(cups_.lpoptionsPath()));
  EXPECT_EQ(fs::read_symlink(cups_.lpoptionsPath()), "../dotfiles/cups-options");
  const std::string target = ReadFile(dotfiles + "/cups-options");
  EXPECT_EQ(target.rfind("Dest Z551 media=A4\nDest Z881 ", 0), 0u) << target;
  EXPECT_TRUE(bHas(SavedOptions("Z881"), "QVEconoMode=True"));
  std::vector<std::string> besideTarget, besideLink;
  for (const auto& entry : fs::directory_iterator(dotfiles)) {
    besideTarget.push_back(entry.path().filename());
  }
  for (const auto& entry : fs::directory_iterator(cups_.home() + "/.cups")) {
    besideLink.push_back(entry.path().filename());
  }
  std::sort(besideTarget.begin(), besideTarget.end());
  EXPECT_EQ(besideTarget, (std::vector<std::string>{"cups-options", "cups-options.lock"}));
  EXPECT_EQ(besideLink, std::vector<std::string>{"lpoptions"});
}

// A file that can't be written is reported with the reason, exit 1, and what stands there stays.
TEST_F(HostOnQueues, SaveNotWritten_ReasonGivenAndNothingChanged) {
  const std::string cupsFolder = cups_.home() + "/.cups";
  fs::create_directories(cupsFolder);
  const std::string notAFolder = cups_.dir() + "/plain-file";
  WriteFile(notAFolder, "kept\n");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string home;
    const char* reason;
  } const cases[] = {
      {"home is a file", [] {}, notAFolder, "cannot make the folder"},
      {"lpoptions is a folder",
       [&] { fs::create_directory(cups_.lpoptionsPath()); },
       cups_.home(),
       "not a regular file"},
      {"a link to itself",
       [&] { fs::create_symlink("lpoptions", cups_.lpoptionsPath()); },
       cups_.home(),
       "cannot follow the link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(cups_.lpoptionsPath());
    c.arrange();
    std::vector<std::string> env = HostEnvironment();
    for (std::string& entry : env) {
      if (entry.rfind("HOME=", 0) == 0) entry = "HOME=" + c.home;
    }
    const HostRun run = RunHost({"--printer", "Z881", "--save"}, env);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(bHas(run.err, "cannot save the options of Z881: ")) << run.err;
    EXPECT_TRUE(bHas(run.err, c.reason)) << run.err;
    EXPECT_FALSE(bHas(run.out, "Saved for")) << run.out;
  }
  EXPECT_EQ(ReadFile(notAFolder), "kept\n");
  EXPECT_TRUE(fs::is_symlink(cups_.lpoptionsPath()));
  fs::remove(cups_.lpoptionsPath());
}

TEST_F(HostOnQueues, Print_JobCarriesPaneChoicesInDataAndOptions) {
  Client({"lpoptions", "-p", "Z881", "-o", "job-priority=40"});
  const json report = HostReport({"--printer", "Z881", "--do", "click:EconoModeCheckBox", "--print",
                                  document(), "--copies", "2", "--title", "Proof"});
  const json& job = report["job"];
  ASSERT_TRUE(job.is_object()) << report.dump(2);
  EXPECT_EQ(job["printer"], "Z881");
  EXPECT_EQ(job["options"]["QVEconoMode"], "True");
  EXPECT_EQ(job["options"]["QVEdgeType"], "Thin");
  EXPECT_EQ(job["options"]["copies"], "2");
  EXPECT_EQ(job["options"]["job-priority"], "40");

  const auto jobs = cups_.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << cups_.log();
  EXPECT_EQ(jobs[0].id, job["id"].get<int>());
  EXPECT_TRUE(bHas(jobs[0].data, "%%BeginFeature: *QVEconoMode True")) << jobs[0].data;
  EXPECT_TRUE(bHas(jobs[0].data, "%%BeginFeature: *QVEdgeType Thin"));
  // A true boolean reaches the backend as its bare name.
  for (const char* option : {" QVEconoMode ", "QVEdgeType=Thin", "QVBrightness=Normal"}) {
    EXPECT_TRUE(bHas(" " + jobs[0].options + " ", option)) << option << " in " << jobs[0].options;
  }
  // Printing saves nothing.
  EXPECT_FALSE(bHas(SavedOptions("Z881"), "QVEconoMode"));
}

// A title the server can carry reaches the job whole; one it can't is refused before anything
// is printed, where the server would have stored "Untitled" or nothing.
TEST_F(HostOnQueues, PrintTitle_CarriedWholeOrRefused) {
  std::string longest;
  for (int i = 0; i < 127; ++i) longest += "\u00e9";
  longest += "x";
  ASSERT_EQ(longest.size(), 255u);
  const HostRun printed = Host({"--printer", "Z551", "--print", document(), "--title", longest});
  ASSERT_EQ(printed.exitCode, 0) << printed.err;
  EXPECT_EQ(JobTitles(), std::vector<std::string>{longest});

  for (const std::string& title : {longest + "y", std::string(10240, 't'), std::string("a\nb"),
                                   std::string("tab\there"), std::string("c1 \u0085"),
                                   std::string("latin1 \xe9t\xe9")}) {
    SCOPED_TRACE(title.substr(0, 20));
    const HostRun run = Host({"--printer", "Z551", "--print", document(), "--title", title});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(bHas(run.err, "--title")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(JobTitles().size(), 1u);
}

TEST_F(HostOnQueues, PrintAndSave_RefusedJobSavesNothingAndGivesServerMessage) {
  Client({"cupsreject", "-r", "out of paper", "Z881"});
  const std::string before = SavedOptions("Z881");
  const HostRun run = Host(
      {"--printer", "Z881", "--do", "click:EconoModeCheckBox", "--print", document(), "--save"});
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_TRUE(bHas(run.err, "refused")) << run.err;
  EXPECT_TRUE(bHas(run.err, "not accepting jobs")) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(SavedOptions("Z881"), before);

  Client({"cupsaccept", "Z881"});
  const HostRun accepted = Host({"--printer", "Z881", "--print", document(), "--save"});
  EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
  EXPECT_TRUE(bHas(accepted.out, "Job ")) << accepted.out;
  EXPECT_TRUE(bHas(accepted.out, "Saved for Z881")) << accepted.out;
  EXPECT_TRUE(bHas(SavedOptions("Z881"), "QVEconoMode=False"));
}

TEST_F(HostOnQueues, Failures_MessageExitValueAndNothingWritten) {
  Client({"lpoptions", "-p", "Z881", "-o", "job-priority=40"});
  const std::string lpoptionsBefore = SavedOptions("Z881");
  const std::string ticketOut = cups_.dir() + "/ticket-out.plist";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitValue;
    const char* inMessage;
  } const cases[] = {
      {"no such queue", {"--printer", "NoSuchQueue"}, 5, "has no queue NoSuchQueue"},
      {"queue without a PPD", {"--printer", "Driverless"}, 6, "has no PPD"},
      {"queue of another model",
       {"--printer", "Other"},
       3,
       "the queue Other is not supported by the Color Options pane"},
      {"unreadable file to print",
       {"--printer", "Z881", "--print", cups_.dir() + "/missing.ps"},
       1,
       "cannot read the file to print"},
      {"a folder to print", {"--printer", "Z881", "--print", cups_.dir()}, 1, "file to print"},
      {"--ppd with --printer",
       {"--printer", "Z881", "--ppd", SamplePPD("TarsenHolmvikZ881.ppd")},
       2,
       "can't be combined"},
      {"--device-uri with --printer",
       {"--printer", "Z881", "--device-uri", "socket://127.0.0.1"},
       2,
       "can't be combined"},
      {"--save without --printer", {"--save"}, 2, "--save needs --printer"},
      {"--print without --printer", {"--print", "doc.ps"}, 2, "--print needs --printer"},
      {"--copies without --print", {"--printer", "Z881", "--copies", "2"}, 2, "needs --print"},
      {"no copies", {"--printer", "Z881", "--print", "doc.ps", "--copies", "0"}, 2, "--copies"},
      {"listing with a queue", {"--list-printers", "--printer", "Z881"}, 2, "--list-printers"},
      {"instance with a space", {"--printer", "Z881/x y"}, 2, "white space"},
      {"empty instance", {"--printer", "Z881/"}, 2, "empty"},
      {"empty instance after a second slash", {"--printer", "Z881//"}, 2, "second '/'"},
      {"instance with a second slash", {"--printer", "Z881/a/b"}, 2, "second '/'"},
      {"instance with a control character", {"--printer", "Z881/a\x1b"}, 2, "\\u001b"},
      {"instance with a comment sign", {"--printer", "Z881/a#b"}, 2, "'#'"},
      {"no queue name", {"--printer", "/draft"}, 2, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--save", "--ticket-out", ticketOut});
    if (c.exitValue == 2) args = c.args;  // a usage error stops at the options
    const HostRun run = Host(args);
    EXPECT_EQ(run.exitCode, c.exitValue) << run.err;
    EXPECT_TRUE(bHas(run.err, c.inMessage)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(ticketOut));
  }
  EXPECT_EQ(SavedOptions("Z881"), lpoptionsBefore);
  EXPECT_TRUE(cups_.WaitForJobs(0).empty());
  // The backend may not have run yet for a job just submitted: the scheduler knows it already.
  EXPECT_EQ(cups_.RunClient({"lpstat", "-W", "all", "-o"}).out, "");
}

TEST_F(HostOnQueues, List_QueuesWithSupportAndDefault) {
  Client({"lpoptions", "-p", "Z551/draft", "-o", "QVEconoMode=False"});
  Client({"lpoptions", "-d", "Z881"});
  const json report = HostReport({"--list-printers"});
  std::map<std::string, json> byName;
  for (const json& queue : report["printers"]) {
    std::string name = queue["name"];
    if (!queue["instance"].is_null()) name += "/" + queue["instance"].get<std::string>();
    byName[name] = queue;
  }
  ASSERT_EQ(byName.size(), 5u) << report.dump(2);
  EXPECT_EQ(byName["Z881"], (json{{"name", "Z881"},
                                  {"instance", nullptr},
                                  {"makeAndModel", "TARSEN HOLMVIK Z881 PPD"},
                                  {"deviceURI", "socket://127.0.0.1/z881"},
                                  {"supported", true},
                                  {"default", true}}));
  struct Expected {
    const char* name;
    bool supported;
  } const expected[] = {
      {"Z551", true}, {"Z551/draft", true}, {"Other", false}, {"Driverless", false}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(byName[e.name]["supported"], e.supported);
    EXPECT_EQ(byName[e.name]["default"], false);
  }

  const HostRun text = Host({"--list-printers"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(bHas(text.out, "Z551/draft")) << text.out;
  EXPECT_TRUE(bHas(text.out, "not supported")) << text.out;
}

// Terminal columns of UTF-8 text whose characters are ASCII, Latin or CJK (two columns each).
std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++columns;
    if (byte >= 0xE3 && byte <= 0xE9) ++columns;  // a CJK ideograph's first byte
  }
  return columns;
}

TEST_F(HostOnQueues, ListText_ColumnsAlignedByDisplayWidth) {
  for (const char* name : {"B\u00fcrodrucker", "\u6253\u5370\u673a"}) {
    ASSERT_TRUE(cups_.AddQueue(name, cupstest::Scheduler::CaptureURI("", "wide"),
                               SamplePPD("TarsenHolmvikZ551.ppd")))
        << cups_.log();
  }
  const HostRun run = Host({"--list-printers"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < run.out.size(); start = end + 1) {
    end = run.out.find('\n', start);
    lines.push_back(run.out.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 7u) << run.out;
  // Where the PANE column starts: after the name and DEFAULT columns, in every line alike.
  const std::size_t header = Columns(lines[0].substr(0, lines[0].find("PANE")));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t pane = lines[i].find("supported");
    ASSERT_GE(pane, 4u) << lines[i];
    if (lines[i].compare(pane - 4, 4, "not ") == 0) pane -= 4;
    EXPECT_EQ(Columns(lines[i].substr(0, pane)), header) << run.out;
  }
}

// A queue's PPD is fetched into TMPDIR: a folder with a long name that is not ASCII changes
// neither the listing's model check nor the pane's, with the session's PPD or with the file.
TEST_F(HostOnQueues, FetchedPPDUnderALongNonASCIIFolder_QueueSupported) {
  const std::string tmp = cups_.dir() +
                          "/T\xC3\xA9l\xC3\xA9"
                          "chargements-" +
                          std::string(100, 'x');
  ASSERT_TRUE(fs::create_directory(tmp));
  std::vector<std::string> env = HostEnvironment();
  for (std::string& entry : env) {
    if (entry.rfind("TMPDIR=", 0) == 0) entry = "TMPDIR=" + tmp;
  }
  const json listed = RunHostJson({"--list-printers"}, env);
  std::map<std::string, bool> supported;
  for (const json& queue : listed["printers"]) supported[queue["name"]] = queue["supported"];
  EXPECT_TRUE(supported["Z881"]) << listed.dump(2);
  EXPECT_TRUE(supported["Z551"]) << listed.dump(2);
  EXPECT_FALSE(supported["Other"]);
  for (const char* version : {"0x1040", "0x102F"}) {
    SCOPED_TRACE(version);
    const HostRun run = RunHost({"--printer", "Z551", "--system-version", version}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(bHas(run.out, "Color Options")) << run.out;
  }
  EXPECT_TRUE(fs::is_empty(tmp)) << "left in the temporary folder";
}

// A queue whose PPD names the model and has none of the nine options: its controls are disabled,
// and a save that would save nothing says so and writes nothing.
TEST_F(HostOnQueues, QueueWithoutPaneOptions_SaveSavesNothingAndSaysSo) {
  ASSERT_TRUE(cups_.AddQueue("Bare", cupstest::Scheduler::CaptureURI("", "bare"),
                             std::string(QV_FIXTURES_DIR) + "/ppd/model_only_no_pane_options.ppd"))
      << cups_.log();
  Client({"lpoptions", "-p", "Z881", "-o", "job-priority=40"});
  const std::string before = ReadFile(cups_.lpoptionsPath());
  const HostRun run = Host({"--printer", "Bare", "--do", "choose:BrightnessPopup=2", "--save",
                            "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "colorpane: nothing to save for Bare: its PPD has none of the pane's options\n");
  const json report = json::parse(run.out);
  EXPECT_EQ(report["actions"][0]["status"], -30593);
  EXPECT_FALSE(report.contains("saved"));
  // A ticket that holds the nine options gives the queue none of them.
  const HostRun withTicket = Host({"--printer", "Bare", "--ticket",
                                   TicketFixture("z551_no_option_at_default.plist"), "--save"});
  EXPECT_EQ(withTicket.exitCode, 1);
  EXPECT_TRUE(bHas(withTicket.err, "nothing to save for Bare")) << withTicket.err;
  EXPECT_EQ(ReadFile(cups_.lpoptionsPath()), before);
}

// A socket of the given type bound to a free port of 127.0.0.1, and that port; -1 on failure.
int LoopbackSocket(int type, std::uint16_t* port) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// A printer that never answers holds the dialog in its profile query. Meanwhile the fetched PPD
// is open but has no name in the temporary folder, so that even SIGKILL leaves nothing behind.
TEST_F(HostOnQueues, KilledDuringProfileQuery_FetchedPPDLeavesNothing) {
  std::uint16_t port = 0;
  const int silent = LoopbackSocket(SOCK_DGRAM, &port);
  ASSERT_GE(silent, 0);
  const std::string quiet = cups_.dir() + "/quiet";
  fs::create_directory(quiet);
  WriteFile(quiet + "/snmp.conf",
            "defaultPort " + std::to_string(port) + "\ntimeout 60\nretries 0\n");

  std::vector<std::string> env = childproc::MergedEnvironment(HostEnvironment(quiet));
  std::vector<std::string> args = {HostPath(), "--printer", "Z881"};
  std::vector<char*> argv = childproc::ExecVector(args);
  std::vector<char*> envp = childproc::ExecVector(env);
  pid_t host = 0;
  ASSERT_EQ(posix_spawn(&host, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);

  // The query's first request arrives once the session is built and the pane initialising.
  pollfd request{silent, POLLIN, 0};
  const bool asked = poll(&request, 1, 20000) == 1;
  // The host holds a file of the temporary folder that has no name there.
  std::vector<std::string> held;
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(host) + "/fd", error)) {
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (target.rfind(cups_.tmpDir() + "/", 0) == 0) held.push_back(target);
  }
  const bool emptyWhileHeld = fs::is_empty(cups_.tmpDir());
  kill(host, SIGKILL);
  int status = 0;
  waitpid(host, &status, 0);
  close(silent);
  EXPECT_TRUE(asked) << "the host sent no profile query";
  ASSERT_EQ(held.size(), 1u) << "the host holds no fetched PPD";
  EXPECT_NE(held[0].find("(deleted)"), std::string::npos) << held[0];
  EXPECT_TRUE(emptyWhileHeld);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  // TearDown checks that the temporary folder is still empty.
}

// A server that accepts connections and never answers: every way in ends after the answer
// time-out with the host's unreachable-server exit value and says that it did not answer.
TEST_F(HostOnQueues, MuteServer_EveryWayInEndsSayingItDidNotAnswer) {
  std::uint16_t port = 0;
  const int mute = LoopbackSocket(SOCK_STREAM, &port);
  ASSERT_GE(mute, 0);
  // The kernel completes the connections; nobody ever reads or answers them.
  ASSERT_EQ(listen(mute, 64), 0);
  const std::string server = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> env = {"COLORPANE_CUPS_TIMEOUT=0.5"};
  for (const std::string& entry : HostEnvironment()) {
    env.push_back(entry.rfind("CUPS_SERVER=", 0) == 0 ? "CUPS_SERVER=" + server : entry);
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--printer", "Z881"}, {"--printer", "Z881/draft"}, {"--list-printers"}}) {
    SCOPED_TRACE(args.back());
    const HostRun run = RunHost(args, env);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(bHas(run.err, "the CUPS server " + server + " did not answer within 0.5 seconds"))
        << run.err;
    EXPECT_EQ(run.out, "");
  }
  close(mute);
}

// A file name in no encoding in particular prints, as lp prints it.
TEST_F(HostOnQueues, Print_FileNameThatIsNotUTF8) {
  const std::string name = cups_.dir() + "/r\xe9sum\xe9.ps";
  WriteFile(name, kDocument);
  const HostRun run = Host({"--printer", "Z881", "--print", name});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto jobs = cups_.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << cups_.log();
  EXPECT_TRUE(bHas(jobs[0].data, "(Color Options) show")) << jobs[0].data;
}

// Behind a queue, a PPD that CUPS can't read or that passes the PPD size limit: the listing
// doesn't call the queue supported, and showing it says what is wrong with its PPD, with the
// exit value of a PPD that can't be read.
TEST_F(HostOnQueues, UnreadableQueuePPD_ListedUnsupportedAndRefusedWithTheReason) {
  for (const char* queue : {"Malformed", "Huge"}) {
    ASSERT_TRUE(cups_.AddQueue(queue, "", SamplePPD("TarsenHolmvikZ881.ppd"))) << cups_.log();
  }
  WriteFile(cups_.QueuePPDPath("Malformed"), "*NickName: \"TARSEN HOLMVIK Z881 PPD\"\n");
  {
    std::ofstream huge(cups_.QueuePPDPath("Huge"), std::ios::app);
    const std::string comment = "*% " + std::string(1020, 'x') + "\n";
    for (int i = 0; i < 17 * 1024; ++i) huge << comment;
  }
  std::map<std::string, bool> supported;
  const json listing = HostReport({"--list-printers"});
  for (const json& queue : listing["printers"]) {
    supported[queue["name"].get<std::string>()] = queue["supported"].get<bool>();
  }
  ASSERT_EQ(supported.size(), 6u) << listing.dump(2);
  EXPECT_FALSE(supported.at("Malformed"));
  EXPECT_FALSE(supported.at("Huge"));
  EXPECT_TRUE(supported.at("Z881"));

  struct Case {
    const char* queue;
    const char* message;
  } const cases[] = {
      {"Malformed",
       "the PPD of the queue Malformed can't be read: Missing PPD-Adobe-4.x header on line 1"},
      {"Huge", "the PPD of the queue Huge can't be read: larger than its size limit of 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    const HostRun run = Host({"--printer", c.queue});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(bHas(run.err, c.message)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(HostOnQueues, StoppedServer_ClearMessageForEveryWayIn) {
  const std::vector<std::string> env = HostEnvironment();
  const std::string server = cups_.server();
  cups_.Stop();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--printer", "Z881"}, {"--list-printers"}, {"--printer", "Z881", "--save"}}) {
    SCOPED_TRACE(args.back());
    const HostRun run = RunHost(args, env);
    EXPECT_EQ(run.exitCode, 4);
    // The library says "Host is down" for every failed connection; nothing listens there.
    EXPECT_TRUE(bHas(run.err, "no CUPS server is reachable at " + server + " (Connection refused)"))
        << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace

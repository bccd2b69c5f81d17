// GTK 3 applications that nobody here wrote, the text editor Mousepad and the document viewer
// Evince, load the module from the build tree and print from their own print dialogs to the
// sample queues. The dialog is reached as a screen reader reaches it, through AT-SPI on a session
// bus of the test's own (atspi_dialog.py), and Print through the dialog's own button; the
// application keeps a temporary home.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cairo-pdf.h>

#include "child_process.h"
#include "gui_environment.h"
#include "sample_queues.h"

namespace {

namespace fs = std::filesystem;

// An application: its program and its name in the accessibility tree.
struct Program {
  const char* path;
  const char* name;
};
constexpr Program kMousepad{"/usr/bin/mousepad", "mousepad"};
constexpr Program kEvince{"/usr/bin/evince", "evince"};
constexpr char kPython[] = "/usr/bin/python3";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A session bus for the application and the accessibility tree, ended with the test.
class SessionBus {
 public:
  explicit SessionBus(const fs::path& home) {
    const childproc::ProgramRun run =
        childproc::RunProgram({"/usr/bin/dbus-launch", "--sh-syntax"}, {"HOME=" + home.string()});
    for (const std::string& line : Lines(run.out)) {
      const auto value = [&](const std::string& name) -> std::string {
        if (line.rfind(name + "='", 0) == 0)
          return line.substr(name.size() + 2, line.find('\'', name.size() + 2) - name.size() - 2);
        if (line.rfind(name + "=", 0) == 0)
          return line.substr(name.size() + 1, line.find(';') - name.size() - 1);
        return "";
      };
      if (const std::string a = value("DBUS_SESSION_BUS_ADDRESS"); !a.empty()) address_ = a;
      if (const std::string p = value("DBUS_SESSION_BUS_PID"); !p.empty()) pid_ = std::stoi(p);
    }
    log_ = run.out + run.err;
  }
  ~SessionBus() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool ready() const { return !address_.empty() && pid_ > 0; }
  const std::string& address() const { return address_; }
  const std::string& log() const { return log_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
  std::string log_;
};

// The application as a child of the test: the test's X server and CUPS server, the module named
// as GTK3_MODULES names it, the accessibility bridge on, a temporary home; its output in files.
class Application {
 public:
  Application(const Program& program, const fs::path& dir, const std::string& busAddress,
              const std::string& file) {
    const fs::path home = guitest::SampleScheduler()->home();
    for (const char* sub : {"config", "data", "cache", "runtime"}) fs::create_directories(dir / sub);
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    std::vector<std::string> additions = {
        "GTK_PATH=" + std::string(QV_BUILD_DIR) + "/lib/gtk-3.0",
        "GTK3_MODULES=colorpane",
        "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (dir / "config").string(),
        "XDG_DATA_HOME=" + (dir / "data").string(),
        "XDG_CACHE_HOME=" + (dir / "cache").string(),
        "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
    };
    std::vector<std::string> environment;
    for (const std::string& entry : childproc::MergedEnvironment(additions)) {
      if (entry.rfind("NO_AT_BRIDGE=", 0) != 0) environment.push_back(entry);
    }
    out_ = dir / "application.out";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    std::vector<std::string> argv{program.path, file};
    std::vector<char*> args = childproc::ExecVector(argv);
    std::vector<char*> envp = childproc::ExecVector(environment);
    if (posix_spawn(&pid_, program.path, &files, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~Application() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // True while the process runs.
  bool bRunning() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string output() const { return Read(out_); }

 private:
  pid_t pid_ = -1;
  fs::path out_;
};

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
    // The applications aren't instrumented, so they can't load the instrumented module, and with
    // the sanitizer's runtime preloaded they show no window; the module's own suite runs
    // instrumented.
    GTEST_SKIP() << "an uninstrumented application can't load the instrumented module";
#endif
    std::string why;
    cups_ = guitest::FreshSampleQueues(&why);
    ASSERT_NE(cups_, nullptr) << why;
    dir_ = guitest::Server()->dir() + "/application";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    bus_ = std::make_unique<SessionBus>(dir_);
    ASSERT_TRUE(bus_->ready()) << bus_->log();
  }

  // One step of atspi_dialog.py on the application's print dialog; its answer's lines.
  std::vector<std::string> Dialog(const std::vector<std::string>& step,
                                  const Program& program = kMousepad) {
    std::vector<std::string> argv{kPython, std::string(QV_SOURCE_DIR) + "/tests/gui/atspi_dialog.py",
                                  program.name};
    argv.insert(argv.end(), step.begin(), step.end());
    const std::string bus = "DBUS_SESSION_BUS_ADDRESS=" + bus_->address();
    const childproc::ProgramRun run = childproc::RunProgram(argv, {bus});
    if (run.exitCode != 0) {
      const childproc::ProgramRun dump =
          childproc::RunProgram({kPython, argv[1], program.name, "dump"}, {bus});
      ADD_FAILURE() << step.front() << ": " << run.out << run.err << "the dialog:\n" << dump.out;
    }
    return Lines(run.out);
  }
  // With QV_SCREENSHOT_DIR set, the application's print dialog as the screen shows it:
  // NAME-color-options.png, or NAME-color-options-scale-S.png at GDK_DPI_SCALE=S.
  void Screenshot(const Program& program) {
    const char* dir = getenv("QV_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    const char* scale = getenv("GDK_DPI_SCALE");
    const std::string suffix =
        scale != nullptr && std::string(scale) != "1" ? std::string("-scale-") + scale : "";
    Dialog({"screenshot",
            std::string(dir) + "/" + program.name + "-color-options" + suffix + ".png"},
           program);
  }
  // Control-P in the application's window (once it shows one), a real key press.
  bool bPressPrint(const std::string& title) {
    std::vector<std::string> windows;
    guitest::RunUntil(
        [&] {
          windows = Lines(childproc::RunProgram(
                              {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", title})
                              .out);
          return !windows.empty();
        },
        20000);
    if (windows.empty()) return false;
    return childproc::RunProgram({"/usr/bin/xdotool", "windowfocus", windows.front()}).exitCode ==
               0 &&
           childproc::RunProgram({"/usr/bin/xdotool", "key", "ctrl+p"}).exitCode == 0;
  }

  cupstest::Scheduler* cups_ = nullptr;
  fs::path dir_;
  std::unique_ptr<SessionBus> bus_;
};

}  // namespace

// Mousepad's own print dialog shows the tab for both sample queues with each model's choices
// and not for another model, a queue without a PPD or "Print to File"; Economy Mode ticked in
// the tab reaches the job Mousepad sends; Mousepad still runs and prints again, with a fresh
// pane and the queue's default.
TEST_F(ApplicationTest, Mousepad_TabChoicesReachItsJob_PrintsAgain) {
  const fs::path document = dir_ / "report.txt";
  std::ofstream(document) << "A report printed from Mousepad.\n";
  Application mousepad(kMousepad, dir_, bus_->address(), document.string());
  ASSERT_TRUE(mousepad.bRunning()) << mousepad.output();

  const std::vector<std::string> z881 =
      guitest::PPDChoices(guitest::SamplePPD("TarsenHolmvikZ881.ppd"), "QVBrightness");
  const std::vector<std::string> z551 =
      guitest::PPDChoices(guitest::SamplePPD("TarsenHolmvikZ551.ppd"), "QVBrightness");
  const auto hasTab = [&] {
    const std::vector<std::string> tabs = Dialog({"tabs"});
    return std::find(tabs.begin(), tabs.end(), "Color Options") != tabs.end();
  };
  for (const bool tick : {true, false}) {
    SCOPED_TRACE(tick ? "first print" : "second print");
    ASSERT_TRUE(bPressPrint("report.txt")) << mousepad.output();
    if (tick) {
      // Each queue as the dialog lists it; the queue Mousepad opens on is the default, Z881.
      EXPECT_EQ(Dialog({"choices", "Brightness:"}), z881);
      Dialog({"printer", "Z551"});
      EXPECT_EQ(Dialog({"choices", "Brightness:"}), z551);
      for (const char* other : {"Other", "Raw", "Print to File"}) {
        SCOPED_TRACE(other);
        Dialog({"printer", other});
        EXPECT_TRUE(guitest::RunUntil([&] { return !hasTab(); }, 10000));
      }
      Dialog({"printer", "Z881"});
    }
    ASSERT_TRUE(guitest::RunUntil(hasTab, 10000));
    EXPECT_EQ(Dialog({"choices", "Brightness:"}), z881);
    Dialog({"page", "Color Options"});
    EXPECT_EQ(Dialog({"checked", "Economy Mode"}), std::vector<std::string>{"false"});
    if (tick) {
      Dialog({"click", "check box", "Economy Mode"});
      EXPECT_TRUE(guitest::RunUntil([&] {
        return Dialog({"checked", "Economy Mode"}) ==
               std::vector<std::string>{"true"};
      }));
    }
    Dialog({"click", "push button", "Print"});
    const auto jobs = cups_->WaitForJobs(tick ? 1 : 2);
    ASSERT_EQ(jobs.size(), tick ? 1u : 2u) << mousepad.output();
    const cupstest::CapturedJob& job = jobs.back();
    EXPECT_NE(job.data.find(std::string("%%BeginFeature: *QVEconoMode ") + (tick ? "True" : "False")),
              std::string::npos)
        << job.options;
    EXPECT_NE((" " + job.options + " ").find(tick ? " QVEconoMode " : " noQVEconoMode "),
              std::string::npos)
        << job.options;
    EXPECT_TRUE(mousepad.bRunning()) << mousepad.output();
  }
  // The module said nothing: nothing of ours failed, and a printer that isn't ours is no failure.
  EXPECT_EQ(mousepad.output().find("colorpane"), std::string::npos) << mousepad.output();
}

// Evince's print dialog, with its own "Page Handling" tab beside GTK's pages, shows the tab too;
// a brightness chosen in it reaches the job of a PDF that Evince prints.
TEST_F(ApplicationTest, Evince_TabBesideItsOwnTab_ChoiceReachesItsJob) {
  const fs::path document = dir_ / "letter.pdf";
  {
    cairo_surface_t* surface = cairo_pdf_surface_create(document.c_str(), 595, 842);
    cairo_t* page = cairo_create(surface);
    cairo_move_to(page, 72, 96);
    cairo_show_text(page, "A letter printed from Evince.");
    cairo_destroy(page);
    cairo_surface_destroy(surface);
  }
  Application evince(kEvince, dir_, bus_->address(), document.string());
  ASSERT_TRUE(evince.bRunning()) << evince.output();
  ASSERT_TRUE(bPressPrint("letter.pdf")) << evince.output();
  const auto dialog = [&](const std::vector<std::string>& step) {
    return Dialog(step, kEvince);
  };

  const std::vector<std::string> tabs = dialog({"tabs"});
  for (const char* tab : {"General", "Page Handling", "Color Options"}) {
    EXPECT_NE(std::find(tabs.begin(), tabs.end(), tab), tabs.end())
        << tab << " in " << ::testing::PrintToString(tabs);
  }
  EXPECT_EQ(dialog({"choices", "Brightness:"}),
            guitest::PPDChoices(guitest::SamplePPD("TarsenHolmvikZ881.ppd"), "QVBrightness"));
  dialog({"page", "Color Options"});
  Screenshot(kEvince);
  dialog({"choose", "Brightness:", "Darker"});
  EXPECT_TRUE(guitest::RunUntil([&] {
    const std::vector<std::string> now = dialog({"popup", "Brightness:"});
    return !now.empty() && now.front() == "Darker";
  }));
  dialog({"click", "push button", "Print"});
  const auto jobs = cups_->WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << evince.output();
  EXPECT_NE(jobs.front().data.find("%%BeginFeature: *QVBrightness Darker"), std::string::npos)
      << jobs.front().options;
  EXPECT_NE((" " + jobs.front().options + " ").find(" QVBrightness=Darker "), std::string::npos)
      << jobs.front().options;
  EXPECT_TRUE(evince.bRunning()) << evince.output();
  EXPECT_EQ(evince.output().find("colorpane"), std::string::npos) << evince.output();
}

// The tab as a screen reader has it: each popup named by its choice and labelled by its label,
// as GTK's own popups are, and a new choice is what the reader hears next; each group's heading
// labels the group's controls; the saved message and a printer's silence are status lines
// with their text.
TEST_F(ApplicationTest, ScreenReader_PopupValuesGroupHeadingsStatusLines) {
  const fs::path document = dir_ / "note.txt";
  std::ofstream(document) << "A note.\n";
  Application mousepad(kMousepad, dir_, bus_->address(), document.string());
  ASSERT_TRUE(mousepad.bRunning()) << mousepad.output();
  ASSERT_TRUE(bPressPrint("note.txt")) << mousepad.output();
  using Lines = std::vector<std::string>;
  Dialog({"page", "Color Options"});
  Screenshot(kMousepad);

  // The name first, then the labels it is labelled by: the queue's defaults, then new choices.
  const struct {
    const char* label;
    const char* initial;
    const char* chosen;
  } popups[] = {
      {"Brightness:", "Normal", "Darker"},
      {"Graphics Halftone:", "Standard", "Smooth"},
      {"Text Halftone:", "Detail", "Standard"},
      {"Image Halftone:", "Smooth", "Detail"},
      {"Edge Type:", "Thin", "Thick"},
  };
  for (const auto& popup : popups) {
    SCOPED_TRACE(popup.label);
    const Lines names = Dialog({"popup", popup.label});
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), popup.initial);
    EXPECT_NE(std::find(names.begin() + 1, names.end(), popup.label), names.end());
    EXPECT_EQ(std::count(names.begin(), names.end(), popup.label), 1) << "the label read twice";
    Dialog({"choose", popup.label, popup.chosen});
    EXPECT_TRUE(guitest::RunUntil(
        [&] {
          const Lines now = Dialog({"popup", popup.label});
          return !now.empty() && now.front() == popup.chosen;
        },
        10000));
  }

  // Each heading labels exactly its group's controls, each control known by its own label.
  const auto sorted = [](Lines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted(Dialog({"heading", "Halftone"})),
            (Lines{"combo box: Graphics Halftone:", "combo box: Image Halftone:",
                   "combo box: Text Halftone:"}));
  EXPECT_EQ(sorted(Dialog({"heading", "Edge Enhancement"})),
            (Lines{"check box: Graphics Edge Enhancement", "check box: Image Edge Enhancement",
                   "check box: Text Edge Enhancement"}));

  EXPECT_EQ(Dialog({"status"}), Lines{});
  Dialog({"click", "push button", "Save as Defaults"});
  const Lines saved{"status bar: The choices are saved as the defaults of Z881."};
  Lines status;
  EXPECT_TRUE(guitest::RunUntil([&] { return (status = Dialog({"status"})) == saved; }, 10000))
      << ::testing::PrintToString(status);

  // A printer that does not answer: the line says so once the query gives up.
  Dialog({"page", "General"});
  Dialog({"printer", "Silent"});
  Dialog({"page", "Color Options"});
  const Lines noAnswer{"status bar: The printer did not answer: only the colour profiles kept "
                       "on this computer are listed."};
  EXPECT_TRUE(guitest::RunUntil([&] { return (status = Dialog({"status"})) == noAnswer; }, 30000))
      << ::testing::PrintToString(status);
  EXPECT_TRUE(mousepad.bRunning()) << mousepad.output();
}

// The GTK module in an application's process. This test process is the application: GTK loads
// the module from the build tree (GTK_PATH and GTK3_MODULES, set by the suite), and the test
// prints as applications do, through GtkPrintOperation with GTK's own print dialog, against the
// sample queues. The tab is reached only through the dialog's widgets, as a person reaches it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtk/gtkunixprint.h>

#include "child_process.h"
#include "gui_environment.h"
#include "platform/Platform.h"
#include "sample_queues.h"

namespace {

namespace fs = std::filesystem;

constexpr char kTabName[] = "color-options-tab";
constexpr SInt32 kBrightness = 1110;
constexpr SInt32 kEconomyMode = 1011;
// The application names the module as GTK3_MODULES does, with the build tree's module folder
// (unless a parent run named another), before GTK starts in the suites' environment.
[[maybe_unused]] const bool kModuleNamed = [] {
  setenv("GTK_PATH", QV_BUILD_DIR "/lib/gtk-3.0", 0);
  setenv("GTK3_MODULES", "colorpane", 1);
  return true;
}();

// The child run of this program that prints without the tab, and what it expects.
constexpr char kChildTest[] = "ModuleChild.PrintsWithGtkOptions";
constexpr char kChildSwitch[] = "QV_MODULE_CHILD";

std::set<GtkWidget*> PrintDialogs() {
  std::set<GtkWidget*> dialogs;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* w = toplevels; w != nullptr; w = w->next) {
    if (GTK_IS_PRINT_UNIX_DIALOG(w->data)) dialogs.insert(GTK_WIDGET(w->data));
  }
  g_list_free(toplevels);
  return dialogs;
}

// True when an object of that file name is mapped into this process.
bool bLoaded(const std::string& fileName) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.size() > fileName.size() &&
        line.compare(line.size() - fileName.size() - 1, std::string::npos, "/" + fileName) == 0)
      return true;
  }
  return false;
}

// An application's print operation of one page, run as applications run it with a dialog:
// asynchronously, the dialog shown and the operation done when GTK has sent the job.
class PrintOperation {
 public:
  PrintOperation() {
    operation_ = gtk_print_operation_new();
    gtk_print_operation_set_n_pages(operation_, 1);
    gtk_print_operation_set_job_name(operation_, "module test page");
    gtk_print_operation_set_allow_async(operation_, TRUE);
    gtk_print_operation_set_track_print_status(operation_, TRUE);
    g_signal_connect(operation_, "draw-page",
                     G_CALLBACK(+[](GtkPrintOperation*, GtkPrintContext* context, int, gpointer) {
                       cairo_t* cr = gtk_print_context_get_cairo_context(context);
                       cairo_move_to(cr, 72, 72);
                       cairo_show_text(cr, "module test page");
                     }),
                     nullptr);
    g_signal_connect(operation_, "done",
                     G_CALLBACK(+[](GtkPrintOperation*, GtkPrintOperationResult result,
                                    gpointer self) {
                       static_cast<PrintOperation*>(self)->result_ = result;
                     }),
                     this);
    const std::set<GtkWidget*> before = PrintDialogs();
    gtk_print_operation_run(operation_, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr, nullptr);
    guitest::RunUntil([&] {
      for (GtkWidget* dialog : PrintDialogs()) {
        if (before.count(dialog) == 0) dialog_ = dialog;
      }
      return dialog_ != nullptr;
    });
  }
  ~PrintOperation() {
    if (!bDone() && dialog_ != nullptr) gtk_dialog_response(GTK_DIALOG(dialog_), GTK_RESPONSE_CANCEL);
    guitest::RunUntil([&] { return bDone(); }, 10000);
    g_object_unref(operation_);
  }
  PrintOperation(const PrintOperation&) = delete;
  PrintOperation& operator=(const PrintOperation&) = delete;

  GtkWidget* dialog() const { return dialog_; }
  bool bDone() const { return result_ != kNotDone; }
  // The operation is done and GTK has handed the job to the server (it sends it after "done").
  bool bSent() const {
    return bDone() && gtk_print_operation_get_status(operation_) >= GTK_PRINT_STATUS_PENDING;
  }
  GtkPrintOperationResult result() const { return result_; }

  // The dialog's Color Options tab when it is there, and one of its controls.
  GtkWidget* Tab() const {
    GtkWidget* tab = dialog_ != nullptr ? guitest::FindNamed(dialog_, kTabName) : nullptr;
    return tab != nullptr && gtk_widget_get_visible(tab) ? tab : nullptr;
  }
  GtkWidget* Control(SInt32 id) const {
    GtkWidget* tab = Tab();
    return tab != nullptr ? guitest::FindNamed(tab, "control-" + std::to_string(id)) : nullptr;
  }
  // Waits until the tab shows a brightness popup of that many choices (none: until no tab).
  bool bTabWithBrightnessChoices(std::size_t count) const {
    return guitest::RunUntil(
        [&] {
          GtkWidget* popup = Control(kBrightness);
          if (count == 0) return Tab() == nullptr;
          return popup != nullptr && guitest::ComboItems(popup).size() == count;
        },
        20000);
  }
  bool bSelect(const std::string& printer) const {
    return guitest::RunUntil([&] { return guitest::bSelectPrinter(dialog_, printer); });
  }
  // GTK's own value of a PPD option, as the dialog's settings hold it.
  std::string GtkChoice(const std::string& keyword) const {
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog_));
    const gchar* value = gtk_print_settings_get(settings, ("cups-" + keyword).c_str());
    const std::string choice = value != nullptr ? value : "";
    g_object_unref(settings);
    return choice;
  }

 private:
  static constexpr auto kNotDone = GtkPrintOperationResult(-1);
  GtkPrintOperation* operation_ = nullptr;
  GtkWidget* dialog_ = nullptr;
  GtkPrintOperationResult result_ = kNotDone;
};

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    cups_ = guitest::FreshSampleQueues(&why);
    ASSERT_NE(cups_, nullptr) << why;
    liveBefore_ = PfLiveObjectCount();
  }
  void TearDown() override {
    guitest::Flush();
    // Nothing of any pane outlives its dialog.
    EXPECT_EQ(PfLiveObjectCount(), liveBefore_);
    EXPECT_EQ(PfLiveTicketCount(), 0);
  }

  cupstest::Scheduler* cups_ = nullptr;
  long liveBefore_ = 0;
};

// The queues serve every suite of this program (GTK's print backend reads the server once per
// process) and stop at its end.
class SampleQueuesEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { guitest::vStopSampleQueues(); }
};
[[maybe_unused]] ::testing::Environment* const kQueues =
    ::testing::AddGlobalTestEnvironment(new SampleQueuesEnvironment());

}  // namespace

// Loaded, the module holds nothing of the pane; the first dialog that selects a sample queue
// loads the tab. Two dialogs open at once each have their own pane: another queue in one leaves
// the other's choices alone, a choice in one reaches only its own GTK options. The tab is absent
// for a queue of another model, one without a PPD and "Print to File", and comes back for a
// sample queue.
TEST_F(ModuleTest, TabInEveryDialog_OwnPaneEach_OnlyForAcceptedQueues) {
  EXPECT_TRUE(bLoaded("libcolorpane.so"));
  const bool firstDialog = !bLoaded("libcolorpane-tab.so");
  if (firstDialog) {
    EXPECT_FALSE(bLoaded("ColorOptions.so"));
  }

  PrintOperation first;
  ASSERT_NE(first.dialog(), nullptr);
  ASSERT_TRUE(first.bTabWithBrightnessChoices(5)) << "no Z881 tab";
  EXPECT_TRUE(bLoaded("libcolorpane-tab.so"));
  EXPECT_TRUE(bLoaded("ColorOptions.so"));

  PrintOperation second;
  ASSERT_NE(second.dialog(), nullptr);
  ASSERT_NE(second.dialog(), first.dialog());
  ASSERT_TRUE(second.bTabWithBrightnessChoices(5));
  ASSERT_TRUE(second.bSelect("Z551"));
  EXPECT_TRUE(second.bTabWithBrightnessChoices(3)) << "no Z551 tab";
  EXPECT_EQ(guitest::ComboItems(first.Control(kBrightness)).size(), 5u);

  gtk_button_clicked(GTK_BUTTON(first.Control(kEconomyMode)));
  EXPECT_TRUE(guitest::RunUntil([&] { return first.GtkChoice("QVEconoMode") == "True"; }));
  for (const char* other : {"Other", "Raw", "Print to File"}) {
    SCOPED_TRACE(other);
    ASSERT_TRUE(second.bSelect(other));
    EXPECT_TRUE(second.bTabWithBrightnessChoices(0));
  }
  ASSERT_TRUE(second.bSelect("Z881"));
  ASSERT_TRUE(second.bTabWithBrightnessChoices(5));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(second.Control(kEconomyMode))));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(first.Control(kEconomyMode))));

  gtk_dialog_response(GTK_DIALOG(first.dialog()), GTK_RESPONSE_CANCEL);
  gtk_dialog_response(GTK_DIALOG(second.dialog()), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(guitest::RunUntil([&] { return first.bDone() && second.bDone(); }));
  EXPECT_EQ(first.result(), GTK_PRINT_OPERATION_RESULT_CANCEL);
  EXPECT_TRUE(cups_->WaitForJobs(0).empty());
}

// Real clicks: the tab, Economy Mode in it, then the dialog's Print button. The application's own
// job carries the choice (as a job option and in the PostScript the printer gets). The
// application prints again: the next dialog has a fresh pane with the queue's own default.
TEST_F(ModuleTest, RealClicks_ChoiceReachesApplicationsJob_PrintsAgainWithFreshPane) {
  for (const bool tick : {true, false}) {
    SCOPED_TRACE(tick ? "first print" : "second print");
    PrintOperation print;
    ASSERT_NE(print.dialog(), nullptr);
    ASSERT_TRUE(print.bTabWithBrightnessChoices(5));
    GtkWidget* economy = print.Control(kEconomyMode);
    ASSERT_NE(economy, nullptr);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(economy)));
    GtkWidget* notebook = gtk_widget_get_parent(print.Tab());
    ASSERT_TRUE(GTK_IS_NOTEBOOK(notebook));
    ASSERT_TRUE(guitest::bXFocusWindow(print.dialog()));
    ASSERT_TRUE(guitest::bXClick(gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook), print.Tab())));
    ASSERT_TRUE(guitest::RunUntil([&] { return gtk_widget_get_mapped(economy); }));
    if (tick) {
      ASSERT_TRUE(guitest::bXClick(economy));
      ASSERT_TRUE(guitest::RunUntil(
          [&] { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(economy)); }));
    }
    GtkWidget* button =
        gtk_dialog_get_widget_for_response(GTK_DIALOG(print.dialog()), GTK_RESPONSE_OK);
    ASSERT_TRUE(guitest::bXClick(button));
    ASSERT_TRUE(guitest::RunUntil([&] { return print.bSent(); }, 20000));
    EXPECT_EQ(print.result(), GTK_PRINT_OPERATION_RESULT_APPLY);
    const auto jobs = cups_->WaitForJobs(tick ? 1 : 2);
    ASSERT_EQ(jobs.size(), tick ? 1u : 2u);
    const cupstest::CapturedJob& job = jobs.back();
    const std::string choice = tick ? "True" : "False";
    EXPECT_NE(job.data.find("%%BeginFeature: *QVEconoMode " + choice), std::string::npos)
        << job.options;
    EXPECT_NE((" " + job.options + " ").find(tick ? " QVEconoMode " : " noQVEconoMode "),
              std::string::npos)
        << job.options;
  }
}

// What the application meets when our side fails: the bundle refused, or the tab's object
// missing. This program runs again as the application with a copy of the module whose
// neighbours are broken; its dialog prints with GTK's own options, the application ends well,
// and one line on standard error says why, with no GLib warning or critical.
TEST_F(ModuleTest, BrokenInstallation_DialogPrintsWithGtkOptions_OneLineSaysWhy) {
  struct Row {
    const char* what;
    bool withTabObject;
    const char* said;
  };
  const Row rows[] = {
      {"bundle refused", true, "colorpane: no Color Options for Z881: "},
      {"no tab object", false, "colorpane: no Color Options tab: "},
  };
  int printed = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path tree = guitest::Server()->dir() + "/broken-" + std::to_string(printed);
    fs::create_directories(tree / "lib/gtk-3.0/modules");
    fs::create_directories(tree / "lib/colorpane");
    const fs::path build = QV_BUILD_DIR;
    fs::copy_file(build / "lib/gtk-3.0/modules/libcolorpane.so",
                  tree / "lib/gtk-3.0/modules/libcolorpane.so");
    if (row.withTabObject) {
      for (const char* object : {"libcolorpane-tab.so", "libqvplatform.so"})
        fs::copy_file(build / "lib/colorpane" / object, tree / "lib/colorpane" / object);
      // A bundle in the installed place whose information dictionary is no property list.
      fs::create_directories(tree / "lib/colorpane/ColorOptions.plugin/Contents");
      std::ofstream(tree / "lib/colorpane/ColorOptions.plugin/Contents/Info.plist") << "broken";
    }
    const childproc::ProgramRun run = childproc::RunProgram(
        {"/proc/self/exe", std::string("--gtest_filter=") + kChildTest},
        {"GTK_PATH=" + (tree / "lib/gtk-3.0").string(), std::string(kChildSwitch) + "=1"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
    std::size_t lines = 0;
    for (std::size_t at = run.err.find("colorpane:"); at != std::string::npos;
         at = run.err.find("colorpane:", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << run.err;
    EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("-CRITICAL"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("-WARNING"), std::string::npos) << run.err;
    printed += 2;  // the child prints twice
    const auto jobs = cups_->WaitForJobs(printed);
    ASSERT_EQ(jobs.size(), std::size_t(printed));
    EXPECT_NE(jobs.back().data.find("%%BeginFeature: *QVEconoMode False"), std::string::npos);
  }
}

// The application's side of the test above, run only as its child (suites named ...Child are
// not registered with CTest): two dialogs, one after the
// other, each printed with Print after the default queue's options are in; neither has the tab.
TEST(ModuleChild, PrintsWithGtkOptions) {
  ASSERT_NE(getenv(kChildSwitch), nullptr) << "run by ModuleTest as its child";
  for (int k = 0; k < 2; ++k) {
    PrintOperation print;
    ASSERT_NE(print.dialog(), nullptr);
    ASSERT_TRUE(guitest::RunUntil([&] { return print.GtkChoice("QVEconoMode") == "False"; },
                                  20000));
    guitest::RunUntil([] { return false; }, 300);
    EXPECT_EQ(print.Tab(), nullptr);
    gtk_dialog_response(GTK_DIALOG(print.dialog()), GTK_RESPONSE_OK);
    ASSERT_TRUE(guitest::RunUntil([&] { return print.bSent(); }, 20000));
    EXPECT_EQ(print.result(), GTK_PRINT_OPERATION_RESULT_APPLY);
  }
}

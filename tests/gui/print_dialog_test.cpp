// GTK's print dialog with the Color Options tab, against a private CUPS scheduler with the two
// sample queues and one of another model, the sample printer's device table on loopback, and a
// private X server: the tab mirrors the pane, GTK input runs the pane's handlers, the pane and
// GTK's own option widgets hold one value, queues switch panes, and nothing outlives the dialog.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <cups/ppd.h>

#include "child_process.h"
#include "cups_scheduler.h"
#include "gui/print_dialog.h"
#include "gui_environment.h"
#include "host/bundle_strings.h"
#include "sample_queues.h"

// GTK's option widget tells what it shows; GTK exports it for its print backends.
extern "C" const gchar* gtk_printer_option_widget_get_value(GtkWidget* widget);

namespace {

constexpr OSType kSignature = PfFourCC("qvco");

using guitest::PPDChoices;
using guitest::SamplePPD;

struct BoundControl {
  const char* keyword;
  SInt32 id;
};
// The pane's nine bound options.
constexpr BoundControl kBound[] = {
    {"QVBrightness", 1110},          {"QVImageHalftone", 1103},    {"QVTextHalftone", 1303},
    {"QVGraphicsHalftone", 1203},    {"QVImageEdgeEnhance", 1107}, {"QVTextEdgeEnhance", 1307},
    {"QVGraphicsEdgeEnhance", 1207}, {"QVEconoMode", 1011},        {"QVEdgeType", 1012},
};

std::string Utf8(CFStringRef text) {
  if (text == nullptr) return "";
  char buffer[1024] = "";
  CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

// The sample queues (see sample_queues.h) for the whole test process.
class PrintDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    ASSERT_TRUE(guitest::bStartSampleQueues(&why)) << why;
    cups_ = guitest::SampleScheduler();
  }
  static void TearDownTestSuite() {
    guitest::vStopSampleQueues();
    cups_ = nullptr;
  }

  // Every test starts from a scheduler without jobs and a user without saved options, whichever
  // tests ran before it in this process.
  void SetUp() override {
    ASSERT_NE(cups_, nullptr);
    ASSERT_TRUE(cups_->PurgeJobs()) << cups_->log();
    std::filesystem::remove(cups_->lpoptionsPath());
    liveBefore_ = PfLiveObjectCount();
    dialog_ = std::make_unique<ColorPaneDialog>(QV_BUNDLE_DIR, "");
    gtk_widget_show(dialog_->dialog());
    ASSERT_TRUE(guitest::RunUntil([&] { return Tab()->paneView() != nullptr; }, 20000))
        << "no pane for " << Tab()->printer();
  }
  void TearDown() override {
    dialog_.reset();
    guitest::Flush();
    // Nothing of the platform outlives the dialog: panes, sessions, windows, tickets.
    EXPECT_EQ(PfLiveObjectCount(), liveBefore_);
    EXPECT_EQ(PfLiveTicketCount(), 0);
  }

  ControlRef Control(SInt32 id) const {
    const ControlID controlID{kSignature, id};
    ControlRef control = nullptr;
    GetControlByID(Tab()->driver()->window(), &controlID, &control);
    return control;
  }
  GtkWidget* Widget(SInt32 id) const { return Tab()->paneView()->WidgetOf(Control(id)); }
  ColorOptionsTab* Tab() const { return dialog_->tab(); }
  // The dialog answers as its buttons make it answer, then the program does what it does.
  int Answer(int response) {
    gtk_dialog_response(GTK_DIALOG(dialog_->dialog()), response);
    return dialog_->MyRespond(response);
  }

  // GTK's own value of a PPD option, as its print settings hold it.
  std::string GtkChoice(const std::string& keyword) const {
    GtkPrintSettings* settings =
        gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog_->dialog()));
    const gchar* value = gtk_print_settings_get(settings, ("cups-" + keyword).c_str());
    std::string choice = value != nullptr ? value : "";
    g_object_unref(settings);
    return choice;
  }
  // The notebook page of the dialog with the tab label text, also in the user's language: GTK
  // titles its own pages from its catalog, the pane's tab is titled by the bundle.
  void ShowPage(const char* title) {
    GtkWidget* dialog = dialog_->dialog();
    EXPECT_TRUE(guitest::bShowPage(dialog, title) ||
                guitest::bShowPage(dialog, g_dgettext("gtk30", title)) ||
                guitest::bShowPage(dialog, MyBundleText(QV_BUNDLE_DIR, title)))
        << "no page " << title;
  }
  // Selects a queue in GTK's printer list, as a click on its row does.
  void SelectPrinter(const std::string& name) {
    ASSERT_TRUE(guitest::RunUntil([&] { return guitest::bSelectPrinter(dialog_->dialog(), name); }))
        << "GTK lists no printer " << name;
    guitest::RunUntil([&] { return Tab()->printer() == name && !Tab()->bFetching(); }, 10000);
  }

  static cupstest::Scheduler* cups_;
  std::unique_ptr<ColorPaneDialog> dialog_;
  long liveBefore_ = 0;
};
cupstest::Scheduler* PrintDialogTest::cups_ = nullptr;

std::vector<std::string> MenuItems(ControlRef popup) {
  std::vector<std::string> items;
  MenuRef menu = GetControlPopupMenuHandle(popup);
  for (UInt16 k = 1; k <= CountMenuItems(menu); ++k) {
    CFStringRef text = nullptr;
    CopyMenuItemTextAsCFString(menu, k, &text);
    items.push_back(Utf8(text));
    if (text != nullptr) CFRelease(text);
  }
  return items;
}

std::string TitleOf(ControlRef control) {
  CFStringRef title = nullptr;
  CopyControlTitleAsCFString(control, &title);
  const std::string text = Utf8(title);
  if (title != nullptr) CFRelease(title);
  return text;
}

// True for a widget that shows inside tab: it and every container between it and the tab
// are visible. False for none.
bool bShownInTab(GtkWidget* widget, GtkWidget* tab) {
  for (; widget != nullptr && widget != tab; widget = gtk_widget_get_parent(widget))
    if (!gtk_widget_get_visible(widget)) return false;
  return widget != nullptr;
}

// The value GTK's own option widget of the keyword holds.
std::string GtkWidgetChoice(GtkWidget* dialog, const std::string& keyword) {
  GtkWidget* widget = ColorOptionsTab::MyGtkOptionWidget(dialog, keyword);
  if (widget == nullptr) return "<no widget>";
  const gchar* value = gtk_printer_option_widget_get_value(widget);
  return value != nullptr ? value : "";
}

}  // namespace

// Once the printer's pane is set up the dialog is as large as every page needs, the tab's too:
// showing the Color Options page for the first time neither grows nor shrinks it, as showing
// one of GTK's own pages doesn't.
TEST_F(PrintDialogTest, FirstShowOfTab_DialogKeepsItsSize) {
  GtkWidget* dialog = dialog_->dialog();
  GtkWidget* notebook = gtk_widget_get_parent(Tab()->tab());
  ASSERT_TRUE(GTK_IS_NOTEBOOK(notebook));
  ASSERT_NE(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook),
                                      gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook))),
            Tab()->tab());
  // A size change comes back from the X server: the dialog's size once none came for a while.
  int width = 0, height = 0;
  const auto bSizeChanged = [&] {
    return gtk_widget_get_allocated_width(dialog) != width ||
           gtk_widget_get_allocated_height(dialog) != height;
  };
  do {
    width = gtk_widget_get_allocated_width(dialog);
    height = gtk_widget_get_allocated_height(dialog);
  } while (guitest::RunUntil(bSizeChanged, 1000));
  ShowPage("Color Options");
  guitest::RunUntil(bSizeChanged, 1000);
  EXPECT_TRUE(gtk_widget_get_mapped(Tab()->tab()));
  EXPECT_EQ(gtk_widget_get_allocated_width(dialog), width);
  EXPECT_EQ(gtk_widget_get_allocated_height(dialog), height);
}

// For both sample queues the tab's widgets mirror the pane: for every bound control its widget
// kind, label (also as its accessible name), items in the PPD's order, active item,
// sensitivity and visibility. Selecting the other queue initialises a new pane with its model's
// choices.
TEST_F(PrintDialogTest, TabMirrorsPane_ForBothSampleQueues) {
  for (const char* queue : {"Z881", "Z551"}) {
    SCOPED_TRACE(queue);
    if (Tab()->printer() != queue) SelectPrinter(queue);
    ASSERT_EQ(Tab()->printer(), queue);
    ASSERT_NE(Tab()->paneView(), nullptr);
    const std::string ppd =
        SamplePPD(std::string(queue) == "Z881" ? "TarsenHolmvikZ881.ppd" : "TarsenHolmvikZ551.ppd");
    for (const BoundControl& bound : kBound) {
      SCOPED_TRACE(bound.keyword);
      ControlRef control = Control(bound.id);
      GtkWidget* widget = Widget(bound.id);
      ASSERT_NE(widget, nullptr);
      // The widget is in the dialog's Color Options tab, found by its name.
      EXPECT_EQ(guitest::FindNamed(Tab()->tab(), ToolkitGtkView::MyWidgetName(bound.id)), widget);
      const std::string title = TitleOf(control);
      EXPECT_EQ(bool(gtk_widget_get_sensitive(widget)), bool(IsControlEnabled(control)));
      EXPECT_EQ(bool(gtk_widget_get_visible(widget)), bool(IsControlVisible(control)));
      ControlKind kind{};
      GetControlKind(control, &kind);
      if (kind.kind == kControlKindPopupButton) {
        ASSERT_TRUE(GTK_IS_COMBO_BOX(widget));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Tab()->paneView()->LabelOf(control))),
                     title.c_str());
        EXPECT_EQ(guitest::ComboItems(widget), MenuItems(control));
        EXPECT_EQ(guitest::ComboItems(widget), PPDChoices(ppd, bound.keyword));
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(widget)),
                  GetControl32BitValue(control) - 1);
        // Named by its choice, as GTK's own popups are.
        EXPECT_EQ(atk_object_get_name(gtk_widget_get_accessible(widget)),
                  MenuItems(control)[std::size_t(GetControl32BitValue(control) - 1)]);
      } else {
        ASSERT_TRUE(GTK_IS_CHECK_BUTTON(widget));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(widget)))),
                     title.c_str());
        EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(widget)), title.c_str());
        EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)),
                  GetControl32BitValue(control) == 1);
      }
    }
  }
  EXPECT_EQ(Tab()->initialisations(), 2);
}

// Ticking Economy Mode in the tab runs the pane's handlers through the toolkit: the preset
// handler and the rules run, every widget shows the enabled state they leave, the ticket holds
// the choice, and GTK's own widget for the option shows it at once.
TEST_F(PrintDialogTest, EconomyModeTicked_RunsHandlersAndShowsInGtkWidgets) {
  ShowPage("Color Options");
  // The rules disable what they name; with the pane's own controls enabled to start with, a
  // control the rules grey out shows insensitive.
  ASSERT_EQ(GtkWidgetChoice(dialog_->dialog(), "QVEconoMode"), "False");
  gtk_button_clicked(GTK_BUTTON(Widget(1011)));
  guitest::Flush();
  EXPECT_EQ(GetControl32BitValue(Control(1011)), 1);
  for (const BoundControl& bound : kBound) {
    SCOPED_TRACE(bound.keyword);
    EXPECT_EQ(bool(gtk_widget_get_sensitive(Widget(bound.id))),
              bool(IsControlEnabled(Control(bound.id))));
  }
  CFMutableDictionaryRef ppdDict = nullptr;
  PMTicketGetPPDDict(Tab()->driver()->ticket(), kPMTopLevel, kPMTopLevelIndex, &ppdDict);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFDictionaryGetValue(ppdDict, CFSTR("QVEconoMode")))),
            "True");
  EXPECT_EQ(GtkWidgetChoice(dialog_->dialog(), "QVEconoMode"), "True");
  EXPECT_EQ(GtkChoice("QVEconoMode"), "True");
  // Choosing in a popup reaches GTK's widget too.
  gtk_combo_box_set_active(GTK_COMBO_BOX(Widget(1110)), 0);
  guitest::Flush();
  EXPECT_EQ(GtkWidgetChoice(dialog_->dialog(), "QVBrightness"), "Darkest");
}

// A choice made in GTK's own tab is in the pane when the user comes back to Color Options.
TEST_F(PrintDialogTest, ChoiceInGtkTab_ShowsWhenTabShown) {
  ShowPage("Color Options");
  ShowPage("Image Quality");
  GtkWidget* option = ColorOptionsTab::MyGtkOptionWidget(dialog_->dialog(), "QVBrightness");
  ASSERT_NE(option, nullptr);
  const std::vector<GtkWidget*> combos = guitest::FindAll(option, GTK_TYPE_COMBO_BOX);
  ASSERT_FALSE(combos.empty());
  // GTK's combo lists the PPD's choices in order: the last is Lightest.
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combos.front()));
  gtk_combo_box_set_active(GTK_COMBO_BOX(combos.front()),
                           gtk_tree_model_iter_n_children(model, nullptr) - 1);
  guitest::Flush();
  ASSERT_EQ(GtkChoice("QVBrightness"), "Lightest");
  EXPECT_NE(gtk_combo_box_get_active(GTK_COMBO_BOX(Widget(1110))), 4);
  ShowPage("Color Options");
  EXPECT_EQ(GetControl32BitValue(Control(1110)), 5);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(Widget(1110))), 4);
}

// The tab is there only while the selected printer is a queue the pane accepts: a queue of
// another model and GTK's "Print to File" hide it (with nothing of a pane left), and it comes
// back, with the new queue's choices, when a sample queue is selected again. A person on the
// tab stays on it between two queues that have it. While the pane asks the printer the dialog
// shows a busy cursor.
TEST_F(PrintDialogTest, TabOnlyForAcceptedQueues_HiddenForOtherModelAndPrintToFile) {
  ShowPage("Color Options");
  GtkWidget* notebook = guitest::FindAll(dialog_->dialog(), GTK_TYPE_NOTEBOOK).front();
  const int tabPage = gtk_notebook_page_num(GTK_NOTEBOOK(notebook), Tab()->tab());
  SelectPrinter("Z551");
  EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook)), tabPage);
  for (const char* other : {"Other", "Print to File", "Z881", "Other"}) {
    SCOPED_TRACE(other);
    SelectPrinter(other);
    const bool accepted = std::string(other) == "Z881";
    EXPECT_EQ(bool(gtk_widget_get_visible(Tab()->tab())), accepted);
    EXPECT_EQ(Tab()->paneView() != nullptr, accepted);
    EXPECT_EQ(Tab()->driver() != nullptr, accepted);
    if (!accepted) {
      EXPECT_NE(gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook)), tabPage);
    }
    // The previous pane's widgets may stay for the next pane, but none of them shows.
    EXPECT_EQ(bShownInTab(guitest::FindNamed(Tab()->tab(), ToolkitGtkView::MyWidgetName(1110)),
                          Tab()->tab()),
              accepted);
  }
  EXPECT_EQ(PfLiveTicketCount(), 0);

  // The cursor while the next pane is initialised, seen from inside the initialisation: the
  // pane asks no printer for this queue, so there is nothing to wait for (the busy cursor while
  // the pane waits for a printer: the silent printer's test).
  struct CursorWatch {
    GtkWidget* dialog;
    std::string cursor;
  } watch{dialog_->dialog(), ""};
  PfToolkitObserverRef observer = nullptr;
  PfAddToolkitObserver(
      [](const PfToolkitChangeRecord* change, void* data) {
        auto* w = static_cast<CursorWatch*>(data);
        if (change->change != kPfChangeControlEmbedded || !w->cursor.empty()) return;
        GdkCursor* cursor = gdk_window_get_cursor(gtk_widget_get_window(w->dialog));
        w->cursor = cursor == nullptr ? "none" : "set";
      },
      &watch, &observer);
  SelectPrinter("Z551");
  PfRemoveToolkitObserver(observer);
  EXPECT_EQ(watch.cursor, "none");
  EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(dialog_->dialog())), nullptr);
  ASSERT_NE(Tab()->paneView(), nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(Tab()->tab()));
  EXPECT_EQ(guitest::ComboItems(Widget(1110)).size(), 3u);  // the Z551's three brightness choices
}

// Switching Z881 -> Z551 -> Z881 with the tab shown: each queue gets a new pane of the one
// bundle the dialog loaded, shown in the same widgets, with its own model's items, values,
// enabled states and conflicts (none of the previous pane's); and Print sends what the last
// pane shows.
TEST_F(PrintDialogTest, SwitchingQueues_SameWidgetsShowEachNewPane_JobCarriesLastPane) {
  ShowPage("Color Options");
  ASSERT_EQ(Tab()->printer(), "Z881");
  PaneBundle* bundle = Tab()->bundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(Tab()->driver()->loadedPane().get(), bundle);
  std::vector<GtkWidget*> widgets;
  for (const BoundControl& bound : kBound) widgets.push_back(Widget(bound.id));
  // On the Z881: Economy Mode with Image Halftone "Detail", which the PPD forbids together.
  const std::vector<std::string> halftones = MenuItems(Control(1103));
  const int detail = int(std::find(halftones.begin(), halftones.end(), "Detail") - halftones.begin());
  ASSERT_LT(detail, int(halftones.size()));
  gtk_combo_box_set_active(GTK_COMBO_BOX(Widget(1103)), detail);
  gtk_button_clicked(GTK_BUTTON(Widget(1011)));
  guitest::Flush();
  ASSERT_TRUE(gtk_widget_get_child_visible(Tab()->paneView()->ConflictIconOf(Control(1011))));
  const auto bConflicting = [&] {
    return GetControl32BitValue(Control(1011)) == 1 &&
           GetControl32BitValue(Control(1103)) == detail + 1;
  };

  int initialisations = Tab()->initialisations();
  for (const char* queue : {"Z551", "Z881"}) {
    SCOPED_TRACE(queue);
    SelectPrinter(queue);
    ASSERT_EQ(Tab()->initialisations(), ++initialisations);
    ASSERT_NE(Tab()->paneView(), nullptr);
    EXPECT_EQ(Tab()->bundle(), bundle) << "the bundle is loaded once per dialog";
    EXPECT_EQ(Tab()->driver()->loadedPane().get(), bundle);
    EXPECT_TRUE(gtk_widget_get_visible(Tab()->tab()));
    const std::string ppd =
        SamplePPD(std::string(queue) == "Z881" ? "TarsenHolmvikZ881.ppd" : "TarsenHolmvikZ551.ppd");
    for (std::size_t k = 0; k < std::size(kBound); ++k) {
      const BoundControl& bound = kBound[k];
      SCOPED_TRACE(bound.keyword);
      ControlRef control = Control(bound.id);
      GtkWidget* widget = Widget(bound.id);
      EXPECT_EQ(widget, widgets[k]) << "laid out alike: the same widget";
      EXPECT_TRUE(bShownInTab(widget, Tab()->tab()) == bool(IsControlVisible(control)));
      EXPECT_EQ(bool(gtk_widget_get_sensitive(widget)), bool(IsControlEnabled(control)));
      // The conflicts are this pane's own: Economy Mode with "Detail" (GTK hands its values on
      // to the next printer's options, and the pane takes GTK's values when it is shown).
      EXPECT_EQ(bool(gtk_widget_get_child_visible(Tab()->paneView()->ConflictIconOf(control))),
                (bound.id == 1011 || bound.id == 1103) && bConflicting());
      if (GTK_IS_COMBO_BOX(widget)) {
        EXPECT_EQ(guitest::ComboItems(widget), PPDChoices(ppd, bound.keyword));
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(widget)),
                  GetControl32BitValue(control) - 1);
        std::vector<bool> marks(MenuItems(control).size(), false);
        if (bound.id == 1103 && GetControl32BitValue(Control(1011)) == 1)
          marks[std::size_t(detail)] = true;
        EXPECT_EQ(Tab()->paneView()->MyItemConflicts(control), marks);
      } else {
        EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)),
                  GetControl32BitValue(control) == 1);
      }
    }
    // Economy Mode the other way round for the next pane: its conflicts come and go with it.
    gtk_button_clicked(GTK_BUTTON(Widget(1011)));
    gtk_combo_box_set_active(GTK_COMBO_BOX(Widget(1110)), 0);
    guitest::Flush();
  }

  // The last pane's choices reach the job.
  ASSERT_EQ(GetControl32BitValue(Control(1011)), 1);
  const std::string brightness = GtkChoice("QVBrightness");
  ASSERT_EQ(brightness, "Darkest");
  ASSERT_EQ(Answer(GTK_RESPONSE_OK), 0) << "see the test's standard error";
  const auto jobs = cups_->WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].data.find("%%BeginFeature: *QVEconoMode True"), std::string::npos);
  EXPECT_NE(jobs[0].data.find("%%BeginFeature: *QVBrightness Darkest"), std::string::npos)
      << jobs[0].options;
}

// The scheduler stopped for the scope: it takes connections and requests and answers none until
// it goes on.
class HeldScheduler {
 public:
  explicit HeldScheduler(pid_t pid) : pid_(pid) { held_ = kill(pid_, SIGSTOP) == 0; }
  ~HeldScheduler() { vRelease(); }
  HeldScheduler(const HeldScheduler&) = delete;
  HeldScheduler& operator=(const HeldScheduler&) = delete;
  bool bHeld() const { return held_; }
  void vRelease() {
    if (held_) kill(pid_, SIGCONT);
    held_ = false;
  }

 private:
  pid_t pid_;
  bool held_ = false;
};

// A server slow to answer a queue's details: the dialog goes on and the tab, where the person
// is, shows its waiting line; of two queues chosen meanwhile only the last one's pane starts,
// from its own details, and the job carries it. A server that doesn't answer in time hides the
// tab with the reason, and the next queue has its pane again.
TEST_F(PrintDialogTest, SlowServer_WaitingLineThenLastChosenQueuesPane_NoAnswerHidesTab) {
  ASSERT_EQ(cups_->RunClient({"lpoptions", "-p", "Z551", "-o", "QVEdgeType=Thick"}).exitCode, 0);
  ShowPage("Color Options");
  GtkWidget* notebook = guitest::FindAll(dialog_->dialog(), GTK_TYPE_NOTEBOOK).front();
  const int tabPage = gtk_notebook_page_num(GTK_NOTEBOOK(notebook), Tab()->tab());
  // GTK has both queues' details from now on, and selects each at once when it is chosen.
  SelectPrinter("Z551");
  const int initialisations = Tab()->initialisations();
  const int inFlight = ColorOptionsTab::MyFetchesInFlight();
  {
    HeldScheduler held(cups_->pid());
    ASSERT_TRUE(held.bHeld());
    for (const char* queue : {"Z881", "Z551"}) {
      SCOPED_TRACE(queue);
      ASSERT_TRUE(guitest::RunUntil([&] { return guitest::bSelectPrinter(dialog_->dialog(), queue); }));
      ASSERT_TRUE(guitest::RunUntil([&] { return Tab()->bFetching(); }));
      EXPECT_EQ(Tab()->printer(), queue);
      EXPECT_TRUE(gtk_widget_is_visible(Tab()->waitRow()));
      // It is the server that keeps the tab waiting, not the printer.
      EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Tab()->waitingText())),
                   "Reading the printer's details from the print server...");
      EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook)), tabPage);
      EXPECT_EQ(Tab()->paneView(), nullptr);
      EXPECT_FALSE(gtk_widget_get_sensitive(Tab()->saveButton()));
    }
  }
  ASSERT_TRUE(guitest::RunUntil([&] {
    return !Tab()->bFetching() && ColorOptionsTab::MyFetchesInFlight() == inFlight;
  }, 10000));
  ASSERT_NE(Tab()->paneView(), nullptr);
  EXPECT_EQ(Tab()->initialisations(), initialisations + 1);
  EXPECT_EQ(Utf8(PfPrinterGetDestination(Tab()->driver()->printer())), "Z551");
  EXPECT_FALSE(gtk_widget_is_visible(Tab()->waitRow()));
  EXPECT_EQ(guitest::ComboItems(Widget(1110)),
            PPDChoices(SamplePPD("TarsenHolmvikZ551.ppd"), "QVBrightness"));
  EXPECT_EQ(GtkChoice("QVEdgeType"), "Thick");

  // No answer within the time-out: the reason once, and no tab for the queue.
  setenv("COLORPANE_CUPS_TIMEOUT", "0.3", 1);
  testing::internal::CaptureStderr();
  {
    HeldScheduler held(cups_->pid());
    ASSERT_TRUE(guitest::RunUntil([&] { return guitest::bSelectPrinter(dialog_->dialog(), "Z881"); }));
    EXPECT_TRUE(guitest::RunUntil([&] { return Tab()->printer() == "Z881" && !Tab()->bFetching(); },
                                  10000));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  unsetenv("COLORPANE_CUPS_TIMEOUT");
  EXPECT_NE(said.find("colorpane: no Color Options for Z881: the CUPS server " + cups_->server() +
                      " did not answer within 0.3 seconds"),
            std::string::npos)
      << said;
  EXPECT_FALSE(gtk_widget_get_visible(Tab()->tab()));
  EXPECT_EQ(Tab()->paneView(), nullptr);

  // From a printer without a tab, the tab comes with the pane: no waiting line before it.
  {
    HeldScheduler held(cups_->pid());
    ASSERT_TRUE(held.bHeld());
    ASSERT_TRUE(guitest::RunUntil([&] { return guitest::bSelectPrinter(dialog_->dialog(), "Z551"); }));
    ASSERT_TRUE(guitest::RunUntil([&] { return Tab()->bFetching(); }));
    guitest::Flush();
    EXPECT_FALSE(gtk_widget_get_visible(Tab()->tab()));
    EXPECT_FALSE(gtk_widget_get_visible(Tab()->waitRow()));
  }
  SelectPrinter("Z551");
  ASSERT_NE(Tab()->paneView(), nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(Tab()->tab()));
  ASSERT_EQ(Answer(GTK_RESPONSE_OK), 0) << "see the test's standard error";
  const auto jobs = cups_->WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].data.find("%%BeginFeature: *QVEdgeType Thick"), std::string::npos)
      << jobs[0].options;
}

// Stop Waiting pressed while a slow server's details of the queue are awaited: once they come,
// the pane doesn't wait for its printer (one that answers nothing) either, and says so.
TEST_F(PrintDialogTest, SlowServer_StopWaitingBeforeDetailsCome_PaneWaitsNotForPrinter) {
  ShowPage("Color Options");
  // GTK has the silent printer's details from now on, and selects it at once when it is chosen.
  SelectPrinter("Silent");
  SelectPrinter("Z881");
  {
    HeldScheduler held(cups_->pid());
    ASSERT_TRUE(held.bHeld());
    ASSERT_TRUE(guitest::RunUntil([&] { return guitest::bSelectPrinter(dialog_->dialog(), "Silent"); }));
    ASSERT_TRUE(guitest::RunUntil([&] { return Tab()->bFetching(); }));
    ASSERT_TRUE(gtk_widget_is_visible(Tab()->stopButton()));
    gtk_button_clicked(GTK_BUTTON(Tab()->stopButton()));
  }
  ASSERT_TRUE(guitest::RunUntil([&] { return !Tab()->bFetching() && Tab()->paneView() != nullptr; },
                                10000));
  const std::string status = gtk_label_get_text(GTK_LABEL(Tab()->status()));
  EXPECT_EQ(status.rfind("Stopped waiting for the printer", 0), 0u) << status;
  EXPECT_FALSE(gtk_widget_get_visible(Tab()->waitRow()));
}

// The dialog destroyed while a queue's details are fetched: the late details are dropped, and
// nothing of them, the pane or the platform is left.
TEST_F(PrintDialogTest, DialogDestroyedWhileFetching_LateDetailsDroppedNothingLeft) {
  SelectPrinter("Z551");
  const int inFlight = ColorOptionsTab::MyFetchesInFlight();
  {
    HeldScheduler held(cups_->pid());
    ASSERT_TRUE(held.bHeld());
    ASSERT_TRUE(guitest::RunUntil([&] { return guitest::bSelectPrinter(dialog_->dialog(), "Z881"); }));
    ASSERT_TRUE(guitest::RunUntil([&] { return Tab()->bFetching(); }));
    dialog_.reset();
    guitest::Flush();
    EXPECT_EQ(ColorOptionsTab::MyFetchesInFlight(), inFlight + 1);
  }
  EXPECT_TRUE(guitest::RunUntil([&] { return ColorOptionsTab::MyFetchesInFlight() == inFlight; },
                                10000));
}

// Cancel prints nothing and saves nothing; Save as Defaults saves the pane's choices for the
// queue as lpoptions keeps them.
TEST_F(PrintDialogTest, CancelChangesNothing_SaveAsDefaultsSaves) {
  ShowPage("Color Options");
  gtk_combo_box_set_active(GTK_COMBO_BOX(Widget(1110)), 1);  // Darker
  guitest::Flush();
  std::unique_ptr<ColorPaneDialog> second;
  {
    EXPECT_EQ(Answer(GTK_RESPONSE_CANCEL), 0);
    EXPECT_TRUE(cups_->WaitForJobs(0).empty());
    EXPECT_EQ(cups_->RunClient({"lpstat", "-W", "all", "-o"}).out, "");
    EXPECT_FALSE(std::filesystem::exists(cups_->lpoptionsPath()));
  }
  // A new dialog, as the next run of the program: the choice is saved with the button.
  dialog_ = std::make_unique<ColorPaneDialog>(QV_BUNDLE_DIR, "");
  gtk_widget_show(dialog_->dialog());
  ASSERT_TRUE(guitest::RunUntil([&] { return Tab()->paneView() != nullptr; }, 20000));
  ShowPage("Color Options");
  gtk_combo_box_set_active(GTK_COMBO_BOX(Widget(1110)), 1);
  guitest::Flush();
  gtk_button_clicked(GTK_BUTTON(Tab()->saveButton()));
  std::ifstream saved(cups_->lpoptionsPath());
  const std::string text((std::istreambuf_iterator<char>(saved)), {});
  EXPECT_TRUE(text.rfind("Dest Z881 ", 0) == 0 || text.rfind("Default Z881 ", 0) == 0) << text;
  EXPECT_NE(text.find("QVBrightness=Darker"), std::string::npos) << text;
  EXPECT_NE(text.find("QVEconoMode=False"), std::string::npos) << text;
}

// The dialog's answer ends the pane, and so does hiding the dialog without one; shown again,
// as an application that keeps its dialog shows it, the dialog gets a fresh pane.
TEST_F(PrintDialogTest, AnswerOrHideEndsPane_ShownAgainFreshPane) {
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "answered" : "hidden");
    const int before = Tab()->initialisations();
    if (answer) gtk_dialog_response(GTK_DIALOG(dialog_->dialog()), GTK_RESPONSE_CANCEL);
    gtk_widget_hide(dialog_->dialog());
    guitest::Flush();
    EXPECT_EQ(Tab()->driver(), nullptr);
    EXPECT_EQ(Tab()->paneView(), nullptr);
    EXPECT_EQ(PfLiveTicketCount(), 0);
    gtk_widget_show(dialog_->dialog());
    ASSERT_TRUE(guitest::RunUntil([&] { return Tab()->paneView() != nullptr; }, 20000));
    EXPECT_EQ(Tab()->initialisations(), before + 1);
    EXPECT_TRUE(gtk_widget_get_visible(Tab()->tab()));
  }
}

// Real X input: a click on Economy Mode at its place on the screen, then on the dialog's Print
// button; the job the backend receives carries the pane's choice.
TEST_F(PrintDialogTest, RealClicks_EconomyModeThenPrint_JobCarriesChoice) {
  ShowPage("Color Options");
  int response = GTK_RESPONSE_NONE;
  g_signal_connect(
      dialog_->dialog(), "response",
      G_CALLBACK(+[](GtkDialog*, int id, gpointer at) { *static_cast<int*>(at) = id; }), &response);
  ASSERT_TRUE(guitest::bXClick(Widget(1011)));
  ASSERT_TRUE(guitest::RunUntil([&] { return GetControl32BitValue(Control(1011)) == 1; }));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget(1011))));
  GtkWidget* print =
      gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_->dialog()), GTK_RESPONSE_OK);
  ASSERT_NE(print, nullptr);
  ASSERT_TRUE(guitest::bXClick(print));
  ASSERT_TRUE(guitest::RunUntil([&] { return response != GTK_RESPONSE_NONE; }));
  ASSERT_EQ(response, GTK_RESPONSE_OK);
  ASSERT_EQ(dialog_->MyRespond(response), 0) << "see the test's standard error";
  const auto jobs = cups_->WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].data.find("%%BeginFeature: *QVEconoMode True"), std::string::npos)
      << jobs[0].options;
  // The backend's options name a true boolean bare.
  EXPECT_NE((" " + jobs[0].options + " ").find(" QVEconoMode "), std::string::npos)
      << jobs[0].options;
}

// Tab goes through the pane's controls in the order of the window definition.
TEST_F(PrintDialogTest, RealTabKeys_VisitControlsInDefinitionOrder) {
  ShowPage("Color Options");
  ASSERT_TRUE(guitest::bXFocusWindow(dialog_->dialog()));
  ASSERT_TRUE(guitest::RunUntil(
      [&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(dialog_->dialog())); }));
  const std::vector<SInt32> order = {1110, 1103, 1303, 1203, 1107, 1307, 1207, 1012, 1011};
  // GTK orders Tab by where the widgets are: they are placed first.
  ASSERT_TRUE(guitest::RunUntil([&] {
    return std::all_of(order.begin(), order.end(), [&](SInt32 id) {
      return gtk_widget_get_mapped(Widget(id)) && gtk_widget_get_allocated_width(Widget(id)) > 1;
    });
  }));
  gtk_widget_grab_focus(Widget(order.front()));
  for (std::size_t k = 1; k < order.size(); ++k) {
    SCOPED_TRACE(order[k]);
    ASSERT_TRUE(guitest::bXKeys({"Tab"}));
    GtkWidget* expected = Widget(order[k]);
    EXPECT_TRUE(guitest::RunUntil([&] {
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog_->dialog()));
      return focus != nullptr && (focus == expected || gtk_widget_is_ancestor(focus, expected));
    }));
  }
}

// Real Alt+key presses: every label and check box of the pane has a mnemonic, none shared and
// none that GTK's dialog uses while the tab is shown (its buttons and its tab labels); each key
// reaches its control: a popup takes the focus, a check box is ticked and the pane hears it.
TEST_F(PrintDialogTest, RealMnemonicKeys_ReachEachControlNoneClashesWithGtk) {
  ShowPage("Color Options");
  ASSERT_TRUE(guitest::bXFocusWindow(dialog_->dialog()));
  ASSERT_TRUE(guitest::RunUntil(
      [&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(dialog_->dialog())); }));
  std::set<gunichar> gtkKeys;
  auto addKeyOf = [&](GtkWidget* widget) {
    for (GtkWidget* label : guitest::FindAll(widget, GTK_TYPE_LABEL)) {
      const guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(label));
      if (key != GDK_KEY_VoidSymbol) gtkKeys.insert(g_unichar_tolower(gdk_keyval_to_unicode(key)));
    }
  };
  for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, GTK_RESPONSE_APPLY}) {
    if (GtkWidget* button =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_->dialog()), response))
      addKeyOf(button);
  }
  GtkWidget* notebook = guitest::FindAll(dialog_->dialog(), GTK_TYPE_NOTEBOOK).front();
  for (int k = 0; k < gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)); ++k) {
    addKeyOf(gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook),
                                        gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), k)));
  }
  ASSERT_TRUE(gtkKeys.count('p') && gtkKeys.count('c')) << "GTK's Print and Cancel keys";
  std::set<gunichar> paneKeys;
  for (const BoundControl& bound : kBound) {
    SCOPED_TRACE(bound.keyword);
    GtkWidget* widget = Widget(bound.id);
    GtkWidget* label = Tab()->paneView()->LabelOf(Control(bound.id));
    if (label == nullptr) label = gtk_bin_get_child(GTK_BIN(widget));
    const guint keyval = gtk_label_get_mnemonic_keyval(GTK_LABEL(label));
    ASSERT_NE(keyval, guint(GDK_KEY_VoidSymbol));
    const gunichar key = g_unichar_tolower(gdk_keyval_to_unicode(keyval));
    EXPECT_EQ(gtkKeys.count(key), 0u) << "clashes with GTK's dialog";
    EXPECT_TRUE(paneKeys.insert(key).second) << "shared within the pane";
    const SInt32 before = GetControl32BitValue(Control(bound.id));
    ASSERT_TRUE(guitest::bXKeys({std::string("alt+") + gdk_keyval_name(gdk_keyval_to_lower(keyval))}));
    if (GTK_IS_COMBO_BOX(widget)) {
      EXPECT_TRUE(guitest::RunUntil([&] {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog_->dialog()));
        return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
      }));
    } else {
      EXPECT_TRUE(guitest::RunUntil(
          [&] { return GetControl32BitValue(Control(bound.id)) == 1 - before; }));
    }
  }
}

// A printer that does not answer (the SNMP library's one-second time-out here): once the pane
// has the queue the dialog is drawn again at once and the tab says what it waits for, the pane
// takes no input meanwhile, and the tab then says the printer did not answer. A real click on
// "Stop Waiting" gives the dialog back at once; choosing another queue while it waits ends the
// wait and the tab follows to that queue.
TEST_F(PrintDialogTest, SilentPrinter_DialogKeepsDrawingStopWaitingReturnsIt) {
  using Clock = std::chrono::steady_clock;
  ShowPage("Color Options");
  struct Watch {
    ColorOptionsTab* tab;
    Clock::time_point started{};  // the pane had the queue: its controls were embedded
    Clock::time_point drawn{};    // the dialog's first drawing after that
    Clock::time_point clicked{};
    Clock::time_point ended{};  // the wait was over: the waiting line went
    enum { kWaitOut, kStop, kSwitch } how = kWaitOut;
    bool sawWaiting = false;
    bool inputRefused = true;
    bool busy = false;  // the busy cursor seen on the dialog while it waits
    bool acted = false;
    bool clickedWhileWaiting = false;  // the click came while the waiting line showed
    std::string waitingText;           // what the waiting line said last
  } watch{Tab()};
  PfToolkitObserverRef observer = nullptr;
  PfAddToolkitObserver(
      [](const PfToolkitChangeRecord* change, void* data) {
        auto* w = static_cast<Watch*>(data);
        if (change->change == kPfChangeControlEmbedded && w->started == Clock::time_point{})
          w->started = Clock::now();
      },
      &watch, &observer);
  const gulong drawHandler = g_signal_connect(
      dialog_->dialog(), "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        if (w->started != Clock::time_point{} && w->drawn == Clock::time_point{})
          w->drawn = Clock::now();
        return FALSE;
      }),
      &watch);
  // Looks at the tab while the pane waits, and acts as the person would.
  const guint poll = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        if (!gtk_widget_get_visible(w->tab->waitRow())) return G_SOURCE_CONTINUE;
        w->sawWaiting = true;
        w->waitingText = gtk_label_get_text(GTK_LABEL(w->tab->waitingText()));
        w->inputRefused = w->inputRefused && w->tab->paneView() == nullptr &&
                          !gtk_widget_get_sensitive(w->tab->profilesButton()) &&
                          !gtk_widget_get_sensitive(w->tab->saveButton());
        // (GTK sets and clears the dialog's cursor itself while it loads a printer's details;
        // the wait puts the busy one back on its next turn.)
        w->busy = w->busy || gdk_window_get_cursor(gtk_widget_get_window(w->tab->dialog())) != nullptr;
        if (w->acted || Clock::now() - w->started < std::chrono::milliseconds(150))
          return G_SOURCE_CONTINUE;
        w->acted = true;
        if (const char* dir = getenv("QV_SCREENSHOT_DIR"); dir != nullptr && w->how == Watch::kStop) {
          const char* scale = getenv("GDK_DPI_SCALE");
          guitest::bScreenshot(w->tab->dialog(),
                               std::string(dir) + "/color-options-waiting" +
                                   (scale != nullptr && std::string(scale) != "1"
                                        ? std::string("-scale-") + scale
                                        : "") +
                                   ".png");
        }
        if (w->how == Watch::kStop) {
          EXPECT_TRUE(guitest::bXClick(w->tab->stopButton()));
        } else if (w->how == Watch::kSwitch) {
          EXPECT_TRUE(guitest::bSelectPrinter(w->tab->dialog(), "Z551"));
        }
        return G_SOURCE_CONTINUE;
      },
      &watch);
  // When the click reached the button (xdotool's own start-up is not the dialog's to answer for).
  const gulong clickHandler = g_signal_connect(
      Tab()->stopButton(), "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* w = static_cast<Watch*>(data);
        w->clicked = Clock::now();
        w->clickedWhileWaiting = gtk_widget_get_visible(w->tab->waitRow());
      }),
      &watch);
  const gulong endHandler = g_signal_connect(
      Tab()->waitRow(), "hide", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        static_cast<Watch*>(data)->ended = Clock::now();
      }),
      &watch);
  ASSERT_TRUE(guitest::bXFocusWindow(dialog_->dialog()));

  for (auto how : {Watch::kWaitOut, Watch::kStop, Watch::kSwitch}) {
    SCOPED_TRACE(int(how));
    SelectPrinter("Z881");
    watch.how = how;
    watch.started = watch.drawn = watch.clicked = watch.ended = Clock::time_point{};
    watch.sawWaiting = watch.acted = watch.clickedWhileWaiting = false;
    watch.inputRefused = true;
    watch.busy = false;
    ASSERT_TRUE(guitest::RunUntil([&] { return guitest::bSelectPrinter(dialog_->dialog(), "Silent"); }));
    const std::string expected = how == Watch::kSwitch ? "Z551" : "Silent";
    ASSERT_TRUE(guitest::RunUntil([&] { return Tab()->printer() == expected; }));
    const Clock::time_point usable = watch.ended;
    RecordProperty("drawnAfterMs" + std::to_string(int(how)),
                   int(std::chrono::duration_cast<std::chrono::milliseconds>(watch.drawn - watch.started).count()));
    if (how == Watch::kStop)
      RecordProperty("usableAfterStopMs",
                     int(std::chrono::duration_cast<std::chrono::milliseconds>(usable - watch.clicked).count()));
    EXPECT_TRUE(watch.sawWaiting);
    EXPECT_EQ(watch.waitingText, "Reading colour profiles from the printer...");
    EXPECT_TRUE(watch.inputRefused);
    EXPECT_TRUE(watch.busy);
    ASSERT_NE(watch.started, Clock::time_point{});
    ASSERT_NE(watch.drawn, Clock::time_point{}) << "not drawn while the pane waited";
    // Drawn while the pane still waited, not only once the wait was over.
    ASSERT_NE(watch.ended, Clock::time_point{});
    EXPECT_LT(watch.drawn, watch.ended);
    EXPECT_FALSE(gtk_widget_get_visible(Tab()->waitRow()));
    ASSERT_NE(Tab()->paneView(), nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(Tab()->profilesButton()));
    const std::string status = gtk_label_get_text(GTK_LABEL(Tab()->status()));
    if (how == Watch::kWaitOut) {
      EXPECT_EQ(status.rfind("The printer did not answer", 0), 0u) << status;
    } else if (how == Watch::kStop) {
      ASSERT_NE(watch.clicked, Clock::time_point{});
      // The click came while the pane waited and ended the wait: the line says the wait was
      // stopped, not that the printer did not answer in time.
      EXPECT_LT(watch.clicked, usable);
      EXPECT_TRUE(watch.clickedWhileWaiting);
      EXPECT_EQ(status.rfind("Stopped waiting for the printer", 0), 0u) << status;
    } else {
      EXPECT_EQ(Tab()->printer(), "Z551");
      EXPECT_EQ(guitest::ComboItems(Widget(1110)).size(), 3u);  // the Z551's brightness choices
      EXPECT_EQ(status, "");
    }
  }
  g_source_remove(poll);
  g_signal_handler_disconnect(dialog_->dialog(), drawHandler);
  g_signal_handler_disconnect(Tab()->stopButton(), clickHandler);
  g_signal_handler_disconnect(Tab()->waitRow(), endHandler);
  PfRemoveToolkitObserver(observer);
}

// The sample PPD forbids Economy Mode with Image Halftone "Detail": set in the pane, both show
// the warning icon naming the other, and the popup marks "Detail" while Economy Mode is on; set
// in GTK's own tab, the icons are there when the user comes back; undone, they go.
TEST_F(PrintDialogTest, PPDConstraint_ConflictIconsComeAndGo) {
  ShowPage("Color Options");
  ControlRef halftone = Control(1103), econo = Control(1011);
  GtkWidget* halftoneIcon = Tab()->paneView()->ConflictIconOf(halftone);
  GtkWidget* econoIcon = Tab()->paneView()->ConflictIconOf(econo);
  ASSERT_NE(halftoneIcon, nullptr);
  ASSERT_NE(econoIcon, nullptr);
  auto shown = [](GtkWidget* icon) { return bool(gtk_widget_get_child_visible(icon)); };
  auto tip = [](GtkWidget* icon) {
    gchar* text = gtk_widget_get_tooltip_text(icon);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
  };
  const std::vector<std::string> items = MenuItems(halftone);
  const int detail = int(std::find(items.begin(), items.end(), "Detail") - items.begin());
  ASSERT_LT(detail, int(items.size()));
  EXPECT_FALSE(shown(halftoneIcon));
  EXPECT_FALSE(shown(econoIcon));

  gtk_combo_box_set_active(GTK_COMBO_BOX(Widget(1103)), detail);
  guitest::Flush();
  EXPECT_FALSE(shown(halftoneIcon)) << "Detail alone conflicts with nothing";
  gtk_button_clicked(GTK_BUTTON(Widget(1011)));
  guitest::Flush();
  ASSERT_EQ(GetControl32BitValue(econo), 1);
  EXPECT_TRUE(shown(halftoneIcon));
  EXPECT_TRUE(shown(econoIcon));
  EXPECT_EQ(tip(halftoneIcon), "Conflicts with Economy Mode");
  EXPECT_EQ(tip(econoIcon), "Conflicts with Image Halftone");
  // Nothing else of the pane is in the constraint.
  for (SInt32 id : {1110, 1303, 1203, 1107, 1307, 1207, 1012}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(shown(Tab()->paneView()->ConflictIconOf(Control(id))));
    const std::vector<bool> none(MenuItems(Control(id)).size(), false);
    if (GTK_IS_COMBO_BOX(Widget(id))) {
      EXPECT_EQ(Tab()->paneView()->MyItemConflicts(Control(id)), none);
    }
  }
  std::vector<bool> marks(items.size(), false);
  marks[std::size_t(detail)] = true;
  EXPECT_EQ(Tab()->paneView()->MyItemConflicts(halftone), marks);
  const std::string dir = getenv("QV_SCREENSHOT_DIR") != nullptr ? getenv("QV_SCREENSHOT_DIR") : "";
  if (!dir.empty()) {
    guitest::RunUntil([] { return false; }, 300);
    const char* scale = getenv("GDK_DPI_SCALE");
    guitest::bScreenshot(dialog_->dialog(), dir + "/color-options-conflict" +
                                                (scale != nullptr && std::string(scale) != "1"
                                                     ? std::string("-scale-") + scale
                                                     : "") +
                                                ".png");
  }

  gtk_button_clicked(GTK_BUTTON(Widget(1011)));
  guitest::Flush();
  EXPECT_FALSE(shown(halftoneIcon));
  EXPECT_FALSE(shown(econoIcon));
  EXPECT_EQ(Tab()->paneView()->MyItemConflicts(halftone), std::vector<bool>(items.size(), false));

  // Economy Mode set in GTK's own tab: the pane shows the conflict when it is shown again.
  ShowPage("Image Quality");
  GtkWidget* option = ColorOptionsTab::MyGtkOptionWidget(dialog_->dialog(), "QVEconoMode");
  ASSERT_NE(option, nullptr);
  const std::vector<GtkWidget*> checks = guitest::FindAll(option, GTK_TYPE_CHECK_BUTTON);
  ASSERT_FALSE(checks.empty());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks.front()), TRUE);
  guitest::Flush();
  ShowPage("Color Options");
  EXPECT_TRUE(shown(halftoneIcon));
  EXPECT_TRUE(shown(econoIcon));
}

// In the profile settings window, typing real keys into the file name field obeys the field's
// filter and maximum length, and the accept button follows the 8.3 rule and the duplicate check
// against the printer's profiles.
TEST_F(PrintDialogTest, ProfileWindow_RealKeysObeyFilterLengthRuleAndDuplicates) {
  ShowPage("Color Options");
  gtk_button_clicked(GTK_BUTTON(Tab()->profilesButton()));
  ASSERT_NE(Tab()->profilesWindow(), nullptr);
  ASSERT_TRUE(guitest::RunUntil([&] { return gtk_widget_get_mapped(Tab()->profilesWindow()); }));
  ProfileSettingsView* view = Tab()->profiles();
  ToolkitGtkView* widgets = Tab()->profilesView();
  // The printer's two RGB profiles are listed.
  GtkWidget* tree = widgets->WidgetOf(view->element(kPSProfileListBrowser));
  ASSERT_TRUE(GTK_IS_TREE_VIEW(tree));
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(tree)), nullptr),
            2);
  // The fields carry their labels as their accessible names.
  GtkWidget* file = widgets->WidgetOf(view->element(kPSFileNameField));
  ASSERT_TRUE(GTK_IS_ENTRY(file));
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(file)), "File Name:");
  GtkWidget* accept = widgets->WidgetOf(view->element(kPSAcceptControl));

  // Selecting the first row fills the fields with its entry.
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)),
                                 gtk_tree_path_new_first());
  guitest::Flush();
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(file)), "OFFVIVID.ICC");

  ASSERT_TRUE(guitest::bXFocusWindow(Tab()->profilesWindow()));
  ASSERT_TRUE(guitest::bXClick(file));
  ASSERT_TRUE(guitest::RunUntil([&] { return gtk_widget_has_focus(file); }));
  auto clear = [&] {
    std::vector<std::string> keys{"End"};
    keys.insert(keys.end(), 12, "BackSpace");
    ASSERT_TRUE(guitest::bXKeys(keys));
    ASSERT_TRUE(guitest::RunUntil(
        [&] { return std::string(gtk_entry_get_text(GTK_ENTRY(file))).empty(); }));
  };
  struct Row {
    const char* typed;
    const char* shown;
    bool accepted;
  };
  const Row rows[] = {
      {"abc*?DEFGHIJKLMNOP.icc", "abcDEFGH.icc", true},  // no wildcards, at most 12 characters
      {"PHOTOSRG.ICC", "PHOTOSRG.ICC", false},           // the other profile's file on the disk
      {".ICC", ".ICC", false},                           // no name before the extension
      {"NEWNAME.ICC", "NEWNAME.ICC", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    clear();
    ASSERT_TRUE(guitest::bXType(row.typed));
    EXPECT_TRUE(guitest::RunUntil([&] {
      return std::string(gtk_entry_get_text(GTK_ENTRY(file))) == row.shown;
    })) << gtk_entry_get_text(GTK_ENTRY(file));
    CFStringRef text = nullptr;
    GetControlData(view->element(kPSFileNameField), 0, kControlEditTextCFStringTag, sizeof text,
                   &text, nullptr);
    EXPECT_EQ(Utf8(text), row.shown);
    if (text != nullptr) CFRelease(text);
    EXPECT_EQ(bool(IsControlEnabled(view->element(kPSAcceptControl))), row.accepted);
    EXPECT_EQ(bool(gtk_widget_get_sensitive(accept)), row.accepted);
  }
  // The window's Cancel ends it; the list changed in memory only.
  constexpr int kCancelElement = 9;
  gtk_button_clicked(GTK_BUTTON(widgets->WidgetOf(view->element(kCancelElement))));
  EXPECT_TRUE(guitest::RunUntil([&] { return Tab()->profilesWindow() == nullptr; }));
}

// Screenshots taken from the X server: the Color Options tab of each sample queue, after ticking
// Economy Mode, and the profile settings window, into QV_SCREENSHOT_DIR (scripts/screenshot),
// else into a folder of the test's own. Each is a PNG of the whole window.
TEST_F(PrintDialogTest, Screenshots_WrittenFromTheXServer) {
  const char* wanted = getenv("QV_SCREENSHOT_DIR");
  const std::string dir = wanted != nullptr ? wanted : guitest::Server()->dir() + "/shots";
  std::filesystem::create_directories(dir);
  const char* scale = getenv("GDK_DPI_SCALE");
  const std::string suffix =
      scale != nullptr && std::string(scale) != "1" ? std::string("-scale-") + scale : "";
  auto shoot = [&](GtkWidget* window, const std::string& name) {
    // Let GTK lay out and draw what changed before the X server is read.
    guitest::RunUntil([] { return false; }, 400);
    const std::string path = dir + "/" + name + suffix + ".png";
    EXPECT_TRUE(guitest::bScreenshot(window, path)) << path;
    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_NE(image, nullptr) << path << ": " << (error != nullptr ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(image), gtk_widget_get_allocated_width(window));
    g_object_unref(image);
  };
  // GTK's own tabs, to compare the pane's look with.
  for (const char* page : {"Job", "Page Setup"}) {
    ShowPage(page);
    std::string name = std::string("gtk-") + page;
    for (char& c : name) c = c == ' ' ? '-' : char(std::tolower(c));
    shoot(dialog_->dialog(), name);
  }
  ShowPage("Color Options");
  for (const char* queue : {"Z881", "Z551"}) {
    if (Tab()->printer() != queue) SelectPrinter(queue);
    ASSERT_NE(Tab()->paneView(), nullptr);
    shoot(dialog_->dialog(), std::string("color-options-") + queue);
  }
  if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget(1011))))
    gtk_button_clicked(GTK_BUTTON(Widget(1011)));
  shoot(dialog_->dialog(), "color-options-Z551-economy-mode");
  // Back on the Z881: its pane in the widgets the Z551's pane had.
  SelectPrinter("Z881");
  ASSERT_EQ(guitest::ComboItems(Widget(1110)).size(), 5u);
  shoot(dialog_->dialog(), "color-options-Z881-after-Z551");
  gtk_button_clicked(GTK_BUTTON(Tab()->profilesButton()));
  ASSERT_NE(Tab()->profilesWindow(), nullptr);
  ASSERT_TRUE(guitest::RunUntil([&] { return gtk_widget_get_mapped(Tab()->profilesWindow()); }));
  shoot(Tab()->profilesWindow(), "profile-settings");
}

// The profile name field takes a paste of the desktop's clipboard (Control-V) and text that
// GTK's input method composes (Control-Shift-U and a code point), through the toolkit's paste
// and inline input, so the field's handlers judge them as they judge typing.
TEST_F(PrintDialogTest, ProfileWindow_ClipboardAndInputMethodReachTheField) {
  ShowPage("Color Options");
  gtk_button_clicked(GTK_BUTTON(Tab()->profilesButton()));
  ASSERT_NE(Tab()->profilesWindow(), nullptr);
  ASSERT_TRUE(guitest::RunUntil([&] { return gtk_widget_get_mapped(Tab()->profilesWindow()); }));
  ProfileSettingsView* view = Tab()->profiles();
  GtkWidget* name = Tab()->profilesView()->WidgetOf(view->element(kPSProfileNameField));
  ASSERT_TRUE(GTK_IS_ENTRY(name));
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(name)), "Profile Name:");
  ASSERT_TRUE(guitest::bXFocusWindow(Tab()->profilesWindow()));
  ASSERT_TRUE(guitest::bXClick(name));
  ASSERT_TRUE(guitest::RunUntil([&] { return gtk_widget_has_focus(name); }));
  auto modelText = [&] {
    CFStringRef text = nullptr;
    GetControlData(view->element(kPSProfileNameField), 0, kControlEditTextCFStringTag, sizeof text,
                   &text, nullptr);
    const std::string utf8 = Utf8(text);
    if (text != nullptr) CFRelease(text);
    return utf8;
  };
  // The field holds the selected row's profile name: it goes first.
  std::vector<std::string> keys{"End"};
  keys.insert(keys.end(), modelText().size(), "BackSpace");
  ASSERT_TRUE(guitest::bXKeys(keys));
  ASSERT_TRUE(guitest::RunUntil([&] { return modelText().empty(); })) << modelText();

  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "Proof", -1);
  ASSERT_TRUE(guitest::bXKeys({"ctrl+v"}));
  EXPECT_TRUE(guitest::RunUntil([&] { return modelText() == "Proof"; })) << modelText();
  // Composed text meets the field's filter as inline input does: K passes, an e with an accent
  // (a character the field refuses) does not.
  ASSERT_TRUE(guitest::bXKeys({"ctrl+shift+u", "4", "b", "space"}));
  EXPECT_TRUE(guitest::RunUntil([&] { return modelText() == "ProofK"; })) << modelText();
  ASSERT_TRUE(guitest::bXKeys({"ctrl+shift+u", "e", "9", "space", "x"}));
  EXPECT_TRUE(guitest::RunUntil([&] { return modelText() == "ProofKx"; })) << modelText();
  EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(name))), modelText());
}

// The tab, GTK's own tabs and the profile window in the language the suite runs in (registered
// for English, German and Japanese): the bundle's texts, the PPD's translations in the pane's
// popups exactly as GTK's own widgets for the same options list them, and a profile name typed
// through GTK's input method that counts Shift-JIS bytes under a Japanese locale.
TEST_F(PrintDialogTest, Language_TabGtkTabsAndProfileWindowInTheLocalesLanguage) {
  const struct {
    const char* language;
    const char* title;
    const char* save;
    const char* edgeTypeLabel;
    std::vector<std::string> edgeTypes;
    const char* windowTitle;
    const char* cancel;
    const char* fileNameColumn;
    size_t kanjiTaken;  // of 16 composed, each 2 bytes in Shift-JIS, into the 30-byte field
    const char* key;     // then typed: a character the field refuses, or one past its end
    const char* reason;  // beside the field after that key
  } rows[] = {
      {"en", "Color Options", "_Save as Defaults", "Edge Type:", {"Off", "Thin", "Thick"},
       "Profile Settings", "Cancel", "File Name", 0, "backslash",
       "This character can't be used in a profile name."},
      {"de", "Farboptionen", "Als _Standard speichern", "Kantentyp:", {"Aus", "Dünn", "Dick"},
       "Profileinstellungen", "Abbrechen", "Dateiname", 0, "backslash",
       "Dieses Zeichen ist in einem Profilnamen nicht erlaubt."},
      {"ja", "カラーオプション", "デフォルトとして保存(_S)", "エッジの種類:", {"オフ", "細い", "太い"},
       "プロファイルの設定", "キャンセル", "ファイル名", 15, "x",
       "プロファイル名は半角30文字（全角15文字）までです。"},
  };
  const std::string language = MyBundleLanguage(QV_BUNDLE_DIR);
  const auto* row = std::find_if(std::begin(rows), std::end(rows),
                                 [&](const auto& r) { return language == r.language; });
  ASSERT_NE(row, std::end(rows)) << language;

  ShowPage("Color Options");
  GtkWidget* notebook = guitest::FindAll(dialog_->dialog(), GTK_TYPE_NOTEBOOK).front();
  EXPECT_STREQ(gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(notebook), Tab()->tab()), row->title);
  EXPECT_EQ(ToolkitGtkView::MyButtonText(Tab()->saveButton()), row->save);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Tab()->paneView()->LabelOf(Control(1012)))),
               row->edgeTypeLabel);
  EXPECT_EQ(guitest::ComboItems(Widget(1012)), row->edgeTypes);
  // GTK's own widget of each bound popup lists the same texts as the pane's.
  for (const BoundControl& bound : kBound) {
    ControlKind kind{};
    GetControlKind(Control(bound.id), &kind);
    if (kind.kind != kControlKindPopupButton) continue;
    SCOPED_TRACE(bound.keyword);
    GtkWidget* option = ColorOptionsTab::MyGtkOptionWidget(dialog_->dialog(), bound.keyword);
    ASSERT_NE(option, nullptr);
    const std::vector<GtkWidget*> combos = guitest::FindAll(option, GTK_TYPE_COMBO_BOX);
    ASSERT_FALSE(combos.empty());
    EXPECT_EQ(guitest::ComboItems(combos.front()), guitest::ComboItems(Widget(bound.id)));
  }

  gtk_button_clicked(GTK_BUTTON(Tab()->profilesButton()));
  ASSERT_NE(Tab()->profilesWindow(), nullptr);
  ASSERT_TRUE(guitest::RunUntil([&] { return gtk_widget_get_mapped(Tab()->profilesWindow()); }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(Tab()->profilesWindow())), row->windowTitle);
  ProfileSettingsView* view = Tab()->profiles();
  GtkWidget* cancel = Tab()->profilesView()->WidgetOf(view->element(kPSCancelButton));
  ASSERT_TRUE(GTK_IS_BUTTON(cancel));
  // The text the button shows (its mnemonic's underline aside).
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(cancel)))), row->cancel);
  const std::vector<GtkWidget*> lists =
      guitest::FindAll(Tab()->profilesWindow(), GTK_TYPE_TREE_VIEW);
  ASSERT_FALSE(lists.empty());
  std::vector<std::string> columns;
  for (GList* c = gtk_tree_view_get_columns(GTK_TREE_VIEW(lists.front())); c != nullptr;
       c = g_list_delete_link(c, c)) {
    const gchar* title = gtk_tree_view_column_get_title(GTK_TREE_VIEW_COLUMN(c->data));
    columns.push_back(title != nullptr ? title : "");
  }
  EXPECT_NE(std::find(columns.begin(), columns.end(), row->fileNameColumn), columns.end())
      << testing::PrintToString(columns);

  // Sixteen U+8272 composed one by one into the emptied profile name field.
  GtkWidget* name = Tab()->profilesView()->WidgetOf(view->element(kPSProfileNameField));
  ASSERT_TRUE(GTK_IS_ENTRY(name));
  ASSERT_TRUE(guitest::bXFocusWindow(Tab()->profilesWindow()));
  ASSERT_TRUE(guitest::bXClick(name));
  ASSERT_TRUE(guitest::RunUntil([&] { return gtk_widget_has_focus(name); }));
  std::vector<std::string> keys{"End"};
  keys.insert(keys.end(), std::string(gtk_entry_get_text(GTK_ENTRY(name))).size(), "BackSpace");
  for (int i = 0; i < 16; ++i) keys.insert(keys.end(), {"ctrl+shift+u", "8", "2", "7", "2", "space"});
  ASSERT_TRUE(guitest::bXKeys(keys));
  std::string expected;
  for (size_t i = 0; i < row->kanjiTaken; ++i) expected += "\xe8\x89\xb2";
  guitest::RunUntil([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(name))) == expected; });
  EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(name))), expected);
  // The field's byte text, in the system script's encoding.
  char bytes[256] = {};
  UInt32 size = 0;
  GetControlData(view->element(kPSProfileNameField), 0, kControlEditTextTextTag, sizeof bytes,
                 bytes, &size);
  EXPECT_EQ(size_t(size), row->kanjiTaken * 2);
  ASSERT_TRUE(guitest::bXKeys({row->key}));
  guitest::RunUntil([&] {
    return gtk_entry_get_icon_name(GTK_ENTRY(name), GTK_ENTRY_ICON_SECONDARY) != nullptr;
  });
  EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(name))), expected);
  g_autofree gchar* reason =
      gtk_entry_get_icon_tooltip_text(GTK_ENTRY(name), GTK_ENTRY_ICON_SECONDARY);
  EXPECT_STREQ(reason, row->reason);
}

// Print on a queue that the pane refused still prints, with GTK's own options: the other
// model's PPD has an economy option of its own, which GTK's tab sets.
TEST_F(PrintDialogTest, UnsupportedQueue_PrintsWithGtkOptionsAlone) {
  SelectPrinter("Other");
  ASSERT_EQ(Tab()->paneView(), nullptr);
  ASSERT_TRUE(guitest::RunUntil([&] { return GtkChoice("QVEconoMode") == "False"; }));
  ASSERT_EQ(Answer(GTK_RESPONSE_OK), 0) << "see the test's standard error";
  const auto jobs = cups_->WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE((" " + jobs[0].options + " ").find(" noQVEconoMode "), std::string::npos)
      << jobs[0].options;
  EXPECT_NE(jobs[0].data.find("Color Options test page"), std::string::npos);
}

// An option the pane doesn't own stays GTK's, also when the user saved another value for it: the
// pane's ticket starts from the saved options, yet the job carries what GTK's tab shows, and a
// click in the pane doesn't set GTK's widget back to the saved value.
TEST_F(PrintDialogTest, SavedOptionOutsidePane_JobCarriesGtkChoice) {
  ASSERT_EQ(cups_->RunClient({"lpoptions", "-p", "Z881", "-o", "Resolution=1200dpi"}).exitCode, 0);
  dialog_ = std::make_unique<ColorPaneDialog>(QV_BUNDLE_DIR, "");
  gtk_widget_show(dialog_->dialog());
  ASSERT_TRUE(guitest::RunUntil([&] { return Tab()->paneView() != nullptr; }, 20000));
  GtkWidget* option = ColorOptionsTab::MyGtkOptionWidget(dialog_->dialog(), "Resolution");
  ASSERT_NE(option, nullptr);
  const std::vector<GtkWidget*> combos = guitest::FindAll(option, GTK_TYPE_COMBO_BOX);
  ASSERT_FALSE(combos.empty());
  gtk_combo_box_set_active(GTK_COMBO_BOX(combos.front()), 0);  // 600 dpi, the PPD's first
  guitest::Flush();
  ASSERT_EQ(GtkChoice("Resolution"), "600dpi");
  ShowPage("Color Options");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget(1011)), TRUE);  // Economy Mode
  guitest::Flush();
  EXPECT_EQ(GtkChoice("Resolution"), "600dpi");

  ASSERT_EQ(Answer(GTK_RESPONSE_OK), 0) << "see the test's standard error";
  const auto jobs = cups_->WaitForJobs(1);
  std::filesystem::remove(cups_->lpoptionsPath());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].data.find("%%BeginFeature: *Resolution 600dpi"), std::string::npos)
      << jobs[0].options;
  EXPECT_NE((" " + jobs[0].options + " ").find(" Resolution=600dpi "), std::string::npos)
      << jobs[0].options;
  EXPECT_NE(jobs[0].data.find("%%BeginFeature: *QVEconoMode True"), std::string::npos);
}

// Print goes through GTK's own print job, as an application's does: what the user set in GTK's
// tabs (a page range, copies, reverse order, landscape, two pages per side) goes with the job
// beside the pane's choice, titled with the file's name as lp titles it. "Print to File" writes
// the file.
TEST_F(PrintDialogTest, ProgramPrintsThroughGtk_GtkTabsChoicesAndFileName_PrintToFileWrites) {
  const std::string dir = guitest::Server()->dir();
  const std::string report = dir + "/three-pages.ps";
  {
    std::ofstream out(report);
    out << "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n";
    for (int page = 1; page <= 3; ++page)
      out << "%%Page: " << page << " " << page << "\n/Helvetica findfont 24 scalefont setfont "
          << "72 720 moveto (page " << page << ") show\nshowpage\n";
    out << "%%EOF\n";
  }
  const auto open = [&](const std::string& file, GtkPrintSettings* settings) {
    dialog_ = std::make_unique<ColorPaneDialog>(QV_BUNDLE_DIR, file);
    gtk_print_unix_dialog_set_settings(GTK_PRINT_UNIX_DIALOG(dialog_->dialog()), settings);
    gtk_widget_show(dialog_->dialog());
    return guitest::RunUntil([&] { return Tab()->paneView() != nullptr; }, 20000);
  };
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
  GtkPageRange second{1, 1};
  gtk_print_settings_set_page_ranges(settings, &second, 1);
  gtk_print_settings_set_n_copies(settings, 2);
  gtk_print_settings_set_reverse(settings, TRUE);
  gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_LANDSCAPE);
  gtk_print_settings_set_number_up(settings, 2);
  ASSERT_TRUE(open(report, settings));
  GtkPageSetup* landscape = gtk_page_setup_new();
  gtk_page_setup_set_orientation(landscape, GTK_PAGE_ORIENTATION_LANDSCAPE);
  gtk_print_unix_dialog_set_page_setup(GTK_PRINT_UNIX_DIALOG(dialog_->dialog()), landscape);
  g_object_unref(landscape);
  ShowPage("Color Options");
  gtk_button_clicked(GTK_BUTTON(Widget(1011)));  // Economy Mode
  guitest::Flush();
  EXPECT_EQ(dialog_->jobTitle(), "three-pages.ps");
  ASSERT_EQ(Answer(GTK_RESPONSE_OK), 0);
  const auto jobs = cups_->WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  const std::string options = " " + jobs[0].options + " ";
  for (const char* option : {" page-ranges=2 ", " number-up=2 ", " OutputOrder=Reverse ",
                             " orientation-requested=4 ", " QVEconoMode "}) {
    EXPECT_NE(options.find(option), std::string::npos) << option << " in" << options;
  }
  EXPECT_NE(jobs[0].data.find("%%Title: (three-pages.ps)"), std::string::npos);
  // Page 2 alone, two pages per side: one sheet, twice (all three pages would be two sheets).
  std::size_t sheets = 0;
  for (std::size_t at = jobs[0].data.find("%%Page: "); at != std::string::npos;
       at = jobs[0].data.find("%%Page: ", at + 1))
    ++sheets;
  EXPECT_EQ(sheets, 2u) << jobs[0].data;

  // Print to File, into the file the settings name.
  const std::string written = dir + "/printed.ps";
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, ("file://" + written).c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "ps");
  ASSERT_TRUE(open("", settings));
  SelectPrinter("Print to File");
  EXPECT_FALSE(gtk_widget_get_visible(Tab()->tab()));
  ASSERT_EQ(Answer(GTK_RESPONSE_OK), 0);
  std::ifstream in(written);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(file.find("Color Options test page"), std::string::npos) << written;
  g_object_unref(settings);
}

// The program's arguments: usage, a file it can't read and a display it can't open end it
// before any dialog is shown, each with its exit value and a message.
TEST(ColorPaneDialogProgram, Arguments_ExitValuesAndMessages) {
  const std::string program = std::string(QV_BUILD_DIR) + "/bin/colorpane-dialog";
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int exitCode;
    const char* said;  // on standard output for 0, else on standard error
  };
  const std::vector<Row> rows = {
      {{"--help"}, {}, 0, "usage: colorpane-dialog"},
      {{"--version"}, {}, 0, "colorpane-dialog 1."},
      {{"--no-such-option"}, {}, 2, "unknown argument --no-such-option"},
      {{"a.ps", "b.ps"}, {}, 2, "unknown argument b.ps"},
      {{"/nonexistent/report.ps"}, {}, 1, "cannot read the file to print /nonexistent/report.ps"},
      {{"/tmp"}, {}, 1, "cannot read the file to print /tmp"},
      {{}, {"DISPLAY=:9999"}, 1, "cannot open the display"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(no arguments)");
    const childproc::ProgramRun run = childproc::RunProgram(argv, row.environment);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.out << run.err;
    EXPECT_NE((row.exitCode == 0 ? run.out : run.err).find(row.said), std::string::npos)
        << run.out << run.err;
  }
}

namespace {

// The dialog program as a child process of the test, with the test's environment (its X
// server, its CUPS scheduler, its SNMP configuration); killed when the test ends early.
class DialogProgram {
 public:
  explicit DialogProgram(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(QV_BUILD_DIR) + "/bin/colorpane-dialog"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers = childproc::ExecVector(argv);
    // Under AddressSanitizer the program's leak report names GTK's libraries only with the
    // slow unwinder, as the suites' own (see gui_environment.cpp); its other options stay.
    const char* asan = getenv("ASAN_OPTIONS");
    std::vector<std::string> environment = childproc::MergedEnvironment(
        {std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
         "fast_unwind_on_malloc=0"});
    std::vector<char*> envp = childproc::ExecVector(environment);
    if (posix_spawn(&pid_, pointers[0], nullptr, nullptr, pointers.data(), envp.data()) != 0)
      pid_ = -1;
  }
  ~DialogProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  DialogProgram(const DialogProgram&) = delete;
  DialogProgram& operator=(const DialogProgram&) = delete;

  bool bStarted() const { return pid_ > 0; }
  // The exit value once the program has ended within about timeoutMs; -1 when it hasn't.
  int MyExitCode(int timeoutMs) {
    for (int waited = 0; pid_ > 0 && waited <= timeoutMs; waited += 50) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      g_usleep(50000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// The X window of the program's dialog, found by its title; empty until it is shown.
std::string DialogWindow() {
  const childproc::ProgramRun run =
      childproc::RunProgram({"/usr/bin/xdotool", "search", "--name", "^Print$"});
  return run.exitCode == 0 ? run.out.substr(0, run.out.find('\n')) : "";
}

}  // namespace

// The program from start to end: its dialog shows the default queue's pane with the user's saved
// choices, and Print (its mnemonic, Alt+P, a real key press) prints the test page with them.
// Escape in a second run cancels: nothing more is printed and the program ends with 0.
TEST_F(PrintDialogTest, Program_PrintsTestPageWithSavedChoices_EscapeCancels) {
  dialog_.reset();  // the program shows its own dialog
  ASSERT_EQ(cups_->RunClient({"lpoptions", "-p", "Z881", "-o", "QVEconoMode=True"}).exitCode, 0);
  for (const bool print : {true, false}) {
    SCOPED_TRACE(print ? "print" : "cancel");
    DialogProgram program({});
    ASSERT_TRUE(program.bStarted());
    std::string window;
    ASSERT_TRUE(guitest::RunUntil([&] { return !(window = DialogWindow()).empty(); }, 20000));
    childproc::RunProgram({"/usr/bin/xdotool", "windowfocus", window});
    // The dialog takes its keys once it has a printer; until the program ends, press again.
    int exitCode = -1;
    for (int attempt = 0; attempt < 20 && exitCode < 0; ++attempt) {
      childproc::RunProgram({"/usr/bin/xdotool", "key", print ? "alt+p" : "Escape"});
      exitCode = program.MyExitCode(1000);
    }
    EXPECT_EQ(exitCode, 0);
  }
  const auto jobs = cups_->WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].data.find("%%BeginFeature: *QVEconoMode True"), std::string::npos);
  EXPECT_NE(jobs[0].data.find("Color Options test page"), std::string::npos);
  // The cancelled run submitted nothing: the server knows one job in all.
  const std::string all = cups_->RunClient({"lpstat", "-W", "all", "-o"}).out;
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1) << all;
}

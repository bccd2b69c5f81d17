// colorpane-dialog's print dialog: GTK's print dialog with the Color Options tab, Print through
// GTK's own print job.
#include "gui/print_dialog.h"

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/bundle_strings.h"

namespace {

// Keys of the bundle's strings table, the English texts themselves.
constexpr char kDialogTitle[] = "Print";
constexpr char kTestPageTitle[] = "Color Options test page";
constexpr char kNoPrinter[] = "no printer is selected";

// A one-page PostScript document: what Print prints when no file was given.
constexpr char kTestPage[] =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Color Options test page) show\n"
    "showpage\n%%EOF\n";

// What GTK's "Print to File" may write the file as: the file's own format, which GTK copies
// as it is (PDF or PostScript, told by their first bytes); neither for anything else.
GtkPrintCapabilities MyFileFormats(const std::string& file) {
  if (file.empty()) return GTK_PRINT_CAPABILITY_GENERATE_PS;
  char head[4] = {};
  FILE* in = std::fopen(file.c_str(), "rb");
  const std::size_t got = in != nullptr ? std::fread(head, 1, sizeof head, in) : 0;
  if (in != nullptr) std::fclose(in);
  if (got == 4 && std::memcmp(head, "%PDF", 4) == 0) return GTK_PRINT_CAPABILITY_GENERATE_PDF;
  if (got >= 2 && std::memcmp(head, "%!", 2) == 0) return GTK_PRINT_CAPABILITY_GENERATE_PS;
  return GtkPrintCapabilities(0);
}

// The job's title as lp gives it: the file's name without its folders; the test page's in the
// user's language.
std::string MyTitleFor(const std::string& bundleDir, const std::string& file) {
  if (file.empty()) return MyBundleText(bundleDir, kTestPageTitle);
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// GTK's print job hands a file to CUPS with the dialog's PPD options, copies and pages per side,
// but leaves the page range and the orientation to the program that made the file: those go as
// the job options CUPS applies to any file.
constexpr char kPageRangesOption[] = "cups-page-ranges";
constexpr char kOrientationOption[] = "cups-orientation-requested";
constexpr int kLastPage = 2147483647;  // an open range ("3-") runs to the end
struct OrientationValue {
  GtkPageOrientation orientation;
  const char* value;  // IPP's orientation-requested
};
constexpr OrientationValue kOrientations[] = {
    {GTK_PAGE_ORIENTATION_PORTRAIT, "3"},
    {GTK_PAGE_ORIENTATION_LANDSCAPE, "4"},
    {GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE, "5"},
    {GTK_PAGE_ORIENTATION_REVERSE_PORTRAIT, "6"},
};

// The dialog's page ranges as CUPS takes them: counted from 1, ascending, overlaps joined (the
// scheduler refuses ranges that go backwards or overlap); empty for all pages.
std::string MyCupsPageRanges(GtkPrintSettings* settings) {
  if (gtk_print_settings_get_print_pages(settings) != GTK_PRINT_PAGES_RANGES) return "";
  gint count = 0;
  GtkPageRange* ranges = gtk_print_settings_get_page_ranges(settings, &count);
  std::vector<std::pair<long, long>> spans;
  for (gint k = 0; k < count; ++k) {
    const long first = long(ranges[k].start) + 1;
    const long last = ranges[k].end < ranges[k].start ? kLastPage : long(ranges[k].end) + 1;
    spans.emplace_back(first, last);
  }
  g_free(ranges);
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<long, long>> joined;
  for (const auto& span : spans) {
    if (!joined.empty() && span.first <= joined.back().second + 1) {
      joined.back().second = std::max(joined.back().second, span.second);
    } else {
      joined.push_back(span);
    }
  }
  std::string value;
  for (const auto& [first, last] : joined) {
    if (!value.empty()) value += ',';
    value += std::to_string(first);
    if (last != first) value += "-" + (last == kLastPage ? std::string() : std::to_string(last));
  }
  return value;
}

// What GTK's job leaves out, into the job's settings.
void vAddFileJobOptions(GtkPrintSettings* settings, GtkPageSetup* setup) {
  const std::string ranges = MyCupsPageRanges(settings);
  if (!ranges.empty()) gtk_print_settings_set(settings, kPageRangesOption, ranges.c_str());
  const GtkPageOrientation orientation = gtk_page_setup_get_orientation(setup);
  for (const OrientationValue& entry : kOrientations) {
    if (entry.orientation == orientation)
      gtk_print_settings_set(settings, kOrientationOption, entry.value);
  }
}

}  // namespace

ColorPaneDialog::ColorPaneDialog(std::string bundleDir, std::string file)
    : file_(std::move(file)), title_(MyTitleFor(bundleDir, file_)) {
  dialog_ = gtk_print_unix_dialog_new(MyBundleText(bundleDir, kDialogTitle).c_str(), nullptr);
  g_object_ref_sink(dialog_);
  gtk_print_unix_dialog_set_manual_capabilities(GTK_PRINT_UNIX_DIALOG(dialog_),
                                                MyFileFormats(file_));
  tab_ = ColorOptionsTab::MyAttach(GTK_PRINT_UNIX_DIALOG(dialog_), bundleDir);
}

ColorPaneDialog::~ColorPaneDialog() {
  gtk_widget_destroy(dialog_);
  g_object_unref(dialog_);
  if (!testPage_.empty()) unlink(testPage_.c_str());
}

int ColorPaneDialog::MyRun() {
  gtk_widget_show(dialog_);
  return MyRespond(gtk_dialog_run(GTK_DIALOG(dialog_)));
}

int ColorPaneDialog::MyRespond(int response) {
  gtk_widget_hide(dialog_);
  if (response != GTK_RESPONSE_OK) return 0;  // the pane heard Cancel; nothing is printed
  if (!bPrint()) {
    std::fprintf(stderr, "colorpane-dialog: cannot print: %s\n", error_.c_str());
    return 1;
  }
  return 0;
}

bool ColorPaneDialog::bPrint() {
  GtkPrintUnixDialog* dialog = GTK_PRINT_UNIX_DIALOG(dialog_);
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
  if (printer == nullptr) {
    error_ = kNoPrinter;
    return false;
  }
  const std::string path = MyPrintFile();
  if (path.empty()) {
    error_ = "the test page can't be written";
    return false;
  }
  GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(dialog);
  GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(dialog);
  vAddFileJobOptions(settings, setup);
  GtkPrintJob* job = gtk_print_job_new(title_.c_str(), printer, settings, setup);
  g_object_unref(settings);
  GError* failure = nullptr;
  if (!gtk_print_job_set_source_file(job, path.c_str(), &failure)) {
    error_ = failure->message;
    g_error_free(failure);
    g_object_unref(job);
    return false;
  }
  struct Sent {
    bool done;
    std::string error;
  } sent{false, ""};
  gtk_print_job_send(
      job,
      [](GtkPrintJob*, gpointer data, const GError* error) {
        auto* done = static_cast<Sent*>(data);
        if (error != nullptr) done->error = error->message;
        done->done = true;
      },
      &sent, nullptr);
  // GTK may answer at once, before anything runs.
  while (!sent.done) g_main_context_iteration(nullptr, TRUE);
  g_object_unref(job);
  error_ = sent.error;
  return error_.empty();
}

std::string ColorPaneDialog::MyPrintFile() {
  if (!file_.empty()) return file_;
  if (testPage_.empty()) {
    gchar* path = g_build_filename(g_get_tmp_dir(), "colorpane-test-page-XXXXXX.ps", nullptr);
    const int fd = g_mkstemp(path);
    if (fd >= 0) {
      const ssize_t written = write(fd, kTestPage, sizeof kTestPage - 1);
      close(fd);
      if (written == ssize_t(sizeof kTestPage - 1)) {
        testPage_ = path;
      } else {
        unlink(path);  // a page cut short is no test page, and nothing else removes it
      }
    }
    g_free(path);
  }
  return testPage_;
}

// The print-dialog suites' queues and dialog steps.
#include "sample_queues.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>

#include <cups/ppd.h>
#include <gtk/gtkunixprint.h>

#include "gui_environment.h"
#include "snmpsim_agent.h"

namespace guitest {

namespace {

constexpr char kCommunity[] = "vorlen";
// Where the silent printer is: an address of the loopback network that nothing else uses.
constexpr char kSilentPrinterAddress[] = "127.0.0.5";

// One instance serves the whole process. A null pointer, an empty string or the -1 marks what has
// not been started yet, so a start that stops half way can still be taken down.
struct SampleQueues {
  std::string snmpDir;
  std::unique_ptr<snmpsim::Agent> agent;
  childproc::ProcessEnvironment snmpEnvironment;
  std::unique_ptr<cupstest::Scheduler> cups;
  int silentSocket = -1;  // takes the silent printer's SNMP requests and answers none
};

// Returns the static pointer by reference, so starting and stopping assign through the call; null
// means that nothing has been started.
SampleQueues*& MyQueues() {
  static SampleQueues* queues = nullptr;
  return queues;
}

}  // namespace

// The state is stored before the first step that can fail, so vStopSampleQueues finds whatever a
// failed start left. A repeated call builds nothing and answers from the scheduler's state.
bool bStartSampleQueues(std::string* why) {
  if (MyQueues() != nullptr) return MyQueues()->cups != nullptr && MyQueues()->cups->ready();
  auto* queues = MyQueues() = new SampleQueues();
  // The process ID in the name keeps test processes that run at the same time out of each other's
  // configuration.
  queues->snmpDir = std::filesystem::temp_directory_path() /
                    ("qv-gui-snmp-" + std::to_string(getpid()));
  std::filesystem::create_directories(queues->snmpDir);
  queues->agent = std::make_unique<snmpsim::Agent>(std::string(QV_SOURCE_DIR) + "/samples/snmpsim",
                                                   snmpsim::FreeUdpPort(), kCommunity);
  // The silent printer holds the SNMP port there: requests arrive, and no refusal comes back.
  queues->silentSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in silent{};
  silent.sin_family = AF_INET;
  // The agent's own port number, on another address: snmp.conf below sets one default port for all
  // hosts, so requests to the silent printer go to this port too.
  silent.sin_port = htons(queues->agent->port());
  inet_pton(AF_INET, kSilentPrinterAddress, &silent.sin_addr);
  if (queues->silentSocket < 0 ||
      bind(queues->silentSocket, reinterpret_cast<sockaddr*>(&silent), sizeof silent) != 0) {
    *why = "cannot hold the silent printer's port";
    return false;
  }
  if (!queues->agent->ready()) {
    *why = queues->agent->log();
    return false;
  }
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the scheduler is made.
  std::ofstream(queues->snmpDir + "/snmp.conf")
      << "defaultPort " << queues->agent->port() << "\ntimeout 1\nretries 0\n";
  queues->snmpEnvironment.Set("SNMPCONFPATH=" + queues->snmpDir);

  queues->cups = std::make_unique<cupstest::Scheduler>();
  cupstest::Scheduler& cups = *queues->cups;
  if (!cups.ready()) {
    *why = cups.log();
    return false;
  }
  cups.ApplyToProcess();
  for (const auto& [name, ppd] : std::vector<std::pair<std::string, std::string>>{
           {"Z881", SamplePPD("TarsenHolmvikZ881.ppd")},
           {"Z551", SamplePPD("TarsenHolmvikZ551.ppd")},
           {"Other", std::string(QV_FIXTURES_DIR) + "/ppd/model_unsupported.ppd"},
           {"Silent", SamplePPD("TarsenHolmvikZ881.ppd")}}) {
    // The capture URI takes the queue's name in lower case: Z881 gives z881.
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(c));
    const char* host = name == "Silent" ? kSilentPrinterAddress : "127.0.0.1";
    if (!cups.AddQueue(name, cupstest::Scheduler::CaptureURI(host, lower), ppd)) {
      *why = cups.log();
      return false;
    }
  }
  // A queue without a PPD, as a driverless printer's is.
  if (!cups.AddQueue("Raw", "", "") || cups.RunClient({"lpadmin", "-d", "Z881"}).exitCode != 0) {
    *why = cups.log();
    return false;
  }
  return true;
}

// Does nothing when nothing was started. The scheduler goes before the agent its queues point to,
// and the pointer is cleared last, so a later start builds everything anew.
void vStopSampleQueues() {
  SampleQueues* queues = MyQueues();
  if (queues == nullptr) return;
  queues->snmpEnvironment.Restore();
  queues->cups.reset();
  queues->agent.reset();
  if (queues->silentSocket >= 0) close(queues->silentSocket);
  if (!queues->snmpDir.empty()) std::filesystem::remove_all(queues->snmpDir);
  delete queues;
  MyQueues() = nullptr;
}

// The pointer stays owned by the shared state: it is null until a scheduler has been made and
// dangles after vStopSampleQueues.
cupstest::Scheduler* SampleScheduler() {
  return MyQueues() != nullptr ? MyQueues()->cups.get() : nullptr;
}

cupstest::Scheduler* FreshSampleQueues(std::string* why) {
  if (!bStartSampleQueues(why)) return nullptr;
  cupstest::Scheduler* cups = SampleScheduler();
  if (!cups->PurgeJobs()) {
    *why = cups->log();
    return nullptr;
  }
  // A missing file is no error here; remove just returns false.
  std::filesystem::remove(cups->lpoptionsPath());
  return cups;
}

std::string SamplePPD(const char* name) {
  return std::string(QV_BUILD_DIR) + "/samples/" + name;
}

// An unreadable PPD and an unknown keyword both give an empty list.
std::vector<std::string> PPDChoices(const std::string& ppdPath, const char* keyword) {
  std::vector<std::string> texts;
  ppd_file_t* ppd = ppdOpenFile(ppdPath.c_str());
  if (ppd == nullptr) return texts;
  if (ppd_option_t* option = ppdFindOption(ppd, keyword)) {
    for (int k = 0; k < option->num_choices; ++k) texts.emplace_back(option->choices[k].text);
  }
  // Closing frees the option and its choices, which is why the texts were copied into strings
  // first.
  ppdClose(ppd);
  return texts;
}

bool bShowPage(GtkWidget* dialog, const std::string& title) {
  for (GtkWidget* notebook : FindAll(dialog, GTK_TYPE_NOTEBOOK)) {
    for (int k = 0; k < gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)); ++k) {
      GtkWidget* page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), k);
      // GTK returns null for a tab whose label is not a plain GtkLabel; such a page is passed
      // over.
      const gchar* label = gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(notebook), page);
      if (label != nullptr && title == label) {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), k);
        Flush();
        return true;
      }
    }
  }
  return false;
}

// Finds the list by its content: in each tree view it looks for a row holding a GtkPrinter of that
// name, so it needs neither the widget's name nor the column's number.
bool bSelectPrinter(GtkWidget* dialog, const std::string& name) {
  for (GtkWidget* tree : FindAll(dialog, GTK_TYPE_TREE_VIEW)) {
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
    if (model == nullptr) continue;
    GtkTreeIter iter;
    // Visits top-level rows only, since iter_next stays on one level.
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
         more = gtk_tree_model_iter_next(model, &iter)) {
      for (int column = 0; column < gtk_tree_model_get_n_columns(model); ++column) {
        // Reading an object from a value of another type, such as a string column's, would raise a
        // GLib critical warning.
        if (!g_type_is_a(gtk_tree_model_get_column_type(model, column), G_TYPE_OBJECT)) continue;
        GValue value = G_VALUE_INIT;
        gtk_tree_model_get_value(model, &iter, column, &value);
        GObject* object = G_OBJECT(g_value_get_object(&value));
        // Compared before the unset, which drops the value's reference to the printer; only the
        // result is used afterwards.
        const bool match = object != nullptr && GTK_IS_PRINTER(object) &&
                           name == gtk_printer_get_name(GTK_PRINTER(object));
        g_value_unset(&value);
        if (!match) continue;
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), &iter);
        return true;
      }
    }
  }
  return false;
}

}  // namespace guitest

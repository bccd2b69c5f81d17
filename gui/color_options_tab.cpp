// The Color Options tab of any GTK print dialog: one pane per selected CUPS queue that the pane
// accepts, hidden for every other printer, its choices and GTK's own option objects kept at one
// value, the dialog's answer passed on to the pane.
#include "gui/color_options_tab.h"

#include "pane/pane.h"
#include "profiles/profiles.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "host/bundle_strings.h"

namespace {

// Keys of the bundle's strings table "Localizable", the English texts themselves.
constexpr char kTitleKey[] = "Color Options";
// Keys of the tab's buttons; their mnemonics are given at run time, clear of the dialog's own.
constexpr char kProfilesButton[] = "Color _Profiles...";
constexpr char kSaveButton[] = "_Save as Defaults";
constexpr char kStopWaitingButton[] = "Stop Waiting";
// Keys of the tab's messages in the strings table.
constexpr char kWaiting[] = "Reading colour profiles from the printer...";
constexpr char kWaitingForServer[] = "Reading the printer's details from the print server...";
constexpr char kNoAnswer[] =
    "The printer did not answer: only the colour profiles kept on this computer are listed.";
constexpr char kStoppedWaiting[] =
    "Stopped waiting for the printer: only the colour profiles kept on this computer are listed.";
constexpr char kConflictsWith[] = "Conflicts with %s";
// How long the main loop waits for a queue's details when the dialog selects the queue before
// they have come: a server that answers within this time gets the pane into the dialog's next
// frame, with no frame of the waiting line before it; a slower one gets the waiting line while
// the dialog goes on.
constexpr gint64 kFetchWaitUsec = 50 * G_TIME_SPAN_MILLISECOND;
// GTK's own events handled per wait hook call at most, so that the query goes on.
constexpr int kEventsPerWait = 64;
constexpr char kSaved[] = "The choices are saved as the defaults of %s.";
constexpr char kNoPane[] = "colorpane: no Color Options for %s: %s\n";
// The dialog's data key under which its tab lives.
constexpr char kTabKey[] = "colorpane-color-options-tab";
// GTK's print settings hold the PPD's options under this prefix.
constexpr char kGtkPPDPrefix[] = "cups-";
// The type of GTK's print backend whose printers are the CUPS server's queues.
constexpr char kCupsBackendType[] = "GtkPrintBackendCups";
constexpr UInt32 kPrintCommand = PfFourCC("prnt");
constexpr UInt32 kPreviewCommand = PfFourCC("prvw");
constexpr OSType kPaneSignature = PfFourCC("qvco");
// The query's report: the walk's exit value, 1 when the printer did not answer in time (or the
// wait was stopped).
constexpr char kProfileReportWalkExitKey[] = "walkExit";
constexpr SInt32 kWalkExitNoAnswer = 1;

std::string MyFormat(const char* format, const std::string& a) {
  gchar* text = g_strdup_printf(format, a.c_str());
  std::string result = text;
  g_free(text);
  return result;
}

// Each reason once per process: an application that opens many dialogs isn't flooded.
void vSayOnce(const std::string& line) {
  static std::set<std::string> said;
  if (said.insert(line).second) std::fputs(line.c_str(), stderr);
}

// Markup that shows text as it stands.
std::string MyEscapedMarkup(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// True for a printer of GTK's CUPS backend: a queue of the server.
bool bIsCupsQueue(GtkPrinter* printer) {
  GtkPrintBackend* backend = printer != nullptr ? gtk_printer_get_backend(printer) : nullptr;
  return backend != nullptr && std::strcmp(G_OBJECT_TYPE_NAME(backend), kCupsBackendType) == 0;
}

// The selection of the dialog's printer list: the tree view whose model has a column of
// objects (its printers). Null when the dialog has none.
GtkTreeSelection* MyPrinterListSelection(GtkWidget* dialog);

// The printer chosen in the list, with a reference the caller drops; null when none is.
GtkPrinter* MyListedPrinter(GtkTreeSelection* selection) {
  GtkTreeModel* model = nullptr;
  GtkTreeIter row;
  if (selection == nullptr || !gtk_tree_selection_get_selected(selection, &model, &row))
    return nullptr;
  for (gint column = 0; column < gtk_tree_model_get_n_columns(model); ++column) {
    if (!g_type_is_a(gtk_tree_model_get_column_type(model, column), G_TYPE_OBJECT)) continue;
    GObject* object = nullptr;
    gtk_tree_model_get(model, &row, column, &object, -1);
    if (object != nullptr && GTK_IS_PRINTER(object)) return GTK_PRINTER(object);
    if (object != nullptr) g_object_unref(object);
  }
  return nullptr;
}

// GTK's print dialog keeps each PPD option of its own tabs as a printer option object, shown by
// an option widget whose "source" it is. GTK exports the option's setter for its print backends
// but installs no header for it; the object's head (after its GObject) is its name, display
// text, type and value.
struct MyGtkPrinterOptionHead {
  GObject parent;
  char* name;
  char* displayText;
  int type;
  char* value;
};

std::string MyOptionName(GObject* option) {
  const char* name = reinterpret_cast<MyGtkPrinterOptionHead*>(option)->name;
  return name != nullptr ? name : "";
}

std::string MyOptionValue(GObject* option) {
  const char* value = reinterpret_cast<MyGtkPrinterOptionHead*>(option)->value;
  return value != nullptr ? value : "";
}

// Every widget below root, depth first, internal children included.
void vEachWidget(GtkWidget* root, const std::function<void(GtkWidget*)>& visit) {
  visit(root);
  if (!GTK_IS_CONTAINER(root)) return;
  GList* children = nullptr;
  gtk_container_forall(
      GTK_CONTAINER(root),
      [](GtkWidget* child, gpointer list) {
        *static_cast<GList**>(list) = g_list_append(*static_cast<GList**>(list), child);
      },
      &children);
  for (GList* c = children; c != nullptr; c = c->next) vEachWidget(GTK_WIDGET(c->data), visit);
  g_list_free(children);
}

}  // namespace

extern "C" void gtk_printer_option_set(GObject* option, const char* value);
extern "C" GType gtk_printer_option_widget_get_type();

namespace {

// GTK's option widgets of the dialog's current printer by PPD keyword, found in one walk of the
// dialog's widgets.
std::map<std::string, GtkWidget*> MyGtkOptionWidgets(GtkWidget* dialog) {
  std::map<std::string, GtkWidget*> widgets;
  vEachWidget(dialog, [&](GtkWidget* widget) {
    if (!G_TYPE_CHECK_INSTANCE_TYPE(widget, gtk_printer_option_widget_get_type())) return;
    GObject* option = nullptr;
    g_object_get(widget, "source", &option, nullptr);
    if (option == nullptr) return;
    const std::string name = MyOptionName(option);
    if (name.compare(0, std::strlen(kGtkPPDPrefix), kGtkPPDPrefix) == 0) {
      widgets.emplace(name.substr(std::strlen(kGtkPPDPrefix)), widget);
    }
    g_object_unref(option);
  });
  return widgets;
}

}  // namespace

namespace {

GtkTreeSelection* MyPrinterListSelection(GtkWidget* dialog) {
  GtkTreeSelection* found = nullptr;
  vEachWidget(dialog, [&](GtkWidget* widget) {
    if (found != nullptr || !GTK_IS_TREE_VIEW(widget)) return;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
    for (gint column = 0; model != nullptr && column < gtk_tree_model_get_n_columns(model);
         ++column) {
      if (g_type_is_a(gtk_tree_model_get_column_type(model, column), G_TYPE_OBJECT))
        found = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget));
    }
  });
  return found;
}

}  // namespace

GtkWidget* ColorOptionsTab::MyGtkOptionWidget(GtkWidget* dialog, const std::string& keyword) {
  const std::map<std::string, GtkWidget*> widgets = MyGtkOptionWidgets(dialog);
  const auto found = widgets.find(keyword);
  return found != widgets.end() ? found->second : nullptr;
}

// ---- Attaching to a dialog ----

ColorOptionsTab* ColorOptionsTab::MyAttach(GtkPrintUnixDialog* dialog,
                                           const std::string& bundleDir) {
  if (ColorOptionsTab* tab = MyTabOf(GTK_WIDGET(dialog))) return tab;
  // The dialog's answer reaches the pane before any handler of the application's: those may
  // read the settings and destroy the dialog in the same emission.
  static const gulong responseHook = g_signal_add_emission_hook(
      g_signal_lookup("response", GTK_TYPE_DIALOG), 0, bOnResponse, nullptr, nullptr);
  (void)responseHook;
  auto* tab = new ColorOptionsTab(dialog, bundleDir);
  g_object_set_data_full(G_OBJECT(dialog), kTabKey, tab,
                         [](gpointer data) { delete static_cast<ColorOptionsTab*>(data); });
  // The module attaches the tab when a queue is chosen in the list.
  tab->vFetchListedQueue();
  tab->vFollowSelectedPrinter();
  return tab;
}

ColorOptionsTab* ColorOptionsTab::MyTabOf(GtkWidget* dialog) {
  return static_cast<ColorOptionsTab*>(g_object_get_data(G_OBJECT(dialog), kTabKey));
}

ColorOptionsTab::ColorOptionsTab(GtkPrintUnixDialog* dialog, std::string bundleDir)
    : bundleDir_(std::move(bundleDir)), dialog_(GTK_WIDGET(dialog)) {
  // The profile fields' byte text follows the user's locale, as in the system's own dialogs.
  PfSetSystemScript(PfUserSystemScript());
  vBuildTabWidgets(MyText(kTitleKey));
  vEachWidget(dialog_, [&](GtkWidget* widget) {
    if (notebook_ == nullptr && GTK_IS_NOTEBOOK(widget) &&
        gtk_notebook_page_num(GTK_NOTEBOOK(widget), tab_) >= 0)
      notebook_ = widget;
  });
  printerList_ = MyPrinterListSelection(dialog_);
  if (printerList_ != nullptr)
    g_signal_connect(printerList_, "changed", G_CALLBACK(vOnPrinterListed), this);
  if (notebook_ != nullptr)
    g_signal_connect_after(notebook_, "switch-page", G_CALLBACK(vOnSwitchPage), this);
  g_signal_connect(dialog_, "notify::selected-printer", G_CALLBACK(vOnPrinterChanged), this);
  g_signal_connect(dialog_, "hide", G_CALLBACK(vOnHide), this);
  g_signal_connect(dialog_, "map", G_CALLBACK(vOnMap), this);
  g_signal_connect(dialog_, "destroy", G_CALLBACK(vOnDestroy), this);
}

// The dialog is finalised: its widgets and signals are gone already.
ColorOptionsTab::~ColorOptionsTab() {
  vCloseProfiles();
  vEndPane();
  if (busyCursor_ != nullptr) g_object_unref(busyCursor_);
}

void ColorOptionsTab::vBuildTabWidgets(const std::string& title) {
  tab_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_name(tab_, "color-options-tab");
  gtk_container_set_border_width(GTK_CONTAINER(tab_), 12);
  // While the pane waits for the printer: what it does, and a way to stop waiting.
  waitRow_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_name(waitRow_, "pane-waiting");
  GtkWidget* spinner = gtk_spinner_new();
  gtk_spinner_start(GTK_SPINNER(spinner));
  waitingText_ = gtk_label_new(MyText(kWaiting).c_str());
  atk_object_set_role(gtk_widget_get_accessible(waitingText_), ATK_ROLE_STATUSBAR);
  stopButton_ = gtk_button_new();
  gtk_widget_set_name(stopButton_, "stop-waiting");
  gtk_box_pack_start(GTK_BOX(waitRow_), spinner, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(waitRow_), waitingText_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(waitRow_), stopButton_, FALSE, FALSE, 6);
  paneArea_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The buttons right below the options they act on, side by side at any window size; the
  // status line below them, where a message moves nothing.
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  profilesButton_ = gtk_button_new();
  saveButton_ = gtk_button_new();
  // Their labels come with their mnemonics (MyTabMnemonics).
  for (GtkWidget* button : {profilesButton_, saveButton_, stopButton_})
    gtk_button_set_use_underline(GTK_BUTTON(button), TRUE);
  gtk_widget_set_name(profilesButton_, "color-profiles");
  gtk_widget_set_name(saveButton_, "save-defaults");
  gtk_box_pack_start(GTK_BOX(buttons), profilesButton_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), saveButton_, FALSE, FALSE, 0);
  status_ = MyNewStatusLine("pane-status");
  gtk_box_pack_start(GTK_BOX(tab_), waitRow_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(tab_), paneArea_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(tab_), buttons, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(tab_), status_, FALSE, FALSE, 0);
  gtk_widget_show_all(tab_);
  gtk_widget_hide(waitRow_);
  g_signal_connect(stopButton_, "clicked", G_CALLBACK(vOnStopWaitingClicked), this);
  g_signal_connect(profilesButton_, "clicked", G_CALLBACK(vOnProfilesClicked), this);
  g_signal_connect(saveButton_, "clicked", G_CALLBACK(vOnSaveClicked), this);

  GtkWidget* tabLabel = gtk_label_new(title.c_str());
  gtk_print_unix_dialog_add_custom_tab(GTK_PRINT_UNIX_DIALOG(dialog_), tab_, tabLabel);
  gtk_widget_hide(tab_);  // until a pane accepts the selected queue; then its keys are given
}

// ---- The dialog's life ----

gboolean ColorOptionsTab::bOnResponse(GSignalInvocationHint*, guint count, const GValue* values,
                                      gpointer) {
  if (count < 2 || !G_VALUE_HOLDS_OBJECT(&values[0])) return TRUE;
  auto* dialog = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (dialog == nullptr || !GTK_IS_WIDGET(dialog)) return TRUE;
  if (ColorOptionsTab* tab = MyTabOf(GTK_WIDGET(dialog))) tab->vRespond(g_value_get_int(&values[1]));
  return TRUE;  // stays for every dialog of the process
}

void ColorOptionsTab::vRespond(int response) {
  // The pane is being initialised: it hears the answer once that is over.
  if (waiting_) {
    pendingResponse_ = response;
    stopWaiting_ = true;
    return;
  }
  answered_ = true;
  vStopFetch();
  vCloseProfiles();
  if (view_ != nullptr) {
    if (response == GTK_RESPONSE_OK || response == GTK_RESPONSE_APPLY) {
      // What GTK's own tabs hold last is the value; the pane took GTK's values when shown.
      if (!bTabShown()) vSyncPaneFromGtk();
      const bool print = response == GTK_RESPONSE_OK;
      driver_->MyPlayAction(DialogAction{print ? "command:print" : "command:preview",
                                         ActionKind::kCommand, 0, 0,
                                         print ? kPrintCommand : kPreviewCommand});
      vSyncGtkFromPane();
    } else {
      driver_->MyPlayAction(
          DialogAction{"command:cancel", ActionKind::kCommand, 0, 0, kHICommandCancel});
    }
  }
  vEndPane();
}

// Hidden without an answer (the application hid it): the pane hears Cancel.
void ColorOptionsTab::vOnHide(GtkWidget*, gpointer data) {
  auto* self = static_cast<ColorOptionsTab*>(data);
  if (!self->answered_) self->vRespond(GTK_RESPONSE_CANCEL);
}

// Shown again after an answer: a fresh pane for the selected queue.
void ColorOptionsTab::vOnMap(GtkWidget*, gpointer data) {
  auto* self = static_cast<ColorOptionsTab*>(data);
  if (!self->answered_) return;
  self->answered_ = false;
  self->printer_.clear();
  self->vFollowSelectedPrinter();
}

void ColorOptionsTab::vOnDestroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<ColorOptionsTab*>(data);
  if (!self->answered_) self->vRespond(GTK_RESPONSE_CANCEL);
  self->keptView_.reset();  // before the dialog destroys the widgets it holds
  g_signal_handlers_disconnect_by_data(self->dialog_, self);
  if (self->notebook_ != nullptr) g_signal_handlers_disconnect_by_data(self->notebook_, self);
  if (self->printerList_ != nullptr)
    g_signal_handlers_disconnect_by_data(self->printerList_, self);
  self->printerList_ = nullptr;
  // The widgets go with the dialog; the tab itself when the dialog is finalised.
  self->notebook_ = self->tab_ = self->paneArea_ = nullptr;
  self->profilesButton_ = self->saveButton_ = self->status_ = nullptr;
  self->waitRow_ = self->waitingText_ = self->stopButton_ = nullptr;
}

// ---- One pane per queue ----

void ColorOptionsTab::vOnPrinterChanged(GObject*, GParamSpec*, gpointer data) {
  static_cast<ColorOptionsTab*>(data)->vFollowSelectedPrinter();
}

void ColorOptionsTab::vOnPrinterListed(GtkTreeSelection*, gpointer data) {
  static_cast<ColorOptionsTab*>(data)->vFetchListedQueue();
}

// A queue chosen in the list is selected once GTK has its own details (at once when it has them
// from before): its fetch starts now, beside GTK's.
void ColorOptionsTab::vFetchListedQueue() {
  if (answered_ || tab_ == nullptr) return;
  GtkPrinter* printer = MyListedPrinter(printerList_);
  if (bIsCupsQueue(printer)) {
    const std::string name = gtk_printer_get_name(printer);
    if (name != printer_ && (fetch_ == nullptr || fetch_->queue != name)) vStartFetch(name);
  }
  if (printer != nullptr) g_object_unref(printer);
}

void ColorOptionsTab::vFollowSelectedPrinter() {
  // Another queue selected while the pane is initialised: the wait ends, then the tab follows.
  if (waiting_) {
    followAfterWait_ = true;
    stopWaiting_ = true;
    return;
  }
  if (answered_ || tab_ == nullptr) return;
  GtkPrinter* printer =
      gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog_));
  const std::string name = printer != nullptr ? gtk_printer_get_name(printer) : "";
  if (name == printer_) return;
  vCloseProfiles();
  vEndPane();
  printer_ = name;
  awaitingFetch_ = false;
  if (!bIsCupsQueue(printer)) {
    // A fetch under way stays for the queue chosen in the list meanwhile, if it is that one's.
    gtk_widget_hide(waitRow_);
    gtk_widget_hide(tab_);
    return;
  }
  // Fetched since the queue was chosen in the list, while GTK read its own details, or now.
  if (fetch_ == nullptr || fetch_->queue != name) vStartFetch(name);
  if (fetch_->bWaitUntilDone(kFetchWaitUsec)) {
    vShowFetchedPane();
    return;
  }
  // A slow server: the dialog goes on, the tab waits with it (and stays where it is, so that a
  // person on it isn't sent to another page); the pane starts when the details come. A tab not
  // shown for the previous printer comes with the pane, as GTK's own pages of a printer come
  // with its details: none shows for a queue that then turns out to be another model's.
  awaitingFetch_ = true;
  if (gtk_widget_get_visible(tab_)) vShowWaiting(kWaitingForServer);
}

void ColorOptionsTab::vShowFetchedPane() {
  awaitingFetch_ = false;
  const std::shared_ptr<QueueFetch> fetch = std::move(fetch_);  // ended
  // The tab stays where it is between two queues the pane accepts.
  const bool shown = bStartPane(printer_, fetch.get());
  if (tab_ != nullptr) gtk_widget_set_visible(tab_, shown);
  vAfterWait();
}

// ---- A queue's details, fetched off the main loop ----

ColorOptionsTab::QueueFetch::~QueueFetch() {
  if (description != nullptr) PfQueueDescriptionFree(description);
  if (constraintsPPD != nullptr) ppdClose(constraintsPPD);
  g_weak_ref_clear(&dialog);
  g_cond_clear(&doneChanged);
  g_mutex_clear(&lock);
}

bool ColorOptionsTab::QueueFetch::bWaitUntilDone(gint64 usec) {
  const gint64 until = g_get_monotonic_time() + usec;
  g_mutex_lock(&lock);
  while (!done && g_cond_wait_until(&doneChanged, &lock, until)) {
  }
  const bool ended = done;
  g_mutex_unlock(&lock);
  return ended;
}

namespace {
int gFetchesInFlight = 0;  // changed on the main loop only
}  // namespace

int ColorOptionsTab::MyFetchesInFlight() { return gFetchesInFlight; }

void ColorOptionsTab::vStartFetch(const std::string& queue) {
  fetch_ = std::make_shared<QueueFetch>();
  g_weak_ref_init(&fetch_->dialog, dialog_);
  fetch_->queue = queue;
  stoppedByUser_ = false;
  ++gFetchesInFlight;
  // The thread's own reference, which the main loop drops once it has heard of the end.
  auto* held = new std::shared_ptr<QueueFetch>(fetch_);
  GThread* thread = g_thread_try_new("colorpane-fetch", MyFetchQueue, held, nullptr);
  // Without a thread the fetch runs here; the main loop hears of it all the same.
  if (thread == nullptr) {
    MyFetchQueue(held);
  } else {
    g_thread_unref(thread);
  }
}

// The fetch under way, if any, is dropped: its end finds it no longer the tab's.
void ColorOptionsTab::vStopFetch() {
  fetch_.reset();
  awaitingFetch_ = false;
  if (waitRow_ != nullptr) gtk_widget_hide(waitRow_);
}

gpointer ColorOptionsTab::MyFetchQueue(gpointer data) {
  QueueFetch& fetch = **static_cast<std::shared_ptr<QueueFetch>*>(data);
  PfQueueDescription* description = PfQueueDescriptionFetch(fetch.queue.c_str());
  // The constraint test marks choices in a PPD of its own, not in the one the pane reads.
  ppd_file_t* constraintsPPD = PfQueueDescriptionGetStatus(description) == noErr
                                   ? ppdOpenFile(PfQueueDescriptionGetPPDPath(description))
                                   : nullptr;
  g_mutex_lock(&fetch.lock);
  fetch.description = description;
  fetch.constraintsPPD = constraintsPPD;
  fetch.done = true;
  g_cond_broadcast(&fetch.doneChanged);
  g_mutex_unlock(&fetch.lock);
  g_idle_add_full(G_PRIORITY_DEFAULT, bOnQueueFetched, data, nullptr);
  return nullptr;
}

gboolean ColorOptionsTab::bOnQueueFetched(gpointer data) {
  const std::unique_ptr<std::shared_ptr<QueueFetch>> held(
      static_cast<std::shared_ptr<QueueFetch>*>(data));
  --gFetchesInFlight;
  auto* dialog = static_cast<GObject*>(g_weak_ref_get(&(*held)->dialog));
  ColorOptionsTab* tab = dialog != nullptr ? MyTabOf(GTK_WIDGET(dialog)) : nullptr;
  // Taken by the tab when it waits for this very fetch; else the tab keeps it for the queue
  // chosen in the list, or nothing holds it any more and it goes.
  if (tab != nullptr && tab->awaitingFetch_ && tab->fetch_ == *held &&
      (*held)->queue == tab->printer_)
    tab->vShowFetchedPane();
  if (dialog != nullptr) g_object_unref(dialog);
  return G_SOURCE_REMOVE;
}

void ColorOptionsTab::vAfterWait() {
  if (pendingResponse_.has_value()) {
    const int response = *pendingResponse_;
    pendingResponse_.reset();
    followAfterWait_ = false;
    vRespond(response);
  } else if (followAfterWait_) {
    followAfterWait_ = false;
    vFollowSelectedPrinter();
  }
}

// ---- While the pane waits for the printer ----

void ColorOptionsTab::vShowWaiting(const char* key) {
  if (tab_ == nullptr) return;
  const std::string& text = MyText(key);
  if (text != gtk_label_get_text(GTK_LABEL(waitingText_)))
    gtk_label_set_text(GTK_LABEL(waitingText_), text.c_str());
  if (gtk_widget_get_visible(waitRow_)) return;
  gtk_widget_show(waitRow_);
  gtk_widget_show(tab_);
  MyTabMnemonics();
  gtk_widget_set_sensitive(profilesButton_, FALSE);
  gtk_widget_set_sensitive(saveButton_, FALSE);
}

Boolean ColorOptionsTab::bOnWait(void* data) {
  auto* self = static_cast<ColorOptionsTab*>(data);
  // The tab shows what the pane does while it asks the printer.
  self->vShowWaiting(kWaiting);
  // Each time: GTK sets and clears the dialog's cursor itself while it loads a printer's details.
  self->vShowBusy(true);
  for (int k = 0; k < kEventsPerWait && g_main_context_pending(nullptr); ++k)
    g_main_context_iteration(nullptr, FALSE);
  return self->stopWaiting_;
}

void ColorOptionsTab::vOnStopWaitingClicked(GtkButton*, gpointer data) {
  auto* self = static_cast<ColorOptionsTab*>(data);
  self->stopWaiting_ = true;
  self->stoppedByUser_ = true;
}

std::string ColorOptionsTab::MyQueryOutcome() {
  const bool stopped = stoppedByUser_;
  stoppedByUser_ = false;
  CFTypeRef data = nullptr;
  if (PMSessionGetDataFromSession(driver_->session(), CFSTR(kProfileReportSessionKey), &data) !=
          noErr ||
      data == nullptr || CFGetTypeID(data) != CFDictionaryGetTypeID())
    return "";
  const auto walkExit = static_cast<CFNumberRef>(
      CFDictionaryGetValue(static_cast<CFDictionaryRef>(data), PfConstantString(kProfileReportWalkExitKey)));
  SInt32 exitValue = 0;
  if (walkExit == nullptr || !CFNumberGetValue(walkExit, kCFNumberSInt32Type, &exitValue))
    return "";  // no query ran
  if (exitValue != kWalkExitNoAnswer) return "";
  return MyText(stopped ? kStoppedWaiting : kNoAnswer);
}

// ---- Keys and conflicts ----

std::vector<gunichar> ColorOptionsTab::MyTabMnemonics() {
  if (tab_ == nullptr) return {};
  const std::vector<gunichar> dialogKeys = ToolkitGtkView::MyWindowMnemonics(dialog_, tab_);
  std::set<gunichar> used(dialogKeys.begin(), dialogKeys.end());
  const std::pair<GtkWidget*, const char*> buttons[] = {
      {profilesButton_, kProfilesButton}, {saveButton_, kSaveButton}, {stopButton_, kStopWaitingButton}};
  for (const auto& [button, key] : buttons) {
    // The translation's own mnemonic where the dialog leaves its key free, else one of ours.
    const std::string text = MyText(key);
    gchar* plain = nullptr;
    gunichar marked = 0;
    pango_parse_markup(MyEscapedMarkup(text).c_str(), -1, '_', nullptr, &plain, &marked, nullptr);
    marked = g_unichar_tolower(marked);
    std::string label;
    if (marked != 0 && used.count(marked) == 0) {
      used.insert(marked);
      label = text;
    } else {
      label = ToolkitGtkView::MyMnemonicTitle(plain != nullptr ? plain : text, &used);
    }
    g_free(plain);
    ToolkitGtkView::vSetButtonText(button, label);
  }
  return std::vector<gunichar>(used.begin(), used.end());
}

void ColorOptionsTab::vShowConflicts() {
  if (view_ == nullptr || ppd_ == nullptr) return;
  // GTK's choices, then the pane's: the values the job will carry.
  std::vector<std::pair<std::string, std::string>> marks;
  GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog_));
  gtk_print_settings_foreach(
      settings,
      [](const gchar* key, const gchar* value, gpointer into) {
        const std::string name = key;
        if (name.rfind(kGtkPPDPrefix, 0) != 0) return;
        static_cast<std::vector<std::pair<std::string, std::string>>*>(into)->emplace_back(
            name.substr(sizeof kGtkPPDPrefix - 1), value);
      },
      &marks);
  g_object_unref(settings);
  const std::vector<std::pair<std::string, std::string>> pane = driver_->MyPaneChoices();
  marks.insert(marks.end(), pane.begin(), pane.end());
  const std::vector<std::string> keywords = MyPaneKeywords();
  const auto conflicts = MyFindConflicts(ppd_.get(), marks, keywords);
  // An option is named as the pane shows it, else as the PPD does.
  auto nameOf = [&](const std::string& keyword, const std::string& ppdText) {
    std::string title = MyPaneTitle(keyword);
    while (!title.empty() && (title.back() == ':' || title.back() == ' ')) title.pop_back();
    return title.empty() ? ppdText : title;
  };
  for (const std::string& keyword : keywords) {
    ControlRef control = MyPaneControl(keyword);
    const auto found = conflicts.find(keyword);
    if (control == nullptr) continue;
    std::string names;
    if (found != conflicts.end()) {
      for (const auto& [other, text] : found->second.with)
        names += (names.empty() ? "" : ", ") + nameOf(other, text);
    }
    view_->vSetConflict(control, names.empty() ? "" : MyFormat(MyText(kConflictsWith).c_str(), names));
    if (found != conflicts.end()) view_->vSetItemConflicts(control, found->second.choices);
  }
}

ControlRef ColorOptionsTab::MyPaneControl(const std::string& keyword) const {
  const BoundOption* bound = MyFindBoundOption(keyword.c_str());
  if (bound == nullptr || driver_ == nullptr) return nullptr;
  for (int k = 0; k < gPaneEmbedCount; ++k) {
    if (gPaneEmbedTable[k].slot != bound->slot) continue;
    const ControlID id{kPaneSignature, gPaneEmbedTable[k].controlID};
    ControlRef control = nullptr;
    GetControlByID(driver_->window(), &id, &control);
    return control;
  }
  return nullptr;
}

std::string ColorOptionsTab::MyPaneTitle(const std::string& keyword) const {
  ControlRef control = MyPaneControl(keyword);
  CFStringRef title = nullptr;
  if (control == nullptr || CopyControlTitleAsCFString(control, &title) != noErr) return "";
  const CFOwner<CFStringRef> owned = MyAdopt(title);
  return MyUTF8FromCFString(title);
}

void ColorOptionsTab::vEndPane() {
  if (driver_ != nullptr && paneOpen_) driver_->MyClosePane();
  paneOpen_ = false;
  // The widgets stay, hidden, for the next pane whose layout is the same.
  if (view_ != nullptr) {
    view_->vDetach();
    keptView_ = std::move(view_);
  }
  driver_.reset();  // terminate and release, as a print dialog gives the pane up
  ppd_.reset();
  vSetStatus("");
}

// Shown only while the pane really waits for the printer (the wait hook runs): a queue whose
// pane asks no printer is set up without it.
void ColorOptionsTab::vShowBusy(bool busy) {
  busyShown_ = busy;
  GdkWindow* window = dialog_ != nullptr ? gtk_widget_get_window(dialog_) : nullptr;
  if (window == nullptr) return;
  if (busy && busyCursor_ == nullptr)
    busyCursor_ = gdk_cursor_new_from_name(gdk_window_get_display(window), "wait");
  GdkCursor* cursor = busy ? busyCursor_ : nullptr;
  if (gdk_window_get_cursor(window) != cursor) gdk_window_set_cursor(window, cursor);
}

bool ColorOptionsTab::bStartPane(const std::string& queue, QueueFetch* fetched) {
  auto driver = std::make_unique<DialogDriver>();
  OSStatus status = noErr;
  std::string failure;
  // The bundle is loaded once per dialog; every pane has its own context in it.
  if (bundle_ != nullptr) {
    driver->vUseLoadedPane(bundle_);
  } else if (driver->bLoadPane(bundleDir_)) {
    bundle_ = driver->loadedPane();
  }
  if (driver->loadedPane() == nullptr ||
      !driver->bBuildSessionFromDescription(std::exchange(fetched->description, nullptr))) {
    failure = driver->error();
  } else {
    // The pane asks the printer while it is initialised; GTK keeps drawing and taking input
    // meanwhile (the hook), and what would change the tab waits until the pane is done.
    g_object_ref(dialog_);
    waiting_ = true;
    // Stop Waiting pressed while the queue's details were awaited: the pane waits no more.
    stopWaiting_ = stoppedByUser_;
    PfSetWaitHook(&ColorOptionsTab::bOnWait, this);
    status = driver->MyShowPane();
    PfSetWaitHook(nullptr, nullptr);
    waiting_ = false;
    ++initialisations_;
    // Released once this call is over: a dialog destroyed during the wait takes the tab with
    // it when it is finalised, and that must not happen under the callers.
    g_idle_add(
        [](gpointer dialog) -> gboolean {
          g_object_unref(dialog);
          return G_SOURCE_REMOVE;
        },
        dialog_);
  }
  if (busyShown_ && tab_ != nullptr) vShowBusy(false);
  busyShown_ = false;
  if (waitRow_ != nullptr) gtk_widget_hide(waitRow_);
  // The dialog went while the pane was initialised: nothing more to show it in.
  if (tab_ == nullptr) return false;
  // A queue without a PPD (a driverless printer) is no printer of the pane's, as another
  // model's isn't: nothing to say.
  if (!failure.empty() && driver->status() == kPfDestinationNoPPD) return false;
  if (!failure.empty()) {
    gchar* line = g_strdup_printf(kNoPane, queue.c_str(), failure.c_str());
    vSayOnce(line);
    g_free(line);
    return false;
  }
  // A queue the pane refuses (another model) has no tab; the driver terminates the pane.
  if (status != noErr) return false;
  driver_ = std::move(driver);
  paneOpen_ = true;
  driver_->MySyncPaneFromTicket();
  // The view's keys are none of the dialog's and the tab's own.
  const std::vector<gunichar> reserved = MyTabMnemonics();
  if (keptView_ != nullptr && keptView_->bRebind(driver_->window(), driver_->parentPane())) {
    view_ = std::move(keptView_);
    view_->vUseMnemonics(reserved);
  } else {
    keptView_.reset();
    view_ = std::make_unique<ToolkitGtkView>(driver_->window(), driver_->parentPane(), &reserved);
    view_->vOnUserAction([this](ControlRef) { vSyncGtkFromPane(); });
    gtk_box_pack_start(GTK_BOX(paneArea_), view_->widget(), FALSE, FALSE, 0);
  }
  gtk_widget_set_sensitive(profilesButton_, TRUE);
  gtk_widget_set_sensitive(saveButton_, TRUE);
  vSetStatus(MyQueryOutcome());
  ppd_.reset(std::exchange(fetched->constraintsPPD, nullptr));
  if (!bTabShown()) {
    driver_->MyClosePane();
    paneOpen_ = false;
  }
  vSyncGtkFromPane();
  return true;
}

const std::string& ColorOptionsTab::MyText(const std::string& key) {
  const auto found = texts_.find(key);
  if (found != texts_.end()) return found->second;
  return texts_.emplace(key, MyBundleText(bundleDir_, key)).first->second;
}

void ColorOptionsTab::vSetStatus(const std::string& text) {
  if (status_ != nullptr) gtk_label_set_text(GTK_LABEL(status_), text.c_str());
}

bool ColorOptionsTab::bTabShown() const {
  return notebook_ != nullptr && gtk_widget_get_visible(tab_) &&
         gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook_)) ==
             gtk_notebook_page_num(GTK_NOTEBOOK(notebook_), tab_);
}

// The pane is open while its tab is shown: coming to the tab it takes GTK's values, leaving it
// it hands its own to GTK's widgets.
void ColorOptionsTab::vOnSwitchPage(GtkNotebook*, GtkWidget* page, guint, gpointer data) {
  auto* self = static_cast<ColorOptionsTab*>(data);
  if (self->view_ == nullptr) return;
  const bool shown = page == self->tab_;
  if (shown && !self->paneOpen_) {
    self->driver_->MyOpenPane();
    self->paneOpen_ = true;
    self->vSyncPaneFromGtk();
  } else if (!shown && self->paneOpen_) {
    self->vSyncGtkFromPane();
    self->driver_->MyClosePane();
    self->paneOpen_ = false;
  }
}

// ---- One value per option ----

std::vector<std::string> ColorOptionsTab::MyPaneKeywords() const {
  std::vector<std::string> keys;
  if (view_ == nullptr) return keys;
  for (const auto& choice : driver_->MyPaneChoices()) keys.push_back(choice.first);
  return keys;
}

void ColorOptionsTab::vSyncGtkFromPane() {
  if (view_ == nullptr || syncing_) return;
  syncing_ = true;
  driver_->MySyncTicketFromPane();
  const std::map<std::string, GtkWidget*> widgets = MyGtkOptionWidgets(dialog_);
  for (const auto& [key, choice] : driver_->MyPaneChoices()) {
    const auto found = widgets.find(key);
    if (choice.empty() || found == widgets.end()) continue;
    GtkWidget* widget = found->second;
    GObject* option = nullptr;
    g_object_get(widget, "source", &option, nullptr);
    if (option == nullptr) continue;
    // The option tells its widget and the dialog's settings.
    if (MyOptionValue(option) != choice) gtk_printer_option_set(option, choice.c_str());
    g_object_unref(option);
  }
  syncing_ = false;
  vShowConflicts();
}

void ColorOptionsTab::vSyncPaneFromGtk() {
  if (view_ == nullptr || syncing_) return;
  syncing_ = true;
  driver_->MySyncTicketFromPane();  // the ticket names the pane's nine options
  CFMutableDictionaryRef ppdDict = nullptr;
  PMTicketGetPPDDict(driver_->ticket(), kPMTopLevel, kPMTopLevelIndex, &ppdDict);
  GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog_));
  for (const std::string& key : MyPaneKeywords()) {
    const gchar* choice = gtk_print_settings_get(settings, (kGtkPPDPrefix + key).c_str());
    if (choice == nullptr) continue;
    const CFOwner<CFStringRef> name = MyCreateString(key), value = MyCreateString(choice);
    if (value != nullptr) CFDictionarySetValue(ppdDict, name.get(), value.get());
  }
  g_object_unref(settings);
  driver_->MySyncPaneFromTicket();
  syncing_ = false;
  vShowConflicts();
}

// ---- The tab's buttons ----

void ColorOptionsTab::vOnSaveClicked(GtkButton*, gpointer data) {
  static_cast<ColorOptionsTab*>(data)->bSaveDefaults();
}

bool ColorOptionsTab::bSaveDefaults() {
  if (view_ == nullptr) return false;
  driver_->MySyncTicketFromPane();
  std::vector<std::pair<std::string, std::string>> saved;
  if (!driver_->bSaveOptions(&saved)) {
    vSetStatus(driver_->error());
    return false;
  }
  vSetStatus(MyFormat(MyText(kSaved).c_str(), printer_));
  return true;
}

void ColorOptionsTab::vOnProfilesClicked(GtkButton*, gpointer data) {
  static_cast<ColorOptionsTab*>(data)->bOpenProfiles();
}

bool ColorOptionsTab::bOpenProfiles() {
  if (profiles_.bIsOpen() || view_ == nullptr) return false;
  std::string error;
  if (!profiles_.bOpen(bundleDir_, GTK_WINDOW(dialog_), &error)) {
    vSetStatus(error);
    return false;
  }
  return true;
}

void ColorOptionsTab::vCloseProfiles() { profiles_.vClose(); }

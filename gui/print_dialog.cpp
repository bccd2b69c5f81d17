// GTK's print dialog with the Color Options pane: one pane per selected queue, its choices and
// GTK's own option widgets kept at one value, Print and Save as Defaults through the driver.
#include "gui/print_dialog.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>

namespace {

constexpr char kTitleKey[] = "Color Options";
constexpr char kStringsTable[] = "Localizable";
constexpr char kDialogTitle[] = "Print";
constexpr char kProfilesButton[] = "Color _Profiles...";
constexpr char kSaveButton[] = "_Save as Defaults";
constexpr char kNotSupported[] = "The printer %s is not supported by Color Options.";
constexpr char kNoPane[] = "The Color Options for %s cannot be shown: %s";
constexpr char kSaved[] = "The choices are saved as the defaults of %s.";
constexpr char kJobTitle[] = "Color Options test page";
// GTK's print settings hold the PPD's options under this prefix.
constexpr char kGtkPPDPrefix[] = "cups-";
constexpr char kCopiesOption[] = "copies";
constexpr UInt32 kPrintCommand = PfFourCC("prnt");

// A one-page PostScript document: what Print prints when no file was given.
constexpr char kTestPage[] =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Color Options test page) show\n"
    "showpage\n%%EOF\n";

std::string MyFormat(const char* format, const std::string& a, const std::string& b = "") {
  gchar* text = g_strdup_printf(format, a.c_str(), b.c_str());
  std::string result = text;
  g_free(text);
  return result;
}

// The tab's title from the bundle's localised strings; the key itself when it has none.
std::string MyTabTitle(const std::string& bundleDir) {
  const CFOwner<CFStringRef> path = MyCreateString(bundleDir);
  const CFOwner<CFURLRef> url =
      MyAdopt(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
  const CFOwner<CFBundleRef> bundle = MyAdopt(CFBundleCreate(nullptr, url.get()));
  if (bundle == nullptr) return kTitleKey;
  const CFOwner<CFStringRef> title = MyAdopt(
      CFBundleCopyLocalizedString(bundle.get(), PfConstantString(kTitleKey),
                                  PfConstantString(kTitleKey), PfConstantString(kStringsTable)));
  const std::string text = MyUTF8FromCFString(title.get());
  return text.empty() ? kTitleKey : text;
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

GtkWidget* ColorPaneDialog::MyGtkOptionWidget(GtkWidget* dialog, const std::string& keyword) {
  const std::string wanted = kGtkPPDPrefix + keyword;
  GtkWidget* found = nullptr;
  vEachWidget(dialog, [&](GtkWidget* widget) {
    if (found != nullptr ||
        !G_TYPE_CHECK_INSTANCE_TYPE(widget, gtk_printer_option_widget_get_type()))
      return;
    GObject* option = nullptr;
    g_object_get(widget, "source", &option, nullptr);
    if (option == nullptr) return;
    if (MyOptionName(option) == wanted) found = widget;
    g_object_unref(option);
  });
  return found;
}

// ---- The dialog and its tab ----

ColorPaneDialog::ColorPaneDialog(std::string bundleDir, std::string file)
    : bundleDir_(std::move(bundleDir)), file_(std::move(file)) {
  dialog_ = gtk_print_unix_dialog_new(kDialogTitle, nullptr);
  g_object_ref_sink(dialog_);
  tab_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(tab_), 12);
  paneArea_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  message_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(message_), TRUE);
  gtk_label_set_xalign(GTK_LABEL(message_), 0.0f);
  gtk_widget_set_name(message_, "pane-message");
  gtk_widget_set_no_show_all(message_, TRUE);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  profilesButton_ = gtk_button_new_with_mnemonic(kProfilesButton);
  saveButton_ = gtk_button_new_with_mnemonic(kSaveButton);
  gtk_widget_set_name(profilesButton_, "color-profiles");
  gtk_widget_set_name(saveButton_, "save-defaults");
  gtk_box_pack_start(GTK_BOX(buttons), profilesButton_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(buttons), saveButton_, FALSE, FALSE, 0);
  status_ = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(status_), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(status_), TRUE);
  gtk_widget_set_name(status_, "pane-status");
  gtk_box_pack_start(GTK_BOX(tab_), paneArea_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(tab_), message_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(tab_), status_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(tab_), buttons, FALSE, FALSE, 0);
  gtk_widget_show_all(tab_);
  gtk_widget_set_sensitive(profilesButton_, FALSE);
  gtk_widget_set_sensitive(saveButton_, FALSE);
  g_signal_connect(profilesButton_, "clicked", G_CALLBACK(vOnProfilesClicked), this);
  g_signal_connect(saveButton_, "clicked", G_CALLBACK(vOnSaveClicked), this);

  GtkWidget* tabLabel = gtk_label_new(MyTabTitle(bundleDir_).c_str());
  gtk_print_unix_dialog_add_custom_tab(GTK_PRINT_UNIX_DIALOG(dialog_), tab_, tabLabel);
  vEachWidget(dialog_, [&](GtkWidget* widget) {
    if (notebook_ == nullptr && GTK_IS_NOTEBOOK(widget) &&
        gtk_notebook_page_num(GTK_NOTEBOOK(widget), tab_) >= 0)
      notebook_ = widget;
  });
  if (notebook_ != nullptr)
    g_signal_connect_after(notebook_, "switch-page", G_CALLBACK(vOnSwitchPage), this);
  g_signal_connect(dialog_, "notify::selected-printer", G_CALLBACK(vOnPrinterChanged), this);
}

ColorPaneDialog::~ColorPaneDialog() {
  vCloseProfiles();
  vEndPane();
  g_signal_handlers_disconnect_by_data(dialog_, this);
  if (notebook_ != nullptr) g_signal_handlers_disconnect_by_data(notebook_, this);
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
  if (response != GTK_RESPONSE_OK) {
    // Cancel: the pane hears the command and nothing is printed or saved.
    if (view_ != nullptr) {
      driver_->MyPlayAction(
          DialogAction{"command:cancel", ActionKind::kCommand, 0, 0, kHICommandCancel});
    }
    return 0;
  }
  if (driver_ == nullptr) {
    std::fprintf(stderr, "colorpane-dialog: cannot print to %s: %s\n", printer_.c_str(),
                 printer_.empty() ? "no printer is selected" : "it is not a queue of the server");
    return 1;
  }
  // A queue the pane refused prints with GTK's options alone.
  if (view_ != nullptr) {
    // What GTK's own tabs hold last is the value; the pane took GTK's values when shown.
    if (!bTabShown()) vSyncPaneFromGtk();
    driver_->MyPlayAction(DialogAction{"command:print", ActionKind::kCommand, 0, 0, kPrintCommand});
    driver_->MySyncTicketFromPane();
  }

  // GTK's own options go with the job where the pane has none of its own.
  std::vector<std::pair<std::string, std::string>> extra;
  GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog_));
  const std::vector<std::string> paneKeys = MyPaneKeywords();
  const std::set<std::string> own(paneKeys.begin(), paneKeys.end());
  struct Extras {
    const std::set<std::string>* own;
    std::vector<std::pair<std::string, std::string>>* extra;
  } extras{&own, &extra};
  gtk_print_settings_foreach(
      settings,
      [](const gchar* key, const gchar* value, gpointer data) {
        auto* into = static_cast<Extras*>(data);
        const std::string name = key;
        if (name.rfind(kGtkPPDPrefix, 0) != 0) return;
        const std::string option = name.substr(sizeof kGtkPPDPrefix - 1);
        if (into->own->count(option) == 0) into->extra->emplace_back(option, value);
      },
      &extras);
  const int copies = gtk_print_settings_get_n_copies(settings);
  if (copies > 1) extra.emplace_back(kCopiesOption, std::to_string(copies));
  g_object_unref(settings);

  if (!driver_->bPrint(MyPrintFile(), kJobTitle, extra, &job_)) {
    std::fprintf(stderr, "colorpane-dialog: cannot print: %s\n", driver_->error().c_str());
    return 1;
  }
  return 0;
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

bool ColorPaneDialog::bTabShown() const {
  return notebook_ != nullptr && gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook_)) ==
                                     gtk_notebook_page_num(GTK_NOTEBOOK(notebook_), tab_);
}

// ---- One pane per queue ----

void ColorPaneDialog::vOnPrinterChanged(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<ColorPaneDialog*>(data);
  GtkPrinter* printer =
      gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(self->dialog_));
  const std::string name = printer != nullptr ? gtk_printer_get_name(printer) : "";
  if (name == self->printer_) return;
  self->vCloseProfiles();
  self->vEndPane();
  self->printer_ = name;
  if (!name.empty()) self->vStartPane(name);
}

void ColorPaneDialog::vEndPane() {
  if (driver_ != nullptr && paneOpen_) driver_->MyClosePane();
  paneOpen_ = false;
  view_.reset();
  driver_.reset();  // terminate and release, as a print dialog gives the pane up
  gtk_widget_set_sensitive(profilesButton_, FALSE);
  gtk_widget_set_sensitive(saveButton_, FALSE);
  gtk_widget_hide(message_);
  vSetStatus("");
}

void ColorPaneDialog::vStartPane(const std::string& queue) {
  // Initialising asks the printer over SNMP and blocks until it answers or the time-outs end.
  GdkWindow* window = gtk_widget_get_window(dialog_);
  GdkCursor* busy = nullptr;
  if (window != nullptr) {
    busy = gdk_cursor_new_from_name(gdk_window_get_display(window), "wait");
    gdk_window_set_cursor(window, busy);
    gdk_display_flush(gdk_window_get_display(window));
  }
  auto driver = std::make_unique<DialogDriver>();
  OSStatus status = noErr;
  std::string failure;
  if (!driver->bLoadPane(bundleDir_) || !driver->bBuildSessionFromDestination(queue)) {
    failure = driver->error();
  } else {
    status = driver->MyShowPane();
    ++initialisations_;
  }
  if (window != nullptr) {
    gdk_window_set_cursor(window, nullptr);
    if (busy != nullptr) g_object_unref(busy);
  }
  if (!failure.empty()) {
    vShowMessage(MyFormat(kNoPane, queue, failure));
    return;
  }
  if (status != noErr) {
    // The pane refused the printer: the tab says so and shows no controls. The session stays
    // for printing; the pane is terminated with it.
    driver_ = std::move(driver);
    vShowMessage(MyFormat(kNotSupported, queue));
    return;
  }
  driver_ = std::move(driver);
  paneOpen_ = true;
  driver_->MySyncPaneFromTicket();
  view_ = std::make_unique<ToolkitGtkView>(driver_->window(), driver_->parentPane());
  view_->vOnUserAction([this](ControlRef) { vSyncGtkFromPane(); });
  gtk_box_pack_start(GTK_BOX(paneArea_), view_->widget(), FALSE, FALSE, 0);
  gtk_widget_set_sensitive(profilesButton_, TRUE);
  gtk_widget_set_sensitive(saveButton_, TRUE);
  if (!bTabShown()) {
    driver_->MyClosePane();
    paneOpen_ = false;
  }
  vSyncGtkFromPane();
}

void ColorPaneDialog::vShowMessage(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(message_), text.c_str());
  gtk_widget_show(message_);
}

void ColorPaneDialog::vSetStatus(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(status_), text.c_str());
}

// The pane is open while its tab is shown: coming to the tab it takes GTK's values, leaving it
// it hands its own to GTK's widgets.
void ColorPaneDialog::vOnSwitchPage(GtkNotebook*, GtkWidget* page, guint, gpointer data) {
  auto* self = static_cast<ColorPaneDialog*>(data);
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

std::vector<std::string> ColorPaneDialog::MyPaneKeywords() const {
  std::vector<std::string> keys;
  if (view_ == nullptr) return keys;
  for (const auto& choice : driver_->MyPaneChoices()) keys.push_back(choice.first);
  return keys;
}

void ColorPaneDialog::vSyncGtkFromPane() {
  if (view_ == nullptr || syncing_) return;
  syncing_ = true;
  driver_->MySyncTicketFromPane();
  for (const auto& [key, choice] : driver_->MyPaneChoices()) {
    GtkWidget* widget = MyGtkOptionWidget(dialog_, key);
    if (choice.empty() || widget == nullptr) continue;
    GObject* option = nullptr;
    g_object_get(widget, "source", &option, nullptr);
    if (option == nullptr) continue;
    // The option tells its widget and the dialog's settings.
    if (MyOptionValue(option) != choice) gtk_printer_option_set(option, choice.c_str());
    g_object_unref(option);
  }
  syncing_ = false;
}

void ColorPaneDialog::vSyncPaneFromGtk() {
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
}

// ---- The tab's buttons ----

void ColorPaneDialog::vOnSaveClicked(GtkButton*, gpointer data) {
  static_cast<ColorPaneDialog*>(data)->bSaveDefaults();
}

bool ColorPaneDialog::bSaveDefaults() {
  if (view_ == nullptr) return false;
  driver_->MySyncTicketFromPane();
  std::vector<std::pair<std::string, std::string>> saved;
  if (!driver_->bSaveOptions(&saved)) {
    vSetStatus(driver_->error());
    return false;
  }
  vSetStatus(MyFormat(kSaved, printer_));
  return true;
}

void ColorPaneDialog::vOnProfilesClicked(GtkButton*, gpointer data) {
  static_cast<ColorPaneDialog*>(data)->bOpenProfiles();
}

bool ColorPaneDialog::bOpenProfiles() {
  if (profiles_.bIsOpen() || view_ == nullptr) return false;
  std::string error;
  if (!profiles_.bOpen(bundleDir_, GTK_WINDOW(dialog_), &error)) {
    vSetStatus(error);
    return false;
  }
  return true;
}

void ColorPaneDialog::vCloseProfiles() { profiles_.vClose(); }

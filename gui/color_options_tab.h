// The Color Options tab of a GTK print dialog: attached to any GtkPrintUnixDialog (one an
// application made, one of GtkPrintOperation, or colorpane-dialog's own), it shows the pane of
// the selected CUPS queue while the pane accepts that queue and is hidden for every other
// printer. One pane per selected queue, its options and GTK's own option objects kept at one
// value, the dialog's answer passed to the pane as its print or cancel command, and nothing of
// the pane left once the dialog has answered, is hidden or is destroyed.
#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/pane_conflicts.h"
#include "gui/profile_window.h"
#include "gui/toolkit_view.h"
#include "host/dialog_driver.h"

class ColorOptionsTab {
 public:
  // The tab of the dialog, made on the first call for it and owned by the dialog: it ends with
  // the dialog. Later calls return the same tab.
  static ColorOptionsTab* MyAttach(GtkPrintUnixDialog* dialog, const std::string& bundleDir);
  // The tab attached to the dialog; null when none is.
  static ColorOptionsTab* MyTabOf(GtkWidget* dialog);
  ~ColorOptionsTab();
  ColorOptionsTab(const ColorOptionsTab&) = delete;
  ColorOptionsTab& operator=(const ColorOptionsTab&) = delete;

  GtkWidget* dialog() const { return dialog_; }
  // The tab's page in the dialog's notebook (shown only while a pane is), and its buttons.
  GtkWidget* tab() const { return tab_; }
  GtkWidget* profilesButton() const { return profilesButton_; }
  GtkWidget* saveButton() const { return saveButton_; }
  GtkWidget* status() const { return status_; }
  // What shows while the pane waits for the printer or the tab for the server, the line that
  // says which, and its button that stops the wait.
  GtkWidget* waitRow() const { return waitRow_; }
  GtkWidget* waitingText() const { return waitingText_; }
  GtkWidget* stopButton() const { return stopButton_; }
  // The bundle as the dialog loaded it for its first pane (null before), shared by its panes.
  PaneBundle* bundle() const { return bundle_.get(); }
  // The selected queue's driver and the pane's view; null while no pane is shown. The view's
  // widgets stay from one pane to the next when both are laid out alike.
  DialogDriver* driver() const { return driver_.get(); }
  ToolkitGtkView* paneView() const { return view_.get(); }
  // The printer whose pane the tab holds (or which it hides for), empty before the first.
  const std::string& printer() const { return printer_; }
  // How many panes were initialised so far, one per queue selected.
  int initialisations() const { return initialisations_; }
  // True while the tab waits for the selected queue's details from the server.
  bool bFetching() const { return awaitingFetch_; }
  // The fetches of every tab of the process whose result the main loop has not taken yet (also
  // those of a queue no longer selected and of a dialog gone since).
  static int MyFetchesInFlight();
  // The profile settings window while it is open.
  GtkWidget* profilesWindow() const { return profiles_.window(); }
  ToolkitGtkView* profilesView() const { return profiles_.widgets(); }
  ProfileSettingsView* profiles() const { return profiles_.view(); }

  // Opens the profile settings window (what "Color Profiles..." does); false with the reason
  // in the status line.
  bool bOpenProfiles();
  void vCloseProfiles();
  // Saves the pane's choices as the queue's defaults (what "Save as Defaults" does).
  bool bSaveDefaults();
  // GTK's own option widget of a PPD option of the dialog's current printer; null when GTK
  // shows none (yet).
  static GtkWidget* MyGtkOptionWidget(GtkWidget* dialog, const std::string& keyword);
  // The pane's choices into GTK's own option objects, and GTK's settings into the pane.
  void vSyncGtkFromPane();
  void vSyncPaneFromGtk();

 private:
  ColorOptionsTab(GtkPrintUnixDialog* dialog, std::string bundleDir);

  static void vOnPrinterChanged(GObject* dialog, GParamSpec* property, gpointer self);
  static void vOnPrinterListed(GtkTreeSelection* selection, gpointer self);
  void vFetchListedQueue();
  static void vOnSwitchPage(GtkNotebook* notebook, GtkWidget* page, guint index, gpointer self);
  static gboolean bOnResponse(GSignalInvocationHint* hint, guint count, const GValue* values,
                              gpointer unused);
  static void vOnHide(GtkWidget* dialog, gpointer self);
  static void vOnMap(GtkWidget* dialog, gpointer self);
  static void vOnDestroy(GtkWidget* dialog, gpointer self);
  static void vOnProfilesClicked(GtkButton* button, gpointer self);
  static void vOnSaveClicked(GtkButton* button, gpointer self);
  static void vOnStopWaitingClicked(GtkButton* button, gpointer self);
  // The wait hook while the pane asks the printer: GTK draws and takes input; true once the
  // wait is to stop.
  static Boolean bOnWait(void* self);
  // What was put off while the pane was initialised: the dialog's answer, another queue.
  void vAfterWait();
  // The line that says how the query ended when the printer did not answer; empty otherwise.
  std::string MyQueryOutcome();
  // The tab's own buttons' mnemonics, none of the dialog's; the keys taken, the dialog's with
  // them, which the pane's view must leave.
  std::vector<gunichar> MyTabMnemonics();
  // The conflict icons and item marks of the pane's controls from the PPD's constraints.
  void vShowConflicts();
  ControlRef MyPaneControl(const std::string& keyword) const;
  std::string MyPaneTitle(const std::string& keyword) const;

  // The tab's widgets, empty: the pane's view goes into paneArea_.
  void vBuildTabWidgets(const std::string& title);
  // Follows the dialog's selected printer: the previous pane ends, the new queue's details are
  // fetched and its pane starts with them.
  void vFollowSelectedPrinter();
  // A queue's details (its destination and PPD, and the PPD once more for the constraint test),
  // fetched on a thread of its own that touches neither GTK nor the platform's objects, from the
  // moment the queue is chosen in the dialog's list. The main loop hears of the end
  // (bOnQueueFetched); the tab takes the details when the dialog selects that queue, waiting
  // for them a little if they haven't come (bWaitUntilDone), else showing its waiting line
  // until they do. A fetch no longer the tab's is dropped.
  struct QueueFetch {
    QueueFetch() {
      g_mutex_init(&lock);
      g_cond_init(&doneChanged);
    }
    ~QueueFetch();
    QueueFetch(const QueueFetch&) = delete;
    QueueFetch& operator=(const QueueFetch&) = delete;
    // True once the fetch has ended, waiting at most usec for it.
    bool bWaitUntilDone(gint64 usec);

    GWeakRef dialog;
    std::string queue;
    GMutex lock;
    GCond doneChanged;
    bool done = false;  // under lock; the results below are the main loop's once it is set
    PfQueueDescription* description = nullptr;
    ppd_file_t* constraintsPPD = nullptr;
  };
  void vStartFetch(const std::string& queue);
  void vStopFetch();
  // The pane of the selected queue from its fetched details.
  void vShowFetchedPane();
  static gpointer MyFetchQueue(gpointer fetch);
  static gboolean bOnQueueFetched(gpointer fetch);
  // The waiting line in the tab with the text of key, its buttons disabled until a pane is
  // shown.
  void vShowWaiting(const char* key);
  // What the dialog's answer means to the pane: Print its print command, Print Preview its
  // preview command, anything else its cancel command; then the pane ends.
  void vRespond(int response);
  // Ends the shown pane (close, terminate, everything released).
  void vEndPane();
  // Builds and initialises the pane for the queue from its fetched details, which it takes, with
  // a busy cursor while it waits for the printer; false when there is no pane for it (the reason
  // said once on standard error when it is a failure rather than a printer the pane refuses).
  bool bStartPane(const std::string& queue, QueueFetch* fetched);
  // The dialog's busy cursor on or off; the cursor is loaded from the theme once per tab.
  void vShowBusy(bool busy);
  void vSetStatus(const std::string& text);
  // The bundle's text for key in the user's language, read from the bundle once per tab.
  const std::string& MyText(const std::string& key);
  // True while the Color Options tab is the dialog's current page.
  bool bTabShown() const;
  // The nine options the pane writes into the ticket; none while no pane is shown.
  std::vector<std::string> MyPaneKeywords() const;

  std::string bundleDir_;
  std::map<std::string, std::string> texts_;
  GtkWidget* dialog_ = nullptr;
  GtkWidget* notebook_ = nullptr;
  GtkTreeSelection* printerList_ = nullptr;  // the dialog's printer list
  GtkWidget* tab_ = nullptr;
  GtkWidget* paneArea_ = nullptr;
  GtkWidget* profilesButton_ = nullptr;
  GtkWidget* saveButton_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* waitRow_ = nullptr;
  GtkWidget* waitingText_ = nullptr;
  GtkWidget* stopButton_ = nullptr;
  std::shared_ptr<PaneBundle> bundle_;  // loaded with the dialog's first pane
  std::unique_ptr<DialogDriver> driver_;
  GdkCursor* busyCursor_ = nullptr;
  bool busyShown_ = false;
  PPDFilePtr ppd_;  // the queue's PPD, for the constraint test
  bool waiting_ = false;
  std::shared_ptr<QueueFetch> fetch_;  // the latest fetch started, until its details are used
  bool awaitingFetch_ = false;         // the selected queue's pane starts when fetch_ ends
  bool stopWaiting_ = false;
  bool stoppedByUser_ = false;
  bool followAfterWait_ = false;
  std::optional<int> pendingResponse_;
  std::unique_ptr<ToolkitGtkView> view_;
  // The previous pane's widgets, detached, while no pane is shown.
  std::unique_ptr<ToolkitGtkView> keptView_;
  std::string printer_;
  bool paneOpen_ = false;
  bool answered_ = false;  // the dialog answered: no pane until it is shown again
  int initialisations_ = 0;
  bool syncing_ = false;
  ProfileWindow profiles_;
};

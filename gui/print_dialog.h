// GTK's print dialog with the Color Options pane: a print-dialog host that shows the pane of the
// selected CUPS queue in a tab of its own, rendered by the toolkit's GTK face, keeps the pane's
// options and GTK's own option widgets at one value, and prints or saves the pane's choices.
#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/toolkit_view.h"
#include "host/dialog_driver.h"
#include "gui/profile_window.h"

class ColorPaneDialog {
 public:
  // The dialog for the bundle; file is what Print prints (empty: a test page the dialog makes).
  ColorPaneDialog(std::string bundleDir, std::string file);
  ~ColorPaneDialog();
  ColorPaneDialog(const ColorPaneDialog&) = delete;
  ColorPaneDialog& operator=(const ColorPaneDialog&) = delete;

  // Runs the dialog until the user prints or cancels; the process's exit value: 0 printed or
  // cancelled, 1 printing failed (or the selected printer is no queue of the server).
  int MyRun();
  // What the dialog does for a response: GTK_RESPONSE_OK prints, anything else cancels. The
  // exit value as MyRun gives it.
  int MyRespond(int response);

  GtkWidget* dialog() const { return dialog_; }
  // The tab's content, the label that says why a queue shows no pane, and the tab's buttons.
  GtkWidget* tab() const { return tab_; }
  GtkWidget* message() const { return message_; }
  GtkWidget* profilesButton() const { return profilesButton_; }
  GtkWidget* saveButton() const { return saveButton_; }
  GtkWidget* status() const { return status_; }
  // The selected queue's driver (also when the pane refused the queue, for printing) and the
  // pane's view (null when no pane is shown).
  DialogDriver* driver() const { return driver_.get(); }
  ToolkitGtkView* paneView() const { return view_.get(); }
  // The queue whose pane the tab holds (or refused), empty before the first selection.
  const std::string& printer() const { return printer_; }
  // How many panes were initialised so far, one per queue selected.
  int initialisations() const { return initialisations_; }
  // The profile settings window while it is open.
  GtkWidget* profilesWindow() const { return profiles_.window(); }
  ToolkitGtkView* profilesView() const { return profiles_.widgets(); }
  ProfileSettingsView* profiles() const { return profiles_.view(); }
  const SubmittedJob& job() const { return job_; }

  // Opens the profile settings window (what "Color Profiles..." does); false with the reason
  // in the status line.
  bool bOpenProfiles();
  void vCloseProfiles();
  // Saves the pane's choices as the queue's defaults (what "Save as Defaults" does).
  bool bSaveDefaults();
  // GTK's own option widget of a PPD option of the dialog's current printer; null when GTK
  // shows none (yet).
  static GtkWidget* MyGtkOptionWidget(GtkWidget* dialog, const std::string& keyword);
  // The pane's choices into GTK's own option widgets, and GTK's settings into the pane.
  void vSyncGtkFromPane();
  void vSyncPaneFromGtk();

 private:
  static void vOnPrinterChanged(GObject* dialog, GParamSpec* property, gpointer self);
  static void vOnSwitchPage(GtkNotebook* notebook, GtkWidget* page, guint index, gpointer self);
  static void vOnProfilesClicked(GtkButton* button, gpointer self);
  static void vOnSaveClicked(GtkButton* button, gpointer self);

  // Ends the shown pane (close, terminate, everything released).
  void vEndPane();
  // Builds and initialises the pane for the queue, with a busy cursor while it asks the
  // printer; shows it, or the message when the pane refuses the queue.
  void vStartPane(const std::string& queue);
  void vShowMessage(const std::string& text);
  void vSetStatus(const std::string& text);
  // True while the Color Options tab is the dialog's current page.
  bool bTabShown() const;
  // The nine options the pane writes into the ticket; none while no pane is shown. The ticket
  // holds the queue's other saved options too, which stay GTK's.
  std::vector<std::string> MyPaneKeywords() const;
  std::string MyPrintFile();

  std::string bundleDir_;
  std::string file_;
  std::string testPage_;  // made on demand, removed with the dialog
  GtkWidget* dialog_ = nullptr;
  GtkWidget* notebook_ = nullptr;
  GtkWidget* tab_ = nullptr;
  GtkWidget* paneArea_ = nullptr;
  GtkWidget* message_ = nullptr;
  GtkWidget* profilesButton_ = nullptr;
  GtkWidget* saveButton_ = nullptr;
  GtkWidget* status_ = nullptr;
  std::unique_ptr<DialogDriver> driver_;
  std::unique_ptr<ToolkitGtkView> view_;
  std::string printer_;
  bool paneOpen_ = false;
  int initialisations_ = 0;
  bool syncing_ = false;
  ProfileWindow profiles_;
  SubmittedJob job_;
};

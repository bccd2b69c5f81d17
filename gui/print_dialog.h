// colorpane-dialog's print dialog: GTK's print dialog for one file with the Color Options tab
// attached as it is to any application's dialog, and the file printed through GTK's own print
// job with everything the dialog holds (GTK's tabs and the pane's options alike).
#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <string>

#include "gui/color_options_tab.h"

class ColorPaneDialog {
 public:
  // The dialog for the bundle; file is what Print prints (empty: a test page the dialog makes).
  ColorPaneDialog(std::string bundleDir, std::string file);
  ~ColorPaneDialog();
  ColorPaneDialog(const ColorPaneDialog&) = delete;
  ColorPaneDialog& operator=(const ColorPaneDialog&) = delete;

  // Runs the dialog until the user prints or cancels; the process's exit value: 0 printed or
  // cancelled, 1 printing failed.
  int MyRun();
  // What the program does once the dialog has answered: GTK_RESPONSE_OK prints, anything else
  // prints nothing. The exit value as MyRun gives it.
  int MyRespond(int response);

  GtkWidget* dialog() const { return dialog_; }
  ColorOptionsTab* tab() const { return tab_; }
  // The title the job is given: the file's name, as lp gives it, or the test page's.
  const std::string& jobTitle() const { return title_; }

 private:
  // Prints the file (or the test page) with the dialog's printer, settings and page setup, and
  // waits until GTK has handed the job over; false with the reason in error_.
  bool bPrint();
  std::string MyPrintFile();

  std::string file_;
  std::string title_;
  std::string testPage_;  // made on demand, removed with the dialog
  std::string error_;
  GtkWidget* dialog_ = nullptr;
  ColorOptionsTab* tab_ = nullptr;  // the dialog's
};

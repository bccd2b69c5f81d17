// The profile settings window of the GTK face: the profile settings view opened as its opener
// opens it, rendered by the toolkit's GTK face in a dialog over the print dialog (centred on
// it). Cancel, Escape and closing the window end it keeping nothing, OK once the list is in the
// store; Enter in a field presses OK while it is enabled. What the fields refuse shows beside
// them with its reason.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "gui/toolkit_view.h"
#include "host/profile_settings_view.h"

class ProfileWindow {
 public:
  ProfileWindow() = default;
  ~ProfileWindow() { vClose(); }
  ProfileWindow(const ProfileWindow&) = delete;
  ProfileWindow& operator=(const ProfileWindow&) = delete;

  // Opens the view of the bundle over parent, its list from the latest merge a pane's device
  // query left (or the store); false with the reason. Does nothing while the window is open.
  bool bOpen(const std::string& bundleDir, GtkWindow* parent, std::string* error);
  // Closes the window and ends the view; safe when nothing is open.
  void vClose();

  bool bIsOpen() const { return window_ != nullptr; }
  GtkWidget* window() const { return window_; }
  // The line under the view: why OK could not keep the list, or the latest reason shown.
  GtkWidget* message() const { return message_; }
  ToolkitGtkView* widgets() const { return widgets_.get(); }
  ProfileSettingsView* view() const { return view_.get(); }

 private:
  GtkWidget* MyWidget(int element) const;
  // Mnemonics, the location popup's label, the default button.
  void vDecorate();
  void vCancel();
  // The reason the fields' rules give for the field's latest change, or null.
  const char* MyReason(ControlRef field) const;
  void vSetReason(int element, const char* reason);
  void vShowReasons(ControlRef control);

  std::string bundleDir_;  // the reasons are shown in the bundle's language
  std::unique_ptr<ProfileSettingsView> view_;
  std::unique_ptr<ToolkitGtkView> widgets_;
  GtkWidget* window_ = nullptr;
  GtkWidget* message_ = nullptr;
  guint closeIdle_ = 0;  // the window closes once the click that ended it is over
};

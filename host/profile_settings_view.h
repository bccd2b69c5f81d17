// The profile settings view as the component that opens it sets it up: the bundle's opener
// interface, a context of the view's own, the current profile list from the profile store or a
// device query, and the view's window from its window definition with the browser callbacks and
// both edit-field handlers installed. A host plays the user's actions in the window and shows
// it (a report, GTK widgets); the view changes the list in memory only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/dialog_driver.h"
#include "platform/Platform.h"
#include "profile_settings/profile_settings.h"

// The view's window definition and the control of each element of profileSettingsControls
// (signature 'qvco').
constexpr char kProfileSettingsNib[] = "ProfileSettings";
constexpr char kProfileSettingsWindow[] = "ProfileSettings";
constexpr OSType kProfileSettingsSignature = PfFourCC("qvco");

struct ProfileSettingsElement {
  int element;
  SInt32 controlID;
  const char* name;
};
inline constexpr ProfileSettingsElement kProfileSettingsElements[] = {
    {0, 2040, "profileNameLabel"},    {1, 2041, "fileNameLabel"},
    {2, 2042, "locationLabel"},       {3, 2043, "addButton"},
    {4, 2044, "locationControl"},     {5, 2045, "importButton"},
    {6, 2046, "selectedItemControl"}, {7, 2047, "hostEntryControl"},
    {8, 2048, "browseButton"},        {9, 2049, "cancelButton"},
    {10, 2050, "acceptControl"},      {13, 2030, "profileNameField"},
    {14, 2031, "fileNameField"},      {15, 2055, "profileGroupLabel"},
    {16, 2056, "profileListBrowser"},
};

// Elements of the view's buttons beside those that profile_settings.h names.
constexpr int kPSAddButton = 3;
constexpr int kPSImportButton = 5;
constexpr int kPSBrowseButton = 8;
constexpr int kPSCancelButton = 9;

// How the view ended: still open, OK kept the list in the store, or Cancel kept nothing.
enum class ProfileViewEnd { kOpen, kAccepted, kCancelled };

class ProfileSettingsView {
 public:
  ProfileSettingsView() = default;
  ~ProfileSettingsView() { vTearDown(); }
  ProfileSettingsView(const ProfileSettingsView&) = delete;
  ProfileSettingsView& operator=(const ProfileSettingsView&) = delete;

  // Loads the bundle's executable and finds its opener interface; false with the reason.
  bool bLoadBundle(const std::string& bundleDir, std::string* error);
  // Fills the current list with the store's list of typeCode; the store reader's 0 or -1.
  int MyFillFromStore(int typeCode);
  // Fills the current list from a fresh device query of the printer (PPD and device URI); the
  // walk's exit value, or -1 when no merge ran.
  int MyFillFromDevice(const std::string& ppdPath, const std::string& deviceURI, int typeCode);
  // Fills the current list from the latest merge that a pane's device query left, or from the
  // store when none ran; the walk's exit value or the store reader's status.
  int MyFillFromLatestMerge(int typeCode);
  // Opens the view's window as its opener does; false with the reason.
  bool bOpen(SInt32 editMode, std::string* error);
  // After a user action on a field or the location control: the selected entry takes the edit
  // area at once (its file name once the rules accept it), as its menu check box does, so that
  // choosing another row or ticking a check box loses nothing. A new entry waits for OK.
  void vAfterEdit();
  // Called once when OK or Cancel ended the view, after their click was handled.
  void vOnEnd(std::function<void()> callback) { onEnd_ = std::move(callback); }
  ProfileViewEnd end() const { return end_; }
  // The status of the latest write of the store (noErr before any), and its message.
  OSStatus writeStatus() const { return writeStatus_; }
  const std::string& writeError() const { return writeError_; }

  // Disposes the window and the view's context; the context that was current before the view
  // was loaded (a pane's) is current again.
  void vTearDown();

  WindowRef window() const { return window_.get(); }
  ControlRef element(int element) const { return custom_->profileSettingsControls[element]; }
  CustomContext* custom() const { return custom_; }
  const QVProfileSettingsOpener* opener() const { return opener_; }

 private:
  static OSStatus oButtonHit(EventHandlerCallRef call, EventRef event, void* self);
  // The buttons of the view.
  void vAdd();
  void vEdit();
  void vDelete();
  void vAccept();
  // The edit area into the selected entry, or into a new entry after Add.
  void vKeepEditArea();

  struct WindowDisposer {
    void operator()(PfWindowObject* window) const { DisposeWindow(window); }
  };

  CFOwner<CFBundleRef> bundle_;
  const QVProfileSettingsOpener* opener_ = nullptr;
  ExtensionContext extension_{};
  ExtensionContext* previousContext_ = nullptr;
  CustomContext* custom_ = nullptr;
  std::unique_ptr<PfWindowObject, WindowDisposer> window_;
  CFOwner<PMPrinter> printer_;
  CFOwner<PMPrintSession> session_;
  int typeCode_ = kStoreRGB;  // the store's list that the current list came from
  bool adding_ = false;       // Add cleared the edit area for a new entry
  ProfileViewEnd end_ = ProfileViewEnd::kOpen;
  OSStatus writeStatus_ = noErr;
  std::string writeError_;
  std::function<void()> onEnd_;
  EventHandlerRef hitHandler_ = nullptr;
};

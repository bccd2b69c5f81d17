// The print-dialog driver: what makes a program a print-dialog host. It loads the Color Options
// bundle the way a print dialog does, builds the printing session for one printer (a PPD file
// and a device URI, or a CUPS destination), drives the pane's entry points in their calling
// protocol, plays user actions through the toolkit, and saves and prints the pane's choices.
// Each program that uses it keeps only its own options and its face (text/JSON report, GTK).
//
// Protocol: bLoadPane (or vUseLoadedPane) and one bBuildSession..., then MyShowPane (prologue and initialise; a
// non-zero result means the pane is not used), then any number of MyPlayAction, MyOpenPane,
// MyClosePane, MySyncPaneFromTicket, MySyncTicketFromPane, MyCopySummary, bSaveOptions and
// bPrint; finally vTearDown (also the destructor), which terminates the dialog and releases
// everything in the order a print dialog gives it up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <cups/ppd.h>

#include "platform/Platform.h"

// ---- Ownership of platform objects ----

template <class Ref>
using CFOwner = std::unique_ptr<std::remove_const_t<std::remove_pointer_t<Ref>>, CFReleaser>;

// Adopts a reference that the caller created (a Create or Copy result).
template <class Ref>
CFOwner<Ref> MyAdopt(Ref ref) {
  return CFOwner<Ref>(const_cast<std::remove_const_t<std::remove_pointer_t<Ref>>*>(ref));
}

// UTF-8 text of a string; empty for null or text that can't be converted.
std::string MyUTF8FromCFString(CFStringRef string);
// A new string for UTF-8 text; null when the text isn't UTF-8.
CFOwner<CFStringRef> MyCreateString(const std::string& text);

// ---- User actions ----

enum class ActionKind { kClick, kChoose, kCommand, kRedraw, kReopen, kSyncFromTicket };

struct DialogAction {
  std::string text;  // as the user gave it, for reports
  ActionKind kind;
  SInt32 controlID = 0;  // click, choose
  SInt32 item = 0;       // choose
  UInt32 command = 0;    // command
};

// A job that bPrint submitted.
struct SubmittedJob {
  SInt32 id = 0;
  std::string printer;                                       // NAME or NAME/INSTANCE
  std::vector<std::pair<std::string, std::string>> options;  // the job options sent
};

// One queue of the CUPS server, as a print dialog lists it.
struct DestinationListing {
  std::string name;
  std::string instance;  // the strings are empty when the queue has none
  std::string makeAndModel;
  std::string deviceURI;
  bool isDefault = false;
  bool supported = false;  // the queue has a PPD whose model the pane confirms
};

// The queues of the server in the CUPS library's order; false with the reason in error and
// status (a platform status: kPfServerUnreachable ...).
bool MyListDestinations(std::vector<DestinationListing>* list, std::string* error,
                        OSStatus* status);

// ---- The loaded bundle ----

// The bundle loaded through its information dictionary and factory, and the dialog-extension
// interface of the instance it made: what a print dialog keeps from one printer's pane to the
// next. Each pane still has its own prologue, initialise and terminate, through its driver.
class PaneBundle {
 public:
  PaneBundle() = default;
  // The interface, the instance and the plug-in, in that order.
  ~PaneBundle();
  PaneBundle(const PaneBundle&) = delete;
  PaneBundle& operator=(const PaneBundle&) = delete;

  // Loads the bundle and queries its dialog-extension interface; false with the reason.
  bool bLoad(const std::string& bundleDir, std::string* error);
  PlugInIntf* intf() const { return intf_; }

 private:
  CFOwner<CFPlugInRef> plugIn_;
  IUnknownVTbl** instance_ = nullptr;
  PlugInIntf* intf_ = nullptr;
};

// ---- The driver ----

class DialogDriver {
 public:
  DialogDriver() = default;
  ~DialogDriver() { vTearDown(); }
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  // Each step below that returns false leaves its reason in error() and status(): a platform
  // status (kPfServerUnreachable, kPfDestinationNotFound, kPfDestinationNoPPD, ...) or paramErr.

  // Loads the bundle and queries its dialog-extension interface.
  bool bLoadPane(const std::string& bundleDir);
  // The pane of a bundle loaded before (by another driver's bLoadPane), in place of bLoadPane:
  // the driver shares it and gives its own pane a context of its own.
  void vUseLoadedPane(std::shared_ptr<PaneBundle> bundle) { bundle_ = std::move(bundle); }
  // The loaded bundle, to share with a later driver; null before bLoadPane.
  const std::shared_ptr<PaneBundle>& loadedPane() const { return bundle_; }
  // The session for a PPD file and an optional device URI, its ticket from ticketXML (an XML
  // property list named ticketName in messages; null: an empty ticket), and the dialog window
  // with its parent pane.
  bool bBuildSessionFromPPD(const std::string& ppdPath, const std::optional<std::string>& deviceURI,
                            CFDataRef ticketXML, const std::string& ticketName = "");
  // The session for a CUPS destination (NAME or NAME/INSTANCE), from one lookup of it and one
  // fetch of its PPD (a file without a name, gone with the printer or the process): the PPD as
  // CUPS opened it, its device URI, and a ticket that starts from ticketXML when given, else
  // from the user's saved options for the queue, stamped with the model that the queue's PPD
  // confirms.
  bool bBuildSessionFromDestination(const std::string& destination, CFDataRef ticketXML = nullptr,
                                    const std::string& ticketName = "");
  // The same from a destination's description fetched before (PfQueueDescriptionFetch, on any
  // thread), which the driver takes: a program fetches while its main loop goes on.
  bool bBuildSessionFromDescription(PfQueueDescription* description,
                                    CFDataRef ticketXML = nullptr,
                                    const std::string& ticketName = "");

  // Prologue and initialise; the initialise status (or the prologue's when that failed).
  OSStatus MyShowPane();
  // Plays one action through the toolkit and records its status: 0 when it took place, else
  // the toolkit's or the entry point's refusal. A control the dialog lacks also leaves a
  // message in error() (empty otherwise).
  OSStatus MyPlayAction(const DialogAction& action);
  OSStatus MyOpenPane();
  OSStatus MyClosePane();
  OSStatus MySyncPaneFromTicket();
  OSStatus MySyncTicketFromPane();
  // The summary arrays, which pass to the caller.
  OSStatus MyCopySummary(CFArrayRef* titles, CFArrayRef* values);

  // The pane's nine options as the ticket holds them (after the pane-to-ticket sync), by
  // keyword; an option the printer's model lacks is not among them.
  std::vector<std::pair<std::string, std::string>> MyPaneChoices() const;
  // Saves the pane's nine options from the ticket as the user's saved options of the session's
  // destination (call MySyncTicketFromPane first); the options saved. With none of them (a PPD
  // that has none of the nine options) nothing is written and it fails with kPfOptionsNotSaved.
  bool bSaveOptions(std::vector<std::pair<std::string, std::string>>* saved);
  // Submits a file to the session's destination with the pane's nine options from the ticket,
  // extra options (copies ...) and the user's other saved options.
  bool bPrint(const std::string& file, const std::string& title,
              const std::vector<std::pair<std::string, std::string>>& extra, SubmittedJob* job);

  // Terminate, then the loaded bundle (the interface and the plug-in, unless a later driver
  // shares them), the window, the session, the printer, the ticket and the PPD; safe to call
  // more than once.
  void vTearDown();
  // Terminate alone, for a process that ends next: the pane's own ending runs, and the rest goes
  // with the process. Safe to call more than once, and before vTearDown.
  void vTerminate();

  WindowRef window() const { return window_.get(); }
  ControlRef parentPane() const { return parentPane_; }
  PMTicketRef ticket() const { return ticket_; }
  PMPrintSession session() const { return session_.get(); }
  PMPrinter printer() const { return printer_.get(); }
  // The pane's title from the prologue, borrowed; null before it.
  CFStringRef paneTitle() const { return title_; }
  OSStatus initializeStatus() const { return initialize_; }
  // The actions played so far, with their statuses.
  const std::vector<std::pair<std::string, OSStatus>>& actionResults() const {
    return actionResults_;
  }
  // The dialog commands that reached the host's own command handler after the pane.
  const std::vector<UInt32>& hostCommands() const { return hostCommands_; }
  const std::string& error() const { return error_; }
  OSStatus status() const { return status_; }

 private:
  struct PPDCloser {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
  };
  struct WindowDisposer {
    void operator()(PfWindowObject* window) const { DisposeWindow(window); }
  };
  static OSStatus oHostCommandHandler(EventHandlerCallRef, EventRef event, void* userData);

  bool bFail(OSStatus status, const std::string& message);
  bool bCreateTicket(CFDataRef ticketXML, const std::string& ticketName);
  bool bStartTicketFromSavedOptions();
  bool bFailFromPlatform(OSStatus status);
  bool bAttachSession(const std::string& ppdPath);
  ControlRef MyFindControl(SInt32 id) const;

  PlugInIntf* intf() const { return bundle_->intf(); }

  std::shared_ptr<PaneBundle> bundle_;
  PMPDEContext context_ = nullptr;
  bool prologueDone_ = false;
  CFStringRef title_ = nullptr;  // borrowed from the plug-in's cache

  PMTicketRef ticket_ = 0;
  bool haveTicket_ = false;
  CFOwner<PMPrinter> printer_;
  CFOwner<PMPrintSession> session_;
  std::unique_ptr<ppd_file_t, PPDCloser> sessionPPD_;
  std::unique_ptr<PfWindowObject, WindowDisposer> window_;
  ControlRef parentPane_ = nullptr;
  EventHandlerRef hostHandler_ = nullptr;
  std::vector<UInt32> hostCommands_;
  OSStatus initialize_ = noErr;
  std::vector<std::pair<std::string, OSStatus>> actionResults_;
  std::string error_;
  OSStatus status_ = noErr;
};

// colorpane: a print-dialog host that loads the Color Options bundle the way a print dialog does,
// drives one dialog through the pane's entry points, plays user actions through the toolkit and
// reports what the pane shows.
#include <cups/ppd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "host/host.h"
#include "host/profile_settings_mode.h"

namespace {

constexpr char kSessionTicketKey[] = "PMPrintSettingsTicket";
constexpr char kSessionPPDKey[] = "kPMPPDReference";
constexpr OSType kPaneSignature = PfFourCC("qvco");
constexpr SInt32 kContainerID = 1000;
// Up to this version the pane opens the PPD file itself; above it the session supplies it.
constexpr SInt32 kLastFileRouteVersion = 0x102F;
// The parent pane is larger than the pane's largest size, so the pane sits centred in it.
constexpr Rect kDialogBounds{0, 0, 380, 500};
constexpr Rect kParentPaneBounds{20, 20, 360, 480};

struct PPDCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
struct WindowDisposer {
  void operator()(PfWindowObject* window) const { DisposeWindow(window); }
};

// What the host's own command handler saw: the commands that reached it after the pane.
struct HostCommandLog {
  std::vector<UInt32> handled;
};

// The host's handling of a dialog command: it records the command and takes it.
OSStatus oHostCommandHandler(EventHandlerCallRef, EventRef event, void* userData) {
  HICommand command{};
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command,
                        nullptr, &command) != noErr) {
    return eventNotHandledErr;
  }
  static_cast<HostCommandLog*>(userData)->handled.push_back(command.commandID);
  return noErr;
}

void vPrintError(const std::string& message) {
  std::cerr << "colorpane: " << message << "\n";
}

// A new string for UTF-8 text; null when the text isn't UTF-8.
CFOwner<CFStringRef> MyCreateString(const std::string& text) {
  return MyAdopt(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

// One dialog with the pane: everything the host creates for it, released in the order a print
// dialog releases it.
class HostDialog {
 public:
  ~HostDialog() { vTearDown(); }

  // Loads the bundle and queries its dialog-extension interface; false with a message.
  bool bLoadPane(const std::string& bundleDir);
  // Builds the printer, the session with its ticket (and the PPD on the session route) and the
  // dialog window with its parent pane; false with a message.
  bool bBuildSession(const HostOptions& options, CFDataRef ticketXML);
  // Prologue and initialise; the initialise status.
  OSStatus MyShowPane();
  // Plays one action through the toolkit; the toolkit's or the entry point's status.
  OSStatus MyPlayAction(const HostAction& action);
  // Pane to ticket, the summary and the whole report.
  HostReport MyFinish();
  // Writes the ticket as an XML property list; false with a message.
  bool bWriteTicket(const std::string& path);

  WindowRef window() const { return window_.get(); }

 private:
  void vTearDown();
  ControlRef MyFindControl(SInt32 id) const;

  CFOwner<CFPlugInRef> plugIn_;
  IUnknownVTbl** instance_ = nullptr;
  PlugInIntf* intf_ = nullptr;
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
  HostCommandLog commands_;
  OSStatus initialize_ = noErr;
  std::vector<std::pair<std::string, OSStatus>> actionResults_;
};

bool HostDialog::bLoadPane(const std::string& bundleDir) {
  const CFOwner<CFStringRef> path = MyCreateString(bundleDir);
  const CFOwner<CFURLRef> url =
      MyAdopt(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
  plugIn_.reset(CFPlugInCreate(nullptr, url.get()));
  if (plugIn_ == nullptr) {
    vPrintError("cannot load the bundle " + bundleDir);
    return false;
  }
  const CFOwner<CFUUIDRef> type =
      MyAdopt(CFUUIDCreateFromString(nullptr, CFSTR(QV_PLUGIN_TYPE_UUID)));
  const CFOwner<CFArrayRef> factories = MyAdopt(CFPlugInFindFactoriesForPlugInType(type.get()));
  for (CFIndex i = 0; instance_ == nullptr && i < CFArrayGetCount(factories.get()); ++i) {
    const auto factory = static_cast<CFUUIDRef>(CFArrayGetValueAtIndex(factories.get(), i));
    instance_ = static_cast<IUnknownVTbl**>(CFPlugInInstanceCreate(nullptr, factory, type.get()));
  }
  if (instance_ == nullptr) {
    vPrintError("the bundle " + bundleDir + " has no factory for the print-dialog plug-in type");
    return false;
  }
  const CFOwner<CFUUIDRef> pde =
      MyAdopt(CFUUIDCreateFromString(nullptr, CFSTR(kPDEInterfaceIDString)));
  LPVOID intf = nullptr;
  const HRESULT query =
      (*instance_)->QueryInterface(instance_, CFUUIDGetUUIDBytes(pde.get()), &intf);
  if (query != S_OK || intf == nullptr) {
    vPrintError("the bundle's instance lacks the print-dialog extension interface");
    return false;
  }
  intf_ = static_cast<PlugInIntf*>(intf);
  return true;
}

bool HostDialog::bBuildSession(const HostOptions& options, CFDataRef ticketXML) {
  if (ticketXML != nullptr) {
    if (PfTicketCreateWithXMLData(ticketXML, &ticket_) != noErr) {
      vPrintError("the ticket " + *options.ticketPath + " is not a print settings ticket");
      return false;
    }
  } else {
    ticket_ = PfTicketCreate();
  }
  haveTicket_ = true;

  const CFOwner<CFStringRef> ppdPath = MyCreateString(options.ppdPath);
  const CFOwner<CFURLRef> ppdURL =
      MyAdopt(CFURLCreateWithFileSystemPath(nullptr, ppdPath.get(), kCFURLPOSIXPathStyle, false));
  CFOwner<CFURLRef> deviceURL;
  if (options.deviceURI) {
    const CFOwner<CFStringRef> uri = MyCreateString(*options.deviceURI);
    deviceURL = MyAdopt(CFURLCreateWithString(nullptr, uri.get(), nullptr));
    if (deviceURL == nullptr) {
      vPrintError("the device URI " + *options.deviceURI + " has no scheme (e.g. socket://HOST)");
      return false;
    }
  }
  printer_ = MyAdopt(PfPrinterCreate(ppdURL.get(), deviceURL.get()));
  session_ = MyAdopt(PfPrintSessionCreate(printer_.get()));
  if (printer_ == nullptr || session_ == nullptr) {
    vPrintError("cannot create the printing session");
    return false;
  }
  const CFOwner<CFNumberRef> ticketNumber =
      MyAdopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &ticket_));
  PMSessionSetDataInSession(session_.get(), PfConstantString(kSessionTicketKey),
                            ticketNumber.get());

  // Later systems open the PPD for the session and lend it to the pane.
  SInt32 version = 0;
  if (Gestalt(gestaltSystemVersion, &version) != noErr || version > kLastFileRouteVersion) {
    sessionPPD_.reset(MyOpenPPDFile(options.ppdPath));
    if (sessionPPD_ != nullptr) {
      ppd_file_t* handle = sessionPPD_.get();
      const CFOwner<CFDataRef> reference =
          MyAdopt(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(&handle), sizeof handle));
      PMSessionSetDataInSession(session_.get(), PfConstantString(kSessionPPDKey), reference.get());
    }
  }

  WindowRef window = nullptr;
  if (CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &kDialogBounds, &window) !=
      noErr) {
    vPrintError("cannot create the dialog window");
    return false;
  }
  window_.reset(window);
  if (CreateUserPaneControl(window, &kParentPaneBounds, 0, &parentPane_) != noErr) {
    vPrintError("cannot create the dialog's parent pane");
    return false;
  }
  // Installed before the pane's own handler, so it runs after that one passes a command on.
  const EventTypeSpec commandEvent{kEventClassCommand, kEventCommandProcess};
  if (InstallEventHandler(GetWindowEventTarget(window), oHostCommandHandler, 1, &commandEvent,
                          &commands_, &hostHandler_) != noErr) {
    vPrintError("cannot install the dialog's command handler");
    return false;
  }
  return true;
}

OSStatus HostDialog::MyShowPane() {
  OSType creator = 0;
  CFStringRef kind = nullptr;
  UInt32 maxH = 0, maxV = 0;
  const OSStatus prologue =
      intf_->vtable->Prologue(&context_, &creator, &kind, &title_, &maxH, &maxV);
  if (prologue != noErr) return initialize_ = prologue;
  prologueDone_ = true;
  PMPDEFlags flags = kPMPDENoFlags;
  initialize_ = intf_->vtable->Initialize(context_, &flags, nullptr, parentPane_, session_.get());
  return initialize_;
}

ControlRef HostDialog::MyFindControl(SInt32 id) const {
  const ControlID controlID{kPaneSignature, id};
  ControlRef control = nullptr;
  if (GetControlByID(window_.get(), &controlID, &control) != noErr) return nullptr;
  return control;
}

OSStatus HostDialog::MyPlayAction(const HostAction& action) {
  OSStatus status = noErr;
  switch (action.kind) {
    case ActionKind::kClick:
    case ActionKind::kChoose: {
      ControlRef control = MyFindControl(action.controlID);
      if (control == nullptr) {
        vPrintError("action " + action.text + ": the dialog has no control " +
                    std::to_string(action.controlID));
        status = errItemNotFound;
        break;
      }
      status = action.kind == ActionKind::kClick ? PfUserClickControl(control)
                                                 : PfUserChoosePopupItem(control, action.item);
      break;
    }
    case ActionKind::kCommand:
      status = PfUserSendCommand(window_.get(), action.command);
      break;
    case ActionKind::kRedraw:
      status = PfUserRedrawControl(MyFindControl(kContainerID));
      break;
    case ActionKind::kReopen:
      status = intf_->vtable->Close(context_);
      if (status == noErr) status = intf_->vtable->Open(context_);
      break;
    case ActionKind::kSyncFromTicket:
      status = intf_->vtable->Sync(context_, session_.get(), true);
      break;
  }
  // Nobody claiming the event means the toolkit's standard handling ran: the action took place.
  if (status == eventNotHandledErr) status = noErr;
  actionResults_.emplace_back(action.text, status);
  return status;
}

HostReport HostDialog::MyFinish() {
  HostReport report;
  report.paneTitle = MyUTF8FromCFString(title_);
  const OSStatus sync = intf_->vtable->Sync(context_, session_.get(), false);

  CFArrayRef titles = nullptr, values = nullptr;
  const OSStatus summary = intf_->vtable->GetSummaryText(context_, &titles, &values);
  const CFOwner<CFArrayRef> ownTitles = MyAdopt(titles), ownValues = MyAdopt(values);

  CFStringRef modelType = nullptr;
  HostJson actions = HostJson::array();
  for (const auto& [text, status] : actionResults_) {
    actions.push_back(HostJson{{"action", text}, {"status", status}});
  }
  HostJson handled = HostJson::array();
  for (UInt32 code : commands_.handled) handled.push_back(MyFourCCText(code));
  report.json = HostJson{{"initialize", initialize_},
                         {"modelType", PMTicketGetCFString(ticket_, kPMTopLevel, kPMTopLevelIndex,
                                                           CFSTR("Model Type"), &modelType) == noErr
                                           ? HostJson(MyUTF8FromCFString(modelType))
                                           : HostJson(nullptr)},
                         {"sync", sync},
                         {"controls", MyDescribeControls(window_.get())},
                         {"parentPane", MyDescribeParentPane(parentPane_)},
                         {"summary", MyDescribeSummary(summary, titles, values)},
                         {"ticket", MyDescribeTicket(ticket_)},
                         {"actions", actions},
                         {"commandsHandledByHost", handled},
                         {"profiles", MyDescribeProfiles(session_.get())}};
  return report;
}

bool HostDialog::bWriteTicket(const std::string& path) {
  const CFOwner<CFDataRef> xml = MyAdopt(PfTicketCopyXMLData(ticket_));
  return bWriteHostFile(xml.get(), path, "ticket");
}

// Terminate, the interface, the instance and the plug-in, then the window, the session, the
// printer, the ticket and the PPD, in the order a print dialog gives them up.
void HostDialog::vTearDown() {
  if (prologueDone_) intf_->vtable->Terminate(context_, initialize_);
  prologueDone_ = false;
  if (intf_ != nullptr) PfReleasePlugInIntf(&intf_);
  if (instance_ != nullptr) (*instance_)->Release(instance_);
  instance_ = nullptr;
  plugIn_.reset();
  if (hostHandler_ != nullptr) RemoveEventHandler(hostHandler_);
  hostHandler_ = nullptr;
  window_.reset();
  session_.reset();
  printer_.reset();
  if (haveTicket_) PfTicketDispose(ticket_);
  haveTicket_ = false;
  sessionPPD_.reset();
}

}  // namespace

int main(int argc, char** argv) {
  // The profile settings view has a mode of its own: colorpane profiles [options].
  if (argc > 1 && std::strcmp(argv[1], "profiles") == 0) {
    return MyRunProfileSettingsMode(argc - 1, argv + 1);
  }
  // 1. Options: usage errors end here, before anything is read or created.
  HostOptions options;
  std::string error;
  if (!MyParseHostOptions(argc, argv, &options, &error)) {
    vPrintError(error);
    std::cerr << "Try 'colorpane --help'.\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << MyHostUsage();
    return kExitOK;
  }
  if (options.version) {
    std::cout << "colorpane " << MyProgramVersion() << "\n";
    return kExitOK;
  }

  // 2. Inputs: the PPD and the ticket must be readable before any dialog is built.
  if (!bCheckInputFile(options.ppdPath, "PPD file", kPfPPDSizeLimit)) return kExitUnreadableInput;
  CFOwner<CFDataRef> ticketXML;
  if (options.ticketPath) {
    ticketXML = MyReadInputFile(*options.ticketPath, "ticket", kPfTicketSizeLimit);
    if (ticketXML == nullptr) return kExitUnreadableInput;
  }
  if (options.systemVersion) PfSetSystemVersion(*options.systemVersion);

  // 3. The dialog: session, window and the pane from the bundle.
  HostDialog dialog;
  if (!dialog.bBuildSession(options, ticketXML.get())) return kExitUnreadableInput;
  if (!dialog.bLoadPane(options.bundleDir)) return kExitUnreadableInput;
  const OSStatus initialize = dialog.MyShowPane();
  if (initialize != noErr) {
    vPrintError("the printer is not supported by the Color Options pane (initialise returned " +
                std::to_string(initialize) + ")");
    return kExitPaneRefused;
  }

  // 4. The user's actions, in order; a refused action is reported, not fatal.
  for (const HostAction& action : options.actions) dialog.MyPlayAction(action);

  // 5. Pane to ticket, summary, report.
  const HostReport report = dialog.MyFinish();
  int exitValue = kExitOK;
  if (options.ticketOutPath && !dialog.bWriteTicket(*options.ticketOutPath)) {
    exitValue = kExitUnreadableInput;
  }
  if (options.json) {
    std::cout << report.json.dump(2, ' ', false, HostJson::error_handler_t::replace) << "\n";
  } else {
    std::cout << MyRenderText(dialog.window(), report);
  }
  return exitValue;
}

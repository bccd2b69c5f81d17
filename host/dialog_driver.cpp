// The print-dialog driver: bundle, session, entry points, user actions, saving and printing.
#include "host/dialog_driver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pane/pane.h"
#include "plugin/plugin.h"

namespace {

// Drives one print-dialog pane from outside: it builds a printer, a ticket and a session, loads
// the pane's bundle, and calls the pane through the vtable of its plug-in interface. One of the
// bBuildSession methods has to succeed first, then bLoadPane, then MyShowPane; only after that do
// actions, syncs and the summary have a context to work on. The pane and the host exchange data
// through the session and the ticket in it, so saving and printing read the pane's choices from
// the ticket, not from the controls. A bool method that fails leaves its status and message in the
// driver for the caller to report.
constexpr char kSessionTicketKey[] = "PMPrintSettingsTicket";
// The value under this key is a CFData holding the bytes of a ppd_file_t pointer, not the PPD's
// contents.
constexpr char kSessionPPDKey[] = "kPMPPDReference";
constexpr char kPPDDescriptionType[] = "PMPPDDescriptionType";
constexpr char kTicketModelTypeKey[] = "Model Type";
// Together with a number this forms the ControlID that MyFindControl looks up in the window.
constexpr OSType kPaneSignature = PfFourCC("qvco");
// The control that a redraw action redraws.
constexpr SInt32 kContainerID = 1000;
// Up to this version the pane opens the PPD file itself; above it the session supplies it.
constexpr SInt32 kLastFileRouteVersion = 0x102F;
// The parent pane is larger than the pane's largest size, so the pane sits centred in it.
constexpr Rect kDialogBounds{0, 0, 380, 500};
// A Rect lists top, left, bottom, right: this one is 460 wide and 340 high, which leaves a margin
// of 20 on each side of the 500 by 380 window.
constexpr Rect kParentPaneBounds{20, 20, 360, 480};

// A new dictionary of string pairs.
CFOwner<CFMutableDictionaryRef> MyCreateOptions(
    const std::vector<std::pair<std::string, std::string>>& options) {
  // The CFType callbacks make the dictionary retain its keys and values, so the strings created in
  // the loop can be released at the end of each pass.
  CFOwner<CFMutableDictionaryRef> dict = MyAdopt(CFDictionaryCreateMutable(
      nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  for (const auto& [name, value] : options) {
    const CFOwner<CFStringRef> key = MyCreateString(name), text = MyCreateString(value);
    // A pair whose name or value isn't valid UTF-8 gives a null string and is left out. When a
    // name occurs twice, the later value replaces the earlier one; bPrint's order of options rests
    // on this.
    if (key != nullptr && text != nullptr) CFDictionarySetValue(dict.get(), key.get(), text.get());
  }
  return dict;
}

// The string entries of a dictionary, sorted by name.
// The path of the printer's PPD file; empty when it has none.
std::string MyPPDPathOf(PMPrinter printer) {
  CFURLRef ppdURL = nullptr;
  // The status isn't needed: a URL that stays null is what marks a printer without a PPD file, and
  // it leads through a null path to the empty string.
  PMPrinterGetDescriptionURL(printer, PfConstantString(kPPDDescriptionType), &ppdURL);
  const CFOwner<CFURLRef> ownURL = MyAdopt(ppdURL);
  const CFOwner<CFStringRef> ppdPath =
      MyAdopt(ppdURL != nullptr ? CFURLCopyFileSystemPath(ppdURL, kCFURLPOSIXPathStyle) : nullptr);
  return MyUTF8FromCFString(ppdPath.get());
}

// Turns a dictionary into name and value pairs in a fixed order, since a CFDictionary promises
// none. With PageSize=A4, Duplex=None and a number under a third key, the result is Duplex=None,
// PageSize=A4. A null dictionary gives an empty list.
std::vector<std::pair<std::string, std::string>> MyOptionPairs(CFDictionaryRef dict) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const CFIndex count = dict == nullptr ? 0 : CFDictionaryGetCount(dict);
  std::vector<const void*> keys(static_cast<std::size_t>(count)), values(keys.size());
  // The keys and values are borrowed from the dictionary, so they are valid only while it is
  // alive; the loop copies their text.
  if (count > 0) CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
  for (CFIndex i = 0; i < count; ++i) {
    const auto value = static_cast<CFTypeRef>(values[std::size_t(i)]);
    // The check comes before the cast to CFStringRef below. Keys get no such check and must be
    // strings.
    if (CFGetTypeID(value) != CFStringGetTypeID()) continue;
    pairs.emplace_back(MyUTF8FromCFString(static_cast<CFStringRef>(keys[std::size_t(i)])),
                       MyUTF8FromCFString(static_cast<CFStringRef>(value)));
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

}  // namespace

// UTF-8 text of a string; empty for null or text that can't be converted.
std::string MyUTF8FromCFString(CFStringRef string) {
  if (string == nullptr) return "";
  const CFIndex length = CFStringGetLength(string);
  CFIndex used = 0;
  // With no buffer the call only measures: it sets used to the number of UTF-8 bytes. That can
  // exceed the length, which counts UTF-16 units: "é" has length 1 and needs 2 bytes.
  CFStringGetBytes(string, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false, nullptr, 0,
                   &used);
  std::string text(std::size_t(used), '\0');
  CFStringGetBytes(string, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8*>(text.data()), used, &used);
  text.resize(std::size_t(used));
  return text;
}

// Gives null when the text isn't valid UTF-8, which callers use as their test for it. The text is
// read as a C string, so it ends at the first NUL byte.
CFOwner<CFStringRef> MyCreateString(const std::string& text) {
  return MyAdopt(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

namespace {

// What the printing system said of its latest failure; the status when it said nothing.
std::string MyPrintingErrorText(OSStatus status) {
  // The message belongs to the latest failure, so this has to run before another call into the
  // printing system can replace it.
  const CFOwner<CFStringRef> message = MyAdopt(PfCopyPrintingErrorMessage());
  return message != nullptr ? MyUTF8FromCFString(message.get())
                            : "the printing system failed (" + std::to_string(status) + ")";
}

}  // namespace

// The host's handling of a dialog command: it records the command and takes it.
OSStatus DialogDriver::oHostCommandHandler(EventHandlerCallRef, EventRef event, void* userData) {
  HICommand command{};
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command,
                        nullptr, &command) != noErr) {
    // Without a readable command there is nothing to record, and the event stays open to other
    // handlers.
    return eventNotHandledErr;
  }
  // userData is the driver given to InstallEventHandler, so the driver must stay at the same
  // address while the handler is installed. vTearDown removes it.
  static_cast<DialogDriver*>(userData)->hostCommands_.push_back(command.commandID);
  // noErr claims the event, so it goes no further along the handler chain.
  return noErr;
}

// Returns false so that a failing method can record its reason and leave in one statement. The
// host turns the status into its exit value, and paramErr, which isn't in its table of printing
// failures, ends as unreadable input.
bool DialogDriver::bFail(OSStatus status, const std::string& message) {
  status_ = status;
  error_ = message;
  return false;
}

// A failure of the printing system, with its own words.
bool DialogDriver::bFailFromPlatform(OSStatus status) {
  return bFail(status, MyPrintingErrorText(status));
}

// Works in three steps: load the plug-in, create an instance from one of its factories for the
// print-dialog type, and ask that instance for the extension interface. A failure at any step
// leaves the members obtained so far set, and the destructor releases them.
bool PaneBundle::bLoad(const std::string& bundleDir, std::string* error) {
  const CFOwner<CFStringRef> path = MyCreateString(bundleDir);
  const CFOwner<CFURLRef> url =
      MyAdopt(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
  plugIn_.reset(CFPlugInCreate(nullptr, url.get()));
  if (plugIn_ == nullptr) {
    *error = "cannot load the bundle " + bundleDir;
    return false;
  }
  const CFOwner<CFUUIDRef> type =
      MyAdopt(CFUUIDCreateFromString(nullptr, CFSTR(QV_PLUGIN_TYPE_UUID)));
  const CFOwner<CFArrayRef> factories = MyAdopt(CFPlugInFindFactoriesForPlugInType(type.get()));
  // The factories are tried in turn until one yields an instance; one that returns null just
  // passes the turn to the next.
  for (CFIndex i = 0; instance_ == nullptr && i < CFArrayGetCount(factories.get()); ++i) {
    const auto factory = static_cast<CFUUIDRef>(CFArrayGetValueAtIndex(factories.get(), i));
    instance_ = static_cast<IUnknownVTbl**>(CFPlugInInstanceCreate(nullptr, factory, type.get()));
  }
  if (instance_ == nullptr) {
    *error = "the bundle " + bundleDir + " has no factory for the print-dialog plug-in type";
    return false;
  }
  const CFOwner<CFUUIDRef> pde =
      MyAdopt(CFUUIDCreateFromString(nullptr, PfConstantString(kPDEInterfaceIDString)));
  LPVOID intf = nullptr;
  // The instance is known only as an IUnknown; QueryInterface hands out the interface with a
  // reference of its own, which is why the destructor releases both.
  const HRESULT query =
      (*instance_)->QueryInterface(instance_, CFUUIDGetUUIDBytes(pde.get()), &intf);
  if (query != S_OK || intf == nullptr) {
    *error = "the bundle's instance lacks the print-dialog extension interface";
    return false;
  }
  intf_ = static_cast<PlugInIntf*>(intf);
  return true;
}

PaneBundle::~PaneBundle() {
  // The interface goes first, then the instance, and the plug-in last: the code behind both
  // vtables lives in the plug-in and must still be loaded while Release runs.
  if (intf_ != nullptr) PfReleasePlugInIntf(&intf_);
  if (instance_ != nullptr) (*instance_)->Release(instance_);
  instance_ = nullptr;
  plugIn_.reset();
}

bool DialogDriver::bLoadPane(const std::string& bundleDir) {
  auto bundle = std::make_shared<PaneBundle>();
  std::string error;
  // The bundle is kept only after a complete load. On failure the local pointer destroys the
  // half-loaded one and bundle_ stays as it was.
  if (!bundle->bLoad(bundleDir, &error)) return bFail(paramErr, error);
  bundle_ = std::move(bundle);
  return true;
}

// The route for a PPD file without a queue. Its printer has no destination to save or print to,
// and its ticket starts empty unless one is given, as there are no saved options to read.
bool DialogDriver::bBuildSessionFromPPD(const std::string& ppdPath,
                                        const std::optional<std::string>& deviceURI,
                                        CFDataRef ticketXML, const std::string& ticketName) {
  if (!bCreateTicket(ticketXML, ticketName)) return false;

  // The path's bytes as they are: a file name need not be UTF-8.
  const CFOwner<CFURLRef> ppdURL = MyAdopt(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(ppdPath.data()), CFIndex(ppdPath.size()), false));
  // Stays null when no device URI was given, and the printer is then created without one.
  CFOwner<CFURLRef> deviceURL;
  if (deviceURI) {
    const CFOwner<CFStringRef> uri = MyCreateString(*deviceURI);
    deviceURL = MyAdopt(CFURLCreateWithString(nullptr, uri.get(), nullptr));
    if (deviceURL == nullptr) {
      return bFail(paramErr,
                   "the device URI " + *deviceURI + " has no scheme (e.g. socket://HOST)");
    }
  }
  // Neither result is checked here; bAttachSession begins by testing both for null.
  printer_ = MyAdopt(PfPrinterCreate(ppdURL.get(), deviceURL.get()));
  session_ = MyAdopt(PfPrintSessionCreate(printer_.get()));
  return bAttachSession(ppdPath);
}

// Fills ticket_ from the XML when there is some, otherwise with an empty ticket. ticketName serves
// only the error message.
bool DialogDriver::bCreateTicket(CFDataRef ticketXML, const std::string& ticketName) {
  if (ticketXML != nullptr) {
    if (PfTicketCreateWithXMLData(ticketXML, &ticket_) != noErr) {
      return bFail(paramErr, "the ticket " + ticketName + " is not a print settings ticket");
    }
  } else {
    ticket_ = PfTicketCreate();
  }
  // Set only once ticket_ holds a ticket, so that vTearDown disposes of it only then.
  haveTicket_ = true;
  return true;
}

bool DialogDriver::bBuildSessionFromDestination(const std::string& destination, CFDataRef ticketXML,
                                                const std::string& ticketName) {
  // Tested before the fetch, so a name that can't become a CFString never reaches the printing
  // system.
  if (MyCreateString(destination) == nullptr) {
    return bFail(paramErr, "the destination name is not UTF-8");
  }
  return bBuildSessionFromDescription(PfQueueDescriptionFetch(destination.c_str()), ticketXML,
                                      ticketName);
}

// Builds the printer first and the ticket after it, the reverse of the PPD route, because saved
// options are read through the printer and the model check needs the session.
bool DialogDriver::bBuildSessionFromDescription(PfQueueDescription* description,
                                                CFDataRef ticketXML,
                                                const std::string& ticketName) {
  PMPrinter printer = nullptr;
  const OSStatus created = PfPrinterCreateWithDescription(description, &printer);
  // Adopted before the status is looked at, so that whatever the call handed back is released on
  // the failure path too.
  printer_ = MyAdopt(printer);
  if (created != noErr) return bFailFromPlatform(created);
  session_ = MyAdopt(PfPrintSessionCreate(printer_.get()));

  // A ticket given by the user takes the place of the saved options altogether; the two aren't
  // merged.
  if (ticketXML != nullptr) {
    if (!bCreateTicket(ticketXML, ticketName)) return false;
  } else if (!bStartTicketFromSavedOptions()) {
    return false;
  }

  return bAttachSession(MyPPDPathOf(printer_.get()));
}

// The user's saved choices as the ticket's start. The pane reads a ticket's choices only under
// its own model, and they were saved for this queue, whose PPD names the model: the ticket
// carries the model that the PPD confirms. Of another model it carries none, and the pane
// refuses the printer anyway.
bool DialogDriver::bStartTicketFromSavedOptions() {
  CFDictionaryRef saved = nullptr;
  const OSStatus read = PfPrinterCopySavedOptions(printer_.get(), &saved);
  const CFOwner<CFDictionaryRef> ownSaved = MyAdopt(saved);
  // Options that can't be read are a failure, not an empty start: the session isn't built, and the
  // status decides the exit value.
  if (read != noErr) return bFailFromPlatform(read);
  if (!bCreateTicket(nullptr, "")) return false;
  CFMutableDictionaryRef ppdDict = nullptr;
  // The dictionary is the ticket's own, so the choices set in the loop go straight into the
  // ticket.
  PMTicketGetPPDDict(ticket_, kPMTopLevel, kPMTopLevelIndex, &ppdDict);
  for (const auto& [option, choice] : MyOptionPairs(saved)) {
    const CFOwner<CFStringRef> key = MyCreateString(option), value = MyCreateString(choice);
    CFDictionarySetValue(ppdDict, key.get(), value.get());
  }
  CFStringRef model = nullptr;
  // Needs the session, which the caller has already created. On success the model string is this
  // method's to release.
  if (MyPPDModelConfirmation(session_.get(), &model) == noErr) {
    const CFOwner<CFStringRef> ownModel = MyAdopt(model);
    PMTicketSetCFString(ticket_, nullptr, PfConstantString(kTicketModelTypeKey), model,
                        kPMUnlocked);
  }
  return true;
}

// The ticket into the session, the PPD on the session route, and the dialog window.
bool DialogDriver::bAttachSession(const std::string& ppdPath) {
  if (printer_ == nullptr || session_ == nullptr) {
    return bFail(paramErr, "cannot create the printing session");
  }
  // A ticket is a 32-bit reference, not a CF object, so it travels in the session as a number.
  // CFNumberCreate copies the value, so ticket_ has to be final by now.
  const CFOwner<CFNumberRef> ticketNumber =
      MyAdopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &ticket_));
  PMSessionSetDataInSession(session_.get(), PfConstantString(kSessionTicketKey),
                            ticketNumber.get());

  // Later systems open the PPD for the session and lend it to the pane: a queue's printer opened
  // its PPD when it fetched it.
  SInt32 version = 0;
  // The version is in Gestalt's hexadecimal form: 0x1028 (10.2.8) stays at or below the limit and
  // leaves the PPD to the pane, while 0x1030 (10.3) takes the session route. So does a version
  // that can't be read.
  if (Gestalt(gestaltSystemVersion, &version) != noErr || version > kLastFileRouteVersion) {
    ppd_file_t* handle = PfPrinterGetPPD(printer_.get());
    if (handle == nullptr) {
      // Kept in a member because the session will hold only a pointer to it: the PPD must outlive
      // the session.
      sessionPPD_.reset(PfPPDOpenFile(ppdPath.c_str()));
      handle = sessionPPD_.get();
    }
    // A PPD that can't be opened isn't a failure here: the session simply goes without the
    // reference.
    if (handle != nullptr) {
      // Taking the address of handle stores the pointer's own bytes, 8 of them on a 64-bit system,
      // and CFDataCreate copies them before the local variable ends.
      const CFOwner<CFDataRef> reference =
          MyAdopt(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(&handle), sizeof handle));
      PMSessionSetDataInSession(session_.get(), PfConstantString(kSessionPPDKey), reference.get());
    }
  }

  WindowRef window = nullptr;
  if (CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &kDialogBounds, &window) !=
      noErr) {
    return bFail(paramErr, "cannot create the dialog window");
  }
  // Owned from here on, so a failure in the steps below still leaves the window to be released.
  window_.reset(window);
  if (CreateUserPaneControl(window, &kParentPaneBounds, 0, &parentPane_) != noErr) {
    return bFail(paramErr, "cannot create the dialog's parent pane");
  }
  // Installed before the pane's own handler, so it runs after that one passes a command on.
  const EventTypeSpec commandEvent{kEventClassCommand, kEventCommandProcess};
  if (InstallEventHandler(GetWindowEventTarget(window), oHostCommandHandler, 1, &commandEvent, this,
                          &hostHandler_) != noErr) {
    return bFail(paramErr, "cannot install the dialog's command handler");
  }
  return true;
}

// Runs the pane's Prologue, which yields the context for all later calls, and then Initialize,
// which gets the parent pane and the session. Both a built session and a loaded bundle are needed
// first.
OSStatus DialogDriver::MyShowPane() {
  OSType creator = 0;
  CFStringRef kind = nullptr;
  UInt32 maxH = 0, maxV = 0;
  const OSStatus prologue =
      intf()->vtable->Prologue(&context_, &creator, &kind, &title_, &maxH, &maxV);
  // A failed Prologue is recorded as the initialise status too, so the report has one value for
  // either refusal.
  if (prologue != noErr) return initialize_ = prologue;
  // Set before Initialize, because from here on the context has to be given back through Terminate
  // even when Initialize refuses the printer.
  prologueDone_ = true;
  PMPDEFlags flags = kPMPDENoFlags;
  initialize_ = intf()->vtable->Initialize(context_, &flags, nullptr, parentPane_, session_.get());
  return initialize_;
}

ControlRef DialogDriver::MyFindControl(SInt32 id) const {
  const ControlID controlID{kPaneSignature, id};
  ControlRef control = nullptr;
  // A control that isn't in the window gives null, which MyPlayAction reports as an error for
  // clicks and choices.
  if (GetControlByID(window_.get(), &controlID, &control) != noErr) return nullptr;
  return control;
}

// Plays one action and records its text and status for the report. Only a missing control also
// sets a message; other failures show in the status alone.
OSStatus DialogDriver::MyPlayAction(const DialogAction& action) {
  // Cleared for each action, since the host prints the message after every one and would otherwise
  // repeat an old one.
  error_.clear();
  OSStatus status = noErr;
  switch (action.kind) {
    case ActionKind::kClick:
    case ActionKind::kChoose: {
      ControlRef control = MyFindControl(action.controlID);
      if (control == nullptr) {
        error_ = "action " + action.text + ": the dialog has no control " +
                 std::to_string(action.controlID);
        status = errItemNotFound;
        // Leaves the switch, not the method, so the refused action still gets its entry in the
        // results.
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
      status = MyClosePane();
      // Opens only after a successful Close; otherwise the status of the failed Close is what gets
      // recorded.
      if (status == noErr) status = MyOpenPane();
      break;
    case ActionKind::kSyncFromTicket:
      status = MySyncPaneFromTicket();
      break;
  }
  // Nobody claiming the event means the toolkit's standard handling ran: the action took place.
  if (status == eventNotHandledErr) status = noErr;
  // Comes after the mapping above, so an unclaimed event appears in the report as 0.
  actionResults_.emplace_back(action.text, status);
  return status;
}

OSStatus DialogDriver::MyOpenPane() {
  return intf()->vtable->Open(context_);
}

OSStatus DialogDriver::MyClosePane() {
  return intf()->vtable->Close(context_);
}

OSStatus DialogDriver::MySyncPaneFromTicket() {
  // The last argument gives the direction: true carries the ticket's values to the pane, false the
  // pane's to the ticket.
  return intf()->vtable->Sync(context_, session_.get(), true);
}

OSStatus DialogDriver::MySyncTicketFromPane() {
  // Has to run after the last action and before bSaveOptions or bPrint, which read the ticket and
  // would otherwise miss what the user changed in the pane.
  return intf()->vtable->Sync(context_, session_.get(), false);
}

OSStatus DialogDriver::MyCopySummary(CFArrayRef* titles, CFArrayRef* values) {
  // The host adopts both arrays, so the caller of this method has to release them.
  return intf()->vtable->GetSummaryText(context_, titles, values);
}

// Collects the pane's choices from the ticket, in the order of gBoundOptions. The list is empty
// when the ticket has no PPD dictionary or holds none of these options.
std::vector<std::pair<std::string, std::string>> DialogDriver::MyPaneChoices() const {
  std::vector<std::pair<std::string, std::string>> choices;
  CFMutableDictionaryRef ppdDict = nullptr;
  if (PMTicketGetPPDDict(ticket_, kPMTopLevel, kPMTopLevelIndex, &ppdDict) != noErr) {
    return choices;
  }
  // The sync writes only the options the PPD has; a ticket given as input may hold the others,
  // which are no choice of the pane's.
  // The PPD the session opened (a queue's printer opened its own), else the file's.
  std::unique_ptr<ppd_file_t, PPDCloser> opened;
  ppd_file_t* ppd = PfPrinterGetPPD(printer_.get());
  if (ppd == nullptr) ppd = sessionPPD_.get();
  if (ppd == nullptr) {
    // Reached when neither the printer nor the session has an open PPD, as on the route where the
    // pane opens the file itself. This copy is closed when the method returns.
    opened.reset(PfPPDOpenFile(MyPPDPathOf(printer_.get()).c_str()));
    ppd = opened.get();
  }
  for (const BoundOption& option : gBoundOptions) {
    // Without a PPD nothing can be filtered, and each bound option found in the ticket counts.
    if (ppd != nullptr && ppdFindOption(ppd, option.mainKeyword) == nullptr) continue;
    const auto value =
        static_cast<CFTypeRef>(CFDictionaryGetValue(ppdDict, PfConstantString(option.mainKeyword)));
    // An option absent from the ticket, or held as something other than a string, is passed over.
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) continue;
    choices.emplace_back(option.mainKeyword, MyUTF8FromCFString(static_cast<CFStringRef>(value)));
  }
  return choices;
}

bool DialogDriver::bSaveOptions(std::vector<std::pair<std::string, std::string>>* saved) {
  // The destination is null for a printer built from a PPD file.
  if (PfPrinterGetDestination(printer_.get()) == nullptr) {
    return bFail(paramErr, "the printer is not a CUPS queue: there is nothing to save to");
  }
  *saved = MyPaneChoices();
  if (saved->empty()) {
    // An empty list is refused before anything is written for the queue.
    return bFail(kPfOptionsNotSaved,
                 "nothing to save for " + MyUTF8FromCFString(PfPrinterGetDestination(printer_.get())) +
                     ": its PPD has none of the pane's options");
  }
  const auto options = MyCreateOptions(*saved);
  const OSStatus written = PfPrinterSaveOptions(printer_.get(), options.get());
  // The platform's message is fetched only when the write failed; the list in saved is filled
  // either way.
  return written == noErr || bFailFromPlatform(written);
}

bool DialogDriver::bPrint(const std::string& file, const std::string& title,
                          const std::vector<std::pair<std::string, std::string>>& extra,
                          SubmittedJob* job) {
  CFStringRef destination = PfPrinterGetDestination(printer_.get());
  if (destination == nullptr) {
    return bFail(paramErr, "the printer is not a CUPS queue: there is nowhere to print to");
  }
  std::vector<std::pair<std::string, std::string>> options = MyPaneChoices();
  // The extras go last, so on a shared name they win in MyCreateOptions: a ticket choice of
  // copies=3 followed by the extra copies=1 sends 1.
  options.insert(options.end(), extra.begin(), extra.end());
  const auto dict = MyCreateOptions(options);
  const CFOwner<CFStringRef> jobTitle = MyCreateString(title);
  SInt32 id = 0;
  CFDictionaryRef sent = nullptr;
  const OSStatus submitted =
      PfPrinterSubmitJob(printer_.get(), file.c_str(), jobTitle.get(), dict.get(), &id, &sent);
  // Adopted before the status check, so it is released on both paths and lasts until its pairs are
  // copied below.
  const CFOwner<CFDictionaryRef> ownSent = MyAdopt(sent);
  if (submitted != noErr) return bFailFromPlatform(submitted);
  job->id = id;
  job->printer = MyUTF8FromCFString(destination);
  // Reports the options the printing system says it sent, which needn't equal the ones passed in.
  // The job is filled only on success.
  job->options = MyOptionPairs(sent);
  return true;
}

namespace {

// A queue is supported when CUPS reads its PPD and the pane's model check confirms the model, as
// when the pane is shown for it.
bool bIsSupportedQueue(PMPrinter printer, void*) {
  if (printer == nullptr) return false;
  // A session made just for this check, released when it returns; no window or pane is involved.
  const CFOwner<PMPrintSession> session = MyAdopt(PfPrintSessionCreate(printer));
  CFStringRef model = nullptr;
  const bool confirmed = MyPPDModelConfirmation(session.get(), &model) == noErr;
  // Released whatever the verdict, since only the status matters here.
  if (model != nullptr) CFRelease(model);
  return confirmed;
}

}  // namespace

// Fills the list with one entry per destination. It is cleared first, so after a failure it is
// empty and the reason is in error and status.
bool MyListDestinations(std::vector<DestinationListing>* list, std::string* error,
                        OSStatus* status) {
  list->clear();
  CFArrayRef destinations = nullptr;
  *status = PfCopyDestinations(&destinations, bIsSupportedQueue, nullptr);
  const CFOwner<CFArrayRef> owned = MyAdopt(destinations);
  if (*status != noErr) {
    *error = MyPrintingErrorText(*status);
    return false;
  }
  // A missing entry becomes an empty string, which the JSON report shows as null.
  const auto text = [](CFDictionaryRef entry, const char* key) {
    const auto value = static_cast<CFStringRef>(CFDictionaryGetValue(entry, PfConstantString(key)));
    return value != nullptr ? MyUTF8FromCFString(value) : std::string();
  };
  // A missing flag counts as false.
  const auto flag = [](CFDictionaryRef entry, const char* key) {
    const auto value = static_cast<CFBooleanRef>(CFDictionaryGetValue(entry, PfConstantString(key)));
    return value != nullptr && CFBooleanGetValue(value);
  };
  for (CFIndex i = 0; i < CFArrayGetCount(destinations); ++i) {
    const auto entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(destinations, i));
    DestinationListing listing;
    listing.name = text(entry, kPfDestinationNameKey);
    listing.instance = text(entry, kPfDestinationInstanceKey);
    listing.makeAndModel = text(entry, kPfDestinationMakeAndModelKey);
    listing.deviceURI = text(entry, kPfDestinationDeviceURIKey);
    listing.isDefault = flag(entry, kPfDestinationIsDefaultKey);
    listing.supported = flag(entry, kPfDestinationJudgedKey);
    list->push_back(listing);
  }
  return true;
}

// Terminate, the interface, the instance and the plug-in, then the window, the session, the
// printer, the ticket and the PPD, in the order a print dialog gives them up.
void DialogDriver::vTerminate() {
  // Terminate also gets the status that Initialize returned, so the pane can tell a refused start
  // from a normal end.
  if (prologueDone_) intf()->vtable->Terminate(context_, initialize_);
  // Makes a second call do nothing: the host may call this itself before vTearDown does.
  prologueDone_ = false;
}

void DialogDriver::vTearDown() {
  vTerminate();
  // Only after Terminate, which is called through the bundle's interface.
  bundle_.reset();
  // The handler points to this driver and sits on the window's event target, so it goes before the
  // window does.
  if (hostHandler_ != nullptr) RemoveEventHandler(hostHandler_);
  hostHandler_ = nullptr;
  window_.reset();
  // The control belongs to the window and went with it, so the pointer is only cleared.
  parentPane_ = nullptr;
  session_.reset();
  printer_.reset();
  if (haveTicket_) PfTicketDispose(ticket_);
  haveTicket_ = false;
  // Last, because the session held a pointer to this PPD and has to be gone before the file is
  // closed.
  sessionPPD_.reset();
}

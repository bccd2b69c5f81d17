// Dialog-extension lifecycle: the seven entry points after the interface header, and the
// command handler that forgets the saved session when the dialog is dismissed.
#include <memory>
#include <new>

#include "pane/pane.h"
#include "plugin/plugin.h"
#include "presets/presets.h"

namespace {

constexpr char kNibName[] = "ColorOptions";
constexpr char kWindowName[] = "MainWindow";
constexpr char kPrintSettingsTicketKey[] = "PMPrintSettingsTicket";
constexpr char kModelTypeKey[] = "Model Type";

// Commands after which the dialog is gone or leaves the pane: help, preview, save as PDF, fax,
// cancel, print.
constexpr UInt32 kDismissingCommands[] = {
    PfFourCC("help"), PfFourCC("prvw"), PfFourCC("prsv"),
    PfFourCC("pfax"), PfFourCC("not!"), PfFourCC("ok  "),
};

constexpr EventTypeSpec kHelpEvents[] = {{kEventClassCommand, kEventCommandProcess}};

using CFMutableArrayPtr = CFPtr<CFMutableArrayRef>;

struct NibDisposer {
  void operator()(IBNibRef nib) const { DisposeNibReference(nib); }
};
struct WindowDisposer {
  void operator()(WindowRef window) const { DisposeWindow(window); }
};
using NibPtr = std::unique_ptr<PfNibObject, NibDisposer>;
using WindowPtr = std::unique_ptr<PfWindowObject, WindowDisposer>;

// Makes the host's context the current one; null for no context.
ExtensionContext* MakeCurrent(PMPDEContext context) {
  auto* extension = static_cast<ExtensionContext*>(context);
  if (extension != nullptr) globalContext = extension;
  return extension;
}

bool IsDismissingCommand(UInt32 commandID) {
  for (UInt32 dismissing : kDismissingCommands) {
    if (commandID == dismissing) return true;
  }
  return false;
}

// Forgets the current dialog's saved session when a dismissing command passes; always
// eventNotHandledErr, so the host handles the command itself.
OSStatus MyHandleHelpEvent(EventHandlerCallRef callRef, EventRef event, void* userData) {
  (void)callRef;
  (void)userData;
  HICommand command{};
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command,
                        nullptr, &command) != noErr) {
    return eventNotHandledErr;
  }
  CustomContext* custom = MyCurrentCustomContext();
  if (custom != nullptr && IsDismissingCommand(command.commandID)) custom->savedSession = nullptr;
  return eventNotHandledErr;
}

// Installs the command handler on the window; the installation's status (references null on
// failure).
OSStatus MyInstallHelpEventHandler(WindowRef window, EventHandlerRef* handlerRef,
                                   EventHandlerUPP* handlerUPP) {
  EventHandlerUPP upp = NewEventHandlerUPP(MyHandleHelpEvent);
  EventHandlerRef installed = nullptr;
  const OSStatus status = InstallEventHandler(GetWindowEventTarget(window), upp,
                                              sizeof kHelpEvents / sizeof kHelpEvents[0],
                                              kHelpEvents, nullptr, &installed);
  if (status != noErr) {
    DisposeEventHandlerUPP(upp);
    *handlerRef = nullptr;
    *handlerUPP = nullptr;
    return status;
  }
  *handlerRef = installed;
  *handlerUPP = upp;
  return noErr;
}

// Removes an installed command handler and disposes of its callback; the removal's status, 0
// when none was installed.
OSStatus MyRemoveHelpEventHandler(EventHandlerRef* handlerRef, EventHandlerUPP* handlerUPP) {
  OSStatus status = noErr;
  if (*handlerRef != nullptr) {
    status = RemoveEventHandler(*handlerRef);
    *handlerRef = nullptr;
  }
  if (*handlerUPP != nullptr) {
    DisposeEventHandlerUPP(*handlerUPP);
    *handlerUPP = nullptr;
  }
  return status;
}

// Takes the pane's controls from the bundle's window definition into the parent pane; the
// status of opening the definition, creating its window or embedding.
OSStatus myEmbedPaneFromNib(ExtensionContext* extension) {
  IBNibRef nib = nullptr;
  OSStatus status = CreateNibReferenceWithCFBundle(MyGetBundle(), PfConstantString(kNibName), &nib);
  if (status != noErr) return status;
  const NibPtr ownedNib(nib);

  WindowRef window = nullptr;
  status = CreateWindowFromNib(nib, PfConstantString(kWindowName), &window);
  if (status != noErr) return status;
  // Disposing of the window takes only the controls that were left behind in it.
  const WindowPtr ownedWindow(window);

  status = MyEmbedCustomControlsFromStandardOptionsWindow(extension->customContext, window,
                                                          extension->parentPane);
  if (status == noErr) extension->controlsEmbedded = 1;
  return status;
}

}  // namespace

// Creates the dialog's context and reports the pane's identity; -9530 (nothing stored) when
// memory runs out, -50 when an out-parameter is missing.
OSStatus MyPrologue(PMPDEContext* context, OSType* creator, CFStringRef* paneKind,
                    CFStringRef* title, UInt32* maxH, UInt32* maxV) {
  globalContext = nullptr;
  if (context == nullptr || creator == nullptr || paneKind == nullptr || title == nullptr ||
      maxH == nullptr || maxV == nullptr) {
    MyDebugMessage("MyPrologue", kStatusMissingArgument);
    return kStatusMissingArgument;
  }
  std::unique_ptr<ExtensionContext> extension(new (std::nothrow) ExtensionContext{});
  if (extension == nullptr) {
    MyDebugMessage("MyPrologue", kStatusNoMemory);
    return kStatusNoMemory;
  }
  extension->customContext = MyCreateCustomContext();
  if (extension->customContext == nullptr) {
    MyDebugMessage("MyPrologue", kStatusNoMemory);
    return kStatusNoMemory;
  }

  *context = extension.get();
  *creator = kPaneCreator;
  *paneKind = MyBundleIdentifier();
  *title = MyGetTitle();
  *maxH = kPaneMaxWidth;
  *maxV = kPaneMaxHeight;
  globalContext = extension.release();
  MyDebugMessage("MyPrologue", noErr);
  return noErr;
}

// Confirms the model, builds the pane, fills it from the PPD and then from the ticket; -1
// (nothing else done) for an unsupported printer, else the status of the first sync.
OSStatus MyInitialize(PMPDEContext context, PMPDEFlags* flags, PMPDERef ref,
                      ControlRef parentUserPane, PMPrintSession printSession) {
  (void)ref;
  ExtensionContext* extension = MakeCurrent(context);
  if (extension == nullptr) return kStatusMissingArgument;

  CFStringRef modelType = nullptr;
  OSStatus status = MyPPDModelConfirmation(printSession, &modelType);
  if (status != noErr) {
    MyDebugMessage("MyInitialize", status);
    return status;
  }
  // A second initialise replaces the model found by the first.
  if (extension->modelType != nullptr) CFRelease(extension->modelType);
  extension->modelType = modelType;

  if (flags != nullptr) *flags = kPMPDENoFlags;
  extension->parentPane = parentUserPane;

  if (MyOpen(context) == noErr) {
    ppd_file_t* ppd = nullptr;
    status = GetPPDRefFromSession(printSession, &ppd);
    if (status == noErr && ppd == nullptr) status = kStatusNoPPD;
    if (status == noErr) {
      ppdMarkDefaults(ppd);
      RebuildPopupMenusWithPPDInfo(ppd, extension->customContext, printSession);
    }
    // Without a PPD the popups keep the window definition's items and initialise goes on.
    MyDebugMessage("GetPPDRefFromSession", status);
    if (ppd != nullptr) MyClosePPDIfOpenedHere(ppd);
  }

  status = MySync(context, printSession, true);
  MyDebugMessage("MyInitialize", status);
  return status;
}

// Ticket to pane (reinitialise true) or pane to ticket (false), then one run of the rules; the
// status of the pane or ticket synchronisation, or of the step that failed before it.
OSStatus MySync(PMPDEContext context, PMPrintSession printSession,
                Boolean reinitializePrintSettings) {
  ExtensionContext* extension = MakeCurrent(context);
  if (extension == nullptr) return kStatusMissingArgument;

  PMTicketRef ticket = 0;
  OSStatus status = MyGetTicket(printSession, PfConstantString(kPrintSettingsTicketKey), &ticket);
  if (reinitializePrintSettings) {
    CFStringRef ticketModel = nullptr;
    if (status == noErr) {
      PMTicketGetCFString(ticket, kPMTopLevel, kPMTopLevelIndex, PfConstantString(kModelTypeKey),
                          &ticketModel);
    }
    // A ticket made for another model (or none) says nothing about this printer's options.
    const bool sameModel =
        ticketModel != nullptr && extension->modelType != nullptr &&
        CFStringCompare(ticketModel, extension->modelType, 0) == kCFCompareEqualTo;
    status = MySyncPaneFromTicket(extension->customContext, sameModel ? printSession : nullptr);
  } else if (extension->modelType != nullptr && status == noErr) {
    status = PMTicketSetCFString(ticket, MyBundleIdentifier(), PfConstantString(kModelTypeKey),
                                 extension->modelType, kPMUnlocked);
    if (status == noErr) status = MySyncTicketFromPane(extension->customContext, printSession);
  }

  vColorPresetConstraints();
  MyDebugMessage("MySync", status);
  return status;
}

// Two new arrays of summary titles and values for the host; -9530 when they can't be made,
// or the summary's status, with null arrays in both cases.
OSStatus MyGetSummary(PMPDEContext context, CFArrayRef* titleArray, CFArrayRef* summaryArray) {
  if (titleArray == nullptr || summaryArray == nullptr) return kStatusMissingArgument;
  *titleArray = nullptr;
  *summaryArray = nullptr;
  ExtensionContext* extension = MakeCurrent(context);
  if (extension == nullptr) return kStatusMissingArgument;

  CFMutableArrayPtr titles(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
  if (titles == nullptr) return kStatusNoMemory;
  CFMutableArrayPtr values(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
  if (values == nullptr) return kStatusNoMemory;

  const OSStatus status = MyGetSummaryText(extension->customContext, titles.get(), values.get());
  if (status == noErr) {
    *titleArray = titles.release();  // the host owns both now
    *summaryArray = values.release();
  }
  MyDebugMessage("MyGetSummary", status);
  return status;
}

// Embeds the pane's controls once and installs the command handler while the pane shows; the
// first failure of the two steps, else 0.
OSStatus MyOpen(PMPDEContext context) {
  ExtensionContext* extension = MakeCurrent(context);
  if (extension == nullptr) return kStatusMissingArgument;

  OSStatus status = noErr;
  if (!extension->controlsEmbedded) status = myEmbedPaneFromNib(extension);
  if (!extension->helpHandlerInstalled) {
    const OSStatus installed =
        MyInstallHelpEventHandler(GetControlOwner(extension->parentPane),
                                  &extension->helpHandlerRef, &extension->helpHandlerUPP);
    if (installed == noErr) extension->helpHandlerInstalled = 1;
    // A pane whose controls could not be built is not reported as opened.
    if (status == noErr) status = installed;
  }
  MyDebugMessage("MyOpen", status);
  return status;
}

// Removes the command handler while the pane is hidden; the embedded controls stay. The
// removal's status, 0 when none was installed.
OSStatus MyClose(PMPDEContext context) {
  ExtensionContext* extension = MakeCurrent(context);
  if (extension == nullptr) return kStatusMissingArgument;
  const OSStatus status =
      MyRemoveHelpEventHandler(&extension->helpHandlerRef, &extension->helpHandlerUPP);
  extension->helpHandlerInstalled = 0;
  MyDebugMessage("MyClose", status);
  return status;
}

// Removes the command handler and frees the context; the removal's status, 0 (nothing done)
// for a null context.
OSStatus MyTerminate(PMPDEContext context, OSStatus status) {
  (void)status;
  ExtensionContext* extension = MakeCurrent(context);
  if (extension == nullptr) return noErr;
  const OSStatus removed =
      MyRemoveHelpEventHandler(&extension->helpHandlerRef, &extension->helpHandlerUPP);
  if (extension->modelType != nullptr) CFRelease(extension->modelType);
  MyReleaseCustomContext(extension->customContext);
  delete extension;
  globalContext = nullptr;
  MyDebugMessage("MyTerminate", removed);
  return removed;
}

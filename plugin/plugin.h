// Plug-in shell: the factory, the interface objects, the per-dialog context records, the
// lifecycle entry points, the cached bundle and title, and the trace hook.
#pragma once

#include <climits>

#include "platform/Platform.h"

// Statuses of the system.
constexpr OSStatus kStatusNotSupported = -1;  // printer, PPD file or store unavailable
constexpr OSStatus kStatusMissingArgument = -50;
constexpr OSStatus kStatusNoMemory = -9530;  // also: a summary title missing
constexpr OSStatus kStatusEventNotHandled = -9874;
constexpr OSStatus kStatusNoPPD = -30870;  // also: no memory for a choice list
constexpr OSStatus kStatusOptionNotInPPD = -30888;
constexpr OSStatus kStatusSessionDataNotNumber = -30889;
constexpr HRESULT kStatusQueryFailed = HRESULT(0x8000FFFFu);
constexpr HRESULT kStatusNoInterface = HRESULT(0x80000004u);

constexpr OSType kPaneCreator = PfFourCC("qvco");
constexpr UInt32 kPaneMaxWidth = 440;
constexpr UInt32 kPaneMaxHeight = 320;

constexpr int kPaneControlSlotCount = 45;
constexpr int kProfileSettingsControlCount = 19;
constexpr int kMenuSlotCount = 30;
constexpr int kChoiceListSlotCount = 32;

// State of the profile settings view and its edit fields.
struct ProfileEditState {
  Boolean pasteKeyPending;
  SInt32 profileEditMode;
  UInt32 selectedItemID;
  IconRef deviceProfileIcon;
};

// State of the edit-field event handling.
struct EditFieldState {
  ControlRef focusedEditField;
  SInt32 focusedEditFieldID;
  SInt32 inlineFixLength;
  SInt32 inlineTextSize;
  SInt32 inlineScript;
  SInt32 inlineUpdateCount;
  // UTF-16 units of the field's text outside its selection when that update arrived: what the
  // field keeps of its text while it takes in the fixed text.
  SInt32 inlineKeptLength;
  // Why the latest judged change of a field was refused (kEditRefusal... of the edit fields),
  // and what the latest duplicate check found of the file name (kEditFileName...): for a view
  // that shows the reason beside the field.
  SInt32 lastRefusal;
  SInt32 fileNameVerdict;
};

// The pane's state, one per dialog; every reference starts null.
struct CustomContext {
  ControlRef controls[kPaneControlSlotCount];
  ControlRef profileSettingsControls[kProfileSettingsControlCount];
  MenuRef menus[kMenuSlotCount];
  CFMutableArrayRef choiceLists[kChoiceListSlotCount];  // owned
  ProfileEditState editState;
  PMPrintSession savedSession;  // borrowed
  EditFieldState editFieldState;
  // The choice lists were built from a PPD: a bound control without one stays disabled.
  Boolean choicesFromPPD;
};

// One per print dialog that shows the pane.
struct ExtensionContext {
  ControlRef parentPane;
  EventHandlerRef helpHandlerRef;
  EventHandlerUPP helpHandlerUPP;
  CustomContext* customContext;  // owned
  Boolean controlsEmbedded;
  Boolean helpHandlerInstalled;
  CFStringRef modelType;  // owned, may be null
};

// The context of the latest entry-point call; null when no dialog is current.
extern ExtensionContext* globalContext;

// The current context's custom context, or null when no dialog is current.
CustomContext* MyCurrentCustomContext();

// The plug-in's own bundle and the pane title, cached per loaded bundle (borrowed).
CFBundleRef MyGetBundle();
CFBundleRef MyFreeBundle();
CFStringRef MyGetTitle();
CFStringRef MyFreeTitle();

// The plug-in's bundle identifier, which is also the pane kind.
CFStringRef MyBundleIdentifier();

// A new localised string for key in table "Localizable" of the plug-in's bundle, the key itself
// as default; null when there is no bundle.
CFStringRef MyCopyLocalizedString(CFStringRef key);
// The same without a default: null when the table has no entry for key.
CFStringRef MyCopyLocalizedStringIfPresent(CFStringRef key);

CustomContext* MyCreateCustomContext();
void MyReleaseCustomContext(CustomContext* custom);

// Trace hook: every entry point reports its name and status here; it has no output.
PF_EXPORT void MyDebugMessage(const char* message, SInt32 status);

// The factory that the bundle's information dictionary names.
extern "C" PF_EXPORT void* QVPluginFactoryFunction(CFAllocatorRef allocator, CFUUIDRef typeID);

// Lifecycle entry points (the dialog-extension table after Retain, Release, GetAPIVersion).
OSStatus MyPrologue(PMPDEContext* context, OSType* creator, CFStringRef* paneKind,
                    CFStringRef* title, UInt32* maxH, UInt32* maxV);
OSStatus MyInitialize(PMPDEContext context, PMPDEFlags* flags, PMPDERef ref,
                      ControlRef parentUserPane, PMPrintSession printSession);
OSStatus MySync(PMPDEContext context, PMPrintSession printSession,
                Boolean reinitializePrintSettings);
OSStatus MyGetSummary(PMPDEContext context, CFArrayRef* titleArray, CFArrayRef* summaryArray);
OSStatus MyOpen(PMPDEContext context);
OSStatus MyClose(PMPDEContext context);
OSStatus MyTerminate(PMPDEContext context, OSStatus status);

// Room for the POSIX path of the printer's PPD: any path the file system opens, in the bytes of
// its name (whatever their encoding), with the terminator.
constexpr CFIndex kPPDPathBytes = PATH_MAX;
// The POSIX path of the session's current printer's PPD in path; false when the printer or its
// PPD URL can't be had, or the path is longer than any the file system opens.
bool bGetPrinterPPDPath(PMPrintSession printSession, char (&path)[kPPDPathBytes]);

// 0 when the session's printer PPD names a supported model (model string stored, caller owns
// it), -1 otherwise.
OSStatus MyPPDModelConfirmation(PMPrintSession printSession, CFStringRef* modelType);

// User-interface toolkit of the platform layer: a headless model of windows from window
// definitions, controls, popup menus, events routed through handlers, and the user actions that
// produce those events.
#pragma once

#include "platform/CoreServices.h"

// ---------------------------------------------------------------------------------------------
// References and records
// ---------------------------------------------------------------------------------------------

struct PfWindowObject;
struct PfControlObject;
struct PfMenuObject;
struct PfEventObject;
struct PfEventHandlerObject;
struct PfEventTargetObject;
struct PfEventHandlerCallObject;
struct PfNibObject;
struct PfIconObject;

using WindowRef = PfWindowObject*;
using ControlRef = PfControlObject*;
using MenuRef = PfMenuObject*;
using EventRef = PfEventObject*;
using EventHandlerRef = PfEventHandlerObject*;
using EventHandlerCallRef = PfEventHandlerCallObject*;
using EventTargetRef = PfEventTargetObject*;
using IBNibRef = PfNibObject*;
using IconRef = PfIconObject*;

using MenuItemIndex = UInt16;
using MenuCommand = UInt32;
using MenuItemAttributes = UInt32;
using ControlPartCode = SInt16;
using ResType = OSType;
using EventParamName = OSType;
using EventParamType = OSType;
using WindowRegionCode = UInt16;
using WindowClass = UInt32;
using WindowAttributes = UInt32;
using EventTime = double;

struct Rect {
  SInt16 top;
  SInt16 left;
  SInt16 bottom;
  SInt16 right;
};

struct ControlID {
  OSType signature;
  SInt32 id;
};

struct EventTypeSpec {
  UInt32 eventClass;
  UInt32 eventKind;
};

// Command record carried by command events: 14 bytes (attributes, command ID, menu, item).
#pragma pack(push, 2)
struct HICommand {
  UInt32 attributes;
  UInt32 commandID;
  struct {
    UInt32 menuRef;  // the menu's number within the toolkit; 0 for a command without menu
    UInt16 menuItemIndex;
  } menu;
};
#pragma pack(pop)
static_assert(sizeof(HICommand) == 14, "command record is 14 bytes");

// ---------------------------------------------------------------------------------------------
// Statuses and constants
// ---------------------------------------------------------------------------------------------

constexpr OSStatus eventNotHandledErr = -9874;
constexpr OSStatus eventParameterNotFoundErr = -9870;
constexpr OSStatus eventHandlerAlreadyInstalledErr = -9872;
constexpr OSStatus eventInternalErr = -9868;
constexpr OSStatus errDataNotSupported = -30583;  // control data tag the control lacks
constexpr OSStatus errControlIsNotEmbedder = -30590;
constexpr OSStatus errCouldNotEmbed = -30591;    // embedding would make a cycle
constexpr OSStatus errItemNotFound = -30592;     // no such menu item, window or nib entry
constexpr OSStatus errControlDisabled = -30593;  // a user action on a disabled control
constexpr OSStatus errControlHidden = -30594;    // a user action on a hidden control
constexpr OSStatus errNibNotFound = -10;         // no such window definition in the bundle
constexpr OSStatus errNibMalformed = -11;        // the window definition can't be read

constexpr WindowRegionCode kWindowContentRgn = 33;
constexpr WindowRegionCode kWindowStructureRgn = 32;
constexpr WindowClass kDocumentWindowClass = 6;
constexpr WindowAttributes kWindowNoAttributes = 0;

constexpr UInt32 kEventClassControl = PfFourCC("cntl");
constexpr UInt32 kEventClassCommand = PfFourCC("cmds");
constexpr UInt32 kEventClassWindow = PfFourCC("wind");
constexpr UInt32 kEventControlHit = 1;
constexpr UInt32 kEventControlDraw = 4;
constexpr UInt32 kEventControlClick = 13;
constexpr UInt32 kEventCommandProcess = 1;

constexpr EventParamName kEventParamDirectObject = PfFourCC("----");
constexpr EventParamType typeControlRef = PfFourCC("ctrl");
constexpr EventParamType typeHICommand = PfFourCC("hcmd");
constexpr EventParamType typeWindowRef = PfFourCC("wind");

constexpr ResType kControlStaticTextCFStringTag = PfFourCC("cfst");
constexpr ControlPartCode kControlEntireControl = 0;

// Control kinds, as GetControlKind reports them (signature 'appl').
constexpr OSType kControlKindSignatureApple = PfFourCC("appl");
constexpr OSType kControlKindUserPane = PfFourCC("upan");
constexpr OSType kControlKindPopupButton = PfFourCC("popb");
constexpr OSType kControlKindCheckBox = PfFourCC("cbox");
constexpr OSType kControlKindPushButton = PfFourCC("push");
constexpr OSType kControlKindStaticText = PfFourCC("stxt");

struct ControlKind {
  OSType signature;
  OSType kind;
};

// Dialog commands.
constexpr UInt32 kHICommandOK = PfFourCC("ok  ");
constexpr UInt32 kHICommandCancel = PfFourCC("not!");

// ---------------------------------------------------------------------------------------------
// Windows and window definitions
// ---------------------------------------------------------------------------------------------

// A window with an empty root control; its content bounds are contentBounds.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes,
                         const Rect* contentBounds, WindowRef* outWindow);
// Disposes the window, every control still in it, their menus and the handlers installed on
// them.
void DisposeWindow(WindowRef window);
OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds);
OSStatus GetRootControl(WindowRef window, ControlRef* outControl);
EventTargetRef GetWindowEventTarget(WindowRef window);

// A window definition is Contents/Resources/<name>.nib of the bundle: an XML property list.
OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName,
                                        IBNibRef* outNibRef);
void DisposeNibReference(IBNibRef nibRef);
OSStatus CreateWindowFromNib(IBNibRef nibRef, CFStringRef windowName, WindowRef* outWindow);

// ---------------------------------------------------------------------------------------------
// Controls. A null control makes every operation do nothing, read as 0 and return non-zero.
// ---------------------------------------------------------------------------------------------

// A control of kind (kControlKindUserPane, ...PopupButton, ...CheckBox, ...PushButton,
// ...StaticText) with an ID, window-content bounds and a title, embedded in container (the
// window's root control when container is null). A popup starts with an empty menu, value 0,
// minimum 1, maximum 0; a check box with value 0, minimum 0, maximum 1.
OSStatus PfCreateControl(WindowRef window, ControlRef container, OSType kind, const ControlID* id,
                         const Rect* bounds, CFStringRef title, ControlRef* outControl);
// A push button's command ID, sent as a process-command event when the button is clicked.
OSStatus SetControlCommandID(ControlRef control, UInt32 commandID);
OSStatus GetControlCommandID(ControlRef control, UInt32* outCommandID);
// A user pane embedded in the window's root control.
OSStatus CreateUserPaneControl(WindowRef window, const Rect* boundsRect, UInt32 features,
                               ControlRef* outControl);
// The first control in the window's hierarchy (depth first, in embedding order) with the ID.
OSStatus GetControlByID(WindowRef window, const ControlID* id, ControlRef* outControl);
OSStatus GetControlID(ControlRef control, ControlID* outID);
OSStatus GetControlKind(ControlRef control, ControlKind* outKind);
// Moves control (and what it embeds) into container, possibly of another window; its bounds
// stay as they are.
OSStatus EmbedControl(ControlRef control, ControlRef container);
OSStatus GetSuperControl(ControlRef control, ControlRef* outParent);
OSStatus CountSubControls(ControlRef control, UInt16* outNumChildren);
// 1-based index.
OSStatus GetIndexedSubControl(ControlRef control, UInt16 index, ControlRef* outSubControl);
WindowRef GetControlOwner(ControlRef control);
EventTargetRef GetControlEventTarget(ControlRef control);

OSStatus SetControlVisibility(ControlRef control, Boolean isVisible, Boolean doDraw);
Boolean IsControlVisible(ControlRef control);
OSStatus EnableControl(ControlRef control);
OSStatus DisableControl(ControlRef control);
Boolean IsControlEnabled(ControlRef control);

// Bounds are window-content coordinates.
Rect* GetControlBounds(ControlRef control, Rect* outBounds);
OSStatus SetControlBounds(ControlRef control, const Rect* bounds);
void OffsetRect(Rect* r, SInt16 dh, SInt16 dv);

OSStatus SetControlTitleWithCFString(ControlRef control, CFStringRef title);
OSStatus CopyControlTitleAsCFString(ControlRef control, CFStringRef* outTitle);
// Tag 'cfst' (part 0) of a static text: its string, given and taken as a CFStringRef.
OSStatus SetControlData(ControlRef control, ControlPartCode part, ResType tag, UInt32 size,
                        const void* data);
OSStatus GetControlData(ControlRef control, ControlPartCode part, ResType tag, UInt32 bufferSize,
                        void* buffer, UInt32* actualSize);

// Values. Setting a value, minimum or maximum keeps value within minimum..maximum.
SInt16 GetControlValue(ControlRef control);
OSStatus SetControlValue(ControlRef control, SInt16 value);
SInt32 GetControl32BitValue(ControlRef control);
OSStatus SetControl32BitValue(ControlRef control, SInt32 value);
SInt16 GetControlMinimum(ControlRef control);
SInt16 GetControlMaximum(ControlRef control);
SInt32 GetControl32BitMinimum(ControlRef control);
SInt32 GetControl32BitMaximum(ControlRef control);
OSStatus SetControlMinimum(ControlRef control, SInt16 minimum);
OSStatus SetControlMaximum(ControlRef control, SInt16 maximum);
OSStatus SetControl32BitMinimum(ControlRef control, SInt32 minimum);
OSStatus SetControl32BitMaximum(ControlRef control, SInt32 maximum);

// The window's keyboard focus; a null control clears it.
OSStatus SetKeyboardFocus(WindowRef window, ControlRef control, ControlPartCode part);
OSStatus GetKeyboardFocus(WindowRef window, ControlRef* outControl);

// Sends a draw event to the control (routed like every event); the toolkit draws nothing.
OSStatus Draw1Control(ControlRef control);

// ---------------------------------------------------------------------------------------------
// Popup menus. A null menu makes every operation do nothing, read as 0 and return non-zero.
// ---------------------------------------------------------------------------------------------

// The most items a menu holds: item numbers are 16-bit, and an item past this is refused.
constexpr MenuItemIndex kPfMaxMenuItems = 0xFFFF;

MenuRef GetControlPopupMenuHandle(ControlRef control);  // borrowed; null for non-popups
UInt16 CountMenuItems(MenuRef menu);
OSStatus DeleteMenuItems(MenuRef menu, MenuItemIndex firstItem, ItemCount numItems);
OSStatus AppendMenuItemTextWithCFString(MenuRef menu, CFStringRef text,
                                        MenuItemAttributes attributes, MenuCommand commandID,
                                        MenuItemIndex* outNewItem);
// Makes room for numItems items in all (at most kPfMaxMenuItems), so that appending up to that
// many allocates nothing more; the items are unchanged.
OSStatus PfReserveMenuItems(MenuRef menu, ItemCount numItems);
// A new string the caller releases; errItemNotFound for an item outside 1..count.
OSStatus CopyMenuItemTextAsCFString(MenuRef menu, MenuItemIndex item, CFStringRef* outString);

// ---------------------------------------------------------------------------------------------
// Events and handlers
// ---------------------------------------------------------------------------------------------

using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent,
                                         void* inUserData);
// A handler callback is the routine itself: making one allocates nothing and disposing of one
// does nothing, so a callback that is never disposed leaks nothing.
using EventHandlerUPP = EventHandlerProcPtr;

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine);
void DisposeEventHandlerUPP(EventHandlerUPP upp);
// Handlers of one target are called newest first; the handler reference lives until it is
// removed or its target is disposed.
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef);
OSStatus RemoveEventHandler(EventHandlerRef handlerRef);

OSStatus CreateEvent(CFAllocatorRef alloc, UInt32 eventClass, UInt32 eventKind, EventTime when,
                     UInt32 flags, EventRef* outEvent);
EventRef RetainEvent(EventRef event);
void ReleaseEvent(EventRef event);
UInt32 GetEventClass(EventRef event);
UInt32 GetEventKind(EventRef event);
OSStatus SetEventParameter(EventRef event, EventParamName name, EventParamType type, UInt32 size,
                           const void* data);
// eventParameterNotFoundErr when the event lacks the parameter or holds it as another type;
// the copy is cut to bufferSize.
OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* outActualType, UInt32 bufferSize, UInt32* outActualSize,
                           void* outData);
// Offers the event to the target's handlers, then to the targets that contain it (a control's
// container controls, then its window); a handler that returns anything but eventNotHandledErr
// ends the routing. When no handler handled it, the toolkit's standard handling runs. Returns
// the status of the handler that took it, or eventNotHandledErr.
OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target);
// From inside a handler: the rest of the routing (later handlers, containers, standard handling).
OSStatus CallNextEventHandler(EventHandlerCallRef callRef, EventRef event);

// ---------------------------------------------------------------------------------------------
// User actions: what a person does, turned into the events the toolkit would produce.
// ---------------------------------------------------------------------------------------------

// A click on a control: a click event routed from the control; its standard handling toggles a
// check box and then sends a hit event, and sends a push button's command (if it has one).
// Refused (nothing sent) for a disabled or hidden control: errControlDisabled, errControlHidden.
OSStatus PfUserClickControl(ControlRef control);
// Choosing item (1..count) of a popup: the value is set, then a hit event is sent.
OSStatus PfUserChoosePopupItem(ControlRef popup, SInt32 item);
// A menu or key command in the window: a process-command event with a command record, routed
// from the window's focused control when there is one, else from the window.
OSStatus PfUserSendCommand(WindowRef window, UInt32 commandID);
// The window is redrawn: a draw event for the control.
OSStatus PfUserRedrawControl(ControlRef control);

// Object records of the toolkit (windows, controls, menus, handlers, events, window definitions)
// and the helpers that its files share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pf_object.h"
#include "platform/DataBrowser.h"
#include "platform/EditText.h"
#include "platform/Toolkit.h"
#include "platform/ToolkitObserver.h"

// Every toolkit object registers itself while it is live, so that a reference the caller kept
// after a window was disposed is recognised as stale instead of being followed.
struct PfToolkitObject : PfObject {
  explicit PfToolkitObject(CFTypeID type);
  ~PfToolkitObject() override;
  // Ends the object's registration: later lookups treat the reference as invalid, while the
  // memory stays valid for whoever still holds a reference (a routing in progress).
  void vRetire();
};

// True while obj is a registered toolkit object.
bool bToolkitIsLive(const void* obj);

// The live toolkit object behind ref when it has the type, else null.
template <typename T>
T* PfToolkitAs(const void* ref, CFTypeID type) {
  return bToolkitIsLive(ref) ? PfObjectAs<T>(ref, type) : nullptr;
}

struct PfEventHandlerObject;

// A window or a control: both receive events and carry handlers, newest first.
struct PfEventTargetObject : PfToolkitObject {
  using PfToolkitObject::PfToolkitObject;
  std::vector<PfEventHandlerObject*> handlers;  // each holds the reference the install made
};

struct PfEventHandlerObject : PfToolkitObject {
  PfEventHandlerObject() : PfToolkitObject(kPfTypeEventHandler) {}
  bool bHandles(UInt32 eventClass, UInt32 eventKind) const;

  PfEventTargetObject* target = nullptr;
  EventHandlerUPP proc = nullptr;
  std::vector<EventTypeSpec> types;
  void* userData = nullptr;
};

struct PfMenuItem {
  CFStringRef text = nullptr;  // owned copy
  MenuItemAttributes attributes = 0;
  MenuCommand command = 0;
};

struct PfControlObject;

struct PfMenuObject : PfToolkitObject {
  PfMenuObject() : PfToolkitObject(kPfTypeMenu) {}
  ~PfMenuObject() override;
  std::vector<PfMenuItem> items;
  PfControlObject* owner = nullptr;  // the popup whose menu it is
};

struct PfWindowObject;

// State that one kind of control keeps beyond value, range and title (an edit field's text).
struct PfControlKindData {
  virtual ~PfControlKindData() = default;
};

struct PfControlObject : PfEventTargetObject {
  PfControlObject() : PfEventTargetObject(kPfTypeControl) {}
  ~PfControlObject() override;

  OSType kind = kControlKindUserPane;
  bool isRoot = false;
  ControlID id{0, 0};
  Rect bounds{0, 0, 0, 0};
  CFStringRef title = nullptr;  // owned copy; a static text's text
  SInt32 value = 0;
  SInt32 minimum = 0;
  SInt32 maximum = 0;
  UInt32 commandID = 0;
  bool enabled = true;
  bool visible = true;
  bool announced = false;        // observers have been told of it; they hear of nothing before
  PfMenuObject* menu = nullptr;  // popups only; owned
  PfWindowObject* window = nullptr;
  PfControlObject* parent = nullptr;
  std::vector<PfControlObject*> children;  // embedding order; each holds its creation reference
  std::unique_ptr<PfControlKindData> kindData;
};

struct PfWindowObject : PfEventTargetObject {
  PfWindowObject() : PfEventTargetObject(kPfTypeWindow) {}
  Rect content{0, 0, 0, 0};
  PfControlObject* root = nullptr;  // owned
  PfControlObject* focus = nullptr;
};

// The bytes of an event parameter; values up to kInlineSize bytes (references, codes, a
// command, a character's units) are kept without an allocation of their own.
class PfParameterBytes {
 public:
  static constexpr std::size_t kInlineSize = 16;
  void assign(const UInt8* bytes, std::size_t size);
  const UInt8* data() const { return size_ <= kInlineSize ? inline_ : heap_.data(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  UInt8 inline_[kInlineSize] = {};
  std::vector<UInt8> heap_;
  std::size_t size_ = 0;
};

struct PfEventParameter {
  EventParamName name = 0;
  EventParamType type = 0;
  PfParameterBytes bytes;
};

// Room an event makes for its parameters when the first is set; the toolkit's own events carry
// at most three.
inline constexpr std::size_t kPfEventParametersReserved = 4;

struct PfEventObject : PfToolkitObject {
  PfEventObject() : PfToolkitObject(kPfTypeEvent) {}
  UInt32 eventClass = 0;
  UInt32 eventKind = 0;
  EventTime when = 0;
  std::vector<PfEventParameter> parameters;
};

// One routing of one event: the handlers it offers the event to, taken when it starts, and how
// far it got. Lives on the stack of SendEventToEventTarget.
struct PfEventHandlerCallObject {
  PfEventObject* event = nullptr;
  PfEventTargetObject* origin = nullptr;
  std::vector<PfEventHandlerObject*> handlers;  // retained for the routing
  std::size_t next = 0;
  bool finished = false;
};

struct PfNibObject : PfToolkitObject {
  PfNibObject() : PfToolkitObject(kPfTypeNib) {}
  ~PfNibObject() override;
  CFDictionaryRef windows = nullptr;  // retained: window name -> window description
  CFBundleRef bundle = nullptr;       // retained: the bundle whose resource it is
  std::string name;                   // its name, also that of its strings tables
};

// The texts of one window definition as the user reads them: a text's translation in the strings
// table of the bundle named after the definition (<lproj>/<nib name>.strings), else the text.
struct PfNibTexts {
  CFBundleRef bundle = nullptr;  // borrowed
  CFStringRef table = nullptr;   // borrowed
  // A new string: text localised; null for null.
  CFStringRef copy(CFStringRef text) const;
};

// ---- Control kinds: one table for creation, defaults and the window-definition names ----

struct PfControlKindRow {
  OSType kind;
  const char* nibName;
  bool isContainer;
  SInt32 minimum;
  SInt32 maximum;
};

inline constexpr PfControlKindRow kPfControlKinds[] = {
    {kControlKindUserPane, "userPane", true, 0, 0},
    {kControlKindPopupButton, "popupButton", false, 1, 0},
    {kControlKindCheckBox, "checkBox", false, 0, 1},
    {kControlKindPushButton, "pushButton", false, 0, 0},
    {kControlKindStaticText, "staticText", false, 0, 0},
    {kControlKindEditUnicodeText, "editText", false, 0, 0},
    {kControlKindDataBrowser, "dataBrowser", false, 0, 0},
};

// The row of kind, or null for a kind the toolkit lacks.
const PfControlKindRow* PfFindControlKind(OSType kind);

// ---- Shared operations ----

// A live control of window, created with the defaults of its kind and embedded at the end of
// container; null when kind is unknown.
PfControlObject* PfNewControl(PfWindowObject* window, PfControlObject* container, OSType kind,
                              const ControlID& id, const Rect& bounds, CFStringRef title);
// Brings value back within minimum..maximum; an empty range (maximum below minimum) reads 0.
void vClampControlValue(PfControlObject* control);
// Disposes control, everything it embeds, their menus and handlers; detaches it first.
void vDisposeControlTree(PfControlObject* control);
// Removes and releases every handler installed on target.
void vRemoveAllHandlers(PfEventTargetObject* target);
// A new event of class/kind whose direct object is the bytes of type; the caller releases it.
PfEventObject* PfNewEventWithDirectObject(UInt32 eventClass, UInt32 eventKind, EventParamType type,
                                          UInt32 size, const void* data);
// Routes a new control event (direct object: the control) from the control; its status.
OSStatus PfSendControlEvent(PfControlObject* control, UInt32 eventKind);
// Routes a new process-command event for commandID from target; its status.
OSStatus PfSendCommandEvent(PfEventTargetObject* target, UInt32 commandID);
// Standard handling of an event that no handler took; its status, eventNotHandledErr when the
// event has none.
OSStatus PfStandardHandling(PfEventHandlerCallObject& call);
// The UTF-8 form of a string; false for null or unconvertible text.
bool bToolkitUTF8(CFStringRef str, std::string& out);
// noErr when a person can reach the control (it and its containers shown and enabled), else
// errControlHidden, errControlDisabled, or kPfInvalidReferenceErr outside a window.
OSStatus PfCheckReachable(const PfControlObject* control);
// A window-definition code of exactly four printable ASCII characters; false otherwise.
bool PfReadFourCC(CFTypeRef value, OSType& out);

// ---- Notifications to the observers (toolkit_observer.cpp) ----

// A window change; control is the focus for kPfChangeFocus.
void vPfNotifyWindow(PfToolkitChange change, PfWindowObject* window,
                     PfControlObject* control = nullptr);
// A change of a control that observers know of; nothing for one not yet announced.
void vPfNotifyControl(PfToolkitChange change, PfControlObject* control);
// The control is complete: observers hear of its creation, and of its changes from now on.
void vPfAnnounceControl(PfControlObject* control);
void vPfNotifyCell(PfControlObject* browser, DataBrowserItemID item,
                   DataBrowserPropertyID property);

// ---- Hooks of the edit-text controls (toolkit_edit*.cpp) ----
// Each returns false when the control, event or parameter is none of theirs, and otherwise
// stores the outcome in *status.

bool bPfEditTextSetData(PfControlObject* control, ControlPartCode part, ResType tag, UInt32 size,
                        const void* data, OSStatus* status);
bool bPfEditTextGetData(PfControlObject* control, ControlPartCode part, ResType tag,
                        UInt32 bufferSize, void* buffer, UInt32* actualSize, OSStatus* status);
// The standard handling of key, text-input and paste events that no handler took.
bool bPfEditTextStandardHandling(PfEventHandlerCallObject& call, OSStatus* status);
// Converts a parameter held as another type (Unicode text asked for as bytes); false when the
// two types don't convert.
bool bPfCoerceEventParameter(const PfEventParameter& parameter, EventParamType desiredType,
                             UInt32 bufferSize, EventParamType* outActualType,
                             UInt32* outActualSize, void* outData);

// ---- Hooks of the data browser (toolkit_browser.cpp) ----

// Reads the window-definition keys of the control's own kind (a data browser's columns and view
// style); true for kinds that have none, false when the keys are malformed.
bool bPfReadKindNibKeys(PfControlObject* control, CFDictionaryRef desc, const PfNibTexts& texts);
// The standard handling of a data browser's draw event; false for other events and controls.
bool bPfDataBrowserStandardHandling(PfEventHandlerCallObject& call, OSStatus* status);

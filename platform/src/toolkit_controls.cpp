// Controls: creation, the embedding hierarchy, state, bounds, titles, static-text data and
// values. A stale or null control makes every operation do nothing and read as 0.
#include <algorithm>

#include "toolkit_internal.h"

namespace {

PfControlObject* MyControl(ControlRef ref) {
  return PfToolkitAs<PfControlObject>(ref, kPfTypeControl);
}

bool bIsContainer(const PfControlObject* control) {
  return control->isRoot || PfFindControlKind(control->kind)->isContainer;
}

// True when candidate is ancestor itself or lies somewhere below it.
bool bIsSelfOrDescendant(const PfControlObject* candidate, const PfControlObject* ancestor) {
  for (const PfControlObject* c = candidate; c != nullptr; c = c->parent)
    if (c == ancestor) return true;
  return false;
}

// Gives control and its subtree to window, dropping the old window's focus when it was there.
void vMoveToWindow(PfControlObject* control, PfWindowObject* window) {
  if (control->window != nullptr && control->window != window &&
      control->window->focus == control) {
    control->window->focus = nullptr;
    vPfNotifyWindow(kPfChangeFocus, control->window);
  }
  control->window = window;
  for (PfControlObject* child : control->children) vMoveToWindow(child, window);
}

// Depth first in embedding order below control; null when no control carries the ID.
PfControlObject* MyFindByID(PfControlObject* control, const ControlID& id) {
  for (PfControlObject* child : control->children) {
    if (child->id.signature == id.signature && child->id.id == id.id) return child;
    if (PfControlObject* found = MyFindByID(child, id)) return found;
  }
  return nullptr;
}

// Stores one of value, minimum or maximum and clamps the value into the range.
OSStatus MySetRangeField(ControlRef ref, SInt32 PfControlObject::*field, SInt32 v) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  const SInt32 value = control->value, minimum = control->minimum, maximum = control->maximum;
  control->*field = v;
  vClampControlValue(control);
  if (value != control->value || minimum != control->minimum || maximum != control->maximum)
    vPfNotifyControl(kPfChangeControlValue, control);
  return noErr;
}

SInt32 MyGetRangeField(ControlRef ref, SInt32 PfControlObject::*field) {
  const PfControlObject* control = MyControl(ref);
  return control == nullptr ? 0 : control->*field;
}

// True when the part and tag name a static text's string.
bool bIsStaticTextString(const PfControlObject* control, ControlPartCode part, ResType tag) {
  return control->kind == kControlKindStaticText && part == kControlEntireControl &&
         tag == kControlStaticTextCFStringTag;
}

}  // namespace

// ---- Creation and hierarchy ----

// A control of kind embedded in container (the root when null); paramErr for an unknown kind,
// missing bounds or a container of another window, errControlIsNotEmbedder for a container
// that can't embed.
OSStatus PfCreateControl(WindowRef windowRef, ControlRef containerRef, OSType kind,
                         const ControlID* id, const Rect* bounds, CFStringRef title,
                         ControlRef* outControl) {
  if (outControl != nullptr) *outControl = nullptr;
  PfWindowObject* window = PfToolkitAs<PfWindowObject>(windowRef, kPfTypeWindow);
  if (window == nullptr) return kPfInvalidReferenceErr;
  if (bounds == nullptr || PfFindControlKind(kind) == nullptr) return paramErr;
  PfControlObject* container = window->root;
  if (containerRef != nullptr) {
    container = MyControl(containerRef);
    if (container == nullptr) return kPfInvalidReferenceErr;
    if (container->window != window) return paramErr;
    if (!bIsContainer(container)) return errControlIsNotEmbedder;
  }
  PfControlObject* control =
      PfNewControl(window, container, kind, id != nullptr ? *id : ControlID{0, 0}, *bounds, title);
  vPfAnnounceControl(control);
  if (outControl != nullptr) *outControl = control;
  return noErr;
}

// A user pane in the window's root control.
OSStatus CreateUserPaneControl(WindowRef window, const Rect* boundsRect, UInt32,
                               ControlRef* outControl) {
  const ControlID none{0, 0};
  return PfCreateControl(window, nullptr, kControlKindUserPane, &none, boundsRect, nullptr,
                         outControl);
}

OSStatus SetControlCommandID(ControlRef ref, UInt32 commandID) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  control->commandID = commandID;
  return noErr;
}

OSStatus GetControlCommandID(ControlRef ref, UInt32* outCommandID) {
  if (outCommandID == nullptr) return paramErr;
  *outCommandID = 0;
  const PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  *outCommandID = control->commandID;
  return noErr;
}

// The first control below the root (depth first, embedding order) with the ID;
// errItemNotFound when none has it.
OSStatus GetControlByID(WindowRef windowRef, const ControlID* id, ControlRef* outControl) {
  if (outControl == nullptr || id == nullptr) return paramErr;
  *outControl = nullptr;
  PfWindowObject* window = PfToolkitAs<PfWindowObject>(windowRef, kPfTypeWindow);
  if (window == nullptr) return kPfInvalidReferenceErr;
  *outControl = MyFindByID(window->root, *id);
  return *outControl != nullptr ? noErr : errItemNotFound;
}

OSStatus GetControlID(ControlRef ref, ControlID* outID) {
  if (outID == nullptr) return paramErr;
  *outID = ControlID{0, 0};
  const PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  *outID = control->id;
  return noErr;
}

OSStatus GetControlKind(ControlRef ref, ControlKind* outKind) {
  if (outKind == nullptr) return paramErr;
  *outKind = ControlKind{0, 0};
  const PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  *outKind = ControlKind{kControlKindSignatureApple, control->kind};
  return noErr;
}

// Moves control with its subtree to the end of container, possibly in another window; a control
// already in container keeps its place. errControlIsNotEmbedder when container can't embed,
// errCouldNotEmbed when the move would put a control inside itself or move a root.
OSStatus EmbedControl(ControlRef controlRef, ControlRef containerRef) {
  PfControlObject* control = MyControl(controlRef);
  PfControlObject* container = MyControl(containerRef);
  if (control == nullptr || container == nullptr) return kPfInvalidReferenceErr;
  if (!bIsContainer(container)) return errControlIsNotEmbedder;
  if (control->isRoot || bIsSelfOrDescendant(container, control)) return errCouldNotEmbed;
  if (control->parent == container) return noErr;
  auto& siblings = control->parent->children;
  siblings.erase(std::find(siblings.begin(), siblings.end(), control));
  control->parent = container;
  container->children.push_back(control);
  vMoveToWindow(control, container->window);
  vPfNotifyControl(kPfChangeControlEmbedded, control);
  return noErr;
}

// The container of control; errItemNotFound for a root control.
OSStatus GetSuperControl(ControlRef ref, ControlRef* outParent) {
  if (outParent == nullptr) return paramErr;
  *outParent = nullptr;
  const PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  *outParent = control->parent;
  return control->parent != nullptr ? noErr : errItemNotFound;
}

OSStatus CountSubControls(ControlRef ref, UInt16* outNumChildren) {
  if (outNumChildren == nullptr) return paramErr;
  *outNumChildren = 0;
  const PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  *outNumChildren = UInt16(std::min<std::size_t>(control->children.size(), 0xFFFF));
  return noErr;
}

// The index-th (1-based) embedded control; errItemNotFound outside 1..count.
OSStatus GetIndexedSubControl(ControlRef ref, UInt16 index, ControlRef* outSubControl) {
  if (outSubControl == nullptr) return paramErr;
  *outSubControl = nullptr;
  const PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  if (index < 1 || index > control->children.size()) return errItemNotFound;
  *outSubControl = control->children[index - 1];
  return noErr;
}

WindowRef GetControlOwner(ControlRef ref) {
  const PfControlObject* control = MyControl(ref);
  return control == nullptr ? nullptr : control->window;
}

EventTargetRef GetControlEventTarget(ControlRef ref) {
  return MyControl(ref);
}

// ---- State ----

OSStatus SetControlVisibility(ControlRef ref, Boolean isVisible, Boolean) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  if (control->visible == (isVisible != 0)) return noErr;
  control->visible = isVisible != 0;
  vPfNotifyControl(kPfChangeControlVisibility, control);
  return noErr;
}

// The control's own visibility, whatever its containers' is.
Boolean IsControlVisible(ControlRef ref) {
  const PfControlObject* control = MyControl(ref);
  return control != nullptr && control->visible;
}

OSStatus EnableControl(ControlRef ref) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  if (control->enabled) return noErr;
  control->enabled = true;
  vPfNotifyControl(kPfChangeControlEnabled, control);
  return noErr;
}

OSStatus DisableControl(ControlRef ref) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  if (!control->enabled) return noErr;
  control->enabled = false;
  vPfNotifyControl(kPfChangeControlEnabled, control);
  return noErr;
}

// The control's own enabled state, whatever its containers' is.
Boolean IsControlEnabled(ControlRef ref) {
  const PfControlObject* control = MyControl(ref);
  return control != nullptr && control->enabled;
}

// ---- Bounds ----

// The control's bounds in window-content coordinates; all zero for a stale control.
Rect* GetControlBounds(ControlRef ref, Rect* outBounds) {
  if (outBounds == nullptr) return nullptr;
  const PfControlObject* control = MyControl(ref);
  *outBounds = control == nullptr ? Rect{0, 0, 0, 0} : control->bounds;
  return outBounds;
}

OSStatus SetControlBounds(ControlRef ref, const Rect* bounds) {
  if (bounds == nullptr) return paramErr;
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  const Rect& old = control->bounds;
  if (old.top == bounds->top && old.left == bounds->left && old.bottom == bounds->bottom &&
      old.right == bounds->right)
    return noErr;
  control->bounds = *bounds;
  vPfNotifyControl(kPfChangeControlBounds, control);
  return noErr;
}

void OffsetRect(Rect* r, SInt16 dh, SInt16 dv) {
  if (r == nullptr) return;
  r->left = SInt16(r->left + dh);
  r->right = SInt16(r->right + dh);
  r->top = SInt16(r->top + dv);
  r->bottom = SInt16(r->bottom + dv);
}

// ---- Titles and static-text data ----

// Stores a copy of title (null clears it).
OSStatus SetControlTitleWithCFString(ControlRef ref, CFStringRef title) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  CFStringRef copy = title != nullptr ? CFStringCreateCopy(nullptr, title) : nullptr;
  if (title != nullptr && copy == nullptr) return memFullErr;
  const bool same = (copy == nullptr && control->title == nullptr) ||
                    (copy != nullptr && control->title != nullptr && CFEqual(copy, control->title));
  if (control->title != nullptr) CFRelease(control->title);
  control->title = copy;
  if (!same) vPfNotifyControl(kPfChangeControlTitle, control);
  return noErr;
}

// A new string the caller releases, empty when the control has no title.
OSStatus CopyControlTitleAsCFString(ControlRef ref, CFStringRef* outTitle) {
  if (outTitle == nullptr) return paramErr;
  *outTitle = nullptr;
  const PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  *outTitle = control->title != nullptr
                  ? CFStringCreateCopy(nullptr, control->title)
                  : CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
  return *outTitle != nullptr ? noErr : memFullErr;
}

// Sets a static text's string from a CFStringRef (a copy is kept), or an edit field's data;
// errDataNotSupported for other tags and kinds, paramErr for a size other than a string reference's
// or a null string.
OSStatus SetControlData(ControlRef ref, ControlPartCode part, ResType tag, UInt32 size,
                        const void* data) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  OSStatus status = noErr;
  if (bPfEditTextSetData(control, part, tag, size, data, &status)) return status;
  if (!bIsStaticTextString(control, part, tag)) return errDataNotSupported;
  if (size != sizeof(CFStringRef) || data == nullptr) return paramErr;
  CFStringRef text = *static_cast<const CFStringRef*>(data);
  if (text == nullptr || CFGetTypeID(text) != CFStringGetTypeID()) return paramErr;
  return SetControlTitleWithCFString(ref, text);
}

// Gives a static text's string as a new CFStringRef the caller releases (with a null buffer
// only the size), or an edit field's data. paramErr for a buffer too small for a string reference.
OSStatus GetControlData(ControlRef ref, ControlPartCode part, ResType tag, UInt32 bufferSize,
                        void* buffer, UInt32* actualSize) {
  if (actualSize != nullptr) *actualSize = 0;
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  OSStatus handled = noErr;
  if (bPfEditTextGetData(control, part, tag, bufferSize, buffer, actualSize, &handled))
    return handled;
  if (!bIsStaticTextString(control, part, tag)) return errDataNotSupported;
  if (actualSize != nullptr) *actualSize = sizeof(CFStringRef);
  if (buffer == nullptr) return noErr;
  if (bufferSize < sizeof(CFStringRef)) return paramErr;
  CFStringRef text = nullptr;
  const OSStatus status = CopyControlTitleAsCFString(ref, &text);
  if (status != noErr) return status;
  *static_cast<CFStringRef*>(buffer) = text;
  return noErr;
}

// ---- Values: kept as 32 bits; the 16-bit accessors truncate and sign-extend ----

SInt16 GetControlValue(ControlRef ref) {
  return SInt16(MyGetRangeField(ref, &PfControlObject::value));
}
SInt32 GetControl32BitValue(ControlRef ref) {
  return MyGetRangeField(ref, &PfControlObject::value);
}
SInt16 GetControlMinimum(ControlRef ref) {
  return SInt16(MyGetRangeField(ref, &PfControlObject::minimum));
}
SInt16 GetControlMaximum(ControlRef ref) {
  return SInt16(MyGetRangeField(ref, &PfControlObject::maximum));
}
SInt32 GetControl32BitMinimum(ControlRef ref) {
  return MyGetRangeField(ref, &PfControlObject::minimum);
}
SInt32 GetControl32BitMaximum(ControlRef ref) {
  return MyGetRangeField(ref, &PfControlObject::maximum);
}

OSStatus SetControlValue(ControlRef ref, SInt16 v) {
  return MySetRangeField(ref, &PfControlObject::value, v);
}
OSStatus SetControl32BitValue(ControlRef ref, SInt32 v) {
  return MySetRangeField(ref, &PfControlObject::value, v);
}
OSStatus SetControlMinimum(ControlRef ref, SInt16 v) {
  return MySetRangeField(ref, &PfControlObject::minimum, v);
}
OSStatus SetControlMaximum(ControlRef ref, SInt16 v) {
  return MySetRangeField(ref, &PfControlObject::maximum, v);
}
OSStatus SetControl32BitMinimum(ControlRef ref, SInt32 v) {
  return MySetRangeField(ref, &PfControlObject::minimum, v);
}
OSStatus SetControl32BitMaximum(ControlRef ref, SInt32 v) {
  return MySetRangeField(ref, &PfControlObject::maximum, v);
}

// Windows: creation with an empty root control, disposal of everything still in them, bounds
// and keyboard focus.
#include "toolkit_internal.h"

namespace {

// Height of the title bar that the structure region adds above the content.
constexpr SInt16 kTitleBarHeight = 22;

PfWindowObject* MyWindow(WindowRef window) {
  return PfToolkitAs<PfWindowObject>(window, kPfTypeWindow);
}

// True when control lies in window's hierarchy.
bool bControlInWindow(const PfControlObject* control, const PfWindowObject* window) {
  return control->window == window;
}

}  // namespace

// A window whose root control spans the content; paramErr without bounds or out-parameter.
OSStatus CreateNewWindow(WindowClass, WindowAttributes, const Rect* contentBounds,
                         WindowRef* outWindow) {
  if (outWindow != nullptr) *outWindow = nullptr;
  if (contentBounds == nullptr || outWindow == nullptr) return paramErr;
  auto* window = new PfWindowObject();
  window->content = *contentBounds;
  const Rect rootBounds{0, 0, SInt16(contentBounds->bottom - contentBounds->top),
                        SInt16(contentBounds->right - contentBounds->left)};
  window->root =
      PfNewControl(window, nullptr, kControlKindUserPane, ControlID{0, 0}, rootBounds, nullptr);
  window->root->isRoot = true;
  window->root->announced = true;
  *outWindow = window;
  vPfNotifyWindow(kPfChangeWindowCreated, window);
  return noErr;
}

// Disposes the window, its root control with everything embedded in it, and its handlers;
// a stale or null window is ignored.
void DisposeWindow(WindowRef ref) {
  PfWindowObject* window = MyWindow(ref);
  if (window == nullptr) return;
  vRemoveAllHandlers(window);
  vDisposeControlTree(window->root);
  window->root = nullptr;
  vPfNotifyWindow(kPfChangeWindowDisposed, window);
  window->vRetire();
  CFRelease(window);
}

// Content bounds, or the structure bounds with the title bar; paramErr for other regions.
OSStatus GetWindowBounds(WindowRef ref, WindowRegionCode regionCode, Rect* globalBounds) {
  if (globalBounds == nullptr) return paramErr;
  *globalBounds = Rect{0, 0, 0, 0};
  PfWindowObject* window = MyWindow(ref);
  if (window == nullptr) return kPfInvalidReferenceErr;
  if (regionCode == kWindowContentRgn) {
    *globalBounds = window->content;
  } else if (regionCode == kWindowStructureRgn) {
    *globalBounds = window->content;
    globalBounds->top = SInt16(globalBounds->top - kTitleBarHeight);
  } else {
    return paramErr;
  }
  return noErr;
}

// The window's root control; kPfInvalidReferenceErr for a stale window.
OSStatus GetRootControl(WindowRef ref, ControlRef* outControl) {
  if (outControl == nullptr) return paramErr;
  *outControl = nullptr;
  PfWindowObject* window = MyWindow(ref);
  if (window == nullptr) return kPfInvalidReferenceErr;
  *outControl = window->root;
  return noErr;
}

// The window as an event target; null for a stale window.
EventTargetRef GetWindowEventTarget(WindowRef ref) {
  return MyWindow(ref);
}

// Gives control the keyboard focus (null clears it); paramErr for a control of another window.
OSStatus SetKeyboardFocus(WindowRef ref, ControlRef controlRef, ControlPartCode) {
  PfWindowObject* window = MyWindow(ref);
  if (window == nullptr) return kPfInvalidReferenceErr;
  if (controlRef == nullptr) {
    if (window->focus != nullptr) {
      window->focus = nullptr;
      vPfNotifyWindow(kPfChangeFocus, window);
    }
    return noErr;
  }
  PfControlObject* control = PfToolkitAs<PfControlObject>(controlRef, kPfTypeControl);
  if (control == nullptr) return kPfInvalidReferenceErr;
  if (!bControlInWindow(control, window)) return paramErr;
  if (window->focus == control) return noErr;
  window->focus = control;
  vPfNotifyWindow(kPfChangeFocus, window, control);
  return noErr;
}

// The focused control, null when none; kPfInvalidReferenceErr for a stale window.
OSStatus GetKeyboardFocus(WindowRef ref, ControlRef* outControl) {
  if (outControl == nullptr) return paramErr;
  *outControl = nullptr;
  PfWindowObject* window = MyWindow(ref);
  if (window == nullptr) return kPfInvalidReferenceErr;
  *outControl = window->focus;
  return noErr;
}

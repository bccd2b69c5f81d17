// User actions: what a person does to a window, turned into the events the toolkit produces.
// Each returns the status of the routing it started, or why the action was refused.
#include "toolkit_internal.h"

namespace {

PfControlObject* MyControl(ControlRef ref) {
  return PfToolkitAs<PfControlObject>(ref, kPfTypeControl);
}

}  // namespace

// noErr when a person can reach control: it and every container above it are shown and
// enabled. A hidden control or container wins over a disabled one, since what is not shown
// can't be clicked at all.
OSStatus PfCheckReachable(const PfControlObject* control) {
  if (control->window == nullptr) return kPfInvalidReferenceErr;
  for (const PfControlObject* c = control; c != nullptr; c = c->parent)
    if (!c->visible) return errControlHidden;
  for (const PfControlObject* c = control; c != nullptr; c = c->parent)
    if (!c->enabled) return errControlDisabled;
  return noErr;
}

// Routes a draw event from the control; the toolkit itself draws nothing.
OSStatus Draw1Control(ControlRef ref) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  return PfSendControlEvent(control, kEventControlDraw);
}

// A click: a click event from the control, whose standard handling toggles, commands and hits.
OSStatus PfUserClickControl(ControlRef ref) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  const OSStatus reachable = PfCheckReachable(control);
  if (reachable != noErr) return reachable;
  return PfSendControlEvent(control, kEventControlClick);
}

// Choosing item of a popup: the value is set, then a hit event is routed; errItemNotFound for
// an item outside 1..count (or a control without menu).
OSStatus PfUserChoosePopupItem(ControlRef ref, SInt32 item) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  const OSStatus reachable = PfCheckReachable(control);
  if (reachable != noErr) return reachable;
  if (control->menu == nullptr || item < 1 || std::size_t(item) > control->menu->items.size())
    return errItemNotFound;
  const SInt32 before = control->value;
  control->value = item;
  vClampControlValue(control);
  if (control->value != before) vPfNotifyControl(kPfChangeControlValue, control);
  return PfSendControlEvent(control, kEventControlHit);
}

// A command: a process-command event routed from the focused control, else from the window.
OSStatus PfUserSendCommand(WindowRef ref, UInt32 commandID) {
  PfWindowObject* window = PfToolkitAs<PfWindowObject>(ref, kPfTypeWindow);
  if (window == nullptr) return kPfInvalidReferenceErr;
  PfEventTargetObject* from = window;
  if (window->focus != nullptr) from = window->focus;
  return PfSendCommandEvent(from, commandID);
}

OSStatus PfUserRedrawControl(ControlRef control) {
  return Draw1Control(control);
}

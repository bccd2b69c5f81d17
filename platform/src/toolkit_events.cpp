// Events and their handlers: parameters, handler installation, routing from a control through
// its containers to its window, and the standard handling of events that nobody took.
#include <algorithm>
#include <cstring>

#include "toolkit_internal.h"

namespace {

PfEventObject* MyEvent(EventRef ref) {
  return PfToolkitAs<PfEventObject>(ref, kPfTypeEvent);
}

// The live window or control behind a target reference, else null.
PfEventTargetObject* MyTarget(EventTargetRef ref) {
  if (!bToolkitIsLive(ref)) return nullptr;
  PfObject* obj = PfObjectOf(ref);
  if (obj->typeID != kPfTypeWindow && obj->typeID != kPfTypeControl) return nullptr;
  return static_cast<PfEventTargetObject*>(obj);
}

// Routings in progress, innermost last, so that a call reference from a handler can be checked.
std::vector<PfEventHandlerCallObject*>& MyActiveCalls() {
  static auto* calls = new std::vector<PfEventHandlerCallObject*>();
  return *calls;
}

// Calls visit with each target an event from origin visits, in order: origin, its containers up
// to the root, its window.
template <typename Visit>
void vVisitRoutingChain(PfEventTargetObject* origin, Visit visit) {
  visit(origin);
  if (origin->typeID != kPfTypeControl) return;
  auto* control = static_cast<PfControlObject*>(origin);
  for (PfControlObject* c = control->parent; c != nullptr; c = c->parent) visit(c);
  if (control->window != nullptr) visit(control->window);
}

// Handler lists of ended routings, emptied, kept so that the next routings reuse their storage.
std::vector<std::vector<PfEventHandlerObject*>>& MySpareHandlerLists() {
  static auto* spares = new std::vector<std::vector<PfEventHandlerObject*>>();
  return *spares;
}

// Offers the event to the handlers not yet called; when none takes it, runs the standard
// handling. A handler removed (or whose target was disposed) since the routing began is skipped.
OSStatus MyContinueRouting(PfEventHandlerCallObject& call) {
  while (call.next < call.handlers.size()) {
    PfEventHandlerObject* handler = call.handlers[call.next++];
    if (!bToolkitIsLive(handler)) continue;
    const OSStatus status = handler->proc(&call, call.event, handler->userData);
    // The handler passed the event on itself: the rest of the routing already ran.
    if (call.finished) return status;
    if (status != eventNotHandledErr) {
      call.finished = true;
      return status;
    }
  }
  call.finished = true;
  return PfStandardHandling(call);
}

// Keeps the handlers and the origin alive for the whole routing and registers the call.
struct MyRoutingScope {
  explicit MyRoutingScope(PfEventHandlerCallObject& c) : call(c) {
    CFRetain(call.event);
    CFRetain(call.origin);
    for (PfEventHandlerObject* handler : call.handlers) CFRetain(handler);
    MyActiveCalls().push_back(&call);
  }
  ~MyRoutingScope() {
    auto& calls = MyActiveCalls();
    calls.erase(std::find(calls.begin(), calls.end(), &call));
    for (PfEventHandlerObject* handler : call.handlers) CFRelease(handler);
    CFRelease(call.origin);
    CFRelease(call.event);
    call.handlers.clear();
    MySpareHandlerLists().push_back(std::move(call.handlers));
  }
  MyRoutingScope(const MyRoutingScope&) = delete;
  MyRoutingScope& operator=(const MyRoutingScope&) = delete;
  PfEventHandlerCallObject& call;
};

// The first status of the two that is not eventNotHandledErr, else eventNotHandledErr.
OSStatus MyFirstHandled(OSStatus a, OSStatus b) {
  return a != eventNotHandledErr ? a : b;
}

}  // namespace

void PfParameterBytes::assign(const UInt8* bytes, std::size_t size) {
  size_ = size;
  if (size <= kInlineSize) {
    heap_ = std::vector<UInt8>();
    if (size > 0) std::memcpy(inline_, bytes, size);
  } else {
    heap_.assign(bytes, bytes + size);
  }
}

// ---- Handlers ----

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) {
  return userRoutine;
}

void DisposeEventHandlerUPP(EventHandlerUPP) {}

// Installs handler on target ahead of the ones already there; paramErr without a routine or
// event types.
OSStatus InstallEventHandler(EventTargetRef targetRef, EventHandlerUPP proc, ItemCount numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef) {
  if (outRef != nullptr) *outRef = nullptr;
  PfEventTargetObject* target = MyTarget(targetRef);
  if (target == nullptr) return kPfInvalidReferenceErr;
  if (proc == nullptr || numTypes == 0 || list == nullptr) return paramErr;
  auto* handler = new PfEventHandlerObject();
  handler->target = target;
  handler->proc = proc;
  handler->types.assign(list, list + numTypes);
  handler->userData = userData;
  target->handlers.insert(target->handlers.begin(), handler);
  if (outRef != nullptr) *outRef = handler;
  return noErr;
}

// Removes and frees the handler; kPfInvalidReferenceErr when it was removed already or its
// target was disposed.
OSStatus RemoveEventHandler(EventHandlerRef ref) {
  PfEventHandlerObject* handler = PfToolkitAs<PfEventHandlerObject>(ref, kPfTypeEventHandler);
  if (handler == nullptr) return kPfInvalidReferenceErr;
  auto& handlers = handler->target->handlers;
  handlers.erase(std::find(handlers.begin(), handlers.end(), handler));
  handler->target = nullptr;
  handler->vRetire();
  CFRelease(handler);
  return noErr;
}

// ---- Events ----

// A new event with one reference; paramErr without out-parameter.
OSStatus CreateEvent(CFAllocatorRef, UInt32 eventClass, UInt32 eventKind, EventTime when, UInt32,
                     EventRef* outEvent) {
  if (outEvent == nullptr) return paramErr;
  auto* event = new PfEventObject();
  event->eventClass = eventClass;
  event->eventKind = eventKind;
  event->when = when;
  *outEvent = event;
  return noErr;
}

EventRef RetainEvent(EventRef ref) {
  if (MyEvent(ref) != nullptr) CFRetain(ref);
  return ref;
}

void ReleaseEvent(EventRef ref) {
  if (MyEvent(ref) != nullptr) CFRelease(ref);
}

UInt32 GetEventClass(EventRef ref) {
  const PfEventObject* event = MyEvent(ref);
  return event == nullptr ? 0 : event->eventClass;
}

UInt32 GetEventKind(EventRef ref) {
  const PfEventObject* event = MyEvent(ref);
  return event == nullptr ? 0 : event->eventKind;
}

// Stores a copy of the bytes under name, replacing what was there; paramErr for missing data.
OSStatus SetEventParameter(EventRef ref, EventParamName name, EventParamType type, UInt32 size,
                           const void* data) {
  PfEventObject* event = MyEvent(ref);
  if (event == nullptr) return kPfInvalidReferenceErr;
  if (data == nullptr && size != 0) return paramErr;
  if (event->parameters.empty()) event->parameters.reserve(kPfEventParametersReserved);
  auto found = std::find_if(event->parameters.begin(), event->parameters.end(),
                            [&](const PfEventParameter& p) { return p.name == name; });
  PfEventParameter& parameter =
      found != event->parameters.end() ? *found : event->parameters.emplace_back();
  parameter.name = name;
  parameter.type = type;
  parameter.bytes.assign(static_cast<const UInt8*>(data), size);
  return noErr;
}

// Copies the parameter, cut to bufferSize; eventParameterNotFoundErr, with nothing written,
// when the event lacks it or holds it as a type that does not convert.
OSStatus GetEventParameter(EventRef ref, EventParamName name, EventParamType desiredType,
                           EventParamType* outActualType, UInt32 bufferSize, UInt32* outActualSize,
                           void* outData) {
  const PfEventObject* event = MyEvent(ref);
  if (event == nullptr) return kPfInvalidReferenceErr;
  for (const PfEventParameter& p : event->parameters) {
    if (p.name != name) continue;
    if (p.type != desiredType) {
      return bPfCoerceEventParameter(p, desiredType, bufferSize, outActualType, outActualSize,
                                     outData)
                 ? noErr
                 : eventParameterNotFoundErr;
    }
    if (outActualType != nullptr) *outActualType = p.type;
    if (outActualSize != nullptr) *outActualSize = UInt32(p.bytes.size());
    if (outData != nullptr && !p.bytes.empty())
      std::memcpy(outData, p.bytes.data(), std::min<std::size_t>(bufferSize, p.bytes.size()));
    return noErr;
  }
  return eventParameterNotFoundErr;
}

// ---- Routing ----

// Routes the event from target; the status of the handler that took it, of the standard
// handling, or eventNotHandledErr.
OSStatus SendEventToEventTarget(EventRef ref, EventTargetRef targetRef) {
  PfEventObject* event = MyEvent(ref);
  PfEventTargetObject* origin = MyTarget(targetRef);
  if (event == nullptr || origin == nullptr) return kPfInvalidReferenceErr;
  PfEventHandlerCallObject call;
  call.event = event;
  call.origin = origin;
  auto& spares = MySpareHandlerLists();
  if (!spares.empty()) {
    call.handlers.swap(spares.back());
    spares.pop_back();
  }
  vVisitRoutingChain(origin, [&](PfEventTargetObject* target) {
    for (PfEventHandlerObject* handler : target->handlers)
      if (handler->bHandles(event->eventClass, event->eventKind)) call.handlers.push_back(handler);
  });
  MyRoutingScope scope(call);
  return MyContinueRouting(call);
}

// Runs the rest of the routing that called the handler; eventNotHandledErr when that routing
// has already ended, paramErr for a call reference of no routing in progress.
OSStatus CallNextEventHandler(EventHandlerCallRef callRef, EventRef) {
  const auto& calls = MyActiveCalls();
  if (std::find(calls.begin(), calls.end(), callRef) == calls.end()) return paramErr;
  if (callRef->finished) return eventNotHandledErr;
  return MyContinueRouting(*callRef);
}

PfEventObject* PfNewEventWithDirectObject(UInt32 eventClass, UInt32 eventKind, EventParamType type,
                                          UInt32 size, const void* data) {
  EventRef event = nullptr;
  CreateEvent(nullptr, eventClass, eventKind, 0, 0, &event);
  SetEventParameter(event, kEventParamDirectObject, type, size, data);
  return event;
}

OSStatus PfSendControlEvent(PfControlObject* control, UInt32 eventKind) {
  ControlRef direct = control;
  PfEventObject* event = PfNewEventWithDirectObject(kEventClassControl, eventKind, typeControlRef,
                                                    sizeof direct, &direct);
  const OSStatus status = SendEventToEventTarget(event, control);
  ReleaseEvent(event);
  return status;
}

OSStatus PfSendCommandEvent(PfEventTargetObject* target, UInt32 commandID) {
  const HICommand command{0, commandID, {0, 0}};
  PfEventObject* event = PfNewEventWithDirectObject(kEventClassCommand, kEventCommandProcess,
                                                    typeHICommand, sizeof command, &command);
  const OSStatus status = SendEventToEventTarget(event, target);
  ReleaseEvent(event);
  return status;
}

// Edit fields edit on the key, text and paste events that nobody took, a data browser fetches
// its cells on a draw. A click that nobody took
// acts on its control: a check box toggles, a push button sends its command, and then every
// control reports a hit. The result is the first of those follow-up
// events that a handler took, else eventNotHandledErr.
OSStatus PfStandardHandling(PfEventHandlerCallObject& call) {
  OSStatus handled = eventNotHandledErr;
  if (bPfEditTextStandardHandling(call, &handled)) return handled;
  if (bPfDataBrowserStandardHandling(call, &handled)) return handled;
  if (call.event->eventClass != kEventClassControl || call.event->eventKind != kEventControlClick)
    return eventNotHandledErr;
  // A handler may have disposed the control's window while the click was routed.
  PfControlObject* control = PfToolkitAs<PfControlObject>(call.origin, kPfTypeControl);
  if (control == nullptr) return eventNotHandledErr;
  OSStatus status = eventNotHandledErr;
  if (control->kind == kControlKindCheckBox) {
    const SInt32 before = control->value;
    control->value = 1 - control->value;
    vClampControlValue(control);
    if (control->value != before) vPfNotifyControl(kPfChangeControlValue, control);
  } else if (control->kind == kControlKindPushButton && control->commandID != 0) {
    status = PfSendCommandEvent(control, control->commandID);
    // The routing holds the control, so the check reads valid memory even after a disposal.
    if (!bToolkitIsLive(control)) return status;
  }
  return MyFirstHandled(status, PfSendControlEvent(control, kEventControlHit));
}

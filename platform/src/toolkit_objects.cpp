// Lifetime of toolkit objects: registration, creation of controls with their kind's defaults,
// and disposal of whole control trees.
#include <algorithm>
#include <unordered_set>

#include "toolkit_internal.h"

namespace {

// The toolkit runs on the host's user-interface thread only, so the registry needs no lock.
std::unordered_set<const void*>& MyLiveObjects() {
  // Never destroyed: objects that outlive main still unregister on their way out.
  static auto* live = new std::unordered_set<const void*>();
  return *live;
}

const void* MyKey(const PfObject* obj) {
  return static_cast<const void*>(obj);
}

}  // namespace

PfToolkitObject::PfToolkitObject(CFTypeID type) : PfObject(type) {
  MyLiveObjects().insert(MyKey(this));
}

PfToolkitObject::~PfToolkitObject() {
  vRetire();
}

void PfToolkitObject::vRetire() {
  MyLiveObjects().erase(MyKey(this));
}

bool bToolkitIsLive(const void* obj) {
  return obj != nullptr && MyLiveObjects().count(obj) != 0;
}

bool PfEventHandlerObject::bHandles(UInt32 eventClass, UInt32 eventKind) const {
  return std::any_of(types.begin(), types.end(), [&](const EventTypeSpec& t) {
    return t.eventClass == eventClass && t.eventKind == eventKind;
  });
}

PfMenuObject::~PfMenuObject() {
  for (const PfMenuItem& item : items) CFRelease(item.text);
}

PfControlObject::~PfControlObject() {
  if (title != nullptr) CFRelease(title);
}

PfNibObject::~PfNibObject() {
  if (windows != nullptr) CFRelease(windows);
}

const PfControlKindRow* PfFindControlKind(OSType kind) {
  for (const PfControlKindRow& row : kPfControlKinds)
    if (row.kind == kind) return &row;
  return nullptr;
}

PfControlObject* PfNewControl(PfWindowObject* window, PfControlObject* container, OSType kind,
                              const ControlID& id, const Rect& bounds, CFStringRef title) {
  const PfControlKindRow* row = PfFindControlKind(kind);
  if (row == nullptr) return nullptr;
  auto* control = new PfControlObject();
  control->kind = kind;
  control->id = id;
  control->bounds = bounds;
  control->title = title != nullptr ? CFStringCreateCopy(nullptr, title) : nullptr;
  control->minimum = row->minimum;
  control->maximum = row->maximum;
  control->value = 0;
  if (kind == kControlKindPopupButton) {
    control->menu = new PfMenuObject();
    control->menu->owner = control;
  }
  control->window = window;
  if (container != nullptr) {
    control->parent = container;
    container->children.push_back(control);
  }
  return control;
}

void vClampControlValue(PfControlObject* control) {
  if (control->maximum < control->minimum) {
    // A popup before its items exist has the range 1..0: no item is chosen.
    control->value = 0;
    return;
  }
  control->value = std::clamp(control->value, control->minimum, control->maximum);
}

void vRemoveAllHandlers(PfEventTargetObject* target) {
  std::vector<PfEventHandlerObject*> handlers;
  handlers.swap(target->handlers);
  for (PfEventHandlerObject* handler : handlers) {
    handler->target = nullptr;
    handler->vRetire();
    CFRelease(handler);
  }
}

void vDisposeControlTree(PfControlObject* control) {
  // Children first, each detaching itself, so that the loop always takes the current first.
  while (!control->children.empty()) vDisposeControlTree(control->children.front());
  if (control->window != nullptr && control->window->focus == control) {
    control->window->focus = nullptr;
    vPfNotifyWindow(kPfChangeFocus, control->window);
  }
  if (!control->isRoot) vPfNotifyControl(kPfChangeControlDisposed, control);
  if (control->parent != nullptr) {
    auto& siblings = control->parent->children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), control));
    control->parent = nullptr;
  }
  control->window = nullptr;
  vRemoveAllHandlers(control);
  if (control->menu != nullptr) {
    control->menu->owner = nullptr;
    control->menu->vRetire();
    CFRelease(control->menu);
    control->menu = nullptr;
  }
  control->vRetire();
  CFRelease(control);
}

bool bToolkitUTF8(CFStringRef str, std::string& out) {
  out.clear();
  if (str == nullptr) return false;
  const CFIndex length = CFStringGetLength(str);
  CFIndex used = 0;
  CFStringGetBytes(str, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
  out.resize(std::size_t(used));
  const CFIndex converted =
      CFStringGetBytes(str, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                       reinterpret_cast<UInt8*>(out.data()), used, &used);
  out.resize(std::size_t(used));
  return converted == length;
}

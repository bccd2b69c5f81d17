// Lifetime of toolkit objects: registration, creation of controls with their kind's defaults,
// and disposal of whole control trees.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "toolkit_internal.h"

namespace {

// The addresses of the live toolkit objects, in an open-addressed table: linear probing, and a
// removal moves the entries after it back, so that no marker of a removed entry is left.
// Registering an object allocates nothing but the table's growth. The table has no destructor
// and is never freed: objects that outlive main still unregister on their way out.
class MyLiveTable {
 public:
  void vInsert(const void* obj) {
    if ((count_ + 1) * 2 > mask_ + 1) vGrow();  // also the first insertion
    std::size_t i = iHome(obj);
    while (slots_[i] != nullptr) {
      if (slots_[i] == obj) return;
      i = (i + 1) & mask_;
    }
    slots_[i] = obj;
    ++count_;
  }

  void vErase(const void* obj) {
    if (count_ == 0) return;
    std::size_t i = iHome(obj);
    while (slots_[i] != obj) {
      if (slots_[i] == nullptr) return;
      i = (i + 1) & mask_;
    }
    // An entry further on moves into the gap when the gap lies between its home and its slot.
    for (std::size_t j = (i + 1) & mask_; slots_[j] != nullptr; j = (j + 1) & mask_) {
      if (((j - iHome(slots_[j])) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = nullptr;
    --count_;
  }

  bool bHolds(const void* obj) const {
    if (count_ == 0) return false;
    for (std::size_t i = iHome(obj); slots_[i] != nullptr; i = (i + 1) & mask_)
      if (slots_[i] == obj) return true;
    return false;
  }

 private:
  std::size_t iHome(const void* obj) const {
    // Objects are aligned, so the low bits say nothing; the multiplication spreads the rest.
    const std::uint64_t h =
        (std::uint64_t(reinterpret_cast<std::uintptr_t>(obj)) >> 4) * 0x9E3779B97F4A7C15ull;
    return std::size_t(h >> 32) & mask_;
  }

  void vGrow() {
    const void** old = slots_;
    const std::size_t oldSize = old == nullptr ? 0 : mask_ + 1;
    const std::size_t size = oldSize == 0 ? kFirstSize : oldSize * 2;
    slots_ = new const void*[size]();
    mask_ = size - 1;
    count_ = 0;
    for (std::size_t i = 0; i < oldSize; ++i)
      if (old[i] != nullptr) vInsert(old[i]);
    delete[] old;
  }

  static constexpr std::size_t kFirstSize = 128;  // a power of two, as every size after it
  const void** slots_ = nullptr;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// The toolkit runs on the host's user-interface thread only, so the registry needs no lock.
constinit MyLiveTable gLiveObjects;

MyLiveTable& MyLiveObjects() {
  return gLiveObjects;
}

const void* MyKey(const PfObject* obj) {
  return static_cast<const void*>(obj);
}

}  // namespace

PfToolkitObject::PfToolkitObject(CFTypeID type) : PfObject(type) {
  MyLiveObjects().vInsert(MyKey(this));
}

PfToolkitObject::~PfToolkitObject() {
  vRetire();
}

void PfToolkitObject::vRetire() {
  MyLiveObjects().vErase(MyKey(this));
}

bool bToolkitIsLive(const void* obj) {
  return obj != nullptr && MyLiveObjects().bHolds(obj);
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
  if (bundle != nullptr) CFRelease(bundle);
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

// Observers of the toolkit: registration, and the notification that every change point of the
// toolkit makes. With no observer registered a notification is one test of an empty list.
#include <algorithm>
#include <vector>

#include "toolkit_internal.h"

struct PfToolkitObserverRegistration {
  PfToolkitObserverProc proc;
  void* userData;
  bool removed;
};

namespace {

// The toolkit runs on the host's user-interface thread only, so the list needs no lock.
struct MyObservers {
  std::vector<PfToolkitObserverRegistration*> list;
  int callDepth = 0;  // notifications in progress; removals wait until the outermost ends
};

MyObservers& MyRegistry() {
  // Never destroyed: controls disposed after main still notify on their way out.
  static auto* registry = new MyObservers();
  return *registry;
}

// Frees the registrations removed while notifications were running.
void vSweepRemoved(MyObservers& registry) {
  auto& list = registry.list;
  const auto removed =
      std::stable_partition(list.begin(), list.end(),
                            [](const PfToolkitObserverRegistration* r) { return !r->removed; });
  for (auto it = removed; it != list.end(); ++it) delete *it;
  list.erase(removed, list.end());
}

void vNotify(const PfToolkitChangeRecord& record) {
  MyObservers& registry = MyRegistry();
  if (registry.list.empty()) return;
  ++registry.callDepth;
  // By index: an observer added during the call is appended and called too.
  for (std::size_t k = 0; k < registry.list.size(); ++k) {
    PfToolkitObserverRegistration* registration = registry.list[k];
    if (!registration->removed) registration->proc(&record, registration->userData);
  }
  if (--registry.callDepth == 0) vSweepRemoved(registry);
}

}  // namespace

OSStatus PfAddToolkitObserver(PfToolkitObserverProc proc, void* userData,
                              PfToolkitObserverRef* outRef) {
  if (outRef != nullptr) *outRef = nullptr;
  if (proc == nullptr || outRef == nullptr) return paramErr;
  auto* registration = new PfToolkitObserverRegistration{proc, userData, false};
  MyRegistry().list.push_back(registration);
  *outRef = registration;
  return noErr;
}

OSStatus PfRemoveToolkitObserver(PfToolkitObserverRef ref) {
  MyObservers& registry = MyRegistry();
  const auto found = std::find(registry.list.begin(), registry.list.end(), ref);
  if (ref == nullptr || found == registry.list.end() || ref->removed) return kPfInvalidReferenceErr;
  ref->removed = true;
  if (registry.callDepth == 0) vSweepRemoved(registry);
  return noErr;
}

void vPfNotifyWindow(PfToolkitChange change, PfWindowObject* window, PfControlObject* control) {
  if (MyRegistry().list.empty()) return;
  vNotify(PfToolkitChangeRecord{change, window, control, kDataBrowserNoItem,
                                kDataBrowserItemNoProperty});
}

void vPfNotifyControl(PfToolkitChange change, PfControlObject* control) {
  if (MyRegistry().list.empty() || !control->announced) return;
  vNotify(PfToolkitChangeRecord{change, control->window, control, kDataBrowserNoItem,
                                kDataBrowserItemNoProperty});
}

void vPfAnnounceControl(PfControlObject* control) {
  control->announced = true;
  vPfNotifyControl(kPfChangeControlCreated, control);
}

void vPfNotifyCell(PfControlObject* browser, DataBrowserItemID item,
                   DataBrowserPropertyID property) {
  if (MyRegistry().list.empty() || !browser->announced) return;
  vNotify(PfToolkitChangeRecord{kPfChangeBrowserCell, browser->window, browser, item, property});
}

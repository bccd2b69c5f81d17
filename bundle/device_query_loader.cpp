// The device query as the bundle's executable reaches it: in the bundle's second shared
// object, loaded when the first query has a printer to ask.
#include <atomic>

#include "bundle/device_query_object.h"

namespace {

// Whether the session's printer has a device URI with a network location. Without one the
// query asks nothing and leaves only an empty report, which the host reads as the report of a
// dialog in which no query ran: so the query's object need not be loaded for it.
bool bMyPrinterHasNetLocation(PMPrintSession session) {
  PMPrinter printer = nullptr;
  if (PMSessionGetCurrentPrinter(session, &printer) != noErr || printer == nullptr) return false;
  CFURLRef rawURI = nullptr;
  if (PMPrinterGetDeviceURI(printer, &rawURI) != noErr || rawURI == nullptr) return false;
  const CFPtr<CFURLRef> deviceURI(rawURI);
  const CFPtr<CFStringRef> location(CFURLCopyNetLocation(deviceURI.get()));
  return location != nullptr;
}

// The query's entry point, loaded on the first call; null when the object can't be loaded.
DeviceQueryEntry MyDeviceQueryEntry() {
  static const DeviceQueryEntry entry = [] {
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR(QV_BUNDLE_IDENTIFIER));
    return reinterpret_cast<DeviceQueryEntry>(PfBundleGetFunctionPointerInObject(
        bundle, PfConstantString(kDeviceQueryObject), PfConstantString(kDeviceQueryEntry)));
  }();
  return entry;
}

// Set once the query's object is loaded: from then on every call runs the query itself.
std::atomic<bool> gDeviceQueryLoaded{false};

}  // namespace

OSStatus GetProfilesFromMIB(CustomContext* custom) {
  if (custom == nullptr || custom->savedSession == nullptr) return noErr;
  if (!gDeviceQueryLoaded.load() && !bMyPrinterHasNetLocation(custom->savedSession)) return noErr;
  const DeviceQueryEntry entry = MyDeviceQueryEntry();
  if (entry == nullptr) return noErr;
  gDeviceQueryLoaded.store(true);
  return entry(custom);
}

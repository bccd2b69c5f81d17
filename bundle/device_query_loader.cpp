// The device query as the bundle's executable reaches it: in the bundle's second shared
// object, loaded when the first query has a printer to ask.
#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>

#include "bundle/device_query_object.h"

namespace {

// Who says that the query's object can't be loaded: the bundle's executable.
constexpr char kDeviceQueryReporter[] = "ColorOptions";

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

// The path of the query's object in bundle, for a message; its place in any bundle when the
// bundle's own path can't be had.
std::string MyDeviceQueryPath(CFBundleRef bundle) {
  std::string path = std::string("Contents/Linux/") + kDeviceQueryObject;
  if (bundle == nullptr) return path;
  const CFPtr<CFURLRef> url(CFBundleCopyBundleURL(bundle));
  if (url == nullptr) return path;
  const CFPtr<CFStringRef> folder(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle));
  char bytes[PATH_MAX];
  if (folder == nullptr ||
      !CFStringGetCString(folder.get(), bytes, sizeof bytes, kCFStringEncodingUTF8)) {
    return path;
  }
  return std::string(bytes) + "/" + path;
}

// Says on standard error, in one line, that the query's object at path can't be used, with the
// loader's reason when it gave one (without the path it starts with).
void vMyReportUnloadableQuery(const std::string& path, const char* reason) {
  std::string why = reason != nullptr ? reason : "";
  if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
  for (char& c : why) {
    if (c == '\n') c = ' ';
  }
  std::fprintf(
      stderr,
      "%s: the device query %s can't be loaded%s%s%s; the printer is not asked for its profiles\n",
      kDeviceQueryReporter, path.c_str(), why.empty() ? "" : " (", why.c_str(),
      why.empty() ? "" : ")");
}

// The query's entry point, loaded on the first call; null when the object can't be loaded,
// which is said once on standard error.
DeviceQueryEntry MyDeviceQueryEntry() {
  static const DeviceQueryEntry entry = [] {
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR(QV_BUNDLE_IDENTIFIER));
    dlerror();  // only the loader's reason for this object counts
    const auto found = reinterpret_cast<DeviceQueryEntry>(PfBundleGetFunctionPointerInObject(
        bundle, PfConstantString(kDeviceQueryObject), PfConstantString(kDeviceQueryEntry)));
    if (found == nullptr) vMyReportUnloadableQuery(MyDeviceQueryPath(bundle), dlerror());
    return found;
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

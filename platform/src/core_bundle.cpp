// Bundles: the information dictionary, resources, localised strings and the executable.
#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core_bundle.h"

namespace {

constexpr char kInfoPlist[] = "/Contents/Info.plist";
constexpr char kResources[] = "/Contents/Resources/";
constexpr char kExecutables[] = "/Contents/Linux/";
constexpr char kDefaultTable[] = "Localizable";
constexpr char kStringsSuffix[] = ".strings";
constexpr char kEnglish[] = "en";
// Tried after the user's language, in this order.
constexpr const char* cstFallbackLprojs[] = {"en.lproj", "English.lproj"};
// Locale variables in the order the C library gives them precedence.
constexpr const char* cstLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

struct BundleRegistry {
  std::mutex lock;
  std::unordered_map<std::string, PfBundleObject*> byPath;
  std::unordered_map<std::string, PfBundleObject*> byIdentifier;
};

// Never destroyed: a bundle released by another object's destructor at exit still finds it.
BundleRegistry& MyRegistry() {
  static auto* gRegistry = new BundleRegistry();
  return *gRegistry;
}

PfBundleObject* MyBundle(CFTypeRef b) {
  return PfObjectAs<PfBundleObject>(b, kPfTypeBundle);
}

// Retains an object whose count may be reaching zero in another thread; false when it was.
bool MyRetainIfAlive(PfObject* o) {
  long count = o->refCount.load();
  while (count > 0)
    if (o->refCount.compare_exchange_weak(count, count + 1)) return true;
  return false;
}

// The UTF-8 form of a string, empty for null or non-strings.
std::string MyUTF8(CFTypeRef s) {
  std::string out;
  if (CFGetTypeID(s) == kPfTypeString) PfStringToUTF8(static_cast<CFStringRef>(s), out);
  return out;
}

// Whether path names a regular file (following links).
bool MyIsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A property list read from a file; null when it is missing or not a property list.
CFPropertyListRef MyReadPlist(const std::string& path) {
  CFDataRef data = PfDataCreateWithContentsOfFile(path.c_str());
  if (data == nullptr) return nullptr;
  CFPropertyListRef plist =
      PfPropertyListCreateFromResourceData(data, kCFPropertyListImmutable, nullptr);
  CFRelease(data);
  return plist;
}

// The user's language from the locale variables: "de" for "de_DE.UTF-8"; English for C/POSIX.
std::string MyUserLanguage() {
  for (const char* variable : cstLocaleVariables) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == 0) continue;
    const std::string lang(value, std::strcspn(value, "_.@"));
    if (lang.empty() || lang == "C" || lang == "POSIX") return kEnglish;
    return lang;
  }
  return kEnglish;
}

// The strings table of one .lproj, loaded once per bundle; borrowed, null when absent.
CFDictionaryRef MyStringTable(PfBundleObject& bundle, const std::string& lproj,
                              const std::string& table) {
  const std::string cacheKey = lproj + "/" + table;
  BundleRegistry& registry = MyRegistry();
  std::lock_guard<std::mutex> lock(registry.lock);
  auto it = bundle.stringTables.find(cacheKey);
  if (it != bundle.stringTables.end()) return it->second;
  CFPropertyListRef plist =
      MyReadPlist(bundle.path + kResources + lproj + "/" + table + kStringsSuffix);
  if (plist != nullptr && CFGetTypeID(plist) != kPfTypeDictionary) {
    CFRelease(plist);
    plist = nullptr;
  }
  CFDictionaryRef dict = static_cast<CFDictionaryRef>(plist);
  bundle.stringTables.emplace(cacheKey, dict);
  return dict;
}

}  // namespace

PfBundleObject::PfBundleObject(std::string dir, CFURLRef bundleURL, CFDictionaryRef infoDict)
    : PfObject(kPfTypeBundle), path(std::move(dir)), url(bundleURL), info(infoDict) {
  CFTypeRef id = CFDictionaryGetValue(info, CFSTR("CFBundleIdentifier"));
  if (CFGetTypeID(id) == kPfTypeString) identifier = static_cast<CFStringRef>(id);
}

PfBundleObject::~PfBundleObject() {
  {
    BundleRegistry& registry = MyRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    auto byPath = registry.byPath.find(path);
    if (byPath != registry.byPath.end() && byPath->second == this) registry.byPath.erase(byPath);
    const std::string id = MyUTF8(identifier);
    auto byId = registry.byIdentifier.find(id);
    if (byId != registry.byIdentifier.end() && byId->second == this)
      registry.byIdentifier.erase(byId);
  }
  // The code itself stays mapped (it was opened with RTLD_NODELETE): an instance that outlives
  // its bundle still runs it, and the libraries it uses keep process-lifetime state.
  if (executable != nullptr) dlclose(executable);
  for (auto& object : objects) dlclose(object.second);
  for (auto& resource : resources) CFRelease(resource.second);
  for (auto& table : stringTables) CFRelease(table.second);
  CFRelease(info);
  CFRelease(url);
}

std::vector<CFBundleRef> PfCopyLiveBundles() {
  std::vector<CFBundleRef> bundles;
  BundleRegistry& registry = MyRegistry();
  std::lock_guard<std::mutex> lock(registry.lock);
  for (auto& entry : registry.byPath)
    if (MyRetainIfAlive(entry.second)) bundles.push_back(entry.second);
  return bundles;
}

CFTypeID CFBundleGetTypeID() {
  return kPfTypeBundle;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
  CFStringRef pathString = CFURLCopyFileSystemPath(bundleURL, kCFURLPOSIXPathStyle);
  const std::string given = MyUTF8(pathString);
  CFRelease(pathString);
  if (given.empty()) return nullptr;
  char resolved[PATH_MAX];
  if (realpath(given.c_str(), resolved) == nullptr) return nullptr;
  const std::string dir(resolved);
  {
    BundleRegistry& registry = MyRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    auto it = registry.byPath.find(dir);
    if (it != registry.byPath.end() && MyRetainIfAlive(it->second)) return it->second;
  }
  CFPropertyListRef info = MyReadPlist(dir + kInfoPlist);
  if (info == nullptr || CFGetTypeID(info) != kPfTypeDictionary) {
    CFRelease(info);
    return nullptr;
  }
  CFStringRef dirString = PfStringCreateWithUTF8(dir);
  CFURLRef url =
      CFURLCreateWithFileSystemPath(kCFAllocatorDefault, dirString, kCFURLPOSIXPathStyle, true);
  CFRelease(dirString);
  PfBundleObject* bundle = new PfBundleObject(dir, url, static_cast<CFDictionaryRef>(info));
  BundleRegistry& registry = MyRegistry();
  std::unique_lock<std::mutex> lock(registry.lock);
  // Another thread may have opened the same directory meanwhile: keep one object per directory.
  auto it = registry.byPath.find(dir);
  if (it != registry.byPath.end() && MyRetainIfAlive(it->second)) {
    PfBundleObject* existing = it->second;
    lock.unlock();  // the destructor takes the lock
    delete bundle;
    return existing;
  }
  registry.byPath[dir] = bundle;
  if (bundle->identifier != nullptr) registry.byIdentifier[MyUTF8(bundle->identifier)] = bundle;
  return bundle;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
  const std::string id = MyUTF8(bundleID);
  if (id.empty()) return nullptr;
  BundleRegistry& registry = MyRegistry();
  std::lock_guard<std::mutex> lock(registry.lock);
  auto it = registry.byIdentifier.find(id);
  return it == registry.byIdentifier.end() || it->second->refCount.load() == 0 ? nullptr
                                                                               : it->second;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
  const PfBundleObject* b = MyBundle(bundle);
  return b == nullptr ? nullptr : b->identifier;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
  const PfBundleObject* b = MyBundle(bundle);
  return b == nullptr ? nullptr : b->info;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
  const PfBundleObject* b = MyBundle(bundle);
  return b == nullptr ? nullptr : CFDictionaryGetValue(b->info, key);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  const PfBundleObject* b = MyBundle(bundle);
  return b == nullptr ? nullptr : static_cast<CFURLRef>(CFRetain(b->url));
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                 CFStringRef resourceType, CFStringRef subDirName) {
  const PfBundleObject* b = MyBundle(bundle);
  const std::string name = MyUTF8(resourceName);
  if (b == nullptr || name.empty()) return nullptr;
  std::string path = b->path + kResources;
  const std::string subDir = MyUTF8(subDirName);
  if (!subDir.empty()) path += subDir + "/";
  path += name;
  const std::string type = MyUTF8(resourceType);
  if (!type.empty()) path += (type.front() == '.' ? "" : ".") + type;
  // A name that climbs out of the bundle ("../x") names no resource of it.
  if (path.find("/../") != std::string::npos || !MyIsFile(path)) return nullptr;
  CFStringRef pathString = PfStringCreateWithUTF8(path);
  CFURLRef url =
      CFURLCreateWithFileSystemPath(kCFAllocatorDefault, pathString, kCFURLPOSIXPathStyle, false);
  CFRelease(pathString);
  return url;
}

CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                        CFStringRef tableName) {
  PfBundleObject* b = MyBundle(bundle);
  if (b == nullptr) return nullptr;
  if (key != nullptr) {
    std::string table = MyUTF8(tableName);
    if (table.empty()) table = kDefaultTable;
    const std::string userLproj = MyUserLanguage() + ".lproj";
    std::vector<std::string> lprojs{userLproj};
    for (const char* fallback : cstFallbackLprojs)
      if (userLproj != fallback) lprojs.emplace_back(fallback);
    for (const std::string& lproj : lprojs) {
      CFTypeRef found = CFDictionaryGetValue(MyStringTable(*b, lproj, table), key);
      if (CFGetTypeID(found) == kPfTypeString)
        return CFStringCreateCopy(kCFAllocatorDefault, static_cast<CFStringRef>(found));
    }
  }
  if (CFStringGetLength(value) > 0) return CFStringCreateCopy(kCFAllocatorDefault, value);
  return CFStringCreateCopy(kCFAllocatorDefault, key);
}

namespace {

// Whether name is a file in Contents/Linux, never a path elsewhere.
bool bMyIsObjectName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "..";
}

// Opens a shared object of the bundle. Its code is never unmapped: instances may outlive their
// bundle, and libraries it links (Net-SNMP's tables among them) keep state for the life of the
// process.
void* MyOpenObject(const PfBundleObject& b, const std::string& name) {
  return dlopen((b.path + kExecutables + name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

}  // namespace

Boolean CFBundleLoadExecutable(CFBundleRef bundle) {
  PfBundleObject* b = MyBundle(bundle);
  if (b == nullptr) return false;
  BundleRegistry& registry = MyRegistry();
  {
    std::lock_guard<std::mutex> lock(registry.lock);
    if (b->executable != nullptr) return true;
  }
  const std::string name = MyUTF8(CFDictionaryGetValue(b->info, CFSTR("CFBundleExecutable")));
  if (!bMyIsObjectName(name)) return false;
  // Opened without the lock: the library's constructors may call back into the bundle services.
  void* handle = MyOpenObject(*b, name);
  if (handle == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(registry.lock);
    if (b->executable == nullptr) {
      b->executable = handle;
      return true;
    }
  }
  dlclose(handle);  // another thread loaded it first; drop the extra reference
  return true;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle) {
  const PfBundleObject* b = MyBundle(bundle);
  if (b == nullptr) return false;
  BundleRegistry& registry = MyRegistry();
  std::lock_guard<std::mutex> lock(registry.lock);
  return b->executable != nullptr;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) {
  PfBundleObject* b = MyBundle(bundle);
  const std::string name = MyUTF8(functionName);
  if (b == nullptr || name.empty() || !CFBundleLoadExecutable(bundle)) return nullptr;
  return dlsym(b->executable, name.c_str());
}

void* PfBundleGetFunctionPointerInObject(CFBundleRef bundle, CFStringRef objectName,
                                         CFStringRef functionName) {
  PfBundleObject* b = MyBundle(bundle);
  const std::string object = MyUTF8(objectName);
  const std::string function = MyUTF8(functionName);
  if (b == nullptr || !bMyIsObjectName(object) || function.empty()) return nullptr;
  // The bundle's executable first: the other objects resolve their references to it.
  if (!CFBundleLoadExecutable(bundle)) return nullptr;
  BundleRegistry& registry = MyRegistry();
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(registry.lock);
    auto found = b->objects.find(object);
    if (found != b->objects.end()) handle = found->second;
  }
  if (handle == nullptr) {
    void* opened = MyOpenObject(*b, object);
    if (opened == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(registry.lock);
    auto [entry, added] = b->objects.emplace(object, opened);
    if (!added) dlclose(opened);  // another thread opened it first
    handle = entry->second;
  }
  return dlsym(handle, function.c_str());
}

CFTypeRef PfBundleCopyResource(CFBundleRef bundle, const std::string& path,
                               const std::function<CFTypeRef()>& read) {
  PfBundleObject* b = MyBundle(bundle);
  if (b == nullptr) return read();
  BundleRegistry& registry = MyRegistry();
  {
    std::lock_guard<std::mutex> lock(registry.lock);
    auto found = b->resources.find(path);
    if (found != b->resources.end()) return CFRetain(found->second);
  }
  // Read without the lock; a reader that came first keeps its own.
  CFTypeRef made = read();
  if (made == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(registry.lock);
  auto [entry, added] = b->resources.emplace(path, made);
  if (!added) CFRelease(made);
  return CFRetain(entry->second);
}

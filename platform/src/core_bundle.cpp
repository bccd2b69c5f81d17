// Bundles: the information dictionary, resources, localised strings and the executable.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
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
constexpr char kLprojSuffix[] = ".lproj";
// The development localisations, used when none of the user's languages has one, in this order.
constexpr const char* cstDevelopmentLocalizations[] = {"en", "English"};
// Locale variables of the messages category in the order the C library gives them precedence.
constexpr const char* cstLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
// The list of languages that takes precedence over the locale (gettext's), colon-separated.
constexpr char kLanguageVariable[] = "LANGUAGE";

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

// The first locale variable of the messages category that is set and not empty; "C" when none is.
std::string MyMessagesLocale() {
  for (const char* variable : cstLocaleVariables) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != 0) return value;
  }
  return "C";
}

// Whether a locale name is the C locale, whatever its codeset ("C", "POSIX", "C.UTF-8").
bool bMyIsCLocale(const std::string& locale) {
  const std::string name = locale.substr(0, locale.find_first_of(".@"));
  return name == "C" || name == "POSIX";
}

// A locale name's language and territory, without codeset and modifier: "de_AT" for
// "de_AT.UTF-8@euro"; empty for the C locale.
std::string MyLanguageOfLocale(const std::string& locale) {
  if (bMyIsCLocale(locale)) return "";
  return locale.substr(0, locale.find_first_of(".@"));
}

// The user's languages, most preferred first ("de_AT", "ja"), read as gettext reads them: the
// colon list of LANGUAGE, except when the locale is C, where messages stay untranslated; else
// the locale's own language. Empty for the C locale.
std::vector<std::string> MyPreferredLanguages() {
  const std::string locale = MyMessagesLocale();
  std::vector<std::string> languages;
  if (bMyIsCLocale(locale)) return languages;
  const char* list = std::getenv(kLanguageVariable);
  if (list != nullptr && *list != 0) {
    const std::string text(list);
    for (std::size_t start = 0; start <= text.size();) {
      std::size_t end = text.find(':', start);
      if (end == std::string::npos) end = text.size();
      const std::string language = MyLanguageOfLocale(text.substr(start, end - start));
      if (!language.empty()) languages.push_back(language);
      start = end + 1;
    }
    if (!languages.empty()) return languages;
  }
  languages.push_back(MyLanguageOfLocale(locale));
  return languages;
}

// The localisation names a language may have, most specific first: "de_AT", "de-AT", "de".
std::vector<std::string> MyLocalizationNames(const std::string& language) {
  std::vector<std::string> names{language};
  const std::size_t separator = language.find_first_of("_-");
  if (separator != std::string::npos) {
    std::string dashed = language;
    dashed[separator] = language[separator] == '_' ? '-' : '_';
    names.push_back(dashed);
    names.push_back(language.substr(0, separator));
  }
  return names;
}

// Of the available localisations, the one for the user's most preferred language that has one;
// else the development localisation: "English" when only that spelling is available, else "en",
// the language of the bundle's own texts (keys, window definitions), also when it has no table.
std::string MyPreferredLocalization(const std::vector<std::string>& available) {
  const auto has = [&](const std::string& name) {
    return std::find(available.begin(), available.end(), name) != available.end();
  };
  for (const std::string& language : MyPreferredLanguages()) {
    for (const std::string& name : MyLocalizationNames(language)) {
      if (has(name)) return name;
    }
  }
  for (const char* name : cstDevelopmentLocalizations) {
    if (has(name)) return name;
  }
  return cstDevelopmentLocalizations[0];
}

// The names of the bundle's <name>.lproj folders, sorted; read once per bundle.
const std::vector<std::string>& MyBundleLocalizations(PfBundleObject& bundle) {
  BundleRegistry& registry = MyRegistry();
  std::lock_guard<std::mutex> lock(registry.lock);
  if (!bundle.localizations) {
    std::vector<std::string> names;
    const std::string resources = bundle.path + kResources;
    if (DIR* dir = opendir(resources.c_str()); dir != nullptr) {
      const std::string suffix = kLprojSuffix;
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
          struct stat st;
          if (stat((resources + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            names.push_back(name.substr(0, name.size() - suffix.size()));
          }
        }
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    bundle.localizations = std::move(names);
  }
  return *bundle.localizations;
}

// A new array of strings from names.
CFArrayRef MyCreateStringArray(const std::vector<std::string>& names) {
  CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  for (const std::string& name : names) {
    CFStringRef s = PfStringCreateWithUTF8(name);
    CFArrayAppendValue(array, s);
    CFRelease(s);
  }
  return array;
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
    : PfObject(kPfTypeBundle, PfFoundWithoutReference{}), path(std::move(dir)), url(bundleURL), info(infoDict) {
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
    if (PfRetainIfAlive(entry.second)) bundles.push_back(entry.second);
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
    if (it != registry.byPath.end() && PfRetainIfAlive(it->second)) return it->second;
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
  if (it != registry.byPath.end() && PfRetainIfAlive(it->second)) {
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
    // The table is that of the user's localisation, or the development one's when that
    // localisation lacks the whole table; a key is looked up in that one table only, so a
    // translation it lacks gives the caller's default, never another language's text.
    std::vector<std::string> lprojs{MyPreferredLocalization(MyBundleLocalizations(*b))};
    for (const char* name : cstDevelopmentLocalizations) {
      if (lprojs.front() != name) lprojs.emplace_back(name);
    }
    for (const std::string& lproj : lprojs) {
      CFDictionaryRef strings = MyStringTable(*b, lproj + kLprojSuffix, table);
      if (strings == nullptr) continue;
      CFTypeRef found = CFDictionaryGetValue(strings, key);
      if (CFGetTypeID(found) == kPfTypeString)
        return CFStringCreateCopy(kCFAllocatorDefault, static_cast<CFStringRef>(found));
      break;
    }
  }
  if (CFStringGetLength(value) > 0) return CFStringCreateCopy(kCFAllocatorDefault, value);
  return CFStringCreateCopy(kCFAllocatorDefault, key);
}

CFArrayRef CFBundleCopyBundleLocalizations(CFBundleRef bundle) {
  PfBundleObject* b = MyBundle(bundle);
  if (b == nullptr) return nullptr;
  return MyCreateStringArray(MyBundleLocalizations(*b));
}

CFArrayRef CFBundleCopyPreferredLocalizationsFromArray(CFArrayRef locArray) {
  std::vector<std::string> available;
  for (CFIndex i = 0; i < CFArrayGetCount(locArray); ++i) {
    available.push_back(MyUTF8(CFArrayGetValueAtIndex(locArray, i)));
  }
  return MyCreateStringArray({MyPreferredLocalization(available)});
}

CFArrayRef CFLocaleCopyPreferredLanguages() {
  std::vector<std::string> tags = MyPreferredLanguages();
  for (std::string& tag : tags) std::replace(tag.begin(), tag.end(), '_', '-');
  return MyCreateStringArray(tags);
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

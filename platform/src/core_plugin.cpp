// Plug-in service: factories and types from live bundles' dictionaries, instances per factory.
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "core_bundle.h"

namespace {

using MyUUIDKey = std::array<UInt8, 16>;

std::mutex gInstanceLock;
std::map<MyUUIDKey, long> gInstanceCounts;

// The value of a UUID; false for anything that is not a UUID object.
bool MyUUIDKeyOf(CFUUIDRef uuid, MyUUIDKey& key) {
  if (CFGetTypeID(uuid) != kPfTypeUUID) return false;
  const CFUUIDBytes b = CFUUIDGetUUIDBytes(uuid);
  std::memcpy(key.data(), &b, key.size());
  return true;
}

// Whether a UUID string (any letter case) names the same UUID as key.
bool MyStringNamesUUID(CFTypeRef text, const MyUUIDKey& key) {
  if (CFGetTypeID(text) != kPfTypeString) return false;
  CFUUIDRef parsed = CFUUIDCreateFromString(kCFAllocatorDefault, static_cast<CFStringRef>(text));
  MyUUIDKey parsedKey;
  const bool same = MyUUIDKeyOf(parsed, parsedKey) && parsedKey == key;
  CFRelease(parsed);
  return same;
}

// The value stored under the key that names the UUID in a dictionary keyed by UUID strings.
CFTypeRef MyValueForUUID(CFTypeRef dict, const MyUUIDKey& key) {
  if (CFGetTypeID(dict) != kPfTypeDictionary) return nullptr;
  CFDictionaryRef d = static_cast<CFDictionaryRef>(dict);
  const CFIndex n = CFDictionaryGetCount(d);
  std::vector<const void*> keys(static_cast<std::size_t>(n)), values(static_cast<std::size_t>(n));
  CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
  for (CFIndex k = 0; k < n; ++k)
    if (MyStringNamesUUID(keys[k], key)) return values[k];
  return nullptr;
}

void MyReleaseAll(const std::vector<CFBundleRef>& bundles) {
  for (CFBundleRef b : bundles) CFRelease(b);
}

}  // namespace

CFPlugInRef CFPlugInCreate(CFAllocatorRef alloc, CFURLRef plugInURL) {
  return CFBundleCreate(alloc, plugInURL);
}

CFBundleRef CFPlugInGetBundle(CFPlugInRef plugIn) {
  return CFGetTypeID(plugIn) == kPfTypeBundle ? plugIn : nullptr;
}

CFArrayRef CFPlugInFindFactoriesForPlugInType(CFUUIDRef typeUUID) {
  MyUUIDKey type;
  if (!MyUUIDKeyOf(typeUUID, type)) return nullptr;
  CFMutableArrayRef found = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  const std::vector<CFBundleRef> bundles = PfCopyLiveBundles();
  for (CFBundleRef bundle : bundles) {
    CFTypeRef factories =
        MyValueForUUID(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFPlugInTypes")), type);
    if (CFGetTypeID(factories) != kPfTypeArray) continue;
    CFArrayRef list = static_cast<CFArrayRef>(factories);
    for (CFIndex k = 0; k < CFArrayGetCount(list); ++k) {
      CFTypeRef text = CFArrayGetValueAtIndex(list, k);
      if (CFGetTypeID(text) != kPfTypeString) continue;
      CFUUIDRef factory =
          CFUUIDCreateFromString(kCFAllocatorDefault, static_cast<CFStringRef>(text));
      if (factory == nullptr) continue;  // a malformed entry names no factory
      CFArrayAppendValue(found, factory);
      CFRelease(factory);
    }
  }
  MyReleaseAll(bundles);
  return found;
}

void* CFPlugInInstanceCreate(CFAllocatorRef alloc, CFUUIDRef factoryUUID, CFUUIDRef typeUUID) {
  MyUUIDKey factory;
  if (!MyUUIDKeyOf(factoryUUID, factory) || CFGetTypeID(typeUUID) != kPfTypeUUID) return nullptr;
  const std::vector<CFBundleRef> bundles = PfCopyLiveBundles();
  void* instance = nullptr;
  for (CFBundleRef bundle : bundles) {
    CFTypeRef name = MyValueForUUID(
        CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFPlugInFactories")), factory);
    if (CFGetTypeID(name) != kPfTypeString) continue;
    // Called without any lock held: a factory calls back into the layer.
    auto function = reinterpret_cast<CFPlugInFactoryFunction>(
        CFBundleGetFunctionPointerForName(bundle, static_cast<CFStringRef>(name)));
    if (function != nullptr) instance = function(alloc, typeUUID);
    break;
  }
  MyReleaseAll(bundles);
  return instance;
}

void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID) {
  MyUUIDKey key;
  if (!MyUUIDKeyOf(factoryID, key)) return;
  std::lock_guard<std::mutex> lock(gInstanceLock);
  ++gInstanceCounts[key];
}

void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID) {
  MyUUIDKey key;
  if (!MyUUIDKeyOf(factoryID, key)) return;
  std::lock_guard<std::mutex> lock(gInstanceLock);
  auto it = gInstanceCounts.find(key);
  // A removal without a matching addition must not drive the count below zero.
  if (it == gInstanceCounts.end() || it->second <= 0) return;
  if (--it->second == 0) gInstanceCounts.erase(it);
}

long PfPlugInInstanceCountForFactory(CFUUIDRef factoryID) {
  MyUUIDKey key;
  if (!MyUUIDKeyOf(factoryID, key)) return 0;
  std::lock_guard<std::mutex> lock(gInstanceLock);
  auto it = gInstanceCounts.find(key);
  return it == gInstanceCounts.end() ? 0 : it->second;
}

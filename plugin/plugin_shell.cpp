// Plug-in shell: the factory, the instance and dialog-extension interface objects with their
// tables, the context records, and the cached bundle and pane title.
#include <memory>
#include <new>

#include "plugin/plugin.h"

namespace {

constexpr char kPlugInTypesKey[] = "CFPlugInTypes";
constexpr char kLocalizableTable[] = "Localizable";
constexpr char kTitleKey[] = "Color Options";
// The default a lookup is given to learn that the table lacks the key: no translation holds a
// lone control character.
constexpr char kNoTranslation[] = "\x01";

constexpr UInt32 kBuildVersionMajor = 1;
constexpr UInt32 kBuildVersionMinor = 0;
constexpr UInt32 kBaseVersionMajor = 1;
constexpr UInt32 kBaseVersionMinor = 0;

using CFUUIDPtr = CFPtr<CFUUIDRef>;
using CFStringPtr = CFPtr<CFStringRef>;

HRESULT MyQueryInterface(void* self, REFIID interfaceID, LPVOID* out);
ULONG MyIUnknownRetain(void* self);
ULONG MyIUnknownRelease(void* self);
OSStatus MyPMRetain(PMPlugInHeaderInterface* object);
OSStatus MyPMRelease(PMPlugInHeaderInterface** objectPtr);
OSStatus MyPMGetAPIVersion(PMPlugInHeaderInterface* object, PMPlugInAPIVersion* version);

constexpr IUnknownVTbl sMyIUnknownVTable = {
    nullptr,
    MyQueryInterface,
    MyIUnknownRetain,
    MyIUnknownRelease,
};

constexpr PlugInIntfVTable sMyPDEVTable = {
    {MyPMRetain, MyPMRelease, MyPMGetAPIVersion},
    MyPrologue,
    MyInitialize,
    MySync,
    MyGetSummary,
    MyOpen,
    MyClose,
    MyTerminate,
};

// What the factory hands out; the host owns it through its count.
struct PlugInInstance {
  const IUnknownVTbl* vtable;
  SInt32 refCount;
  CFUUIDRef factoryID;  // owned
};

// What each query for the dialog-extension interface hands out.
struct ExtensionInterface {
  const PlugInIntfVTable* vtable;
  SInt32 refCount;
};

CFBundleRef sBundle = nullptr;
CFStringRef sTitle = nullptr;

// With get, the plug-in's bundle, looked up and retained once (null when the lookup fails);
// without, releases and forgets it and returns null.
CFBundleRef _MyGetBundle(bool get) {
  if (!get) {
    if (sBundle != nullptr) CFRelease(sBundle);
    sBundle = nullptr;
    return nullptr;
  }
  if (sBundle == nullptr) {
    CFBundleRef found = CFBundleGetBundleWithIdentifier(MyBundleIdentifier());
    if (found != nullptr) sBundle = static_cast<CFBundleRef>(const_cast<void*>(CFRetain(found)));
  }
  return sBundle;
}

// With get, the localised pane title, made once (null without a bundle); without, releases and
// forgets it and returns null.
CFStringRef MyGetCustomTitle(bool get) {
  if (!get) {
    if (sTitle != nullptr) CFRelease(sTitle);
    sTitle = nullptr;
    return nullptr;
  }
  if (sTitle == nullptr) {
    CFBundleRef bundle = MyGetBundle();
    if (bundle != nullptr) {
      sTitle = CFBundleCopyLocalizedString(bundle, PfConstantString(kTitleKey),
                                           PfConstantString(kTitleKey),
                                           PfConstantString(kLocalizableTable));
    }
  }
  return sTitle;
}

// Answers the dialog-extension interface with a new interface object and the base interface
// with the instance itself; 0x8000FFFF when an object can't be made (out untouched),
// 0x80000004 with out null for any other interface.
HRESULT MyQueryInterface(void* self, REFIID interfaceID, LPVOID* out) {
  if (out == nullptr) return kStatusQueryFailed;
  const CFUUIDPtr requested(CFUUIDCreateFromUUIDBytes(kCFAllocatorDefault, interfaceID));
  if (requested == nullptr) return kStatusQueryFailed;
  const CFUUIDPtr dialogExtension(
      CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR(kPDEInterfaceIDString)));
  if (dialogExtension == nullptr) return kStatusQueryFailed;

  if (CFEqual(requested.get(), dialogExtension.get())) {
    // The interface object lives by its own count; the instance is not retained for it.
    auto* extension = new (std::nothrow) ExtensionInterface{&sMyPDEVTable, 1};
    if (extension == nullptr) return kStatusQueryFailed;
    *out = extension;
    return S_OK;
  }
  if (CFEqual(requested.get(), IUnknownUUID)) {
    MyIUnknownRetain(self);
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return kStatusNoInterface;
}

// Adds one to the instance's count and returns it; 1 for a null instance.
ULONG MyIUnknownRetain(void* self) {
  if (self == nullptr) return 1;
  auto* instance = static_cast<PlugInInstance*>(self);
  return ULONG(++instance->refCount);
}

// Drops one from the instance's count; at 0 unregisters and frees it. Returns the new count,
// 0 for a null instance.
ULONG MyIUnknownRelease(void* self) {
  if (self == nullptr) return 0;
  auto* instance = static_cast<PlugInInstance*>(self);
  if (--instance->refCount > 0) return ULONG(instance->refCount);
  CFPlugInRemoveInstanceForFactory(instance->factoryID);
  CFRelease(instance->factoryID);
  delete instance;
  return 0;
}

// Adds one to the interface object's count; always 0.
OSStatus MyPMRetain(PMPlugInHeaderInterface* object) {
  if (object != nullptr) ++reinterpret_cast<ExtensionInterface*>(object)->refCount;
  return noErr;
}

// Clears the caller's pointer and drops one from the object's count; at 0 frees it and empties
// the title and bundle caches. Always 0.
OSStatus MyPMRelease(PMPlugInHeaderInterface** objectPtr) {
  if (objectPtr == nullptr) return noErr;
  auto* extension = reinterpret_cast<ExtensionInterface*>(*objectPtr);
  *objectPtr = nullptr;
  if (extension == nullptr || --extension->refCount > 0) return noErr;
  delete extension;
  MyFreeTitle();
  MyFreeBundle();
  return noErr;
}

// Fills the version record (build 1.0 on base 1.0); 0, or -50 without a record.
OSStatus MyPMGetAPIVersion(PMPlugInHeaderInterface* object, PMPlugInAPIVersion* version) {
  (void)object;
  if (version == nullptr) return kStatusMissingArgument;
  *version = PMPlugInAPIVersion{kBuildVersionMajor, kBuildVersionMinor, kBaseVersionMajor,
                                kBaseVersionMinor};
  return noErr;
}

}  // namespace

ExtensionContext* globalContext = nullptr;

CustomContext* MyCurrentCustomContext() {
  return globalContext != nullptr ? globalContext->customContext : nullptr;
}

CFBundleRef MyGetBundle() {
  return _MyGetBundle(true);
}
CFBundleRef MyFreeBundle() {
  return _MyGetBundle(false);
}
CFStringRef MyGetTitle() {
  return MyGetCustomTitle(true);
}
CFStringRef MyFreeTitle() {
  return MyGetCustomTitle(false);
}

CFStringRef MyBundleIdentifier() {
  return CFSTR(QV_BUNDLE_IDENTIFIER);
}

// A new localised string for key, the key itself when the table lacks it; null without a
// bundle.
CFStringRef MyCopyLocalizedString(CFStringRef key) {
  CFBundleRef bundle = MyGetBundle();
  if (bundle == nullptr || key == nullptr) return nullptr;
  return CFBundleCopyLocalizedString(bundle, key, key, PfConstantString(kLocalizableTable));
}

// A new localised string for key; null when the table lacks it or there is no bundle.
CFStringRef MyCopyLocalizedStringIfPresent(CFStringRef key) {
  CFBundleRef bundle = MyGetBundle();
  if (bundle == nullptr || key == nullptr) return nullptr;
  CFStringRef noTranslation = PfConstantString(kNoTranslation);
  CFStringRef text =
      CFBundleCopyLocalizedString(bundle, key, noTranslation, PfConstantString(kLocalizableTable));
  if (text != nullptr && CFStringCompare(text, noTranslation, 0) == kCFCompareEqualTo) {
    CFRelease(text);
    return nullptr;
  }
  return text;
}

// A new zero-filled custom context, or null when memory is exhausted.
CustomContext* MyCreateCustomContext() {
  return new (std::nothrow) CustomContext{};
}

// Releases the choice lists the custom context owns and frees it; controls and menus are the
// toolkit's and stay.
void MyReleaseCustomContext(CustomContext* custom) {
  if (custom == nullptr) return;
  for (CFMutableArrayRef& choiceList : custom->choiceLists) {
    if (choiceList != nullptr) CFRelease(choiceList);
    choiceList = nullptr;
  }
  delete custom;
}

// Serves every plug-in type that the bundle's "CFPlugInTypes" lists with a new registered
// instance (count 1); null for an unlisted type, a missing bundle or entry, or no memory.
extern "C" PF_EXPORT void* QVPluginFactoryFunction(CFAllocatorRef allocator, CFUUIDRef typeID) {
  (void)allocator;
  if (typeID == nullptr) return nullptr;
  CFBundleRef bundle = MyGetBundle();
  if (bundle == nullptr) return nullptr;

  CFTypeRef types = CFBundleGetValueForInfoDictionaryKey(bundle, PfConstantString(kPlugInTypesKey));
  if (types == nullptr || CFGetTypeID(types) != CFDictionaryGetTypeID()) return nullptr;

  CFTypeRef factories = nullptr;
  {
    const CFStringPtr typeString(CFUUIDCreateString(kCFAllocatorDefault, typeID));
    if (typeString == nullptr) return nullptr;
    factories = CFDictionaryGetValue(static_cast<CFDictionaryRef>(types), typeString.get());
  }
  if (factories == nullptr || CFGetTypeID(factories) != CFArrayGetTypeID()) return nullptr;

  CFTypeRef factoryString = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(factories), 0);
  if (factoryString == nullptr || CFGetTypeID(factoryString) != CFStringGetTypeID()) {
    return nullptr;
  }
  CFUUIDPtr factoryID(
      CFUUIDCreateFromString(kCFAllocatorDefault, static_cast<CFStringRef>(factoryString)));
  if (factoryID == nullptr) return nullptr;

  auto* instance = new (std::nothrow) PlugInInstance{&sMyIUnknownVTable, 1, factoryID.get()};
  if (instance == nullptr) return nullptr;
  factoryID.release();  // the instance owns it now
  CFPlugInAddInstanceForFactory(instance->factoryID);
  return instance;
}

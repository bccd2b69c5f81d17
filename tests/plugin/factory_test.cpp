// The factory, the interface query and reference counts, and the bundle and title caches, with
// the built bundle opened from its directory.
#include "plugin_support.h"

namespace {

// Calls the plug-in's factory directly and talks to the instance through the function table its
// pointer leads to, as a host does with a COM-style object. An instance starts with a count of 1
// and stays registered with its factory until that count reaches 0. A query for the dialog
// extension gives a new interface object each time, with a count of its own. The factory serves
// only while a LoadedBundle is open, so the tests open one first, then follow these counts and the
// retain counts of the cached bundle and title.
IUnknownVTbl* const* AsUnknown(void* instance) {
  return static_cast<IUnknownVTbl* const*>(instance);
}

// The interface ID travels as plain bytes, so the caller keeps its CFUUIDRef and still has to
// release it.
HRESULT Query(void* instance, CFUUIDRef interfaceID, void** out) {
  return (*AsUnknown(instance))->QueryInterface(instance, CFUUIDGetUUIDBytes(interfaceID), out);
}
ULONG AddRef(void* instance) {
  return (*AsUnknown(instance))->AddRef(instance);
}
ULONG Release(void* instance) {
  return (*AsUnknown(instance))->Release(instance);
}

// The caller owns the returned reference and must release it.
CFUUIDRef NewDialogExtensionID() {
  return CFUUIDCreateFromString(nullptr, CFSTR(kPDEInterfaceIDString));
}

// A factory instance for the bundle's listed type, released at the end.
class Instance {
 public:
  explicit Instance(const LoadedBundle& bundle) {
    CFUUIDRef type = bundle.NewTypeID();
    instance_ = QVPluginFactoryFunction(nullptr, type);
    CFRelease(type);
  }
  ~Instance() {
    if (instance_ != nullptr) Release(instance_);
  }
  // Two copies would each release the single reference that the factory handed out.
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  void* get() const { return instance_; }

 private:
  void* instance_ = nullptr;
};

TEST(PluginFactory, ListedType_RegistersInstanceUntilReleased) {
  LoadedBundle bundle;
  CFUUIDRef factory = bundle.NewFactoryID();
  CFUUIDRef type = bundle.NewTypeID();
  void* instance = QVPluginFactoryFunction(nullptr, type);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(PfPlugInInstanceCountForFactory(factory), 1);
  // Starting from 1, AddRef answers 2 and Release 1, with the instance still registered; only the
  // Release that answers 0 takes it off the factory's list.
  EXPECT_EQ(AddRef(instance), 2u);
  EXPECT_EQ(Release(instance), 1u);
  EXPECT_EQ(PfPlugInInstanceCountForFactory(factory), 1);
  EXPECT_EQ(Release(instance), 0u);
  EXPECT_EQ(PfPlugInInstanceCountForFactory(factory), 0);
  CFRelease(type);
  CFRelease(factory);
}

TEST(PluginFactory, UnlistedTypeOrNoBundle_ReturnsNull) {
  CFUUIDRef unlisted =
      CFUUIDCreateFromString(nullptr, CFSTR("0A1B2C3D-0000-4000-8000-00000000ABCD"));
  CFUUIDRef listed = nullptr;
  {
    LoadedBundle bundle;
    // This reference outlives the bundle's scope, so the same listed type can be tried again after
    // the bundle has closed.
    listed = bundle.NewTypeID();
    CFUUIDRef factory = bundle.NewFactoryID();
    EXPECT_EQ(QVPluginFactoryFunction(nullptr, unlisted), nullptr);
    EXPECT_EQ(QVPluginFactoryFunction(nullptr, nullptr), nullptr);
    // Refused requests must not leave an instance registered.
    EXPECT_EQ(PfPlugInInstanceCountForFactory(factory), 0);
    CFRelease(factory);
  }
  // With no bundle of the plug-in's identifier open there is no dictionary to serve from.
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(QVPluginFactoryFunction(nullptr, listed), nullptr);
  CFRelease(listed);
  CFRelease(unlisted);
}

TEST(PluginQuery, DialogExtension_NewObjectPerQuery) {
  LoadedBundle bundle;
  Instance instance(bundle);
  ASSERT_NE(instance.get(), nullptr);
  CFUUIDRef pde = NewDialogExtensionID();
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(Query(instance.get(), pde, &first), S_OK);
  EXPECT_EQ(Query(instance.get(), pde, &second), S_OK);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // Neither query retained the instance.
  EXPECT_EQ(AddRef(instance.get()), 2u);
  EXPECT_EQ(Release(instance.get()), 1u);

  auto* intf = static_cast<PlugInIntf*>(first);
  PMPlugInAPIVersion version{};
  // Asked without an interface pointer, so the version must not depend on any object's state.
  EXPECT_EQ(intf->vtable->plugInHeader.GetAPIVersion(nullptr, &version), noErr);
  EXPECT_EQ(version.buildVersionMajor, 1u);
  EXPECT_EQ(version.buildVersionMinor, 0u);
  EXPECT_EQ(version.baseVersionMajor, 1u);
  EXPECT_EQ(version.baseVersionMinor, 0u);

  PlugInIntf* one = static_cast<PlugInIntf*>(first);
  PlugInIntf* two = static_cast<PlugInIntf*>(second);
  EXPECT_EQ(PfReleasePlugInIntf(&one), noErr);
  EXPECT_EQ(PfReleasePlugInIntf(&two), noErr);
  CFRelease(pde);
}

TEST(PluginQuery, BaseAndOtherInterfaces) {
  LoadedBundle bundle;
  Instance instance(bundle);
  ASSERT_NE(instance.get(), nullptr);

  void* out = nullptr;
  // Asking for IUnknown gives back the same pointer and adds a reference, unlike the dialog
  // extension query, so it has to be balanced by a Release.
  EXPECT_EQ(Query(instance.get(), IUnknownUUID, &out), S_OK);
  EXPECT_EQ(out, instance.get());
  EXPECT_EQ(Release(instance.get()), 1u);  // the query raised the count to 2

  CFUUIDRef other = CFUUIDCreateFromString(nullptr, CFSTR("11111111-2222-3333-4444-555555555555"));
  int sentinel = 0;
  // Starts non-null to show that a refused query writes null into it.
  out = &sentinel;
  EXPECT_EQ(Query(instance.get(), other, &out), kStatusNoInterface);
  EXPECT_EQ(out, nullptr);
  CFRelease(other);

  const IUnknownVTbl* table = *AsUnknown(instance.get());
  EXPECT_EQ(table->_reserved, nullptr);
  // Null is accepted in place of an instance, and the answers are then 1 and 0.
  EXPECT_EQ(table->AddRef(nullptr), 1u);
  EXPECT_EQ(table->Release(nullptr), 0u);
}

TEST(PluginQuery, ReleaseClearsCallerPointer_EvenWhileAlive) {
  LoadedBundle bundle;
  Instance instance(bundle);
  CFUUIDRef pde = NewDialogExtensionID();
  void* out = nullptr;
  ASSERT_EQ(Query(instance.get(), pde, &out), S_OK);
  CFRelease(pde);
  auto* intf = static_cast<PlugInIntf*>(out);
  auto* header = reinterpret_cast<PMPlugInHeaderInterface*>(intf);
  // Raises the count to 2, so the first release below leaves the object alive and the second ends
  // it.
  EXPECT_EQ(intf->vtable->plugInHeader.Retain(header), noErr);

  // The release clears the pointer it is given, so it gets a copy, while intf keeps the address
  // for the second release.
  PlugInIntf* held = intf;
  EXPECT_EQ(PfReleasePlugInIntf(&held), noErr);
  EXPECT_EQ(held, nullptr);
  // Still alive at count 1: its table answers and the caches keep their title.
  EXPECT_NE(MyGetTitle(), nullptr);
  held = intf;
  EXPECT_EQ(PfReleasePlugInIntf(&held), noErr);
  EXPECT_EQ(held, nullptr);
}

TEST(PluginCaches, InterfaceReleasedToZero_EmptiesBothCaches) {
  LoadedBundle bundle;
  Instance instance(bundle);
  CFUUIDRef pde = NewDialogExtensionID();
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(Query(instance.get(), pde, &first), S_OK);
  ASSERT_EQ(Query(instance.get(), pde, &second), S_OK);
  CFRelease(pde);

  CFStringRef title = MyGetTitle();
  ASSERT_TRUE(StringIs(title, "Color Options"));
  EXPECT_EQ(MyGetTitle(), title);  // cached
  // The test's own reference keeps the string alive once the cache drops it, so its count can
  // still be read. It is taken before titleCount is noted and is therefore part of it.
  CFRetain(title);
  const CFIndex titleCount = CFGetRetainCount(title);
  const CFIndex bundleCount = CFGetRetainCount(bundle.get());

  PlugInIntf* one = static_cast<PlugInIntf*>(first);
  ASSERT_EQ(PfReleasePlugInIntf(&one), noErr);
  // The other interface object still lives; both caches let go all the same.
  EXPECT_EQ(CFGetRetainCount(bundle.get()), bundleCount - 1);
  EXPECT_EQ(CFGetRetainCount(title), titleCount - 1);

  // Asking again fills both caches anew, which the bundle's count, back at bundleCount, shows; the
  // release of the second interface then empties them once more.
  CFStringRef again = MyGetTitle();
  EXPECT_TRUE(CFEqual(again, title));
  EXPECT_EQ(CFGetRetainCount(bundle.get()), bundleCount);
  CFRelease(title);

  PlugInIntf* two = static_cast<PlugInIntf*>(second);
  ASSERT_EQ(PfReleasePlugInIntf(&two), noErr);
  EXPECT_EQ(CFGetRetainCount(bundle.get()), bundleCount - 1);
}

}  // namespace

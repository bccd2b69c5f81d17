// A minimal plug-in: one factory that makes instances answering only the base interface.
#include <cstring>
#include <new>

#include "platform/CoreServices.h"

namespace {

struct TestInstance {
  const IUnknownVTbl* vtbl;
  ULONG refs;
  CFUUIDRef factory;
};

// Whether two interface identifiers name the same UUID.
bool MySameUUID(REFIID a, CFUUIDRef b) {
  const CFUUIDBytes bb = CFUUIDGetUUIDBytes(b);
  return std::memcmp(&a, &bb, sizeof a) == 0;
}

ULONG MyAddRef(void* self) {
  return ++static_cast<TestInstance*>(self)->refs;
}

ULONG MyRelease(void* self) {
  TestInstance* instance = static_cast<TestInstance*>(self);
  const ULONG left = --instance->refs;
  if (left == 0) {
    CFPlugInRemoveInstanceForFactory(instance->factory);
    CFRelease(instance->factory);
    delete instance;
  }
  return left;
}

HRESULT MyQueryInterface(void* self, REFIID iid, LPVOID* ppv) {
  if (MySameUUID(iid, IUnknownUUID)) {
    MyAddRef(self);
    *ppv = self;
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

constexpr IUnknownVTbl cstVTable = {nullptr, MyQueryInterface, MyAddRef, MyRelease};

}  // namespace

extern "C" PF_EXPORT void* TestPlugInFactory(CFAllocatorRef, CFUUIDRef typeUUID) {
  CFUUIDRef wanted = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR(QV_TEST_PLUGIN_TYPE_UUID));
  const bool served = CFEqual(typeUUID, wanted);
  CFRelease(wanted);
  if (!served) return nullptr;
  TestInstance* instance = new (std::nothrow) TestInstance{&cstVTable, 1, nullptr};
  if (instance == nullptr) return nullptr;
  instance->factory =
      CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR(QV_TEST_PLUGIN_FACTORY_UUID));
  CFPlugInAddInstanceForFactory(instance->factory);
  return instance;
}

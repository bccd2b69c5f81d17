// Reference counting and the live-object count shared by every platform object.
#include "pf_object.h"

namespace {
std::atomic<long> gLiveObjects{0};
}  // namespace

PfObject::PfObject(CFTypeID type, bool isImmortal)
    : typeID(static_cast<std::uint8_t>(type)), immortal(isImmortal) {
  if (!immortal) ++gLiveObjects;
}

PfObject::~PfObject() {
  if (!immortal) --gLiveObjects;
}

long PfLiveObjectCount() {
  return gLiveObjects.load();
}

CFTypeRef CFRetain(CFTypeRef cf) {
  PfObject* o = PfObjectOf(cf);
  if (o != nullptr && !o->immortal) ++o->refCount;
  return cf;
}

void CFRelease(CFTypeRef cf) {
  PfObject* o = PfObjectOf(cf);
  if (o == nullptr || o->immortal) return;
  if (--o->refCount == 0) delete o;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  const PfObject* o = PfObjectOf(cf);
  if (o == nullptr) return 0;
  return o->immortal ? CFIndex(0x7FFFFFFF) : CFIndex(o->refCount.load());
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  const PfObject* o = PfObjectOf(cf);
  return o == nullptr ? 0 : o->typeID;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  const PfObject* x = PfObjectOf(a);
  const PfObject* y = PfObjectOf(b);
  if (x == nullptr || y == nullptr) return false;
  if (x == y) return true;
  return x->typeID == y->typeID && x->equals(*y);
}

CFHashCode CFHash(CFTypeRef cf) {
  const PfObject* o = PfObjectOf(cf);
  return o == nullptr ? 0 : o->hash();
}

// Base of every platform object: a type, a reference count, and the count of live objects.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/CoreServices.h"

enum PfTypeID : CFTypeID {
  kPfTypeString = 1,
  kPfTypeNumber,
  kPfTypeBoolean,
  kPfTypeArray,
  kPfTypeDictionary,
  kPfTypeData,
  kPfTypeUUID,
  kPfTypeURL,
  kPfTypeBundle,
  kPfTypePrintSession,
  kPfTypePrinter,
  kPfTypeWindow,
  kPfTypeControl,
  kPfTypeMenu,
  kPfTypeEvent,
  kPfTypeEventHandler,
  kPfTypeNib,
  kPfTypeIcon,
  kPfTypeDate,
};

// Every object starts with one reference; an immortal object (constant strings, booleans,
// constant UUIDs) ignores retain and release and is not counted as live. The count, the type
// and the three marks take 13 bytes after the table pointer, and a kind's own first fields fill
// the rest of 16: an array of a few values is one 16-byte record and its values.
//
// A member lives inside its owner's allocation (strings made with an array): it has no count of
// its own, a reference to it is a reference to the owner, and it is destroyed with the owner.
// Its count field holds the distance in bytes back to the owner.
// The mark of an object that a registry finds without holding a reference to it, and retains
// with PfRetainIfAlive.
struct PfFoundWithoutReference {};

struct PfObject {
  PfObject(CFTypeID type, bool immortal = false, bool member = false);
  PfObject(CFTypeID type, PfFoundWithoutReference);
  PfObject(const PfObject&) = delete;
  PfObject& operator=(const PfObject&) = delete;
  virtual ~PfObject();

  virtual bool equals(const PfObject& other) const { return this == &other; }
  virtual CFHashCode hash() const { return CFHashCode(reinterpret_cast<std::uintptr_t>(this)); }

  std::atomic<std::int32_t> refCount{1};
  const std::uint8_t typeID : 5;
  const bool member : 1;
  const bool immortal : 1;
  const bool foundWithoutReference : 1;
};
static_assert(kPfTypeDate < 32, "type IDs fit in five bits");

// Retains an object made with PfFoundWithoutReference whose count may be reaching zero in
// another thread; false, and the object left alone, when it was.
bool PfRetainIfAlive(PfObject* o);

// The object behind a reference, or null; never checks the type.
inline PfObject* PfObjectOf(CFTypeRef cf) {
  return static_cast<PfObject*>(const_cast<void*>(cf));
}
// The object whose count stands for o's: o itself, or the owner of a member.
inline PfObject* PfCountedObject(PfObject* o) {
  if (!o->member) return o;
  return reinterpret_cast<PfObject*>(reinterpret_cast<char*>(o) -
                                     o->refCount.load(std::memory_order_relaxed));
}
// The object as T when it is of that type, else null.
template <typename T>
T* PfObjectAs(CFTypeRef cf, CFTypeID type) {
  PfObject* o = PfObjectOf(cf);
  return (o != nullptr && o->typeID == type) ? static_cast<T*>(o) : nullptr;
}

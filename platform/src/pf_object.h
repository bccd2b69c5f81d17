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
// and the immortal mark take 13 bytes after the table pointer, and a kind's own first fields
// fill the rest of 16: an array of a few values is one 16-byte record and its values.
struct PfObject {
  PfObject(CFTypeID type, bool immortal = false);
  PfObject(const PfObject&) = delete;
  PfObject& operator=(const PfObject&) = delete;
  virtual ~PfObject();

  virtual bool equals(const PfObject& other) const { return this == &other; }
  virtual CFHashCode hash() const { return CFHashCode(reinterpret_cast<std::uintptr_t>(this)); }

  std::atomic<std::int32_t> refCount{1};
  const std::uint8_t typeID : 7;
  const bool immortal : 1;
};

// The object behind a reference, or null; never checks the type.
inline PfObject* PfObjectOf(CFTypeRef cf) {
  return static_cast<PfObject*>(const_cast<void*>(cf));
}
// The object as T when it is of that type, else null.
template <typename T>
T* PfObjectAs(CFTypeRef cf, CFTypeID type) {
  PfObject* o = PfObjectOf(cf);
  return (o != nullptr && o->typeID == type) ? static_cast<T*>(o) : nullptr;
}

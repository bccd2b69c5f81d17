// UUIDs: parsed with libuuid, written in upper case, constant ones interned by value.
#include <uuid/uuid.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core_internal.h"

namespace {

constexpr std::size_t kUUIDTextLength = 36;

using MyUUIDKey = std::array<UInt8, 16>;

MyUUIDKey MyKey(const CFUUIDBytes& b) {
  MyUUIDKey k;
  std::memcpy(k.data(), &b, k.size());
  return k;
}

}  // namespace

bool PfUUIDObject::equals(const PfObject& other) const {
  return std::memcmp(&bytes, &static_cast<const PfUUIDObject&>(other).bytes, sizeof bytes) == 0;
}

CFHashCode PfUUIDObject::hash() const {
  return PfHashBytes(&bytes, sizeof bytes);
}

CFTypeID CFUUIDGetTypeID() {
  return kPfTypeUUID;
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidStr) {
  std::string text;
  if (!PfStringToUTF8(uuidStr, text) || text.size() != kUUIDTextLength) return nullptr;
  uuid_t raw;
  if (uuid_parse(text.c_str(), raw) != 0) return nullptr;
  CFUUIDBytes b;
  std::memcpy(&b, raw, sizeof b);
  return new PfUUIDObject(b, false);
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
  return new PfUUIDObject(bytes, false);
}

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3,
                                         UInt8 b4, UInt8 b5, UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9,
                                         UInt8 b10, UInt8 b11, UInt8 b12, UInt8 b13, UInt8 b14,
                                         UInt8 b15) {
  static std::mutex gLock;
  static auto* gConstants = new std::map<MyUUIDKey, PfUUIDObject*>();  // never destroyed
  const CFUUIDBytes b{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
  std::lock_guard<std::mutex> lock(gLock);
  PfUUIDObject*& slot = (*gConstants)[MyKey(b)];
  if (slot == nullptr) slot = new PfUUIDObject(b, true);
  return slot;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
  const PfUUIDObject* u = PfObjectAs<const PfUUIDObject>(uuid, kPfTypeUUID);
  return u == nullptr ? CFUUIDBytes{} : u->bytes;
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
  const PfUUIDObject* u = PfObjectAs<const PfUUIDObject>(uuid, kPfTypeUUID);
  if (u == nullptr) return nullptr;
  uuid_t raw;
  std::memcpy(raw, &u->bytes, sizeof raw);
  char text[kUUIDTextLength + 1];
  uuid_unparse_upper(raw, text);
  return PfStringCreateWithUTF8(text);
}

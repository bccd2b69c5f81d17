// UUIDs: parsed from and written as 8-4-4-4-12 hexadecimal digits (upper case when written),
// constant ones interned by value.
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core_internal.h"

namespace {

constexpr std::size_t kUUIDTextLength = 36;
// Where the text has its hyphens; every other character is a hexadecimal digit, two per byte.
constexpr bool bMyHyphenAt(std::size_t k) {
  return k == 8 || k == 13 || k == 18 || k == 23;
}
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The value of a hexadecimal digit of either case, or -1.
int MyHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The sixteen bytes of UUID text, or false when the text isn't one.
bool bMyParseUUIDText(const std::string& text, UInt8 (&bytes)[16]) {
  // The exact length also bounds the loop below: each group has an even number of digits, so a
  // pair starts no later than index 34 and text[k + 1] stays inside the text.
  if (text.size() != kUUIDTextLength) return false;
  std::size_t byte = 0;
  for (std::size_t k = 0; k < kUUIDTextLength; ++k) {
    if (bMyHyphenAt(k)) {
      if (text[k] != '-') return false;
      continue;
    }
    const int high = MyHexValue(text[k]);
    const int low = MyHexValue(text[k + 1]);
    if (high < 0 || low < 0 || bMyHyphenAt(k + 1)) return false;
    // The first digit of a pair is the high half: "3f" gives 3 << 4 | 15, which is 0x3F.
    bytes[byte++] = UInt8(high << 4 | low);
    // Together with the loop's own step this moves past both digits of the pair.
    ++k;
  }
  return byte == 16;
}

using MyUUIDKey = std::array<UInt8, 16>;

// std::array brings the ordering that std::map needs of its keys, here byte by byte from the
// first.
MyUUIDKey MyKey(const CFUUIDBytes& b) {
  MyUUIDKey k;
  std::memcpy(k.data(), &b, k.size());
  return k;
}

}  // namespace

// The cast is unchecked, so other must already be known to be a UUID object.
bool PfUUIDObject::equals(const PfObject& other) const {
  return std::memcmp(&bytes, &static_cast<const PfUUIDObject&>(other).bytes, sizeof bytes) == 0;
}

// Covers the same bytes that equals compares, so equal UUIDs have equal hashes.
CFHashCode PfUUIDObject::hash() const {
  return PfHashBytes(&bytes, sizeof bytes);
}

CFTypeID CFUUIDGetTypeID() {
  return kPfTypeUUID;
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidStr) {
  std::string text;
  UInt8 raw[16];
  if (!PfStringToUTF8(uuidStr, text) || !bMyParseUUIDText(text, raw)) return nullptr;
  CFUUIDBytes b;
  std::memcpy(&b, raw, sizeof b);
  // Each call makes a new object, even for bytes seen before; only CFUUIDGetConstantUUIDWithBytes
  // shares them.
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
  // Held over both lookup and insertion, so threads asking for the same bytes at once get one
  // object.
  std::lock_guard<std::mutex> lock(gLock);
  // A new key starts with a null pointer; slot is a reference, so the assignment below stores the
  // object in the map itself.
  PfUUIDObject*& slot = (*gConstants)[MyKey(b)];
  if (slot == nullptr) slot = new PfUUIDObject(b, true);
  return slot;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
  const PfUUIDObject* u = PfObjectAs<const PfUUIDObject>(uuid, kPfTypeUUID);
  // A null u gives sixteen zero bytes, which a caller can't tell from a UUID that is all zeros.
  return u == nullptr ? CFUUIDBytes{} : u->bytes;
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
  const PfUUIDObject* u = PfObjectAs<const PfUUIDObject>(uuid, kPfTypeUUID);
  if (u == nullptr) return nullptr;
  UInt8 raw[16];
  std::memcpy(raw, &u->bytes, sizeof raw);
  char text[kUUIDTextLength + 1];
  std::size_t byte = 0;
  for (std::size_t k = 0; k < kUUIDTextLength; ++k) {
    if (bMyHyphenAt(k)) {
      text[k] = '-';
      continue;
    }
    text[k] = kUpperHexDigits[raw[byte] >> 4];
    // The byte index moves on only here, after both halves are written: 0xA7 becomes 'A', then
    // '7'.
    text[++k] = kUpperHexDigits[raw[byte++] & 0x0F];
  }
  // The array is passed on without a length, so the terminator marks its end.
  text[kUUIDTextLength] = '\0';
  return PfStringCreateWithUTF8(text);
}

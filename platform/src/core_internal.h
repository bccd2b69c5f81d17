// Object records behind the object services and the helpers their files share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pf_object.h"

struct PfNumberObject : PfObject {
  explicit PfNumberObject(SInt64 value) : PfObject(kPfTypeNumber), isFloat(false), i(value) {}
  explicit PfNumberObject(double value) : PfObject(kPfTypeNumber), isFloat(true), d(value) {}
  bool equals(const PfObject& other) const override;
  CFHashCode hash() const override;

  const bool isFloat;
  SInt64 i = 0;
  double d = 0;
};

struct PfBooleanObject : PfObject {
  explicit PfBooleanObject(bool v) : PfObject(kPfTypeBoolean, true), value(v) {}
  const bool value;
};

struct PfDateObject : PfObject {
  explicit PfDateObject(CFAbsoluteTime t) : PfObject(kPfTypeDate), at(t) {}
  bool equals(const PfObject& other) const override;
  CFHashCode hash() const override;

  const CFAbsoluteTime at;
};

struct PfDataObject : PfObject {
  PfDataObject(std::vector<UInt8> b, bool isMutable)
      : PfObject(kPfTypeData), bytes(std::move(b)), mutableBytes(isMutable) {}
  bool equals(const PfObject& other) const override;
  CFHashCode hash() const override;

  std::vector<UInt8> bytes;
  const bool mutableBytes;
};

struct PfUUIDObject : PfObject {
  PfUUIDObject(const CFUUIDBytes& b, bool isImmortal)
      : PfObject(kPfTypeUUID, isImmortal), bytes(b) {}
  bool equals(const PfObject& other) const override;
  CFHashCode hash() const override;

  const CFUUIDBytes bytes;
};

// The UTF-8 form of a string; false when it holds a lone surrogate or is null.
bool PfStringToUTF8(CFStringRef str, std::string& out);
// A new string from UTF-8 text; null when the text is not valid UTF-8.
CFStringRef PfStringCreateWithUTF8(std::string_view utf8, bool isMutable = false);
// A new string of UTF-16 units; null when memory runs out.
CFStringRef PfStringCreateWithUnits(std::u16string_view units, bool isMutable = false);
// Decodes bytes of an encoding into UTF-16; false when a byte sequence is invalid in it.
bool PfDecodeBytes(const UInt8* bytes, std::size_t length, CFStringEncoding enc, bool external,
                   std::u16string& out);
// Writes count UTF-16 units in enc as CFStringGetBytes writes a string's range; the number of
// units converted.
CFIndex PfEncodeUnits(const char16_t* units, std::size_t count, CFStringEncoding enc,
                      UInt8 lossByte, bool isExternalRepresentation, UInt8* buffer,
                      CFIndex maxBufLen, CFIndex* usedBufLen);
// Whether every byte is below 0x80, tested eight at a time; the last eight (or four) bytes of a
// text that does not fill its words are tested as one more word that overlaps the one before.
inline bool PfIsASCII(const UInt8* bytes, std::size_t length) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  if (length >= 8) {
    std::uint64_t bits = 0, word;
    for (std::size_t i = 0; i + 8 <= length; i += 8) {
      std::memcpy(&word, bytes + i, sizeof word);
      bits |= word;
    }
    std::memcpy(&word, bytes + length - 8, sizeof word);
    return ((bits | word) & kHighBits) == 0;
  }
  if (length >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, bytes, sizeof first);
    std::memcpy(&last, bytes + length - 4, sizeof last);
    return ((first | last) & std::uint32_t(kHighBits)) == 0;
  }
  for (std::size_t i = 0; i < length; ++i)
    if (bytes[i] >= 0x80) return false;
  return true;
}
// The most characters of a member string: its count is kept in its record.
constexpr std::size_t kPfMaxMemberStringCount = UINT16_MAX;
// Bytes that a member string of count ASCII characters takes in its block.
std::size_t PfMemberStringSize(std::size_t count);
// Makes at `at`, a place of a member block, an immutable string of the ASCII text (at most
// kPfMaxMemberStringCount characters) marked as a member; the block then adopts it.
PfObject* PfPlaceMemberString(void* at, std::string_view ascii);

// Hash of a byte or code-unit sequence, shared so that equal values hash alike.
CFHashCode PfHashBytes(const void* bytes, std::size_t length);

// Copies at most size-1 bytes of src into dst and NUL-fills the rest; false when src was cut.
bool PfBoundedCopy(char* dst, std::size_t size, std::string_view src);

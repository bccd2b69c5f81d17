// Strings: text in 8-bit or UTF-16 units, conversions to and from the supported encodings
// through iconv.
#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_internal.h"

// A string's units take one of two forms: 8-bit units, each the code point below U+0100 that
// ISO Latin 1 spells with that byte, or UTF-16 units. An immutable string keeps its units in the
// same allocation as the object, right after its 16-byte record, and in 8 bits whenever they
// all fit: ASCII and Latin-1 text, such as a PPD's keywords and most of its translations, costs
// one byte a character and one allocation. The record holds the count of a text of up to
// 65,535 units; a longer one keeps its count in front of its units. UTF-16 units are made only
// for a caller that asks for them. A mutable string keeps UTF-16 units in a buffer of its own
// that grows.
struct PfStringObject : PfObject {
  static constexpr std::size_t kMaxShortCount = UINT16_MAX;

  PfStringObject(bool isMutable, bool isNarrow, std::size_t count, bool isImmortal,
                 bool isMember = false)
      : PfObject(kPfTypeString, isImmortal, isMember),
        mutableText(isMutable),
        narrowUnits(isNarrow),
        longText(count > kMaxShortCount),
        shortCount(count > kMaxShortCount ? 0 : std::uint16_t(count)) {}
  // Immutable strings are allocated with room for their units after the object.
  static void operator delete(void* block) { ::operator delete(block); }

  bool equals(const PfObject& other) const override;
  CFHashCode hash() const override;

  const bool mutableText : 1;
  const bool narrowUnits : 1;      // 8-bit units (never for a mutable string)
  const bool longText : 1;         // the count of units kept in front of them
  const std::uint16_t shortCount;  // units after the object, for a text that is not long
};

struct PfMutableStringObject : PfStringObject {
  explicit PfMutableStringObject(std::u16string text)
      : PfStringObject(true, false, 0, false), chars(std::move(text)) {}
  std::u16string chars;
};

namespace {

constexpr UniChar kReplacementChar = 0xFFFD;

struct EncodingName {
  CFStringEncoding encoding;
  const char* iconvName;
  CFIndex maxBytesPerUnit;
};

// iconv names for the byte encodings, each of which writes ASCII unchanged; CP932 is the closest
// glibc has to Mac Japanese.
constexpr EncodingName cstEncodings[] = {
    {kCFStringEncodingMacRoman, "MACINTOSH", 1},   {kCFStringEncodingMacJapanese, "CP932", 2},
    {kCFStringEncodingISOLatin1, "ISO-8859-1", 1}, {kCFStringEncodingWindowsLatin1, "CP1252", 1},
    {kCFStringEncodingASCII, "ASCII", 1},          {kCFStringEncodingUTF8, "UTF-8", 3},
    {kCFStringEncodingUnicode, nullptr, 2},
};

// The table row of an encoding, or null when the encoding is not supported.
const EncodingName* MyFindEncoding(CFStringEncoding enc) {
  for (const EncodingName& row : cstEncodings)
    if (row.encoding == enc) return &row;
  return nullptr;
}

// iconv needs an explicit byte order, or it would write and expect a byte-order mark.
constexpr const char* kHostUTF16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// An open conversion descriptor, or null when iconv lacks the pair.
IconvHandle MyOpenIconv(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvHandle(cd);
}

// The conversion descriptor of the pair in its initial shift state; null when iconv lacks the
// pair. Each thread opens a pair once and keeps it: opening one costs many times more than the
// short conversions of a field's text or a key.
iconv_t MyIconv(const char* to, const char* from) {
  struct OpenPair {
    const char* to;
    const char* from;
    IconvHandle cd;
  };
  thread_local std::vector<OpenPair> opened;
  for (const OpenPair& pair : opened) {
    if (std::strcmp(pair.to, to) != 0 || std::strcmp(pair.from, from) != 0) continue;
    if (pair.cd == nullptr) return nullptr;
    iconv(static_cast<iconv_t>(pair.cd.get()), nullptr, nullptr, nullptr, nullptr);
    return static_cast<iconv_t>(pair.cd.get());
  }
  opened.push_back(OpenPair{to, from, MyOpenIconv(to, from)});
  return static_cast<iconv_t>(opened.back().cd.get());
}

// Decodes UTF-8; false on malformed input (overlong forms, surrogates, truncation).
bool MyDecodeUTF8(std::string_view in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const UInt8 b = UInt8(in[i]);
    char32_t cp;
    std::size_t extra;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      return false;
    }
    if (extra > in.size() - i - 1) return false;  // truncated sequence
    for (std::size_t k = 1; k <= extra; ++k) {
      const UInt8 c = UInt8(in[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    constexpr char32_t cstMinForLength[] = {0, 0x80, 0x800, 0x10000};
    if (cp < cstMinForLength[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += extra + 1;
  }
  return true;
}

// Bytes of one code point (one or two UTF-16 units) in an encoding; false when it lacks it.
bool MyEncodeCodePoint(iconv_t cd, CFStringEncoding enc, const char16_t* units, std::size_t count,
                       std::string& out) {
  out.clear();
  if (enc == kCFStringEncodingUnicode) {
    out.assign(reinterpret_cast<const char*>(units), count * sizeof(char16_t));
    return true;
  }
  char32_t cp = units[0];
  if (count == 2) {
    cp = 0x10000 + ((char32_t(units[0]) - 0xD800) << 10) + (char32_t(units[1]) - 0xDC00);
  } else if (cp >= 0xD800 && cp <= 0xDFFF) {
    return false;  // a lone surrogate has no form in any byte encoding
  }
  // Every byte encoding of the table writes ASCII as it is, so ASCII needs no conversion.
  if (enc == kCFStringEncodingUTF8 || cp < 0x80) {
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
    return true;
  }
  if (cd == nullptr) return false;
  char inBuf[4];
  std::memcpy(inBuf, units, count * sizeof(char16_t));
  char* inPtr = inBuf;
  std::size_t inLeft = count * sizeof(char16_t);
  char outBuf[16];
  char* outPtr = outBuf;
  std::size_t outLeft = sizeof outBuf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == std::size_t(-1)) return false;
  out.assign(outBuf, sizeof outBuf - outLeft);
  return true;
}

// Number of units of the code point at position i of units (two for a UTF-16 surrogate pair).
std::size_t MyCodePointLength(const UInt8*, std::size_t, std::size_t) {
  return 1;
}
std::size_t MyCodePointLength(const char16_t* units, std::size_t i, std::size_t end) {
  const char16_t c = units[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < end && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
    return 2;
  return 1;
}

// Whether range lies inside a string of length.
bool MyRangeValid(CFRange range, CFIndex length) {
  return range.location >= 0 && range.length >= 0 && range.location <= length &&
         range.length <= length - range.location;
}

// Folds one unit for case-insensitive comparison: ASCII and the Latin-1 letters.
char16_t MyFoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  return c;
}

// A string's units in the form it keeps them: narrow is set for 8-bit units, wide for UTF-16.
struct MyText {
  const UInt8* narrow = nullptr;
  const char16_t* wide = nullptr;
  std::size_t size = 0;
  char16_t operator[](std::size_t i) const { return narrow != nullptr ? narrow[i] : wide[i]; }
};

PfStringObject* MyString(CFStringRef str) {
  return PfObjectAs<PfStringObject>(str, kPfTypeString);
}
PfMutableStringObject* MyMutableString(CFStringRef str) {
  PfStringObject* s = MyString(str);
  return s != nullptr && s->mutableText ? static_cast<PfMutableStringObject*>(s) : nullptr;
}

MyText MyTextOf(const PfStringObject& s) {
  if (s.mutableText) {
    const std::u16string& chars = static_cast<const PfMutableStringObject&>(s).chars;
    return MyText{nullptr, chars.data(), chars.size()};
  }
  const UInt8* after = reinterpret_cast<const UInt8*>(&s) + sizeof(PfStringObject);
  std::size_t count = s.shortCount;
  if (s.longText) {
    std::memcpy(&count, after, sizeof count);
    after += sizeof count;
  }
  if (s.narrowUnits) return MyText{after, nullptr, count};
  return MyText{nullptr, reinterpret_cast<const char16_t*>(after), count};
}

// The units from position at on, count of them, in the form they are kept.
MyText MySlice(const MyText& text, std::size_t at, std::size_t count) {
  if (text.narrow != nullptr) return MyText{text.narrow + at, nullptr, count};
  return MyText{nullptr, text.wide + at, count};
}

// The text as UTF-16 units, appended to out.
void vAppendUnits(const MyText& text, std::u16string& out) {
  if (text.narrow != nullptr) {
    out.append(text.narrow, text.narrow + text.size);
  } else {
    out.append(text.wide, text.size);
  }
}

// A new immutable string whose count units follow it; null when memory runs out.
PfStringObject* MyAllocateString(bool narrow, std::size_t count, bool immortal) {
  const std::size_t unitSize = narrow ? 1 : sizeof(char16_t);
  const bool isLong = count > PfStringObject::kMaxShortCount;
  const std::size_t prefix = isLong ? sizeof count : 0;
  if (count > (SIZE_MAX - sizeof(PfStringObject) - prefix) / unitSize) return nullptr;
  void* block = ::operator new(sizeof(PfStringObject) + prefix + count * unitSize, std::nothrow);
  if (block == nullptr) return nullptr;
  if (isLong) std::memcpy(static_cast<UInt8*>(block) + sizeof(PfStringObject), &count, prefix);
  return new (block) PfStringObject(false, narrow, count, immortal);
}

// Where an immutable string's units begin: right after the object, and after the count of a
// long text.
void* MyInlineUnits(PfStringObject* s) {
  return reinterpret_cast<UInt8*>(s) + sizeof(PfStringObject) +
         (s->longText ? sizeof(std::size_t) : 0);
}

// A new immutable string of 8-bit units (code points below U+0100).
PfStringObject* MyNewNarrowString(const UInt8* units, std::size_t count, bool immortal = false) {
  PfStringObject* s = MyAllocateString(true, count, immortal);
  if (s != nullptr && count > 0) std::memcpy(MyInlineUnits(s), units, count);
  return s;
}

// A new immutable string of UTF-16 units, kept in 8 bits when every unit fits.
PfStringObject* MyNewString(std::u16string_view units, bool immortal = false) {
  const bool narrow = std::all_of(units.begin(), units.end(), [](char16_t c) { return c <= 0xFF; });
  PfStringObject* s = MyAllocateString(narrow, units.size(), immortal);
  if (s == nullptr || units.empty()) return s;
  if (narrow) {
    std::copy(units.begin(), units.end(), static_cast<UInt8*>(MyInlineUnits(s)));
  } else {
    std::memcpy(MyInlineUnits(s), units.data(), units.size() * sizeof(char16_t));
  }
  return s;
}

// A new immutable string of the text's units.
PfStringObject* MyNewString(const MyText& text) {
  if (text.narrow != nullptr) return MyNewNarrowString(text.narrow, text.size);
  return MyNewString(std::u16string_view(text.wide, text.size));
}

PfMutableStringObject* MyNewMutableString(const MyText& text) {
  std::u16string chars;
  vAppendUnits(text, chars);
  return new PfMutableStringObject(std::move(chars));
}

}  // namespace

std::size_t PfMemberStringSize(std::size_t count) {
  return sizeof(PfStringObject) + count;
}

PfObject* PfPlaceMemberString(void* at, std::string_view ascii) {
  auto* s = new (at) PfStringObject(false, true, ascii.size(), false, true);
  if (!ascii.empty()) std::memcpy(MyInlineUnits(s), ascii.data(), ascii.size());
  return s;
}

namespace {

// A new immutable string of bytes in enc; null when they are invalid in it or enc is unknown.
PfStringObject* MyNewStringFromBytes(const UInt8* bytes, std::size_t length, CFStringEncoding enc,
                                     bool external) {
  if (MyFindEncoding(enc) == nullptr) return nullptr;
  if (enc != kCFStringEncodingUnicode) {
    // Every byte encoding of the table reads ASCII as it is, and ISO Latin 1 reads each byte as
    // the code point of its value: both are the string's 8-bit units as they stand.
    if (enc == kCFStringEncodingISOLatin1 || PfIsASCII(bytes, length))
      return MyNewNarrowString(bytes, length);
  }
  std::u16string units;
  if (!PfDecodeBytes(bytes, length, enc, external, units)) return nullptr;
  return MyNewString(units);
}

// Feeds one unit to the string hash as its two bytes, low first, whatever form keeps it.
std::uint64_t MyHashUnit(std::uint64_t h, char16_t unit) {
  constexpr std::uint64_t kPrime = 1099511628211ull;
  h = (h ^ (unit & 0xFF)) * kPrime;
  return (h ^ (unit >> 8)) * kPrime;
}

bool bSameUnits(const MyText& x, const MyText& y) {
  if (x.size != y.size) return false;
  if (x.size == 0) return true;
  if (x.narrow != nullptr && y.narrow != nullptr)
    return std::memcmp(x.narrow, y.narrow, x.size) == 0;
  if (x.wide != nullptr && y.wide != nullptr)
    return std::memcmp(x.wide, y.wide, x.size * sizeof(char16_t)) == 0;
  for (std::size_t k = 0; k < x.size; ++k)
    if (x[k] != y[k]) return false;
  return true;
}

}  // namespace

bool PfDecodeBytes(const UInt8* bytes, std::size_t length, CFStringEncoding enc, bool external,
                   std::u16string& out) {
  const EncodingName* row = MyFindEncoding(enc);
  if (row == nullptr) return false;
  out.clear();
  if (length == 0) return true;
  if (enc == kCFStringEncodingUTF8) {
    std::string_view text(reinterpret_cast<const char*>(bytes), length);
    // A byte-order mark in front of external UTF-8 is not part of the text.
    if (external && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return MyDecodeUTF8(text, out);
  }
  if (enc == kCFStringEncodingUnicode) {
    if (length % 2 != 0) return false;
    out.resize(length / 2);
    std::memcpy(out.data(), bytes, length);
    if (external && !out.empty()) {
      if (out.front() == 0xFEFF) {
        out.erase(0, 1);
      } else if (out.front() == 0xFFFE) {
        for (char16_t& c : out) c = char16_t((c << 8) | (c >> 8));
        out.erase(0, 1);
      }
    }
    return true;
  }
  // Every byte encoding of the table reads ASCII as it is, so ASCII needs no conversion.
  if (std::all_of(bytes, bytes + length, [](UInt8 b) { return b < 0x80; })) {
    out.assign(bytes, bytes + length);
    return true;
  }
  iconv_t cd = MyIconv(kHostUTF16, row->iconvName);
  if (cd == nullptr) return false;
  std::u16string buffer(length * 2 + 2, u'\0');
  char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  std::size_t inLeft = length;
  char* outPtr = reinterpret_cast<char*>(buffer.data());
  std::size_t outLeft = buffer.size() * sizeof(char16_t);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == std::size_t(-1)) return false;
  buffer.resize((buffer.size() * sizeof(char16_t) - outLeft) / sizeof(char16_t));
  out = std::move(buffer);
  return true;
}

bool PfStringObject::equals(const PfObject& other) const {
  return bSameUnits(MyTextOf(*this), MyTextOf(static_cast<const PfStringObject&>(other)));
}

CFHashCode PfStringObject::hash() const {
  // FNV-1a over the UTF-16 units' bytes, so that a string hashes alike in either form.
  const MyText text = MyTextOf(*this);
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t k = 0; k < text.size; ++k) h = MyHashUnit(h, text[k]);
  return CFHashCode(h);
}

CFHashCode PfHashBytes(const void* bytes, std::size_t length) {
  // FNV-1a: cheap and spreads short keys well enough for the dictionary index.
  std::uint64_t h = 14695981039346656037ull;
  const UInt8* p = static_cast<const UInt8*>(bytes);
  for (std::size_t i = 0; i < length; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return CFHashCode(h);
}

bool PfBoundedCopy(char* dst, std::size_t size, std::string_view src) {
  if (dst == nullptr || size == 0) return src.empty();
  const std::size_t n = std::min(src.size(), size - 1);
  std::memcpy(dst, src.data(), n);
  std::memset(dst + n, 0, size - n);
  return n == src.size();
}

bool PfStringToUTF8(CFStringRef str, std::string& out) {
  const PfStringObject* s = MyString(str);
  out.clear();
  if (s == nullptr) return false;
  const MyText text = MyTextOf(*s);
  out.reserve(text.size);
  if (text.narrow != nullptr) {
    for (std::size_t i = 0; i < text.size; ++i) {
      const UInt8 c = text.narrow[i];
      if (c < 0x80) {
        out.push_back(char(c));
      } else {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
      }
    }
    return true;
  }
  std::string cp;
  for (std::size_t i = 0; i < text.size;) {
    const std::size_t n = MyCodePointLength(text.wide, i, text.size);
    if (!MyEncodeCodePoint(nullptr, kCFStringEncodingUTF8, text.wide + i, n, cp)) return false;
    out += cp;
    i += n;
  }
  return true;
}

CFStringRef PfStringCreateWithUTF8(std::string_view utf8, bool isMutable) {
  const UInt8* bytes = reinterpret_cast<const UInt8*>(utf8.data());
  if (!isMutable && PfIsASCII(bytes, utf8.size())) return MyNewNarrowString(bytes, utf8.size());
  std::u16string chars;
  if (!MyDecodeUTF8(utf8, chars)) return nullptr;
  if (isMutable) return new PfMutableStringObject(std::move(chars));
  return MyNewString(chars);
}

CFStringRef PfStringCreateWithUnits(std::u16string_view units, bool isMutable) {
  if (isMutable) return new PfMutableStringObject(std::u16string(units));
  return MyNewString(units);
}

CFTypeID CFStringGetTypeID() {
  return kPfTypeString;
}

CFStringRef PfConstantString(const char* utf8) {
  if (utf8 == nullptr) return nullptr;
  // Interned by text: the same literal always names the same immortal object. The table is
  // never destroyed, so that constants stay valid in other objects' destructors at exit.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  static std::mutex gLock;
  static auto* gConstants =
      new std::unordered_map<std::string, PfStringObject*, TextHash, std::equal_to<>>();
  const std::string_view text(utf8);
  std::lock_guard<std::mutex> lock(gLock);
  auto it = gConstants->find(text);
  if (it != gConstants->end()) return it->second;
  std::u16string chars;
  if (!MyDecodeUTF8(text, chars)) {
    // A malformed literal is a programming error; keep what is ASCII so it stays visible.
    chars.clear();
    for (const char c : text) chars.push_back(UInt8(c) < 0x80 ? char16_t(c) : kReplacementChar);
  }
  PfStringObject* s = MyNewString(chars, true);
  if (s == nullptr) return nullptr;
  gConstants->emplace(text, s);
  return s;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding enc) {
  if (cStr == nullptr) return nullptr;
  return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cStr),
                                 CFIndex(std::strlen(cStr)), enc, false);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding enc, Boolean isExternalRepresentation) {
  if (numBytes < 0 || (bytes == nullptr && numBytes > 0)) return nullptr;
  return MyNewStringFromBytes(bytes, std::size_t(numBytes), enc, isExternalRepresentation);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
  if (numChars < 0 || (chars == nullptr && numChars > 0)) return nullptr;
  return MyNewString(
      std::u16string_view(reinterpret_cast<const char16_t*>(chars), std::size_t(numChars)));
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
  const PfStringObject* s = MyString(str);
  if (s == nullptr) return nullptr;
  const MyText text = MyTextOf(*s);
  if (!MyRangeValid(range, CFIndex(text.size))) return nullptr;
  return MyNewString(MySlice(text, std::size_t(range.location), std::size_t(range.length)));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) {
  const PfStringObject* s = MyString(str);
  if (s == nullptr) return nullptr;
  // An immutable string can't change under the copy, so the copy may be the string itself.
  if (!s->mutableText) return static_cast<CFStringRef>(CFRetain(str));
  return MyNewString(MyTextOf(*s));
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
  return new PfMutableStringObject(std::u16string());
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef str) {
  const PfStringObject* s = MyString(str);
  if (s == nullptr) return nullptr;
  return MyNewMutableString(MyTextOf(*s));
}

void CFStringAppend(CFMutableStringRef str, CFStringRef appended) {
  PfMutableStringObject* s = MyMutableString(str);
  const PfStringObject* a = MyString(appended);
  // Appending to an immutable string would change every holder of it, interned literals too.
  if (s == nullptr || a == nullptr) return;
  if (a == s) {
    s->chars += std::u16string(s->chars);
    return;
  }
  vAppendUnits(MyTextOf(*a), s->chars);
}

void CFStringAppendCString(CFMutableStringRef str, const char* cStr, CFStringEncoding enc) {
  PfMutableStringObject* s = MyMutableString(str);
  if (s == nullptr || cStr == nullptr) return;
  std::u16string chars;
  if (!PfDecodeBytes(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), enc, false, chars))
    return;
  s->chars += chars;
}

void CFStringReplace(CFMutableStringRef str, CFRange range, CFStringRef replacement) {
  PfMutableStringObject* s = MyMutableString(str);
  const PfStringObject* r = MyString(replacement);
  if (s == nullptr || r == nullptr) return;
  if (!MyRangeValid(range, CFIndex(s->chars.size()))) return;
  std::u16string copy;  // the replacement may be the string itself
  vAppendUnits(MyTextOf(*r), copy);
  s->chars.replace(std::size_t(range.location), std::size_t(range.length), copy);
}

CFIndex CFStringGetLength(CFStringRef str) {
  const PfStringObject* s = MyString(str);
  return s == nullptr ? 0 : CFIndex(MyTextOf(*s).size);
}

UniChar CFStringGetCharacterAtIndex(CFStringRef str, CFIndex idx) {
  const PfStringObject* s = MyString(str);
  if (s == nullptr) return 0;
  const MyText text = MyTextOf(*s);
  if (idx < 0 || idx >= CFIndex(text.size)) return 0;
  return text[std::size_t(idx)];
}

void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar* buffer) {
  const PfStringObject* s = MyString(str);
  if (s == nullptr || buffer == nullptr) return;
  const MyText text = MyTextOf(*s);
  if (!MyRangeValid(range, CFIndex(text.size))) return;
  const MyText part = MySlice(text, std::size_t(range.location), std::size_t(range.length));
  if (part.narrow != nullptr) {
    std::copy(part.narrow, part.narrow + part.size, buffer);
  } else if (part.size > 0) {
    std::memcpy(buffer, part.wide, part.size * sizeof(UniChar));
  }
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize,
                           CFStringEncoding enc) {
  if (buffer != nullptr && bufferSize > 0) buffer[0] = 0;
  const PfStringObject* s = MyString(str);
  if (s == nullptr || buffer == nullptr || bufferSize <= 0) return false;
  const CFIndex length = CFIndex(MyTextOf(*s).size);
  CFIndex used = 0;
  // Leave room for the terminator; a conversion that stops short didn't fit or lost text.
  const CFIndex converted =
      CFStringGetBytes(str, CFRangeMake(0, length), enc, 0, false, reinterpret_cast<UInt8*>(buffer),
                       bufferSize - 1, &used);
  if (converted != length) {
    buffer[0] = 0;
    return false;
  }
  buffer[used] = 0;
  return true;
}

namespace {

// Writes count units in enc as CFStringGetBytes writes a string's range: 8-bit units or UTF-16
// units alike; the number of units converted.
template <typename Unit>
CFIndex MyEncodeUnits(const Unit* units, std::size_t count, CFStringEncoding enc, UInt8 lossByte,
                      bool isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                      CFIndex* usedBufLen) {
  if (usedBufLen != nullptr) *usedBufLen = 0;
  const EncodingName* row = MyFindEncoding(enc);
  if (row == nullptr) return 0;
  if (buffer != nullptr && maxBufLen < 0) return 0;
  // ASCII is written without iconv, so the descriptor is opened at the first code point that
  // needs it: opening it (and loading its conversion module) costs more than most strings.
  const bool needsIconv = row->iconvName != nullptr && enc != kCFStringEncodingUTF8;
  iconv_t cd = nullptr;
  CFIndex used = 0;
  if (isExternalRepresentation && enc == kCFStringEncodingUnicode) {
    const char16_t bom = 0xFEFF;
    if (buffer != nullptr) {
      if (maxBufLen < 2) return 0;
      std::memcpy(buffer, &bom, 2);
    }
    used = 2;
  }
  std::size_t i = 0;
  std::string bytes;
  while (i < count) {
    // Every byte encoding of the table writes ASCII as it is, and ISO Latin 1 writes each code
    // point below U+0100 as the byte of its value: a run of such units is copied at once, as
    // far as the buffer holds it.
    const char16_t copiedBelow =
        enc == kCFStringEncodingISOLatin1 ? 0x100 : (enc == kCFStringEncodingUnicode ? 0 : 0x80);
    if (char16_t(units[i]) < copiedBelow) {
      std::size_t run = 1;
      while (i + run < count && char16_t(units[i + run]) < copiedBelow) ++run;
      if (buffer != nullptr) {
        run = std::min(run, std::size_t(maxBufLen - used));
        if (run == 0) break;
        std::copy(units + i, units + i + run, buffer + used);
      }
      used += CFIndex(run);
      i += run;
      continue;
    }
    const std::size_t n = MyCodePointLength(units, i, count);
    if (needsIconv && cd == nullptr && units[i] >= 0x80) {
      cd = MyIconv(row->iconvName, kHostUTF16);
      if (cd == nullptr) return 0;
    }
    const char16_t point[2] = {char16_t(units[i]), n == 2 ? char16_t(units[i + 1]) : u'\0'};
    if (!MyEncodeCodePoint(cd, enc, point, n, bytes)) {
      if (lossByte == 0) break;
      bytes.assign(1, char(lossByte));
    }
    if (buffer != nullptr) {
      if (CFIndex(bytes.size()) > maxBufLen - used) break;
      std::memcpy(buffer + used, bytes.data(), bytes.size());
    }
    used += CFIndex(bytes.size());
    i += n;
  }
  if (usedBufLen != nullptr) *usedBufLen = used;
  return CFIndex(i);
}

}  // namespace

CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding enc, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen) {
  if (usedBufLen != nullptr) *usedBufLen = 0;
  const PfStringObject* s = MyString(str);
  if (s == nullptr) return 0;
  const MyText text = MyTextOf(*s);
  if (!MyRangeValid(range, CFIndex(text.size))) return 0;
  const MyText part = MySlice(text, std::size_t(range.location), std::size_t(range.length));
  if (part.narrow != nullptr) {
    return MyEncodeUnits(part.narrow, part.size, enc, lossByte, isExternalRepresentation, buffer,
                         maxBufLen, usedBufLen);
  }
  return MyEncodeUnits(part.wide, part.size, enc, lossByte, isExternalRepresentation, buffer,
                       maxBufLen, usedBufLen);
}

CFIndex PfEncodeUnits(const char16_t* units, std::size_t count, CFStringEncoding enc,
                      UInt8 lossByte, bool isExternalRepresentation, UInt8* buffer,
                      CFIndex maxBufLen, CFIndex* usedBufLen) {
  return MyEncodeUnits(units, count, enc, lossByte, isExternalRepresentation, buffer, maxBufLen,
                       usedBufLen);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding enc) {
  const EncodingName* row = MyFindEncoding(enc);
  if (row == nullptr || length < 0) return 0;
  return length * row->maxBytesPerUnit;
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFOptionFlags options) {
  const PfStringObject* x = MyString(a);
  const PfStringObject* y = MyString(b);
  if (x == nullptr || y == nullptr) {
    if (x == y) return kCFCompareEqualTo;
    return x == nullptr ? kCFCompareLessThan : kCFCompareGreaterThan;
  }
  if (x == y) return kCFCompareEqualTo;
  const MyText s = MyTextOf(*x);
  const MyText t = MyTextOf(*y);
  const bool fold = (options & kCFCompareCaseInsensitive) != 0;
  const std::size_t n = std::min(s.size, t.size);
  std::size_t k = 0;
  if (!fold && s.narrow != nullptr && t.narrow != nullptr && n > 0) {
    // 8-bit units order as their bytes do.
    const int order = std::memcmp(s.narrow, t.narrow, n);
    if (order != 0) return order < 0 ? kCFCompareLessThan : kCFCompareGreaterThan;
    k = n;
  }
  for (; k < n; ++k) {
    char16_t c = s[k];
    char16_t d = t[k];
    if (fold) {
      c = MyFoldCase(c);
      d = MyFoldCase(d);
    }
    if (c != d) return c < d ? kCFCompareLessThan : kCFCompareGreaterThan;
  }
  if (s.size == t.size) return kCFCompareEqualTo;
  return s.size < t.size ? kCFCompareLessThan : kCFCompareGreaterThan;
}

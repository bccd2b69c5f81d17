// Strings: UTF-16 text, conversions to and from the supported encodings through iconv.
#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core_internal.h"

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

PfStringObject* MyString(CFStringRef str) {
  return PfObjectAs<PfStringObject>(str, kPfTypeString);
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

// Number of UTF-16 units of the code point at position i of units (two for a surrogate pair).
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
  return chars == static_cast<const PfStringObject&>(other).chars;
}

CFHashCode PfStringObject::hash() const {
  return PfHashBytes(chars.data(), chars.size() * sizeof(char16_t));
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
  out.reserve(s->chars.size());
  std::string cp;
  for (std::size_t i = 0; i < s->chars.size();) {
    const std::size_t n = MyCodePointLength(s->chars.data(), i, s->chars.size());
    if (!MyEncodeCodePoint(nullptr, kCFStringEncodingUTF8, s->chars.data() + i, n, cp))
      return false;
    out += cp;
    i += n;
  }
  return true;
}

CFStringRef PfStringCreateWithUTF8(std::string_view utf8, bool isMutable) {
  std::u16string chars;
  if (!MyDecodeUTF8(utf8, chars)) return nullptr;
  return new PfStringObject(std::move(chars), isMutable);
}

CFTypeID CFStringGetTypeID() {
  return kPfTypeString;
}

CFStringRef PfConstantString(const char* utf8) {
  if (utf8 == nullptr) return nullptr;
  // Interned by text: the same literal always names the same immortal object. The table is
  // never destroyed, so that constants stay valid in other objects' destructors at exit.
  static std::mutex gLock;
  static auto* gConstants = new std::unordered_map<std::string, PfStringObject*>();
  std::lock_guard<std::mutex> lock(gLock);
  auto it = gConstants->find(utf8);
  if (it != gConstants->end()) return it->second;
  std::u16string chars;
  if (!MyDecodeUTF8(utf8, chars)) {
    // A malformed literal is a programming error; keep what is ASCII so it stays visible.
    chars.clear();
    for (const char* p = utf8; *p != 0; ++p)
      chars.push_back(UInt8(*p) < 0x80 ? char16_t(*p) : kReplacementChar);
  }
  PfStringObject* s = new PfStringObject(std::move(chars), false, true);
  gConstants->emplace(utf8, s);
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
  std::u16string chars;
  if (!PfDecodeBytes(bytes, std::size_t(numBytes), enc, isExternalRepresentation, chars))
    return nullptr;
  return new PfStringObject(std::move(chars));
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
  if (numChars < 0 || (chars == nullptr && numChars > 0)) return nullptr;
  std::u16string text(numChars, u'\0');
  if (numChars > 0) std::memcpy(text.data(), chars, std::size_t(numChars) * sizeof(UniChar));
  return new PfStringObject(std::move(text));
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
  const PfStringObject* s = MyString(str);
  if (s == nullptr || !MyRangeValid(range, CFIndex(s->chars.size()))) return nullptr;
  return new PfStringObject(s->chars.substr(range.location, range.length));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) {
  const PfStringObject* s = MyString(str);
  if (s == nullptr) return nullptr;
  // An immutable string can't change under the copy, so the copy may be the string itself.
  if (!s->mutableText) return static_cast<CFStringRef>(CFRetain(str));
  return new PfStringObject(s->chars);
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
  return new PfStringObject(std::u16string(), true);
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef str) {
  const PfStringObject* s = MyString(str);
  if (s == nullptr) return nullptr;
  return new PfStringObject(s->chars, true);
}

void CFStringAppend(CFMutableStringRef str, CFStringRef appended) {
  PfStringObject* s = MyString(str);
  const PfStringObject* a = MyString(appended);
  // Appending to an immutable string would change every holder of it, interned literals too.
  if (s == nullptr || a == nullptr || !s->mutableText) return;
  s->chars += a->chars;
}

void CFStringAppendCString(CFMutableStringRef str, const char* cStr, CFStringEncoding enc) {
  PfStringObject* s = MyString(str);
  if (s == nullptr || cStr == nullptr || !s->mutableText) return;
  std::u16string chars;
  if (!PfDecodeBytes(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), enc, false, chars))
    return;
  s->chars += chars;
}

void CFStringReplace(CFMutableStringRef str, CFRange range, CFStringRef replacement) {
  PfStringObject* s = MyString(str);
  const PfStringObject* r = MyString(replacement);
  if (s == nullptr || r == nullptr || !s->mutableText) return;
  if (!MyRangeValid(range, CFIndex(s->chars.size()))) return;
  const std::u16string copy = r->chars;  // the replacement may be the string itself
  s->chars.replace(range.location, range.length, copy);
}

CFIndex CFStringGetLength(CFStringRef str) {
  const PfStringObject* s = MyString(str);
  return s == nullptr ? 0 : CFIndex(s->chars.size());
}

UniChar CFStringGetCharacterAtIndex(CFStringRef str, CFIndex idx) {
  const PfStringObject* s = MyString(str);
  if (s == nullptr || idx < 0 || idx >= CFIndex(s->chars.size())) return 0;
  return s->chars[idx];
}

void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar* buffer) {
  const PfStringObject* s = MyString(str);
  if (s == nullptr || buffer == nullptr || !MyRangeValid(range, CFIndex(s->chars.size()))) return;
  std::memcpy(buffer, s->chars.data() + range.location,
              std::size_t(range.length) * sizeof(UniChar));
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize,
                           CFStringEncoding enc) {
  if (buffer != nullptr && bufferSize > 0) buffer[0] = 0;
  const PfStringObject* s = MyString(str);
  if (s == nullptr || buffer == nullptr || bufferSize <= 0) return false;
  const CFIndex length = CFIndex(s->chars.size());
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

CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding enc, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen) {
  if (usedBufLen != nullptr) *usedBufLen = 0;
  const PfStringObject* s = MyString(str);
  if (s == nullptr || !MyRangeValid(range, CFIndex(s->chars.size()))) return 0;
  return PfEncodeUnits(s->chars.data() + range.location, std::size_t(range.length), enc, lossByte,
                       isExternalRepresentation, buffer, maxBufLen, usedBufLen);
}

CFIndex PfEncodeUnits(const char16_t* units, std::size_t count, CFStringEncoding enc,
                      UInt8 lossByte, bool isExternalRepresentation, UInt8* buffer,
                      CFIndex maxBufLen, CFIndex* usedBufLen) {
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
    // Every byte encoding of the table writes ASCII as it is: a run of it is copied at once,
    // as far as the buffer holds it.
    if (enc != kCFStringEncodingUnicode && units[i] < 0x80) {
      std::size_t run = 1;
      while (i + run < count && units[i + run] < 0x80) ++run;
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
    if (!MyEncodeCodePoint(cd, enc, units + i, n, bytes)) {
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
  const bool fold = (options & kCFCompareCaseInsensitive) != 0;
  const std::size_t n = std::min(x->chars.size(), y->chars.size());
  for (std::size_t k = 0; k < n; ++k) {
    char16_t c = x->chars[k];
    char16_t d = y->chars[k];
    if (fold) {
      c = MyFoldCase(c);
      d = MyFoldCase(d);
    }
    if (c != d) return c < d ? kCFCompareLessThan : kCFCompareGreaterThan;
  }
  if (x->chars.size() == y->chars.size()) return kCFCompareEqualTo;
  return x->chars.size() < y->chars.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}

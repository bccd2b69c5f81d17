// Text services: the byte classifier for Shift-JIS and UTF-8 text, and the system script of the
// user's locale.
#include <cstring>

#include "platform/EditText.h"
#include "platform/TextServices.h"

namespace {

using ByteType = SInt16;

constexpr char kJapaneseLanguage[] = "ja";

// Shift-JIS: lead bytes of double-byte characters, and the bytes that may follow one.
bool bMyShiftJISLead(UInt8 b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool bMyShiftJISTrail(UInt8 b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Types of bytes 0..offset of Shift-JIS text: a lead byte is a first byte whatever follows it,
// and the byte after a lead is its last byte only when it may trail one; anything else stands
// alone, so a broken pair never hides a single byte from a filter.
ByteType iMyShiftJISByteType(const UInt8* text, int offset) {
  ByteType type = smSingleByte;
  for (int i = 0; i <= offset; ++i) {
    if (type == smFirstByte && bMyShiftJISTrail(text[i])) {
      type = smLastByte;
    } else {
      type = bMyShiftJISLead(text[i]) ? smFirstByte : smSingleByte;
    }
  }
  return type;
}

// UTF-8: the number of continuation bytes a lead byte announces (0 for anything that can't lead
// a sequence) and the range its first continuation must lie in, which excludes overlong forms,
// encoded surrogates and code points above U+10FFFF.
struct Utf8Lead {
  int continuations;
  UInt8 secondLow;
  UInt8 secondHigh;
};
Utf8Lead MyUtf8Lead(UInt8 b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};
}

// Types of bytes 0..offset of UTF-8 text. A lead byte is a first byte whatever follows it; a
// continuation byte is a middle or last byte only inside the sequence its lead announced.
// Stray continuation bytes and bytes that never lead (0xC0, 0xC1, 0xF5..0xFF) stand alone.
ByteType iMyUtf8ByteType(const UInt8* text, int offset) {
  ByteType type = smSingleByte;
  int pending = 0;  // continuation bytes still expected
  Utf8Lead lead{};
  bool second = false;
  for (int i = 0; i <= offset; ++i) {
    const UInt8 b = text[i];
    const UInt8 low = second ? lead.secondLow : UInt8(0x80);
    const UInt8 high = second ? lead.secondHigh : UInt8(0xBF);
    if (pending > 0 && b >= low && b <= high) {
      --pending;
      second = false;
      type = pending == 0 ? smLastByte : smMiddleByte;
      continue;
    }
    lead = MyUtf8Lead(b);
    pending = lead.continuations;
    second = pending > 0;
    type = pending > 0 ? smFirstByte : smSingleByte;
  }
  return type;
}

}  // namespace

SInt16 CharacterByteType(Ptr textBuf, SInt16 textOffset, ScriptCode script) {
  if (textBuf == nullptr || textOffset < 0) return smSingleByte;
  const UInt8* text = reinterpret_cast<const UInt8*>(textBuf);
  switch (script) {
    case smJapanese:
      return iMyShiftJISByteType(text, textOffset);
    case smUnicodeScript:
      return iMyUtf8ByteType(text, textOffset);
    default:
      return smSingleByte;
  }
}

ScriptCode PfUserSystemScript() {
  CFArrayRef languages = CFLocaleCopyPreferredLanguages();
  ScriptCode script = smRoman;
  if (languages != nullptr && CFArrayGetCount(languages) > 0) {
    char tag[64] = "";
    CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(languages, 0)), tag,
                       sizeof tag, kCFStringEncodingUTF8);
    const std::size_t length = std::strcspn(tag, "-");
    if (length == std::strlen(kJapaneseLanguage) &&
        std::strncmp(tag, kJapaneseLanguage, length) == 0) {
      script = smJapanese;
    }
  }
  if (languages != nullptr) CFRelease(languages);
  return script;
}

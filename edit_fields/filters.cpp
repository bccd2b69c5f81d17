// Character filters of the edit fields, and the validation of length-prefixed strings.
#include <cctype>
#include <cstring>

#include "edit_fields/edit_fields.h"

namespace {

// Bytes of the file-name filter beyond letters and digits.
constexpr char kFileNamePunctuation[] = "!#$%&'()-.^_`{}~";

// Key codes of the editing and navigation keys.
constexpr SInt32 cstSpecialKeys[] = {
    3,    // Enter
    8,    // Backspace
    9,    // Tab
    13,   // Return
    16,   // function key
    27,   // Escape, Clear
    28,   // left arrow
    29,   // right arrow
    30,   // up arrow
    31,   // down arrow
    127,  // forward delete
};

// One row per field type; an unknown type is unrestricted.
struct FilterRow {
  SInt32 type;
  KeyFilter filter;
};
constexpr FilterRow cstTypeFilters[] = {
    {kEditTypeAscii, AsciiKeyFilter},
    {kEditTypeAlphaNumeric, AlphaNumericKeyFilter},
    {kEditTypeNumeric, NumericKeyFilter},
    {kEditTypeFileName, FileNameFilter},
};

bool bMyPosixDigit(SInt32 ch) {
  return ch >= '0' && ch <= '9';
}
bool bMyPosixLetter(SInt32 ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// Bytes from 128 up count as letters or digits only when the current locale says so; negative
// values (signed bytes) and values beyond a byte never do.
bool bMyLocaleAlnumHighByte(SInt32 ch) {
  return ch >= 128 && ch <= 255 && std::isalnum(ch);
}

}  // namespace

// Printable ASCII, and -128: the byte 0x80 as a signed key byte.
Boolean AsciiKeyFilter(SInt32 ch) {
  return (ch >= 32 && ch <= 126) || ch == -128;
}

// Letters and digits.
Boolean AlphaNumericKeyFilter(SInt32 ch) {
  if (ch < 128) return bMyPosixDigit(ch) || bMyPosixLetter(ch);
  return bMyLocaleAlnumHighByte(ch);
}

// Decimal digits.
Boolean NumericKeyFilter(SInt32 ch) {
  return bMyPosixDigit(ch);
}

// Letters, digits and the punctuation a short file name may hold.
Boolean FileNameFilter(SInt32 ch) {
  if (ch >= 128) return bMyLocaleAlnumHighByte(ch);
  if (ch <= 0) return false;
  return bMyPosixDigit(ch) || bMyPosixLetter(ch) ||
         std::strchr(kFileNamePunctuation, int(ch)) != nullptr;
}

// Everything but the double quote.
Boolean WideCharKeyFilter(SInt32 ch) {
  return ch != '"';
}

// The editing and navigation keys of cstSpecialKeys.
Boolean SpecialKeyFilter(SInt32 ch) {
  for (SInt32 key : cstSpecialKeys) {
    if (key == ch) return true;
  }
  return false;
}

// The filter of the field's type; WideCharKeyFilter for other types and unlisted fields.
KeyFilter GetFilterEditTextInputKey(SInt32 controlID) {
  const SInt32 type = GetEditTextType(controlID);
  for (const FilterRow& row : cstTypeFilters) {
    if (row.type == type) return row.filter;
  }
  return WideCharKeyFilter;
}

// The byte goes to the filter as a signed value, so 0x80..0xFF arrive as -128..-1.
Boolean FilterEditTextInputKey(SInt32 controlID, char byte) {
  return GetFilterEditTextInputKey(controlID)(SInt32(SInt8(byte)));
}

// Copies the length byte and that many text bytes; dst must hold 256 bytes.
UInt8* CopyPascalString(UInt8* dst, const UInt8* src) {
  if (dst == nullptr || src == nullptr) return dst;
  std::memmove(dst, src, std::size_t(src[0]) + 1);
  return dst;
}

// Filters, cuts and trims the string in place; true when its length changed.
Boolean ValidateString(UInt8* string, ScriptCode script, SInt32 limit, KeyFilter filter) {
  if (string == nullptr || string[0] == 0) return false;
  const int length = string[0];
  // A negative limit means the field already holds more than it may: nothing more fits.
  if (limit <= 0) {
    string[0] = 0;
    return true;
  }

  int retained = 0;
  if (filter == nullptr) {
    retained = length < limit ? length : int(limit);
  } else {
    // Classify within an unfiltered copy: dropping a byte must not change how the bytes after
    // it are read. The copy is zero-filled so nothing beyond the text looks like a trail byte.
    UInt8 copy[kPascalStringBytes] = {};
    CopyPascalString(copy, string);
    Ptr copyText = reinterpret_cast<Ptr>(copy + 1);
    for (int i = 0; i < length && retained < limit; ++i) {
      const bool multiByte = CharacterByteType(copyText, SInt16(i), script) != smSingleByte;
      if (multiByte || filter(SInt32(copy[1 + i]))) string[1 + retained++] = copy[1 + i];
    }
  }

  // A cut may end inside a multi-byte character; drop its leading part.
  Ptr text = reinterpret_cast<Ptr>(string + 1);
  while (retained > 0) {
    const SInt16 type = CharacterByteType(text, SInt16(retained - 1), script);
    if (type != smFirstByte && type != smMiddleByte) break;
    --retained;
  }
  string[0] = UInt8(retained);
  return retained != length;
}

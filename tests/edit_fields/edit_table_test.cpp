// The edit-field table, the character filters and the string validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "edit_fields/edit_fields.h"

namespace {

// A listed field yields its row and settings, while an ID outside the table must still give usable
// answers: index and type -1, length 0 and the wide filter.
TEST(EditFieldTable, Lookups_ListedAndUnlistedFields) {
  const struct {
    SInt32 id;
    int index;
    SInt32 type, maxLength;
    KeyFilter filter;
  } cases[] = {
      {2031, 0, 4, 12, FileNameFilter},
      {2030, 1, 1, 30, AsciiKeyFilter},
      {1000, -1, -1, 0, WideCharKeyFilter},
      {-1, -1, -1, 0, WideCharKeyFilter},  // the end record's ID is no field
      {0, -1, -1, 0, WideCharKeyFilter},
  };
  for (const auto& c : cases) {
    // The EXPECT checks don't stop the loop, so the trace is what tells which ID a failure belongs
    // to.
    SCOPED_TRACE(c.id);
    EXPECT_EQ(GetEditInfoTableIndex(c.id), c.index);
    EXPECT_EQ(GetEditTextType(c.id), c.type);
    EXPECT_EQ(GetEditTextMaxLength(c.id), c.maxLength);
    // Compares function pointers, so this pins which filter a field gets; what the filters accept
    // is tested separately below.
    EXPECT_EQ(GetFilterEditTextInputKey(c.id), c.filter);
  }
}

// Every value from -128 to 255 against the character set each filter is meant to hold.
TEST(EditFieldFilters, EveryByteValue_MatchesCharacterSet) {
  const std::string fileNamePunct = "!#$%&'()-.^_`{}~";
  const auto digit = [](int c) { return c >= '0' && c <= '9'; };
  const auto letter = [](int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const int special[] = {3, 8, 9, 13, 16, 27, 28, 29, 30, 31, 127};
  // The range covers both ways a byte can arrive as an int: 0x80 is -128 when read as signed char
  // and 128 when read as unsigned.
  for (int c = -128; c <= 255; ++c) {
    SCOPED_TRACE(c);
    const bool punct = c > 0 && c < 128 && fileNamePunct.find(char(c)) != std::string::npos;
    // The two readings of 0x80 differ here: -128 is accepted and 128 is refused. Callers therefore
    // get different results depending on how they widen the byte.
    EXPECT_EQ(bool(AsciiKeyFilter(c)), (c >= 32 && c <= 126) || c == -128);
    EXPECT_EQ(bool(AlphaNumericKeyFilter(c)), digit(c) || letter(c));
    EXPECT_EQ(bool(NumericKeyFilter(c)), digit(c));
    EXPECT_EQ(bool(FileNameFilter(c)), digit(c) || letter(c) || punct);
    EXPECT_EQ(bool(WideCharKeyFilter(c)), c != '"');
    EXPECT_EQ(bool(SpecialKeyFilter(c)),
              std::find(std::begin(special), std::end(special), c) != std::end(special));
  }
  EXPECT_FALSE(SpecialKeyFilter(1)) << "Home is not an editing key here";
}

// Byte 0x80 in field 2030 passes only if it reaches AsciiKeyFilter as -128; widened to 128 it
// would be refused. 0x81 arrives as -127 and fails either way. Field 1000 is unlisted, so its rows
// exercise the fallback filter.
TEST(EditFieldFilters, FieldBytes_HandedOverSigned) {
  const struct {
    SInt32 field;
    char byte;
    bool accepted;
  } cases[] = {
      {2030, char(0x80), true}, {2030, '~', true},  {2030, char(0x81), false},
      {2031, '.', true},        {2031, '~', true},  {2031, ' ', false},
      {2031, '\\', false},      {2031, '+', false}, {2031, char(0xE9), false},
      {2031, '@', false},       {1000, '"', false}, {1000, char(0xE9), true},
  };
  for (const auto& c : cases) {
    // The cast to UInt8 makes the trace show 0x80 as 128 instead of a negative number.
    SCOPED_TRACE(std::to_string(c.field) + " byte " + std::to_string(UInt8(c.byte)));
    EXPECT_EQ(bool(FilterEditTextInputKey(c.field, c.byte)), c.accepted);
  }
}

// A length-prefixed string from text.
struct Pascal {
  UInt8 bytes[kPascalStringBytes] = {};
  explicit Pascal(const std::string& text) {
    // The text may have at most 255 bytes, since the length has to fit in this one byte.
    bytes[0] = UInt8(text.size());
    std::memcpy(bytes + 1, text.data(), text.size());
  }
  // The length byte alone decides where the text ends, so leftovers beyond it are ignored and an
  // embedded NUL would be kept.
  std::string Text() const {
    return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
  }
};

TEST(EditFieldCopyPascalString, LengthAndExactlyThatMany) {
  Pascal src("abc");
  src.bytes[4] = 'X';  // beyond the length: not copied
  UInt8 dst[kPascalStringBytes];
  // The 0xEE fill makes a write past the copied length visible: after "abc", dst[4] must still
  // hold it.
  std::memset(dst, 0xEE, sizeof dst);
  EXPECT_EQ(CopyPascalString(dst, src.bytes), dst);
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(std::memcmp(dst + 1, "abc", 3), 0);
  EXPECT_EQ(dst[4], 0xEE);
  Pascal empty("");
  CopyPascalString(dst, empty.bytes);
  EXPECT_EQ(dst[0], 0);
  // dst is deliberately reused: copying an empty string writes the length byte alone, so the 'a'
  // of the earlier copy remains.
  EXPECT_EQ(dst[1], 'a');
  Pascal full(std::string(255, 'q'));
  CopyPascalString(dst, full.bytes);
  // The longest string, 255 characters plus its length byte, fills all 256 bytes.
  EXPECT_EQ(std::memcmp(dst, full.bytes, 256), 0);
}

TEST(EditFieldValidateString, Cases_AsTable) {
  // The script decides the fate of these two bytes: as smJapanese they are kept as a pair without
  // filtering, as smRoman each is filtered and removed.
  const std::string sjisKanji = "\x93\xfa";  // one double-byte character
  const std::string utf8E = "\xc3\xa9";      // U+00E9
  const std::string utf8Kanji = "\xe6\x97\xa5";
  // The limit counts bytes kept after filtering: a"b"c"d with limit 3 gives abc. A cut never
  // leaves half a character: "ab" plus the kanji at limit 3 would end in the lead byte 0x93, so
  // the result is "ab". A negative limit acts like 0.
  const struct {
    const char* what;
    std::string in;
    ScriptCode script;
    SInt32 limit;
    KeyFilter filter;
    std::string out;
    // The expected return value: true when a byte was filtered out or cut off, false when the
    // string stays as it was, including an empty one.
    bool changed;
  } cases[] = {
      {"quote removed", "xy\"z", smRoman, 255, WideCharKeyFilter, "xyz", true},
      {"cut at limit", "xyz", smRoman, 2, AsciiKeyFilter, "xy", true},
      {"fits", "xyz", smRoman, 3, AsciiKeyFilter, "xyz", false},
      {"limit 0", "xyz", smRoman, 0, AsciiKeyFilter, "", true},
      {"negative limit", "xyz", smRoman, -4, AsciiKeyFilter, "", true},
      {"empty", "", smRoman, 10, AsciiKeyFilter, "", false},
      {"no filter cuts only", "x\"yz", smRoman, 3, nullptr, "x\"y", true},
      {"no filter fits", "x\"yz", smRoman, 10, nullptr, "x\"yz", false},
      {"0x80 unsigned is refused",
       "a\x80"
       "b",
       smRoman, 10, AsciiKeyFilter, "ab", true},
      {"tab removed", "a\tb", smRoman, 255, AsciiKeyFilter, "ab", true},
      {"limit counts kept bytes", "a\"b\"c\"d", smRoman, 3, WideCharKeyFilter, "abc", true},
      {"Shift-JIS pair unfiltered", "a" + sjisKanji + "b", smJapanese, 10, AsciiKeyFilter,
       "a" + sjisKanji + "b", false},
      {"Shift-JIS pair as Roman", "a" + sjisKanji, smRoman, 10, AsciiKeyFilter, "a", true},
      {"cut ends in a lead byte", "ab" + sjisKanji, smJapanese, 3, AsciiKeyFilter, "ab", true},
      {"filtered then cut in a lead", "\"ab" + sjisKanji + "c", smJapanese, 3, WideCharKeyFilter,
       "ab", true},
      {"lead before a quote", "a\x93\"b", smJapanese, 10, WideCharKeyFilter,
       "a\x93"
       "b",
       true},
      {"UTF-8 unfiltered", "a" + utf8E + utf8Kanji, smUnicodeScript, 20, AsciiKeyFilter,
       "a" + utf8E + utf8Kanji, false},
      {"UTF-8 cut inside a character", "a" + utf8Kanji, smUnicodeScript, 3, AsciiKeyFilter, "a",
       true},
      {"UTF-8 stray continuation filtered",
       "a\xa9"
       "b",
       smUnicodeScript, 20, AsciiKeyFilter, "ab", true},
      {"UTF-8 encoded surrogate filtered",
       "a\xed\xa0\x80"
       "b",
       smUnicodeScript, 20, AsciiKeyFilter,
       "a\xed"
       "b",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // ValidateString edits the string in place, so each case gets a fresh copy and the result is
    // read back from it afterwards.
    Pascal s(c.in);
    EXPECT_EQ(bool(ValidateString(s.bytes, c.script, c.limit, c.filter)), c.changed);
    EXPECT_EQ(s.Text(), c.out);
  }
  // A null string is accepted and reported as unchanged.
  EXPECT_FALSE(ValidateString(nullptr, smRoman, 10, AsciiKeyFilter));
}

}  // namespace

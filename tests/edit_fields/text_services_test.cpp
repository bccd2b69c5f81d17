// The byte classifier for Roman, Shift-JIS and UTF-8 text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TextServices.h"

namespace {

// One letter per byte lets an expected list line up with its text: "a\xe6\x97\xa5" in UTF-8 reads
// as S, F, M, L.
constexpr SInt16 S = smSingleByte;
constexpr SInt16 F = smFirstByte;
constexpr SInt16 L = smLastByte;
constexpr SInt16 M = smMiddleByte;

// A lead byte is judged by the byte after it. In Shift-JIS, 0x93 before a quote stays F while the
// quote is S. In UTF-8, E6 97 cut off by an "a" gives F, M, S, but a continuation byte with no
// lead gives S.
TEST(CharacterByteType, Texts_TypeOfEveryByte) {
  const struct {
    const char* what;
    std::string text;
    ScriptCode script;
    std::vector<SInt16> types;
  } cases[] = {
      {"Roman high bytes", "a\x93\xfa", smRoman, {S, S, S}},
      {"unknown script", "a\x93\xfa", 5, {S, S, S}},
      {"Shift-JIS pair",
       "a\x93\xfa"
       "b",
       smJapanese,
       {S, F, L, S}},
      {"Shift-JIS E0 lead, 40 trail", "\xe0\x40", smJapanese, {F, L}},
      {"Shift-JIS two pairs", "\x82\xa0\x82\xa2", smJapanese, {F, L, F, L}},
      {"Shift-JIS lead as trail", "\x81\x81\x81", smJapanese, {F, L, F}},
      {"Shift-JIS half-width kana", "\xb1\xb2", smJapanese, {S, S}},
      {"Shift-JIS lead before a quote", "\x93\"", smJapanese, {F, S}},
      {"Shift-JIS lead before a control", "\x93\x1f", smJapanese, {F, S}},
      {"Shift-JIS lead at the end", "ab\x93", smJapanese, {S, S, F}},
      {"UTF-8 two bytes", "\xc3\xa9", smUnicodeScript, {F, L}},
      {"UTF-8 three bytes", "a\xe6\x97\xa5", smUnicodeScript, {S, F, M, L}},
      {"UTF-8 four bytes", "\xf0\x9f\x98\x80", smUnicodeScript, {F, M, M, L}},
      {"UTF-8 cut sequence",
       "\xe6\x97"
       "a",
       smUnicodeScript,
       {F, M, S}},
      {"UTF-8 stray continuation", "a\x80\xbf", smUnicodeScript, {S, S, S}},
      {"UTF-8 overlong lead", "\xc0\x80", smUnicodeScript, {S, S}},
      {"UTF-8 overlong three bytes", "\xe0\x80\x80", smUnicodeScript, {F, S, S}},
      {"UTF-8 encoded surrogate", "\xed\xa0\x80", smUnicodeScript, {F, S, S}},
      {"UTF-8 beyond U+10FFFF", "\xf4\x90\x80\x80", smUnicodeScript, {F, S, S, S}},
      {"UTF-8 lead after lead", "\xc3\xc3\xa9", smUnicodeScript, {F, F, L}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The row is const, so a copy supplies the writable pointer that data() on c.text would not.
    std::string buffer = c.text;
    // The bound is the number of expected types. Every call gets the start of the buffer and an
    // offset, so a byte's type has to come from its neighbours and not from an earlier call.
    for (std::size_t i = 0; i < c.types.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(CharacterByteType(buffer.data(), SInt16(i), c.script), c.types[i]);
    }
  }
}

// A null text and a negative offset get the single-byte answer. The text starts with a valid
// Shift-JIS pair, so that answer can't come from its bytes.
TEST(CharacterByteType, BadArguments_SingleByte) {
  char text[] = "\x93\xfa";
  EXPECT_EQ(CharacterByteType(nullptr, 0, smJapanese), smSingleByte);
  EXPECT_EQ(CharacterByteType(text, -1, smJapanese), smSingleByte);
}

}  // namespace

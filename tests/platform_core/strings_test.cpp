// Strings: encodings in and out, lossy and measuring conversion, constants, comparison, and the
// same text held in 8-bit units and in UTF-16 units.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core_test_support.h"

namespace {

using Strings = LiveObjectTest;

// One text held two ways: the bytes in the given encoding and the UTF-16 units they must decode
// to. The round-trip test goes from bytes to units and back to the same bytes, so a row only works
// if its bytes are the form the encoder itself produces.
struct EncodingRow {
  const char* name;
  CFStringEncoding encoding;
  // The way back goes through a C string in a 32-byte buffer, so a row may hold at most 31 bytes
  // and no zero byte.
  std::string bytes;
  // Lengths are counted in UTF-16 units, not in characters. The emoji row has seven bytes but
  // three units: one for the euro sign and two, a surrogate pair, for U+1F600.
  std::u16string text;
};

// Bytes that differ between the encodings, so that a mixed-up iconv name shows.
const EncodingRow kEncodingRows[] = {
    {"Mac Roman e-acute", kCFStringEncodingMacRoman, "caf\x8E", u"caf\u00E9"},
    {"Mac Japanese kanji", kCFStringEncodingMacJapanese, "\x8A\xBF\x8E\x9A", u"\u6F22\u5B57"},
    {"ISO Latin 1 e-acute", kCFStringEncodingISOLatin1, "caf\xE9", u"caf\u00E9"},
    {"Windows 1252 euro", kCFStringEncodingWindowsLatin1, "\x80 5", u"\u20AC 5"},
    {"UTF-8 euro and emoji", kCFStringEncodingUTF8, "\xE2\x82\xAC\xF0\x9F\x98\x80",
     u"\u20AC\U0001F600"},
    {"ASCII", kCFStringEncodingASCII, "Plain", u"Plain"},
    // ASCII alone is read and written without iconv: the two characters that some Japanese
    // tables map elsewhere must stay themselves.
    {"Mac Japanese ASCII only", kCFStringEncodingMacJapanese, "a\\~", u"a\\~"},
};

TEST_F(Strings, EncodingTable_RoundTripsThroughUTF16) {
  for (const EncodingRow& row : kEncodingRows) {
    SCOPED_TRACE(row.name);
    // The last argument, false, says that the bytes are plain text and not an external
    // representation that may start with a byte order mark.
    CFStringRef s = CFStringCreateWithBytes(kCFAllocatorDefault,
                                            reinterpret_cast<const UInt8*>(row.bytes.data()),
                                            CFIndex(row.bytes.size()), row.encoding, false);
    ASSERT_NE(s, nullptr);
    // This must be an ASSERT: chars is sized from row.text, but the copy below uses the string's
    // own length, so a longer string would be written past the end of chars.
    ASSERT_EQ(CFStringGetLength(s), CFIndex(row.text.size()));
    std::u16string chars(row.text.size(), u'\0');
    CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)),
                          reinterpret_cast<UniChar*>(chars.data()));
    EXPECT_EQ(chars, row.text);

    char back[32];
    // The filler makes a missing terminator visible: the text read back would run on into the x
    // characters.
    std::memset(back, 'x', sizeof back);
    ASSERT_TRUE(CFStringGetCString(s, back, sizeof back, row.encoding));
    EXPECT_EQ(std::string(back), row.bytes);
    CFRelease(s);
  }
}

// Creation takes no loss byte, so one bad sequence rejects the whole input, even after good
// characters as in "ab\xC3". The UTF-8 rows each break a different rule: C0 AF is a two-byte
// spelling of 0x2F, ED A0 80 would decode to the surrogate U+D800, and F4 90 80 80 to 0x110000,
// one past the last code point.
TEST_F(Strings, InvalidBytes_CreateReturnsNull) {
  const struct {
    const char* name;
    CFStringEncoding encoding;
    std::string bytes;
  } rows[] = {
      {"UTF-8 truncated sequence", kCFStringEncodingUTF8, "ab\xC3"},
      {"UTF-8 overlong slash", kCFStringEncodingUTF8, "\xC0\xAF"},
      {"UTF-8 encoded surrogate", kCFStringEncodingUTF8, "\xED\xA0\x80"},
      {"UTF-8 stray continuation", kCFStringEncodingUTF8, "\x80"},
      {"UTF-8 beyond U+10FFFF", kCFStringEncodingUTF8, "\xF4\x90\x80\x80"},
      {"ASCII high byte", kCFStringEncodingASCII, "caf\xE9"},
      {"Mac Japanese lone lead byte", kCFStringEncodingMacJapanese, "a\x81"},
      {"Windows 1252 unassigned 0x81", kCFStringEncodingWindowsLatin1, "\x81"},
      {"Unicode odd byte count", kCFStringEncodingUnicode, "abc"},
      {"unknown encoding", 0x7777, "abc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CFStringCreateWithBytes(kCFAllocatorDefault,
                                      reinterpret_cast<const UInt8*>(row.bytes.data()),
                                      CFIndex(row.bytes.size()), row.encoding, false),
              nullptr);
  }
}

// The buffer size given to CFStringGetCString includes the terminator, and the call is all or
// nothing: it has no loss byte and reports no partial result.
TEST_F(Strings, GetCString_FailsWhenTextOrTerminatorDoesNotFit) {
  CFStringRef s =
      CFStringCreateWithCString(kCFAllocatorDefault, "caf\xC3\xA9", kCFStringEncodingUTF8);
  ASSERT_NE(s, nullptr);
  char buffer[8];

  // "café" is five UTF-8 bytes: six with the terminator.
  std::memset(buffer, 'x', sizeof buffer);
  // Five bytes would hold the text but not the terminator, so this is the closest size that must
  // still fail.
  EXPECT_FALSE(CFStringGetCString(s, buffer, 5, kCFStringEncodingUTF8));
  EXPECT_EQ(buffer[0], '\0') << "a failed conversion must leave an empty string";
  EXPECT_TRUE(CFStringGetCString(s, buffer, 6, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer, "caf\xC3\xA9");
  // The size that was too small for UTF-8 is enough here, because Latin 1 needs four bytes for the
  // text and one for the terminator.
  EXPECT_TRUE(CFStringGetCString(s, buffer, 5, kCFStringEncodingISOLatin1));
  EXPECT_STREQ(buffer, "caf\xE9");

  std::memset(buffer, 'x', sizeof buffer);
  // All eight bytes are offered, so only the e-acute, which ASCII lacks, can make this call fail.
  EXPECT_FALSE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingASCII));
  EXPECT_EQ(buffer[0], '\0');
  // With size 0 there is no room even for the terminator of an empty string.
  EXPECT_FALSE(CFStringGetCString(s, buffer, 0, kCFStringEncodingUTF8));
  CFRelease(s);
}

// CFStringGetBytes gives two different counts: the return value is the number of UTF-16 units
// converted, and used is the number of bytes they take. A partial conversion is a normal result,
// and the returned count tells the caller where in the range it stopped.
TEST_F(Strings, GetBytes_LossByteMeasureOnlyAndShortBuffer) {
  // "a" U+6F22 "b" U+20AC: the kanji is missing from Latin 1, the euro sign too.
  const UniChar chars[] = {u'a', 0x6F22, u'b', 0x20AC};
  CFStringRef s = CFStringCreateWithCharacters(kCFAllocatorDefault, chars, 4);
  ASSERT_NE(s, nullptr);
  UInt8 buffer[16] = {};
  // No byte count is negative, so the first check of used cannot pass unless the call sets it.
  CFIndex used = -1;

  // Each missing character becomes one loss byte and still counts as converted, hence four units
  // and four bytes.
  EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingISOLatin1, '?', false, buffer,
                             sizeof buffer, &used),
            4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), std::size_t(used)), "a?b?");

  // A loss byte of 0 means that no substitute is allowed. Latin 1 has the b at index 2, but the
  // conversion does not skip ahead to it.
  EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingISOLatin1, 0, false, buffer,
                             sizeof buffer, &used),
            1)
      << "without a loss byte the conversion stops at the first missing character";
  EXPECT_EQ(used, 1);

  // Measuring: a null buffer converts nothing but reports the bytes needed.
  EXPECT_EQ(
      CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used),
      4);
  // One byte each for a and b, three each for U+6F22 and U+20AC: eight bytes for four units.
  EXPECT_EQ(used, 1 + 3 + 1 + 3);

  // A buffer too short for the kanji's three bytes stops before it, never mid-character.
  EXPECT_EQ(
      CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingUTF8, 0, false, buffer, 3, &used), 1);
  EXPECT_EQ(used, 1);

  // The range asks for units 2 to 4 of a string that ends at unit 3. It is refused as a whole, not
  // cut down to the two units that exist.
  EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(2, 3), kCFStringEncodingUTF8, 0, false, buffer,
                             sizeof buffer, &used),
            0)
      << "a range past the end converts nothing";
  CFRelease(s);
}

// A string may hold an unpaired surrogate, since creation from UTF-16 units does not check
// pairing. The trouble shows only on conversion: UTF-8 has no valid form for U+D800, which is why
// the same value is also refused as input bytes in InvalidBytes_CreateReturnsNull.
TEST_F(Strings, LoneSurrogate_IsLossInEveryByteEncoding) {
  const UniChar chars[] = {u'x', 0xD800, u'y'};
  CFStringRef s = CFStringCreateWithCharacters(kCFAllocatorDefault, chars, 3);
  char buffer[16];
  // Sixteen bytes are ample for three units, so the failure comes from the surrogate and not from
  // the size.
  EXPECT_FALSE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8));
  UInt8 bytes[16];
  CFIndex used = 0;
  EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 3), kCFStringEncodingUTF8, '?', false, bytes,
                             sizeof bytes, &used),
            3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), std::size_t(used)), "x?y");
  CFRelease(s);
}

TEST_F(Strings, ConstantLiteral_InternedImmortalAndEqualByContent) {
  // Taken before the literals are used, so that the check below would notice if making them added
  // to the count of live objects.
  const long live = PfLiveObjectCount();
  CFStringRef a = CFSTR("Color Options");
  CFStringRef b = CFSTR("Color Options");
  // This compares pointers, not text: two uses of the same literal must give the same object.
  EXPECT_EQ(a, b);
  EXPECT_EQ(PfLiveObjectCount(), live);
  // One retain against three releases leaves the balance at minus two, which would destroy an
  // ordinary object.
  CFRetain(a);
  CFRelease(a);
  CFRelease(a);
  CFRelease(a);
  EXPECT_EQ(CFStringGetLength(a), 13) << "releasing a constant must never free it";

  // A string made at run time is an ordinary object with its own release. It has to match the
  // constant by content, and equal strings must also hash alike or a hashed collection could not
  // find one by the other.
  CFStringRef made =
      CFStringCreateWithCString(kCFAllocatorDefault, "Color Options", kCFStringEncodingASCII);
  EXPECT_TRUE(CFEqual(a, made));
  EXPECT_EQ(CFHash(a), CFHash(made));
  CFRelease(made);
}

TEST_F(Strings, MutableString_AppendsReplacesButImmutableOnesStayIntact) {
  // A maximum length of 0 means that the string may grow without a limit.
  CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFSTR("Paper "));
  CFStringAppend(m, CFSTR("Type"));
  CFStringAppendCString(m, " \xC3\xA9", kCFStringEncodingUTF8);
  EXPECT_EQ(Utf8(m), "Paper Type \xC3\xA9");
  CFStringReplace(m, CFRangeMake(0, 5), CFSTR("Media"));
  EXPECT_EQ(Utf8(m), "Media Type \xC3\xA9");
  // The replacement must be read in full before the target changes. The string has 12 units;
  // replacing its first 5 by all 12 leaves 7 + 12 = 19.
  CFStringReplace(m, CFRangeMake(0, 5), m);  // the replacement is the string itself
  EXPECT_EQ(Utf8(m), "Media Type \xC3\xA9 Type \xC3\xA9");
  CFStringRef copy = CFStringCreateCopy(kCFAllocatorDefault, m);
  CFStringAppend(m, CFSTR("!"));
  EXPECT_EQ(Utf8(copy), "Media Type \xC3\xA9 Type \xC3\xA9")
      << "a copy must not follow the original";
  CFRelease(copy);
  CFRelease(m);

  // Appending to an interned literal through a cast would change it for every user.
  CFStringAppend(const_cast<CFMutableStringRef>(CFSTR("Shared")), CFSTR("X"));
  // Using the literal again gives the same interned object, so a change made through the cast
  // would read back here as "SharedX".
  EXPECT_EQ(Utf8(CFSTR("Shared")), "Shared");
}

// Without options the order follows unit values: at the first difference the smaller unit wins, so
// "ABC" (0x41) comes before "abc" (0x61), and a string that is a prefix of another comes first.
// Case folding reaches beyond ASCII, as the last row shows with U+00C9 and U+00E9.
TEST_F(Strings, Compare_OrdersAndFoldsCase) {
  const struct {
    const char* a;
    const char* b;
    CFOptionFlags options;
    CFComparisonResult expected;
  } rows[] = {
      {"abc", "abd", 0, kCFCompareLessThan},
      {"abc", "ab", 0, kCFCompareGreaterThan},
      {"ABC", "abc", 0, kCFCompareLessThan},
      {"ABC", "abc", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\xA9", kCFCompareCaseInsensitive, kCFCompareEqualTo},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    CFStringRef a = CFStringCreateWithCString(kCFAllocatorDefault, row.a, kCFStringEncodingUTF8);
    CFStringRef b = CFStringCreateWithCString(kCFAllocatorDefault, row.b, kCFStringEncodingUTF8);
    EXPECT_EQ(CFStringCompare(a, b, row.options), row.expected);
    CFRelease(a);
    CFRelease(b);
  }
}

// The same text made every way the platform makes a string: from bytes of several encodings,
// from UTF-16 characters, and as a mutable copy (which keeps UTF-16 units whatever the text).
struct SameTextRow {
  const char* name;
  std::u16string text;
  // Every encoding listed must be able to hold the whole text, because each string of the row is
  // also converted back to each of them.
  std::vector<std::pair<std::string, CFStringEncoding>> bytes;
};

// The rows lie on both sides of the 8-bit limit: U+00FF is the last unit that fits in one byte and
// U+0100 the first that does not. Cutting the latter to its low byte would give 0, so the second
// text would lose its last character.
const SameTextRow kSameTextRows[] = {
    {"ASCII", u"Normal", {{"Normal", kCFStringEncodingUTF8}, {"Normal", kCFStringEncodingASCII}}},
    {"Latin 1 letters up to y-diaeresis",
     u"\u00C9t\u00E9 \u00FF",
     {{"\xC3\x89t\xC3\xA9 \xC3\xBF", kCFStringEncodingUTF8},
      {"\xC9t\xE9 \xFF", kCFStringEncodingISOLatin1},
      {"\xC9t\xE9 \xFF", kCFStringEncodingWindowsLatin1},
      {"\x83t\x8E \xD8", kCFStringEncodingMacRoman}}},
    {"first unit past Latin 1", u"A\u0100", {{"A\xC4\x80", kCFStringEncodingUTF8}}},
    {"Japanese",
     u"\u6F22\u5B57\u30AB\u30CA",
     {{"\xE6\xBC\xA2\xE5\xAD\x97\xE3\x82\xAB\xE3\x83\x8A", kCFStringEncodingUTF8},
      {"\x8A\xBF\x8E\x9A\x83\x4A\x83\x69", kCFStringEncodingMacJapanese}}},
    {"empty", u"", {{"", kCFStringEncodingUTF8}, {"", kCFStringEncodingISOLatin1}}},
};

// Copies the raw UTF-16 units, without a terminator and without any conversion, so that a
// comparison does not depend on an encoder. The cast relies on UniChar and char16_t both being
// 16-bit units.
std::u16string Units(CFStringRef s) {
  std::u16string units(std::size_t(CFStringGetLength(s)), u'\0');
  CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)),
                        reinterpret_cast<UniChar*>(units.data()));
  return units;
}

// Collects one string for each way of making the text, then holds each of them to the expected
// units and to the first string. How a string was made must not show in its length, units, hash,
// order or converted bytes.
TEST_F(Strings, SameTextEveryWayMade_EqualHashesAlikeReadsAlike) {
  for (const SameTextRow& row : kSameTextRows) {
    SCOPED_TRACE(row.name);
    std::vector<CFStringRef> made;
    // This one goes in first because made.front() is the reference for all the comparisons below;
    // it involves no byte encoding.
    made.push_back(CFStringCreateWithCharacters(kCFAllocatorDefault,
                                                reinterpret_cast<const UniChar*>(row.text.data()),
                                                CFIndex(row.text.size())));
    for (const auto& [bytes, encoding] : row.bytes) {
      made.push_back(CFStringCreateWithBytes(kCFAllocatorDefault,
                                             reinterpret_cast<const UInt8*>(bytes.data()),
                                             CFIndex(bytes.size()), encoding, false));
    }
    made.push_back(CFStringCreateMutableCopy(kCFAllocatorDefault, 0, made.front()));
    // made.back() is the mutable copy at this point, so this covers the way from a mutable string
    // back to an immutable one.
    made.push_back(CFStringCreateCopy(kCFAllocatorDefault, made.back()));
    for (CFStringRef s : made) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(Units(s), row.text);
      EXPECT_EQ(CFStringGetLength(s), CFIndex(row.text.size()));
      // Reading single units is checked apart from the bulk copy in Units, since the two are
      // separate calls. For the empty row the loop does not run.
      for (std::size_t k = 0; k < row.text.size(); ++k)
        EXPECT_EQ(CFStringGetCharacterAtIndex(s, CFIndex(k)), row.text[k]) << "unit " << k;
      EXPECT_TRUE(CFEqual(s, made.front()));
      EXPECT_EQ(CFHash(s), CFHash(made.front()));
      EXPECT_EQ(CFStringCompare(s, made.front(), 0), kCFCompareEqualTo);
      EXPECT_EQ(Utf8(s), Utf8(made.front()));
      // Back to every encoding the row was read from, byte for byte.
      for (const auto& [bytes, encoding] : row.bytes) {
        char back[64];
        // The target need not be the encoding the string came from. The Latin 1 row makes seven
        // strings and converts each to four encodings, so text read from Mac Roman must also come
        // out as the right Windows 1252 bytes.
        ASSERT_TRUE(CFStringGetCString(s, back, sizeof back, encoding));
        EXPECT_EQ(std::string(back), bytes);
      }
    }
    // Released only after all the checks, because each of them still uses made.front().
    for (CFStringRef s : made) CFRelease(s);
  }
}

TEST_F(Strings, LatinOneAndWiderText_ConvertAndCompareByCodePoint) {
  // e-acute is one byte in Latin 1, two in UTF-8, none in ASCII or Mac Japanese.
  CFStringRef latin =
      CFStringCreateWithCString(kCFAllocatorDefault, "caf\xE9", kCFStringEncodingISOLatin1);
  // The mutable copy holds the same text in UTF-16 units, so the loop below can demand the same
  // results from both forms.
  CFMutableStringRef wide = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, latin);
  for (CFStringRef s : {CFStringRef(latin), CFStringRef(wide)}) {
    UInt8 buffer[16];
    CFIndex used = 0;
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingUTF8, 0, false, buffer,
                               sizeof buffer, &used),
              4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), std::size_t(used)), "caf\xC3\xA9");
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingUnicode, 0, false, buffer,
                               sizeof buffer, &used),
              4);
    // Four units of two bytes each: no byte order mark is written in front. Reading them back as
    // char16_t also requires the byte order of the host.
    EXPECT_EQ(used, 8);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), 4), u"caf\u00E9");
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingASCII, '?', false, buffer,
                               sizeof buffer, &used),
              4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), std::size_t(used)), "caf?");
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingMacJapanese, 0, false,
                               buffer, sizeof buffer, &used),
              3)
        << "the conversion stops before the character that the encoding lacks";
    // A measuring call counts the bytes without writing.
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(3, 1), kCFStringEncodingUTF8, 0, false, nullptr, 0,
                               &used),
              1);
    // The range covers only the e-acute, so the answer is its two bytes and not the five of the
    // whole text.
    EXPECT_EQ(used, 2);
  }

  // Units compare by value in either form: U+00E9 sorts below U+0100, and case folding of the
  // Latin-1 letters holds between the forms.
  const UniChar aMacron[] = {u'c', u'a', u'f', 0x0100};
  CFStringRef beyond = CFStringCreateWithCharacters(kCFAllocatorDefault, aMacron, 4);
  // The texts differ only at index 3, 0xE9 against 0x0100. If the wider unit were cut to 8 bits it
  // would become 0 and the order would turn round.
  EXPECT_EQ(CFStringCompare(latin, beyond, 0), kCFCompareLessThan);
  EXPECT_EQ(CFStringCompare(beyond, wide, 0), kCFCompareGreaterThan);
  CFStringRef upper =
      CFStringCreateWithCString(kCFAllocatorDefault, "CAF\xC3\x89", kCFStringEncodingUTF8);
  EXPECT_EQ(CFStringCompare(upper, wide, kCFCompareCaseInsensitive), kCFCompareEqualTo);
  // Without case folding the first unit decides: C is 0x43 and c is 0x63.
  EXPECT_EQ(CFStringCompare(upper, latin, 0), kCFCompareLessThan);

  // Substrings of either form hold the same units.
  CFStringRef tail = CFStringCreateWithSubstring(kCFAllocatorDefault, latin, CFRangeMake(2, 2));
  CFStringRef wideTail = CFStringCreateWithSubstring(kCFAllocatorDefault, beyond, CFRangeMake(2, 2));
  EXPECT_EQ(Units(tail), u"f\u00E9");
  EXPECT_EQ(Units(wideTail), u"f\u0100");
  // Units 3 and 4 are asked for, but the last index is 3. The result is null and not a shorter
  // substring, so there is nothing to release.
  EXPECT_EQ(CFStringCreateWithSubstring(kCFAllocatorDefault, latin, CFRangeMake(3, 2)), nullptr);
  for (CFTypeRef o : {CFTypeRef(latin), CFTypeRef(wide), CFTypeRef(beyond), CFTypeRef(upper),
                      CFTypeRef(tail), CFTypeRef(wideTail)})
    CFRelease(o);
}

TEST_F(Strings, MutableString_TakesTextOfEitherForm) {
  CFMutableStringRef m = CFStringCreateMutable(kCFAllocatorDefault, 0);
  CFStringRef latin =
      CFStringCreateWithCString(kCFAllocatorDefault, "\xC3\xA9t\xC3\xA9", kCFStringEncodingUTF8);
  CFStringRef japanese =
      CFStringCreateWithCString(kCFAllocatorDefault, "\xE6\xBC\xA2", kCFStringEncodingUTF8);
  CFStringAppend(m, latin);
  CFStringAppend(m, japanese);
  // Appending a string to itself must use the length from before the call: four units become
  // eight, and the source must stay readable while the target grows.
  CFStringAppend(m, m);
  EXPECT_EQ(Units(m), u"\u00E9t\u00E9\u6F22\u00E9t\u00E9\u6F22");
  // Units 3 to 7 run from the first kanji to the end. Three units replace these five, which leaves
  // six, none of them above U+00FF.
  CFStringReplace(m, CFRangeMake(3, 5), latin);
  EXPECT_EQ(Units(m), u"\u00E9t\u00E9\u00E9t\u00E9");
  // A copy of a mutable string that now fits in 8 bits equals the 8-bit original's text twice.
  CFStringRef copy = CFStringCreateCopy(kCFAllocatorDefault, m);
  CFStringRef twice = CFStringCreateWithCString(
      kCFAllocatorDefault, "\xE9t\xE9\xE9t\xE9", kCFStringEncodingISOLatin1);
  // The source is mutable, so the copy has to be an object of its own; sharing it would let later
  // changes show through.
  EXPECT_NE(copy, m);
  EXPECT_TRUE(CFEqual(copy, twice));
  EXPECT_EQ(CFHash(copy), CFHash(m));
  for (CFTypeRef o : {CFTypeRef(m), CFTypeRef(latin), CFTypeRef(japanese), CFTypeRef(copy),
                      CFTypeRef(twice)})
    CFRelease(o);
}

// A length or index kept in 16 bits would hold 65535, but would turn 65536 into 0 and 200000 into
// 3392. The three counts therefore cover the last value that fits, the first that does not, and
// one far beyond.
TEST_F(Strings, TextsEitherSideOfSixtyFiveThousandUnits_ReadWhole) {
  for (const std::size_t count : {std::size_t(65535), std::size_t(65536), std::size_t(200000)}) {
    // Only the last unit decides whether the text fits in 8 bits, so code that looked at just the
    // beginning would choose wrongly for the Japanese case.
    for (const char16_t last : {u'\u00E9', u'\u6F22'}) {
      SCOPED_TRACE(std::to_string(count) + (last == u'\u00E9' ? " Latin 1" : " Japanese"));
      std::u16string text(count - 1, u'a');
      text += last;
      CFStringRef s = CFStringCreateWithCharacters(
          kCFAllocatorDefault, reinterpret_cast<const UniChar*>(text.data()), CFIndex(count));
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(CFStringGetLength(s), CFIndex(count));
      EXPECT_EQ(CFStringGetCharacterAtIndex(s, CFIndex(count) - 1), last);
      EXPECT_EQ(Units(s), text);
      CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, s);
      EXPECT_TRUE(CFEqual(s, m));
      EXPECT_EQ(CFHash(s), CFHash(m));
      CFStringRef tail =
          CFStringCreateWithSubstring(kCFAllocatorDefault, s, CFRangeMake(CFIndex(count) - 2, 2));
      EXPECT_EQ(Units(tail), std::u16string(u"a") + last);
      // Its UTF-8 form: one byte for each a, two or three for the last character.
      std::string utf8(std::size_t(count) + 3, '\0');
      // The buffer of count + 3 bytes is an exact fit for the kanji: count - 1 bytes for the a's,
      // three for the kanji and one for the terminator. With e-acute one byte is left over.
      ASSERT_TRUE(CFStringGetCString(s, utf8.data(), CFIndex(utf8.size()), kCFStringEncodingUTF8));
      // For 65535 units this is 65536 bytes with e-acute and 65537 with the kanji. strlen stops at
      // the first zero, so a gap inside the text would show as well.
      EXPECT_EQ(std::strlen(utf8.c_str()), count - 1 + (last == u'\u00E9' ? 2 : 3));
      for (CFTypeRef o : {CFTypeRef(s), CFTypeRef(m), CFTypeRef(tail)}) CFRelease(o);
    }
  }
}

TEST_F(Strings, NullArguments_ReturnNothingAndDoNotCrash) {
  // The buffer and used start with values other than zero, so the checks below prove that the
  // failing calls reset them.
  char buffer[4] = "xy";
  CFIndex used = 5;
  EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, nullptr, kCFStringEncodingUTF8),
            nullptr);
  EXPECT_EQ(CFStringCreateCopy(kCFAllocatorDefault, nullptr), nullptr);
  EXPECT_EQ(CFStringGetLength(nullptr), 0);
  EXPECT_EQ(CFStringGetCharacterAtIndex(nullptr, 0), 0);
  EXPECT_FALSE(CFStringGetCString(nullptr, buffer, sizeof buffer, kCFStringEncodingUTF8));
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(CFStringGetBytes(nullptr, CFRangeMake(0, 1), kCFStringEncodingUTF8, 0, false, nullptr,
                             0, &used),
            0);
  EXPECT_EQ(used, 0);
  // There is no result to check: the call only has to return.
  CFStringAppend(nullptr, CFSTR("x"));
  EXPECT_EQ(CFStringGetTypeID(), CFGetTypeID(CFSTR("x")));
  EXPECT_EQ(CFGetTypeID(nullptr), 0u);
  // Null is not equal even to null, so a caller that wants two absent values to match must compare
  // the pointers first.
  EXPECT_FALSE(CFEqual(nullptr, nullptr));
  // A number is not a string: string functions refuse it instead of misreading it.
  const int one = 1;
  CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &one);
  // The cast hides the mistake from the compiler, so the type can only be checked at run time. The
  // answer is the same 0 as for null.
  EXPECT_EQ(CFStringGetLength(reinterpret_cast<CFStringRef>(n)), 0);
  CFRelease(n);
}

}  // namespace

// Numbers, booleans, arrays and dictionaries: conversion, equality and what holders retain.
#include <string>
#include <thread>
#include <vector>

#include "core_test_support.h"

namespace {

using Numbers = LiveObjectTest;
using Collections = LiveObjectTest;

// A new string from ASCII text.
CFStringRef MakeString(const std::string& text) {
  // The result carries one reference that the caller owns. The retain counts expected in the tests
  // start from that one, so a string held by a single array counts 2.
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

TEST_F(Numbers, GetValueSInt32_ReportsRangeAndPrecisionLoss) {
  // A row fills either i or d, and isDouble says which of the two is read. stored is the value
  // that must be written even when exact is false: a lossy conversion returns false but still
  // fills the output. Five billion keeps its low 32 bits, 5000000000 - 4294967296 = 705032704, one
  // past the maximum wraps to the minimum, and 2.5 is cut to 2.
  const struct {
    const char* name;
    bool isDouble;
    SInt64 i;
    double d;
    bool exact;
    SInt32 stored;
  } rows[] = {
      {"in range", false, -42, 0, true, -42},
      {"SInt32 maximum", false, 2147483647, 0, true, 2147483647},
      {"one past maximum", false, 2147483648LL, 0, false, SInt32(-2147483647 - 1)},
      {"five billion", false, 5000000000LL, 0, false, SInt32(705032704)},
      {"integral double", true, 0, 7.0, true, 7},
      {"fraction", true, 0, 2.5, false, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CFNumberRef n = row.isDouble ? CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &row.d)
                                 : CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &row.i);
    // Flipping the lowest bit gives a different number whatever the row holds: 7 starts as 6, and
    // -42 as -41.
    SInt32 out = row.stored ^ 1;  // a sentinel that an unwritten output can't match
    EXPECT_EQ(bool(CFNumberGetValue(n, kCFNumberSInt32Type, &out)), row.exact);
    EXPECT_EQ(out, row.stored);
    EXPECT_EQ(bool(CFNumberIsFloatType(n)), row.isDouble);
    CFRelease(n);
  }
}

TEST_F(Numbers, IntegerAndEqualDouble_AreEqualAndHashAlike) {
  const SInt32 two = 2;
  const double twoD = 2.0, half = 2.5;
  CFNumberRef a = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &two);
  CFNumberRef b = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &twoD);
  // Converted to an integer, 2.5 would become 2, so the inequality checked below shows that the
  // comparison does not cut the fraction off first.
  CFNumberRef c = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &half);
  EXPECT_TRUE(CFEqual(a, b));
  // Equal numbers must hash alike whatever type they were made from, or a dictionary keyed by an
  // integer could not be searched with the equal double.
  EXPECT_EQ(CFHash(a), CFHash(b));
  EXPECT_FALSE(CFEqual(a, c));
  EXPECT_EQ(CFNumberCreate(kCFAllocatorDefault, 999, &two), nullptr) << "unknown number type";
  CFRelease(a);
  CFRelease(b);
  CFRelease(c);
}

TEST_F(Numbers, Booleans_AreImmortalConstants) {
  const long live = PfLiveObjectCount();
  // This release has no matching retain. The constant must still be readable afterwards, and the
  // live count must not move.
  CFRelease(kCFBooleanTrue);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  EXPECT_FALSE(CFBooleanGetValue(nullptr));
  EXPECT_EQ(PfLiveObjectCount(), live);
}

TEST_F(Collections, Array_RetainsValuesAndRefusesBadIndexes) {
  CFStringRef v = MakeString("value");
  CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(array, v);
  CFArrayAppendValue(array, v);
  // The caller's reference plus one for each of the two appends: an array retains a value again
  // for each place it takes.
  EXPECT_EQ(CFGetRetainCount(v), 3);
  // Index 2 is the first one past the end of two values. Reads outside the range give null, and
  // the removal at index 5 below changes nothing, so the count falls from 2 to 1 through the
  // removal at index 0 alone.
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
  CFArrayRemoveValueAtIndex(array, 5);
  CFArrayRemoveValueAtIndex(array, 0);
  EXPECT_EQ(CFArrayGetCount(array), 1);
  EXPECT_EQ(CFGetRetainCount(v), 2);

  CFMutableArrayRef unretained = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
  CFArrayAppendValue(unretained, v);
  EXPECT_EQ(CFGetRetainCount(v), 2) << "null call-backs hold values without retaining";
  // An array that did not retain its values must not release them either. The count of 1 after
  // both arrays are gone would come out as 0 if it did.
  CFRelease(unretained);
  CFRelease(array);
  EXPECT_EQ(CFGetRetainCount(v), 1);
  CFRelease(v);
}

TEST_F(Collections, ArrayMadeWhole_HoldsItsValuesNeverChangesEqualsAMutableOne) {
  CFStringRef a = MakeString("QVEdgeType");
  CFStringRef b = MakeString("Thick");
  const void* values[] = {a, b, a};
  CFArrayRef whole = CFArrayCreate(kCFAllocatorDefault, values, 3, &kCFTypeArrayCallBacks);
  ASSERT_NE(whole, nullptr);
  // The string a stands at two places, so the array adds two references to the caller's one.
  EXPECT_EQ(CFGetRetainCount(a), 3);
  EXPECT_EQ(CFArrayGetCount(whole), 3);
  for (CFIndex k = 0; k < 3; ++k) EXPECT_EQ(CFArrayGetValueAtIndex(whole, k), values[k]);
  EXPECT_EQ(CFArrayGetValueAtIndex(whole, 3), nullptr);

  // Changing it through a cast would change every holder of it: nothing happens.
  CFMutableArrayRef cast = const_cast<CFMutableArrayRef>(whole);
  CFArrayAppendValue(cast, b);
  CFArrayRemoveValueAtIndex(cast, 0);
  CFArrayRemoveAllValues(cast);
  EXPECT_EQ(CFArrayGetCount(whole), 3);
  // The caller's reference and the one place in the array. A higher count would mean that the
  // refused append had still retained its value.
  EXPECT_EQ(CFGetRetainCount(b), 2);

  CFMutableArrayRef grown = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  for (const void* v : values) {
    // Copies are separate objects with the same text, so the equality and the hashes below have to
    // come from contents and not from addresses.
    CFStringRef copy = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFStringRef(v));
    CFArrayAppendValue(grown, copy);
    CFRelease(copy);
  }
  EXPECT_TRUE(CFEqual(whole, grown));
  EXPECT_TRUE(CFEqual(grown, whole));
  EXPECT_EQ(CFHash(whole), CFHash(grown));
  // What remains is a, b against a, b, a. A matching beginning is not enough for equality, since
  // the counts differ.
  CFArrayRemoveValueAtIndex(grown, 2);
  EXPECT_FALSE(CFEqual(whole, grown));

  // A null pointer to the values is accepted for a count of zero. With a count of 2 it is refused,
  // as is a negative count, and the result is then null with nothing to release.
  CFArrayRef empty = CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks);
  EXPECT_EQ(CFArrayGetCount(empty), 0);
  EXPECT_EQ(CFArrayCreate(kCFAllocatorDefault, nullptr, 2, &kCFTypeArrayCallBacks), nullptr);
  EXPECT_EQ(CFArrayCreate(kCFAllocatorDefault, values, -1, &kCFTypeArrayCallBacks), nullptr);

  // Either side of the most values kept in the object's own allocation.
  for (const std::size_t size : {std::size_t(65535), std::size_t(65536)}) {
    SCOPED_TRACE(size);
    // The count before the big array is 3: the caller's reference and two places in the first
    // array. With 65,535 values, the last of them b, it must rise by 65,534 to 65,537, and return
    // to 3 once the big array is released.
    const CFIndex held = CFGetRetainCount(a);
    std::vector<const void*> many(size, a);
    many.back() = b;
    CFArrayRef big =
        CFArrayCreate(kCFAllocatorDefault, many.data(), CFIndex(size), &kCFTypeArrayCallBacks);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(CFArrayGetCount(big), CFIndex(size));
    EXPECT_EQ(CFArrayGetValueAtIndex(big, CFIndex(size) - 1), b);
    EXPECT_EQ(CFGetRetainCount(a), held + CFIndex(size) - 1);
    // The refusal to change is checked again for both sizes, because it has to hold wherever the
    // values are stored.
    CFArrayAppendValue(const_cast<CFMutableArrayRef>(big), b);
    EXPECT_EQ(CFArrayGetCount(big), CFIndex(size));
    CFRelease(big);
    EXPECT_EQ(CFGetRetainCount(a), held);
  }

  for (CFTypeRef o : {CFTypeRef(whole), CFTypeRef(grown), CFTypeRef(empty)}) CFRelease(o);
  EXPECT_EQ(CFGetRetainCount(a), 1) << "releasing the arrays gives up every value they held";
  EXPECT_EQ(CFGetRetainCount(b), 1);
  CFRelease(a);
  CFRelease(b);
}

// The values of a choice's entry: a shared keyword, the choice keyword twice (one text pointer),
// its display text, an empty text and a constant.
struct EntryTexts {
  explicit EntryTexts(int n)
      : keyword("C" + std::to_string(n)), display("QVBrightness choice " + std::to_string(n)) {}
  // The returned values point into keyword and display, so this object must live until the append
  // has returned. A temporary in the same full expression as the append does. The two uses of
  // keyword.c_str() give the same pointer, which is what lets the entry make a single string for
  // both places.
  std::vector<PfArrayValue> Values(CFStringRef shared) const {
    return {{shared, nullptr},
            {nullptr, keyword.c_str()},
            {nullptr, keyword.c_str()},
            {nullptr, display.c_str()},
            {nullptr, ""},
            {CFSTR("ConflictFalse"), nullptr}};
  }
  std::string keyword, display;
};

bool AppendEntry(CFMutableArrayRef list, const std::vector<PfArrayValue>& values) {
  // For an empty vector data() may be null, which goes with a count of zero and is accepted as an
  // entry without values.
  return PfArrayAppendEntryWithASCIIStrings(list, values.data(), CFIndex(values.size()));
}

CFStringRef Field(CFArrayRef list, CFIndex entry, CFIndex field) {
  // Neither the row nor the field is retained here. The result is borrowed and stays valid while
  // something holds the entry, so a caller that outlives the list must retain it first.
  const auto row = static_cast<CFArrayRef>(CFArrayGetValueAtIndex(list, entry));
  return static_cast<CFStringRef>(CFArrayGetValueAtIndex(row, field));
}

TEST_F(Collections, EntriesWithASCIIStrings_ReadAsArraysOfStringsAndOutliveTheirListWhileHeld) {
  const long liveBefore = PfLiveObjectCount();
  CFStringRef shared = MakeString("QVBrightness");
  CFMutableArrayRef list = CFArrayCreateMutable(kCFAllocatorDefault, 3, &kCFTypeArrayCallBacks);
  const EntryTexts texts[] = {EntryTexts(0), EntryTexts(1), EntryTexts(1234)};
  for (const EntryTexts& t : texts) ASSERT_TRUE(AppendEntry(list, t.Values(shared)));
  ASSERT_EQ(CFArrayGetCount(list), 3);
  // Three entries name the keyword, yet it gains one reference and not three: the caller's and the
  // one taken for the entries together.
  EXPECT_EQ(CFGetRetainCount(shared), 2) << "the entries hold the shared keyword once, together";

  for (CFIndex e = 0; e < 3; ++e) {
    const EntryTexts& t = texts[e];
    SCOPED_TRACE(t.display);
    const auto entry = static_cast<CFArrayRef>(CFArrayGetValueAtIndex(list, e));
    EXPECT_EQ(CFGetTypeID(entry), CFArrayGetTypeID());
    ASSERT_EQ(CFArrayGetCount(entry), 6);
    EXPECT_EQ(Field(list, e, 0), shared);
    EXPECT_EQ(Field(list, e, 1), Field(list, e, 2)) << "one string for one text";
    EXPECT_EQ(Field(list, e, 5), CFSTR("ConflictFalse"));
    // The places filled from text: place 2 is already shown to be the same object as place 1, and
    // places 0 and 5 are the objects that were passed in.
    const std::pair<CFIndex, std::string> made[] = {{1, t.keyword}, {3, t.display}, {4, ""}};
    for (const auto& [k, text] : made) {
      CFStringRef alike = MakeString(text);
      EXPECT_EQ(CFGetTypeID(Field(list, e, k)), CFStringGetTypeID());
      EXPECT_EQ(Utf8(Field(list, e, k)), text);
      // Equality is checked from both sides because the two strings were made in different ways,
      // and whichever is the first argument must recognise the other.
      EXPECT_TRUE(CFEqual(Field(list, e, k), alike));
      EXPECT_TRUE(CFEqual(alike, Field(list, e, k)));
      EXPECT_EQ(CFHash(Field(list, e, k)), CFHash(alike));
      CFRelease(alike);
    }
    // An array made of the same values one by one is equal to the entry, either way round.
    CFStringRef keyword = MakeString(t.keyword), display = MakeString(t.display);
    CFStringRef empty = MakeString("");
    const void* values[] = {shared, keyword, keyword, display, empty, CFSTR("ConflictFalse")};
    CFArrayRef same = CFArrayCreate(kCFAllocatorDefault, values, 6, &kCFTypeArrayCallBacks);
    EXPECT_TRUE(CFEqual(entry, same));
    EXPECT_TRUE(CFEqual(same, entry));
    for (CFTypeRef o : {CFTypeRef(same), CFTypeRef(keyword), CFTypeRef(display), CFTypeRef(empty)})
      CFRelease(o);
  }
  EXPECT_FALSE(CFEqual(CFArrayGetValueAtIndex(list, 0), CFArrayGetValueAtIndex(list, 1)));

  // A popup's item shares a display text, another holder an entry: a reference to either is a
  // reference to what they were made in, so both stay whole after the list is gone.
  CFStringRef item = CFStringCreateCopy(kCFAllocatorDefault, Field(list, 2, 3));
  EXPECT_EQ(item, Field(list, 2, 3));
  // This retain is on entry 1, while item is a string of entry 2. Both raise the same count, which
  // is why the two counts below are equal: the list's reference, item's and this one make 3.
  const auto entry = static_cast<CFArrayRef>(CFRetain(CFArrayGetValueAtIndex(list, 1)));
  EXPECT_EQ(CFGetRetainCount(item), 3) << "the list's and the two holders'";
  EXPECT_EQ(CFGetRetainCount(entry), CFGetRetainCount(item));
  CFRelease(list);
  // The shared keyword accounts for one object above the starting count. More than that shows that
  // the entries are still alive without their list.
  EXPECT_GT(PfLiveObjectCount(), liveBefore + 1);
  EXPECT_EQ(CFGetRetainCount(entry), 2);
  EXPECT_EQ(Utf8(item), "QVBrightness choice 1234");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(entry, 3))),
            "QVBrightness choice 1");
  EXPECT_EQ(CFArrayGetValueAtIndex(entry, 0), shared);
  EXPECT_EQ(CFGetRetainCount(shared), 2) << "the entries' hold on it outlives the list";
  CFRelease(shared);
  // The caller's reference to the keyword is gone, so this read works through the entries' own
  // hold on it.
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(entry, 0))), "QVBrightness");
  // The last two references go on two threads; the last frees the entries, their strings and
  // the shared keyword, and takes them all off the live count.
  std::thread([item] { CFRelease(item); }).join();
  EXPECT_GT(PfLiveObjectCount(), liveBefore);
  CFRelease(entry);
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);
}

TEST_F(Collections, EntriesOfAList_ReadEveryValueWhereverTheyDifferFromTheFirst) {
  // The first entry's values are the ones that later entries share; each of these differs from
  // it somewhere, or has fewer or more values.
  CFStringRef a = MakeString("A"), b = MakeString("B"), c = MakeString("C"), d = MakeString("D");
  const CFStringRef no = CFSTR("ConflictFalse"), yes = CFSTR("ConflictTrue");
  using Values = std::vector<PfArrayValue>;
  // Rows 1 and 2 replace one object of row 0, at the last and the first place. Row 3 has a text
  // where row 0 has an object, and the object a where row 0 has a text. Row 4 stops after three
  // values, row 5 goes on to eight, row 6 is empty, and row 7 differs from row 0 in its texts
  // alone.
  const Values rows[] = {
      {{a, nullptr}, {b, nullptr}, {nullptr, "k0"}, {nullptr, "d0"}, {no, nullptr}},
      {{a, nullptr}, {b, nullptr}, {nullptr, "k1"}, {nullptr, "d1"}, {yes, nullptr}},
      {{c, nullptr}, {b, nullptr}, {nullptr, "k2"}, {nullptr, "d2"}, {no, nullptr}},
      {{nullptr, "t"}, {b, nullptr}, {nullptr, "k3"}, {a, nullptr}, {no, nullptr}},
      {{a, nullptr}, {b, nullptr}, {nullptr, "k4"}},
      {{a, nullptr},
       {b, nullptr},
       {nullptr, "k5"},
       {nullptr, "d5"},
       {no, nullptr},
       {c, nullptr},
       {nullptr, "x"},
       {d, nullptr}},
      {},
      {{a, nullptr}, {b, nullptr}, {nullptr, "k7"}, {nullptr, "d7"}, {no, nullptr}},
  };
  CFMutableArrayRef list = CFArrayCreateMutable(kCFAllocatorDefault, 8, &kCFTypeArrayCallBacks);
  for (const Values& row : rows) ASSERT_TRUE(AppendEntry(list, row));
  // Each entry against an array made of the same values one by one.
  const auto Plain = [](CFArrayRef entry) {
    std::vector<CFTypeRef> values;
    for (CFIndex k = 0; k < CFArrayGetCount(entry); ++k) {
      values.push_back(CFArrayGetValueAtIndex(entry, k));
    }
    // The new array retains the values, which were borrowed from the entry. Its own reference goes
    // into the CFPtr, so the loop below has no CFRelease for it.
    return CFPtr<CFArrayRef>(CFArrayCreate(kCFAllocatorDefault, values.data(),
                                           CFIndex(values.size()), &kCFTypeArrayCallBacks));
  };
  for (std::size_t e = 0; e < std::size(rows); ++e) {
    SCOPED_TRACE(e);
    const auto entry = static_cast<CFArrayRef>(CFArrayGetValueAtIndex(list, CFIndex(e)));
    ASSERT_EQ(CFArrayGetCount(entry), CFIndex(rows[e].size()));
    for (std::size_t k = 0; k < rows[e].size(); ++k) {
      const PfArrayValue& v = rows[e][k];
      const CFTypeRef got = CFArrayGetValueAtIndex(entry, CFIndex(k));
      if (v.object != nullptr) {
        // A value given as an object must come back as that very object, whereas a text comes back
        // as a string made for it and is compared by its characters.
        EXPECT_EQ(got, v.object) << k;
      } else {
        EXPECT_EQ(Utf8(static_cast<CFStringRef>(got)), v.ascii) << k;
      }
    }
    // The first index past the end differs from row to row: 3 for row 4, 8 for row 5 and 0 for the
    // empty row 6. A place that exists in row 0 must not show through in a shorter entry.
    EXPECT_EQ(CFArrayGetValueAtIndex(entry, CFIndex(rows[e].size())), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(entry, -1), nullptr);
    CFPtr<CFArrayRef> plain = Plain(entry);
    EXPECT_TRUE(CFEqual(entry, plain.get()));
    EXPECT_TRUE(CFEqual(plain.get(), entry));
    EXPECT_EQ(CFHash(entry), CFHash(plain.get()));
  }
  const auto Entry = [&](CFIndex e) { return CFArrayGetValueAtIndex(list, e); };
  EXPECT_FALSE(CFEqual(Entry(0), Entry(7)));
  EXPECT_FALSE(CFEqual(Entry(0), Entry(1))) << "their conflict marks differ";
  // The entry that keeps a at a later place, held alone past its list.
  const auto held = static_cast<CFArrayRef>(CFRetain(Entry(3)));
  CFRelease(list);
  EXPECT_EQ(CFArrayGetValueAtIndex(held, 3), a);
  EXPECT_EQ(CFArrayGetValueAtIndex(held, 1), b);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(held, 0))), "t");
  CFRelease(held);
  for (CFStringRef s : {a, b, c, d}) {
    // Back to the caller's reference alone, so neither the entries nor the plain arrays compared
    // with them left a retain behind.
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
  }
}

TEST_F(Collections, EntriesOfALongList_AreFreedWhenTheLastReferenceToAnyOfThemGoes) {
  // 20,000 entries take many blocks, in a list made with room for them and in one that grows.
  const long liveBefore = PfLiveObjectCount();
  CFStringRef shared = MakeString("QVGraphicsEdgeEnhance");
  for (CFIndex room : {CFIndex(20000), CFIndex(0)}) {
    SCOPED_TRACE(room);
    CFMutableArrayRef list =
        CFArrayCreateMutable(kCFAllocatorDefault, room, &kCFTypeArrayCallBacks);
    // The temporary that owns the texts is destroyed at the end of this statement. The texts read
    // further down must therefore have been copied during the append.
    for (int n = 0; n < 20000; ++n) ASSERT_TRUE(AppendEntry(list, EntryTexts(n).Values(shared)));
    ASSERT_EQ(CFArrayGetCount(list), 20000);
    EXPECT_EQ(Utf8(Field(list, 19999, 3)), "QVBrightness choice 19999");
    // However many values stand beside it, a string of the first entry shows one reference, the
    // list's. That makes the counts of 1 below, after the list is gone, purely those of the two
    // holders.
    EXPECT_EQ(CFGetRetainCount(Field(list, 0, 1)), 1);
    // Held: the first entry, and a string of the last one.
    const auto first = static_cast<CFArrayRef>(CFRetain(CFArrayGetValueAtIndex(list, 0)));
    CFStringRef last = CFStringCreateCopy(kCFAllocatorDefault, Field(list, 19999, 1));
    const long liveWithList = PfLiveObjectCount();
    CFRelease(list);
    const long liveHeld = PfLiveObjectCount();
    // Two references can keep alive no more than what was made together with them. A drop of over
    // 10,000 shows that the entries between the first and the last did not stay.
    EXPECT_LT(liveHeld, liveWithList - 10000)
        << "blocks that nothing holds are freed with the list";
    EXPECT_GT(liveHeld, liveBefore + 1);
    EXPECT_EQ(CFGetRetainCount(first), 1);
    EXPECT_EQ(CFGetRetainCount(last), 1);
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(first, 3))),
              "QVBrightness choice 0");
    EXPECT_EQ(Utf8(last), "C19999");
    CFRelease(first);
    // The first entry and the string of the last one are kept alive independently. Releasing one
    // frees objects, and the other must still read correctly afterwards.
    EXPECT_LT(PfLiveObjectCount(), liveHeld);
    EXPECT_GT(PfLiveObjectCount(), liveBefore + 1);
    EXPECT_EQ(Utf8(last), "C19999");
    CFRelease(last);
    EXPECT_EQ(PfLiveObjectCount(), liveBefore + 1) << "only the shared keyword is left";
    EXPECT_EQ(CFGetRetainCount(shared), 1);
  }
  CFRelease(shared);
}

TEST_F(Collections, AListsOwnEntries_AreHeldOnceHoweverTheListChanges) {
  CFStringRef shared = MakeString("QVEdgeType");
  // Room for the entries made: each list keeps them in one block.
  CFMutableArrayRef list = CFArrayCreateMutable(kCFAllocatorDefault, 4, &kCFTypeArrayCallBacks);
  CFMutableArrayRef other = CFArrayCreateMutable(kCFAllocatorDefault, 1, &kCFTypeArrayCallBacks);
  for (int n = 0; n < 4; ++n) ASSERT_TRUE(AppendEntry(list, EntryTexts(n).Values(shared)));
  ASSERT_TRUE(AppendEntry(other, EntryTexts(7).Values(shared)));
  const auto own = static_cast<CFArrayRef>(CFArrayGetValueAtIndex(list, 0));
  const auto foreign = static_cast<CFArrayRef>(CFArrayGetValueAtIndex(other, 0));
  // The counts are taken before the appends, so that the checks below compare against what each
  // list already holds for its own entries.
  const CFIndex ownCount = CFGetRetainCount(own), foreignCount = CFGetRetainCount(foreign);

  // The list's own entry and string again, another list's entry, a plain string.
  CFArrayAppendValue(list, own);
  // A string inside an entry belongs to the list's own storage as much as the entry does, so this
  // append must not raise the shared count either.
  CFArrayAppendValue(list, Field(list, 1, 3));
  CFArrayAppendValue(list, foreign);
  CFArrayAppendValue(list, shared);
  EXPECT_EQ(CFGetRetainCount(own), ownCount)
      << "the list holds its own entries through their block";
  EXPECT_EQ(CFGetRetainCount(foreign), foreignCount + 1);
  ASSERT_EQ(CFArrayGetCount(list), 8);
  // The places move down by one: entries 1 to 3, then own at index 3, its neighbour's string at 4,
  // the foreign entry at 5 and the plain keyword at 6. The next checks and the removal at index 5
  // rely on this order.
  CFArrayRemoveValueAtIndex(list, 0);
  EXPECT_EQ(CFGetRetainCount(own), ownCount);
  EXPECT_EQ(CFArrayGetValueAtIndex(list, 3), own);
  EXPECT_EQ(Utf8(Field(list, 3, 3)), "QVBrightness choice 0") << "still held, once";
  CFArrayRemoveValueAtIndex(list, 5);  // the other list's entry
  EXPECT_EQ(CFGetRetainCount(foreign), foreignCount);
  // Four references: the caller's, one for the entries of each of the two lists, and one for the
  // plain append into this list.
  EXPECT_EQ(CFGetRetainCount(shared), 4) << "the caller's, each list's block's and this list's";

  // The other list goes; its entry, held here, stays, and goes with this list's last reference.
  CFArrayAppendValue(list, foreign);
  CFRelease(other);
  // The list that made the entry has given up its hold, so the remaining reference is the one this
  // list took by appending it as a foreign value.
  EXPECT_EQ(CFGetRetainCount(foreign), 1);
  // A list made where the released one was holds the entry as any other holder does.
  CFMutableArrayRef later = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(later, foreign);
  EXPECT_EQ(CFGetRetainCount(foreign), 2);
  CFRelease(later);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(foreign, 3))),
            "QVBrightness choice 7");

  // This drops the last reference to foreign, which must not be used from here on. The pointer own
  // stays valid, because the list keeps the storage of its own entries even while it has no
  // values.
  CFArrayRemoveAllValues(list);
  EXPECT_EQ(CFArrayGetCount(list), 0);
  EXPECT_EQ(CFGetRetainCount(own), ownCount) << "its block lives while the list does";
  // The caller's reference and the one for this list's own entries. The plain append and the other
  // list's entries have given theirs up.
  EXPECT_EQ(CFGetRetainCount(shared), 2);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(own, 1))), "C0");

  // An entry that refers to a string of an earlier entry of the list, whichever block each is
  // in, keeps that string when it alone is held.
  const PfArrayValue pointing[] = {{CFArrayGetValueAtIndex(own, 3), nullptr}, {nullptr, "Extra"}};
  ASSERT_TRUE(PfArrayAppendEntryWithASCIIStrings(list, pointing, 2));
  const auto held = static_cast<CFArrayRef>(CFRetain(CFArrayGetValueAtIndex(list, 0)));
  CFRelease(list);
  // Holding the new entry keeps the earlier string, the string keeps the entries it was made with,
  // and those keep the keyword. Releasing held undoes the whole chain, and the count falls to 1.
  EXPECT_EQ(CFGetRetainCount(shared), 2) << "the first block stays, with what it holds";
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(held, 0))),
            "QVBrightness choice 0");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(held, 1))), "Extra");
  CFRelease(held);
  EXPECT_EQ(CFGetRetainCount(shared), 1);
  CFRelease(shared);
}

TEST_F(Collections, EntryWithASCIIStrings_FindsAByteAboveASCIIWhereverItIs) {
  // Texts of every length up to 40, and each of them with one byte of 0x80 or above at each place.
  CFMutableArrayRef list = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string text(length, 'a');
    const PfArrayValue fine[] = {{nullptr, text.c_str()}};
    EXPECT_TRUE(PfArrayAppendEntryWithASCIIStrings(list, fine, 1)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      // The lowest and the highest byte with the top bit set. Trying both at every place of every
      // length gives 820 places and 1,640 refusals, which catches a check that reads several bytes
      // at a time and misses some at the end.
      for (const char high : {'\x80', '\xFF'}) {
        std::string bad = text;
        bad[at] = high;
        const PfArrayValue refused[] = {{nullptr, bad.c_str()}};
        EXPECT_FALSE(PfArrayAppendEntryWithASCIIStrings(list, refused, 1))
            << "length " << length << ", at " << at;
      }
    }
  }
  // One accepted text for each length from 0 to 40. A refused text must not leave an entry behind.
  EXPECT_EQ(CFArrayGetCount(list), 41);
  CFRelease(list);
}

TEST_F(Collections, EntriesWithMoreOutsideObjectsThanABlockHolds_TakeBlocksOfTheirOwn) {
  // Each entry names eight objects that no other entry does; each object is held once for as
  // long as its entry may be.
  CFMutableArrayRef list = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  std::vector<CFStringRef> objects;
  for (int n = 0; n < 24; ++n) objects.push_back(MakeString("object " + std::to_string(n)));
  for (int e = 0; e < 3; ++e) {
    std::vector<PfArrayValue> values;
    // Entry e takes the objects from e * 8 to e * 8 + 7, so entry 1 names objects 8 to 15 and no
    // object is named twice.
    for (int k = 0; k < 8; ++k) values.push_back({objects[std::size_t(e * 8 + k)], nullptr});
    ASSERT_TRUE(AppendEntry(list, values));
  }
  for (CFStringRef o : objects) EXPECT_EQ(CFGetRetainCount(o), 2);
  const auto held = static_cast<CFArrayRef>(CFRetain(CFArrayGetValueAtIndex(list, 1)));
  CFRelease(list);
  for (std::size_t n = 0; n < objects.size(); ++n)
    EXPECT_EQ(CFGetRetainCount(objects[n]), n / 8 == 1 ? 2 : 1) << n;
  CFRelease(held);
  for (CFStringRef o : objects) {
    EXPECT_EQ(CFGetRetainCount(o), 1);
    CFRelease(o);
  }
}

TEST_F(Collections, EntryWithASCIIStrings_RefusesWhatItCannotHoldTakingNothing) {
  CFStringRef object = MakeString("kept");
  // The two lengths on either side of the limit: 65,535 characters are accepted and one more is
  // refused.
  const std::string longest(65535, 'x'), tooLong(65536, 'x');
  // Nine different literals, so the texts have different pointers and are not merged into one
  // string as a repeated pointer would be. A count passed to Texts must not exceed nine.
  const char* letters[9] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  // count one-letter texts.
  const auto Texts = [&](std::size_t count) {
    std::vector<PfArrayValue> values;
    for (std::size_t k = 0; k < count; ++k) values.push_back({nullptr, letters[k]});
    return values;
  };
  struct Case {
    const char* what;
    std::vector<PfArrayValue> values;
    bool made;
  };
  const Case cases[] = {
      {"ASCII texts and an object", {{object, nullptr}, {nullptr, "C1"}}, true},
      {"no values", {}, true},
      {"a text of 65,535 characters", {{object, nullptr}, {nullptr, longest.c_str()}}, true},
      {"a text of 65,536 characters", {{object, nullptr}, {nullptr, tooLong.c_str()}}, false},
      {"text beyond ASCII", {{object, nullptr}, {nullptr, "Qualit\xC3\xA9"}}, false},
      {"an 8-bit byte", {{nullptr, "Qualit\xE9"}, {object, nullptr}}, false},
      {"neither object nor text", {{object, nullptr}, {nullptr, nullptr}}, false},
      {"eight texts", Texts(8), true},
      {"nine texts", Texts(9), false},
  };
  CFMutableArrayRef list = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  CFIndex appended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read again for every case, since an accepted entry may add a reference to the object. A
    // refused one must leave the count as it was, even where the object comes before the value
    // that causes the refusal.
    const CFIndex held = CFGetRetainCount(object);
    EXPECT_EQ(AppendEntry(list, c.values), c.made);
    appended += c.made ? 1 : 0;
    ASSERT_EQ(CFArrayGetCount(list), appended);
    if (!c.made) {
      EXPECT_EQ(CFGetRetainCount(object), held) << "nothing retained";
      continue;
    }
    const auto entry = static_cast<CFArrayRef>(CFArrayGetValueAtIndex(list, appended - 1));
    ASSERT_EQ(CFArrayGetCount(entry), CFIndex(c.values.size()));
    for (CFIndex k = 0; k < CFArrayGetCount(entry); ++k) {
      const PfArrayValue& v = c.values[std::size_t(k)];
      if (v.object == nullptr) {
        EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(entry, k))), v.ascii);
      }
    }
  }
  const CFIndex held = CFGetRetainCount(object);
  EXPECT_GT(held, 1) << "held for the entries that name it";

  // Arrays that can't take such an entry.
  CFMutableArrayRef unretained = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
  const void* one[] = {object};
  CFArrayRef whole = CFArrayCreate(kCFAllocatorDefault, one, 1, &kCFTypeArrayCallBacks);
  const std::vector<PfArrayValue> fine = {{object, nullptr}, {nullptr, "C1"}};
  // In turn: an array that does not retain its values, one that cannot change, an object that is a
  // string and not an array, and null. The function has to tell them apart itself, because the
  // casts hide their types from the compiler.
  for (CFTypeRef array :
       {CFTypeRef(unretained), CFTypeRef(whole), CFTypeRef(object), CFTypeRef()}) {
    EXPECT_FALSE(AppendEntry(static_cast<CFMutableArrayRef>(const_cast<void*>(array)), fine));
  }
  EXPECT_EQ(CFArrayGetCount(unretained), 0);
  EXPECT_EQ(CFArrayGetCount(whole), 1);
  // A negative count and a null pointer with a count of 1 are refused without changing the list,
  // although the list itself can take entries.
  EXPECT_FALSE(PfArrayAppendEntryWithASCIIStrings(list, fine.data(), -1));
  EXPECT_FALSE(PfArrayAppendEntryWithASCIIStrings(list, nullptr, 1));
  EXPECT_EQ(CFArrayGetCount(list), appended);
  EXPECT_EQ(CFGetRetainCount(object), held + 1) << "the whole array's";
  for (CFTypeRef o : {CFTypeRef(unretained), CFTypeRef(whole), CFTypeRef(list)}) CFRelease(o);
  EXPECT_EQ(CFGetRetainCount(object), 1);
  CFRelease(object);
}

TEST_F(Collections, ObjectsReleasedOnTwoThreadsAtOnce_AreFreedOnce) {
  // Each string has two references, dropped one on each thread at about the same time: the
  // last, whichever thread holds it, frees the string (a double free fails the sanitizer suite,
  // a lost one the live count).
  std::vector<CFStringRef> strings;
  for (int k = 0; k < 20000; ++k)
    strings.push_back(static_cast<CFStringRef>(CFRetain(MakeString("twice held"))));
  std::thread other([&] {
    for (CFStringRef s : strings) CFRelease(s);
  });
  // This thread walks from the back while the other walks from the front, so either can be the one
  // to drop the last reference. The vector is not changed until the join, which also has to come
  // before it is destroyed.
  for (auto it = strings.rbegin(); it != strings.rend(); ++it) CFRelease(*it);
  other.join();
}

TEST_F(Collections, ObjectsMadeAndFreedOnOtherThreads_CountedLiveOnce) {
  const long before = PfLiveObjectCount();
  CFStringRef elsewhere = nullptr;
  // The join makes the pointer written on the other thread readable here, and ensures that the
  // thread has ended before the live count is taken.
  std::thread([&] { elsewhere = MakeString("made on a thread that then ends"); }).join();
  EXPECT_EQ(PfLiveObjectCount(), before + 1) << "a thread's count outlives the thread";
  CFStringRef here = MakeString("made here");
  // One object comes from a thread that no longer exists and one from the main thread, and a third
  // thread frees both. The total must still return to its starting value.
  std::thread([&] {
    CFRelease(elsewhere);
    CFRelease(here);
  }).join();
  EXPECT_EQ(PfLiveObjectCount(), before);
}

TEST_F(Collections, NullCallBackValues_CompareByAddressWithoutDereferencing) {
  // Plain integers stored as values: comparing them as objects would crash.
  const void* one[] = {reinterpret_cast<const void*>(1)};
  const void* two[] = {reinterpret_cast<const void*>(2)};
  CFArrayRef a = CFArrayCreate(kCFAllocatorDefault, one, 1, nullptr);
  CFArrayRef b = CFArrayCreate(kCFAllocatorDefault, two, 1, nullptr);
  CFArrayRef c = CFArrayCreate(kCFAllocatorDefault, one, 1, nullptr);
  EXPECT_FALSE(CFEqual(a, b));
  EXPECT_TRUE(CFEqual(a, c));
  // Null call-backs for keys and values alike: both are then plain addresses. The two dictionaries
  // share the key 1 and differ in the value, 1 against 2.
  CFMutableDictionaryRef d1 = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, nullptr, nullptr);
  CFMutableDictionaryRef d2 = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, nullptr, nullptr);
  CFDictionarySetValue(d1, one[0], one[0]);
  CFDictionarySetValue(d2, one[0], two[0]);
  EXPECT_FALSE(CFEqual(d1, d2));
  EXPECT_EQ(CFDictionaryGetValue(d2, one[0]), two[0]);
  for (CFTypeRef o : {CFTypeRef(a), CFTypeRef(b), CFTypeRef(c), CFTypeRef(d1), CFTypeRef(d2)})
    CFRelease(o);
}

TEST_F(Collections, Dictionary_LooksUpStringKeysByContent) {
  CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef key = MakeString("ColorModel");
  CFDictionarySetValue(dict, key, CFSTR("CMYK"));
  CFRelease(key);  // the dictionary keeps its own reference
  // The lookup uses a different string object with the same text as the key, so it must go by hash
  // and content. The value is compared by address, because the dictionary returns the object it
  // was given.
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("ColorModel")), CFSTR("CMYK"));
  EXPECT_TRUE(CFDictionaryContainsKey(dict, CFSTR("ColorModel")));
  EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("colormodel")));
  // The output starts as something other than null, so the check below proves that a failed lookup
  // overwrites it with null.
  const void* value = CFSTR("sentinel");
  EXPECT_FALSE(CFDictionaryGetValueIfPresent(dict, CFSTR("Missing"), &value));
  EXPECT_EQ(value, nullptr);

  // Numbers as keys compare by value too.
  const int seven = 7;
  const double sevenD = 7.0;
  CFNumberRef k1 = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &seven);
  CFNumberRef k2 = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &sevenD);
  CFDictionarySetValue(dict, k1, CFSTR("seven"));
  // An integer 7 was stored and a double 7.0 finds it, which needs equal hashes as well as
  // equality.
  EXPECT_EQ(CFDictionaryGetValue(dict, k2), CFSTR("seven"));
  CFRelease(k1);
  CFRelease(k2);
  CFRelease(dict);
}

TEST_F(Collections, Dictionary_ReplaceAndRemoveReleaseOldValuesAndKeepOrder) {
  CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef first = MakeString("first");
  CFStringRef second = MakeString("second");
  CFDictionarySetValue(dict, CFSTR("a"), first);
  CFDictionarySetValue(dict, CFSTR("b"), first);
  CFDictionarySetValue(dict, CFSTR("c"), first);
  // The caller's reference and one for each of the three keys.
  EXPECT_EQ(CFGetRetainCount(first), 4);

  CFDictionarySetValue(dict, CFSTR("a"), second);  // replace keeps the key's position
  EXPECT_EQ(CFDictionaryGetCount(dict), 3);
  EXPECT_EQ(CFGetRetainCount(first), 3);
  CFDictionarySetValue(dict, CFSTR("a"), second);  // replacing a value with itself
  // Still the caller's reference and one for the key a: storing the same value again neither adds
  // a reference nor loses one.
  EXPECT_EQ(CFGetRetainCount(second), 2);

  CFDictionaryRemoveValue(dict, CFSTR("b"));
  CFDictionaryRemoveValue(dict, CFSTR("absent"));
  // The removal of b gave back one reference, leaving the caller's and the one under c. Removing a
  // key that is absent has no effect.
  EXPECT_EQ(CFGetRetainCount(first), 2);
  CFDictionarySetValue(dict, CFSTR("d"), second);

  const void* keys[3];
  const void* values[3];
  // The two arrays have room for three pointers, and the call below writes as many as there are
  // entries, so the count has to be confirmed first.
  ASSERT_EQ(CFDictionaryGetCount(dict), 3);
  CFDictionaryGetKeysAndValues(dict, keys, values);
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(keys[0])), "a");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(keys[1])), "c");
  EXPECT_EQ(Utf8(static_cast<CFStringRef>(keys[2])), "d");
  EXPECT_EQ(values[0], second);
  EXPECT_EQ(values[1], first);
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("d")), second) << "the index must follow removals";
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("c")), first);

  CFRelease(dict);
  EXPECT_EQ(CFGetRetainCount(first), 1) << "values are released when the dictionary dies";
  EXPECT_EQ(CFGetRetainCount(second), 1);
  CFRelease(first);
  CFRelease(second);
}

TEST_F(Collections, Dictionary_ThousandsOfKeysKeepOrderAndLookups) {
  // The size of a profile store's field dictionaries read together.
  constexpr int kKeys = 3000;
  CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (int k = 0; k < kKeys; ++k) {
    CFStringRef key = MakeString("Field" + std::to_string(k));
    CFNumberRef value = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &k);
    CFDictionarySetValue(dict, key, value);
    CFRelease(key);
    CFRelease(value);
  }
  for (int k = 0; k < kKeys; k += 2) {
    CFStringRef key = MakeString("Field" + std::to_string(k));
    CFDictionaryRemoveValue(dict, key);
    CFRelease(key);
  }
  ASSERT_EQ(CFDictionaryGetCount(dict), kKeys / 2);
  std::vector<const void*> keys(kKeys / 2);
  // The values are not wanted, so null is passed for them. The keys written are borrowed from the
  // dictionary and are valid until it is released.
  CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
  for (int k = 1; k < kKeys; k += 2) {
    CFStringRef key = MakeString("Field" + std::to_string(k));
    int value = -1;
    ASSERT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, key)),
                                 kCFNumberIntType, &value))
        << k;
    EXPECT_EQ(value, k);
    // The even numbers are gone, so the key of odd k stands at k / 2: Field1 at 0, Field3 at 1,
    // Field5 at 2. Removals must close the gaps without reordering the rest.
    EXPECT_TRUE(CFEqual(keys[std::size_t(k / 2)], key)) << "insertion order at " << k;
    CFRelease(key);
  }
  CFRelease(dict);
}

TEST_F(Collections, DictionaryCopy_IsIndependentAndEqualByValue) {
  CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(dict, CFSTR("k"), CFSTR("v"));
  CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, dict);
  EXPECT_TRUE(CFEqual(dict, copy));
  // Changing the copy must leave the original's value for the same key as it was, which the lookup
  // in dict confirms.
  CFDictionarySetValue(copy, CFSTR("k"), CFSTR("changed"));
  EXPECT_FALSE(CFEqual(dict, copy));
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("k")), CFSTR("v"));
  EXPECT_EQ(CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, nullptr), nullptr);
  CFRelease(copy);
  CFRelease(dict);
}

TEST_F(Collections, CopyStringKeys_MutableKeyChangedLaterDoesNotCorruptLookup) {
  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFCopyStringDictionaryKeyCallBacks,
                                &kCFTypeDictionaryValueCallBacks);
  CFMutableStringRef key = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFSTR("Name"));
  CFDictionarySetValue(dict, key, CFSTR("value"));
  // These key call-backs copy the key when it is stored. If it were merely retained, the stored
  // key would now read NameChanged while still filed under the hash of Name, and neither text
  // could be relied on to find it.
  CFStringAppend(key, CFSTR("Changed"));
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("Name")), CFSTR("value"));
  CFRelease(key);
  CFRelease(dict);
}

}  // namespace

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
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

TEST_F(Numbers, GetValueSInt32_ReportsRangeAndPrecisionLoss) {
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
  CFNumberRef c = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &half);
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_EQ(CFHash(a), CFHash(b));
  EXPECT_FALSE(CFEqual(a, c));
  EXPECT_EQ(CFNumberCreate(kCFAllocatorDefault, 999, &two), nullptr) << "unknown number type";
  CFRelease(a);
  CFRelease(b);
  CFRelease(c);
}

TEST_F(Numbers, Booleans_AreImmortalConstants) {
  const long live = PfLiveObjectCount();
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
  EXPECT_EQ(CFGetRetainCount(v), 3);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
  CFArrayRemoveValueAtIndex(array, 5);
  CFArrayRemoveValueAtIndex(array, 0);
  EXPECT_EQ(CFArrayGetCount(array), 1);
  EXPECT_EQ(CFGetRetainCount(v), 2);

  CFMutableArrayRef unretained = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
  CFArrayAppendValue(unretained, v);
  EXPECT_EQ(CFGetRetainCount(v), 2) << "null call-backs hold values without retaining";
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
  EXPECT_EQ(CFGetRetainCount(b), 2);

  CFMutableArrayRef grown = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  for (const void* v : values) {
    CFStringRef copy = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFStringRef(v));
    CFArrayAppendValue(grown, copy);
    CFRelease(copy);
  }
  EXPECT_TRUE(CFEqual(whole, grown));
  EXPECT_TRUE(CFEqual(grown, whole));
  EXPECT_EQ(CFHash(whole), CFHash(grown));
  CFArrayRemoveValueAtIndex(grown, 2);
  EXPECT_FALSE(CFEqual(whole, grown));

  CFArrayRef empty = CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks);
  EXPECT_EQ(CFArrayGetCount(empty), 0);
  EXPECT_EQ(CFArrayCreate(kCFAllocatorDefault, nullptr, 2, &kCFTypeArrayCallBacks), nullptr);
  EXPECT_EQ(CFArrayCreate(kCFAllocatorDefault, values, -1, &kCFTypeArrayCallBacks), nullptr);

  // Either side of the most values kept in the object's own allocation.
  for (const std::size_t size : {std::size_t(65535), std::size_t(65536)}) {
    SCOPED_TRACE(size);
    const CFIndex held = CFGetRetainCount(a);
    std::vector<const void*> many(size, a);
    many.back() = b;
    CFArrayRef big =
        CFArrayCreate(kCFAllocatorDefault, many.data(), CFIndex(size), &kCFTypeArrayCallBacks);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(CFArrayGetCount(big), CFIndex(size));
    EXPECT_EQ(CFArrayGetValueAtIndex(big, CFIndex(size) - 1), b);
    EXPECT_EQ(CFGetRetainCount(a), held + CFIndex(size) - 1);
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

TEST_F(Collections, ArrayTakingValues_KeepsTheCallersReferencesAndGivesThemUpWithItself) {
  CFStringRef shared = MakeString("QVBrightness");
  CFStringRef own = MakeString("C1234");
  // The caller hands the array two references to shared, one made with it and one added.
  PfRetainMany(shared, 1);
  const void* values[] = {shared, own, shared, CFSTR("ConflictFalse")};
  CFArrayRef entry = PfArrayCreateTakingValues(values, 4);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(CFGetRetainCount(shared), 2) << "no reference is added";
  EXPECT_EQ(CFGetRetainCount(own), 1);
  for (CFIndex k = 0; k < 4; ++k) EXPECT_EQ(CFArrayGetValueAtIndex(entry, k), values[k]);
  CFArrayRef same = CFArrayCreate(kCFAllocatorDefault, values, 4, &kCFTypeArrayCallBacks);
  EXPECT_TRUE(CFEqual(entry, same));
  CFRelease(same);
  EXPECT_EQ(PfArrayCreateTakingValues(values, -1), nullptr);
  EXPECT_EQ(PfArrayCreateTakingValues(nullptr, 1), nullptr);

  CFMutableArrayRef list = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
  CFMutableArrayRef unretained = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
  EXPECT_FALSE(PfArrayAppendTakingValue(unretained, entry));
  EXPECT_FALSE(PfArrayAppendTakingValue(const_cast<CFMutableArrayRef>(entry), own));
  EXPECT_FALSE(PfArrayAppendTakingValue(nullptr, entry));
  EXPECT_EQ(CFArrayGetCount(unretained), 0);
  EXPECT_EQ(CFArrayGetCount(entry), 4);
  EXPECT_EQ(CFGetRetainCount(entry), 1);
  ASSERT_TRUE(PfArrayAppendTakingValue(list, entry));
  EXPECT_EQ(CFGetRetainCount(entry), 1);
  EXPECT_EQ(CFArrayGetValueAtIndex(list, 0), entry);
  CFRelease(unretained);

  // Past the values kept in the object's own allocation; immortal and null values take nothing.
  const CFIndex many = 70000;
  PfRetainMany(shared, many);
  PfRetainMany(CFSTR("ConflictTrue"), many);
  PfRetainMany(nullptr, many);
  PfRetainMany(own, 0);
  PfRetainMany(own, -3);
  EXPECT_EQ(CFGetRetainCount(own), 1);
  std::vector<const void*> copies(std::size_t(many), shared);
  CFArrayRef big = PfArrayCreateTakingValues(copies.data(), many);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(CFArrayGetCount(big), many);
  EXPECT_EQ(CFGetRetainCount(shared), many + 2);
  CFRelease(big);
  EXPECT_EQ(CFGetRetainCount(shared), 2);

  CFRetain(shared);
  CFRelease(list);
  EXPECT_EQ(CFGetRetainCount(shared), 1) << "the entry went with the list, and its references";
  CFRelease(shared);
}

TEST_F(Collections, ArrayWithASCIIStrings_HoldsThemInItsAllocationAndOutlivesThemNot) {
  CFStringRef shared = MakeString("QVBrightness");
  const char keyword[] = "C1234";
  const PfArrayValue values[] = {{shared, nullptr},  {nullptr, keyword},
                                 {nullptr, keyword}, {nullptr, "QVBrightness choice 1234"},
                                 {nullptr, ""},      {CFSTR("ConflictFalse"), nullptr}};
  PfRetainMany(shared, 1);  // the array's reference
  CFArrayRef entry = PfArrayCreateWithASCIIStrings(values, 6);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(CFGetRetainCount(shared), 2) << "no reference is added";
  ASSERT_EQ(CFArrayGetCount(entry), 6);
  const auto field = [&](CFIndex k) { return CFStringRef(CFArrayGetValueAtIndex(entry, k)); };
  EXPECT_EQ(field(0), shared);
  EXPECT_EQ(field(1), field(2)) << "one string for one text";
  const std::pair<CFIndex, const char*> texts[] = {
      {1, "C1234"}, {3, "QVBrightness choice 1234"}, {4, ""}};
  for (const auto& [k, text] : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CFGetTypeID(field(k)), CFStringGetTypeID());
    EXPECT_EQ(Utf8(field(k)), text);
    CFStringRef alike = MakeString(text);
    EXPECT_TRUE(CFEqual(field(k), alike));
    EXPECT_TRUE(CFEqual(alike, field(k)));
    EXPECT_EQ(CFHash(field(k)), CFHash(alike));
    CFRelease(alike);
  }
  EXPECT_EQ(field(5), CFSTR("ConflictFalse"));

  // A reference to one of its strings keeps the whole array, here until another thread lets go.
  CFStringRef display = CFStringCreateCopy(kCFAllocatorDefault, field(3));
  EXPECT_EQ(display, field(3));
  EXPECT_EQ(CFGetRetainCount(entry), 2);
  EXPECT_EQ(CFGetRetainCount(display), 2);
  PfRetainMany(display, 3);
  EXPECT_EQ(CFGetRetainCount(entry), 5);
  for (int k = 0; k < 3; ++k) CFRelease(display);
  CFRelease(entry);
  EXPECT_EQ(Utf8(display), "QVBrightness choice 1234");
  EXPECT_EQ(CFGetRetainCount(shared), 2);
  // The array's is the last reference to shared too: it goes before the strings made inside.
  CFRelease(shared);
  std::thread([display] { CFRelease(display); }).join();
}

TEST_F(Collections, ArrayWithASCIIStrings_RefusesWhatItCannotHoldTakingNothing) {
  CFStringRef object = MakeString("kept");
  const std::string longest(65535, 'x'), tooLong(65536, 'x');
  const char* letters[8] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  // count one-letter texts and the object.
  const auto Texts = [&](std::size_t count) {
    std::vector<PfArrayValue> values;
    for (std::size_t k = 0; k < count; ++k) values.push_back({nullptr, letters[k]});
    values.push_back({object, nullptr});
    return values;
  };
  struct Case {
    const char* what;
    std::vector<PfArrayValue> values;
    bool made;
  };
  const Case cases[] = {
      {"ASCII texts and an object", {{object, nullptr}, {nullptr, "C1"}}, true},
      {"a text of 65,535 characters", {{object, nullptr}, {nullptr, longest.c_str()}}, true},
      {"a text of 65,536 characters", {{object, nullptr}, {nullptr, tooLong.c_str()}}, false},
      {"text beyond ASCII", {{object, nullptr}, {nullptr, "Qualit\xC3\xA9"}}, false},
      {"neither object nor text", {{object, nullptr}, {nullptr, nullptr}}, false},
      {"seven texts", Texts(7), true},
      {"eight texts", Texts(8), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFRetain(object);
    CFArrayRef array = PfArrayCreateWithASCIIStrings(c.values.data(), CFIndex(c.values.size()));
    EXPECT_EQ(array != nullptr, c.made);
    if (array == nullptr) {
      EXPECT_EQ(CFGetRetainCount(object), 2) << "the reference stays the caller's";
      CFRelease(object);
      continue;
    }
    EXPECT_EQ(CFArrayGetCount(array), CFIndex(c.values.size()));
    for (CFIndex k = 0; k < CFArrayGetCount(array); ++k) {
      const PfArrayValue& v = c.values[std::size_t(k)];
      if (v.object == nullptr) {
        EXPECT_EQ(Utf8(CFStringRef(CFArrayGetValueAtIndex(array, k))), v.ascii);
      }
    }
    CFRelease(array);
    EXPECT_EQ(CFGetRetainCount(object), 1);
  }
  const PfArrayValue one[] = {{object, nullptr}};
  EXPECT_EQ(PfArrayCreateWithASCIIStrings(one, -1), nullptr);
  EXPECT_EQ(PfArrayCreateWithASCIIStrings(nullptr, 1), nullptr);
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
  for (auto it = strings.rbegin(); it != strings.rend(); ++it) CFRelease(*it);
  other.join();
}

TEST_F(Collections, ObjectsMadeAndFreedOnOtherThreads_CountedLiveOnce) {
  const long before = PfLiveObjectCount();
  CFStringRef elsewhere = nullptr;
  std::thread([&] { elsewhere = MakeString("made on a thread that then ends"); }).join();
  EXPECT_EQ(PfLiveObjectCount(), before + 1) << "a thread's count outlives the thread";
  CFStringRef here = MakeString("made here");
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
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("ColorModel")), CFSTR("CMYK"));
  EXPECT_TRUE(CFDictionaryContainsKey(dict, CFSTR("ColorModel")));
  EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("colormodel")));
  const void* value = CFSTR("sentinel");
  EXPECT_FALSE(CFDictionaryGetValueIfPresent(dict, CFSTR("Missing"), &value));
  EXPECT_EQ(value, nullptr);

  // Numbers as keys compare by value too.
  const int seven = 7;
  const double sevenD = 7.0;
  CFNumberRef k1 = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &seven);
  CFNumberRef k2 = CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &sevenD);
  CFDictionarySetValue(dict, k1, CFSTR("seven"));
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
  EXPECT_EQ(CFGetRetainCount(first), 4);

  CFDictionarySetValue(dict, CFSTR("a"), second);  // replace keeps the key's position
  EXPECT_EQ(CFDictionaryGetCount(dict), 3);
  EXPECT_EQ(CFGetRetainCount(first), 3);
  CFDictionarySetValue(dict, CFSTR("a"), second);  // replacing a value with itself
  EXPECT_EQ(CFGetRetainCount(second), 2);

  CFDictionaryRemoveValue(dict, CFSTR("b"));
  CFDictionaryRemoveValue(dict, CFSTR("absent"));
  EXPECT_EQ(CFGetRetainCount(first), 2);
  CFDictionarySetValue(dict, CFSTR("d"), second);

  const void* keys[3];
  const void* values[3];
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
  CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
  for (int k = 1; k < kKeys; k += 2) {
    CFStringRef key = MakeString("Field" + std::to_string(k));
    int value = -1;
    ASSERT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, key)),
                                 kCFNumberIntType, &value))
        << k;
    EXPECT_EQ(value, k);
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
  CFStringAppend(key, CFSTR("Changed"));
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("Name")), CFSTR("value"));
  CFRelease(key);
  CFRelease(dict);
}

}  // namespace

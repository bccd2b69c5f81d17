// Fuzz target: arbitrary bytes as a bundle resource's property list (binary or XML). Whatever
// the bytes, the read either fails with a reason or gives objects, and leaves none alive.
// The bytes are also read as mutable objects, and binary bytes through libplist's tree, as the
// platform read them before it decoded them itself: the readings refuse alike or give equal
// objects.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/CoreServices.h"

namespace {

// Why the direct reading refuses on purpose what libplist reads on: a surrogate without its
// partner (libplist drops it), a date whose seconds don't fit 32 bits (libplist's conversion
// gives whatever it gives).
bool bRefusedOnPurpose(CFStringRef why) {
  return CFEqual(why, CFSTR("The property list holds a string that is not valid UTF-8.")) ||
         CFEqual(why, CFSTR("The property list holds a date out of range."));
}

// Whether two readings gave the same objects; reals that are no number never equal
// themselves, so such trees are compared by their XML text.
bool bSameObjects(CFPropertyListRef a, CFPropertyListRef b) {
  if (CFEqual(a, b)) return true;
  CFDataRef xmlA = CFPropertyListCreateXMLData(nullptr, a);
  CFDataRef xmlB = CFPropertyListCreateXMLData(nullptr, b);
  const bool same = xmlA != nullptr && xmlB != nullptr && CFEqual(xmlA, xmlB);
  if (xmlA != nullptr) CFRelease(xmlA);
  if (xmlB != nullptr) CFRelease(xmlB);
  return same;
}

// Whether a reading was refused because it would copy objects for their references past what
// the bytes allow.
bool bRefusedAsTooOften(CFStringRef why) {
  return why != nullptr &&
         CFEqual(why, CFSTR("The property list refers to its objects too often."));
}

// Aborts when mutable objects, made for each reference, read otherwise than shared ones.
void MyCompareWithCopies(CFDataRef content, CFPropertyListRef plist) {
  CFStringRef copiesWhy = nullptr;
  CFPropertyListRef copies = PfPropertyListCreateFromResourceData(
      content, kCFPropertyListMutableContainersAndLeaves, &copiesWhy);
  if (!bRefusedAsTooOften(copiesWhy)) {
    if ((plist == nullptr) != (copies == nullptr)) std::abort();
    if (plist != nullptr && !bSameObjects(plist, copies)) std::abort();
  }
  if (copies != nullptr) CFRelease(copies);
  if (copiesWhy != nullptr) CFRelease(copiesWhy);
}

// Aborts when libplist's reading of binary bytes disagrees with the direct one.
void MyCompareWithTree(CFDataRef content, CFPropertyListRef plist, CFStringRef why) {
  CFStringRef treeWhy = nullptr;
  CFPropertyListRef tree =
      PfPropertyListCreateFromBinaryTree(content, kCFPropertyListImmutable, &treeWhy);
  // libplist copies an object for each reference: such bytes are not handed to it.
  if (!bRefusedAsTooOften(treeWhy)) {
    if (plist != nullptr && (tree == nullptr || !bSameObjects(plist, tree))) std::abort();
    if (plist == nullptr && tree != nullptr && !bRefusedOnPurpose(why)) std::abort();
  }
  if (tree != nullptr) CFRelease(tree);
  if (treeWhy != nullptr) CFRelease(treeWhy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const long live = PfLiveObjectCount();
  CFDataRef content = CFDataCreate(nullptr, data, CFIndex(size));
  if (content == nullptr) return 0;
  CFStringRef why = nullptr;
  CFPropertyListRef plist =
      PfPropertyListCreateFromResourceData(content, kCFPropertyListImmutable, &why);
  if ((plist == nullptr) == (why == nullptr)) std::abort();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MyCompareWithCopies(content, plist);
  if (bytes.starts_with("bplist00")) MyCompareWithTree(content, plist, why);
  if (plist != nullptr) CFRelease(plist);
  if (why != nullptr) CFRelease(why);
  CFRelease(content);
  if (PfLiveObjectCount() != live) std::abort();
  return 0;
}

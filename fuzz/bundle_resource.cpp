// Fuzz target: arbitrary bytes as a bundle resource's property list (binary or XML). Whatever
// the bytes, the read either fails with a reason or gives objects, and leaves none alive.
#include <cstdint>
#include <cstdlib>

#include "platform/CoreServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const long live = PfLiveObjectCount();
  CFDataRef content = CFDataCreate(nullptr, data, CFIndex(size));
  if (content == nullptr) return 0;
  CFStringRef why = nullptr;
  CFPropertyListRef plist =
      PfPropertyListCreateFromResourceData(content, kCFPropertyListImmutable, &why);
  if ((plist == nullptr) == (why == nullptr)) std::abort();
  if (plist != nullptr) CFRelease(plist);
  if (why != nullptr) CFRelease(why);
  CFRelease(content);
  if (PfLiveObjectCount() != live) std::abort();
  return 0;
}

// The clipboard: one process-wide scrap holding a set of flavours.
#include "platform/Scrap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

// Keeps clipboard data as one byte string per flavour type, in a single static scrap.
// GetCurrentScrap hands out its address, which the put and get calls take back as their scrap.
// Clearing empties the flavours but leaves that address usable.
struct PfScrapObject {
  std::map<ScrapFlavorType, std::vector<UInt8>> flavors;
};

namespace {

// The clipboard outlives every window, so it is a plain process-wide record, not a counted
// object: a test that counts live objects never sees it.
PfScrapObject& MyScrap() {
  static PfScrapObject scrap;
  return scrap;
}

}  // namespace

OSStatus GetCurrentScrap(ScrapRef* outScrap) {
  if (outScrap == nullptr) return paramErr;
  *outScrap = &MyScrap();
  return noErr;
}

OSStatus ClearCurrentScrap() {
  MyScrap().flavors.clear();
  return noErr;
}

OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags flags,
                        SInt32 flavorSize, const void* flavorData) {
  (void)flags;
  if (scrap == nullptr) return noScrapErr;
  if (flavorSize < 0 || (flavorSize > 0 && flavorData == nullptr)) return paramErr;
  const auto* bytes = static_cast<const UInt8*>(flavorData);
  // Replaces what the flavour held before. Size 0 leaves it present but empty, so
  // GetScrapFlavorSize then gives 0, not noTypeErr.
  scrap->flavors[flavorType].assign(bytes, bytes + flavorSize);
  return noErr;
}

OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavorType, SInt32* outSize) {
  if (scrap == nullptr) return noScrapErr;
  if (outSize == nullptr) return paramErr;
  const auto found = scrap->flavors.find(flavorType);
  if (found == scrap->flavors.end()) return noTypeErr;
  *outSize = SInt32(found->second.size());
  return noErr;
}

OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavorType, SInt32* ioSize,
                            void* destination) {
  if (scrap == nullptr) return noScrapErr;
  if (ioSize == nullptr || *ioSize < 0 || (*ioSize > 0 && destination == nullptr)) return paramErr;
  const auto found = scrap->flavors.find(flavorType);
  if (found == scrap->flavors.end()) return noTypeErr;
  // A short buffer gets the leading bytes and noErr: with 10 bytes stored and *ioSize 4, 4 are
  // copied and *ioSize stays 4. At 0 the copy is skipped, since destination may then be null.
  const SInt32 count = std::min(*ioSize, SInt32(found->second.size()));
  if (count > 0) std::memcpy(destination, found->second.data(), size_t(count));
  *ioSize = count;
  return noErr;
}

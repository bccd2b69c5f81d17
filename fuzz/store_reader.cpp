// Fuzz target: arbitrary bytes as the profile store's content, read into the three lists and
// one category; the lists must stay within their bounds whatever the content.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "profiles/profiles.h"
#include "profiles/store_internal.h"

namespace {

ProfileList gRGB, gSIM, gDST, gOne;
const ProfileList gZero = {};

// Aborts unless the list's count is 0..500 and every name field is NUL-terminated.
void vCheckList(const ProfileList& list) {
  if (list.iNum < 0 || list.iNum > kProfileListSlots) std::abort();
  for (const ProfileRecord& record : list.profiles) {
    if (record.FileName[kProfileNameBytes - 1] != 0) std::abort();
    if (record.ProfileName[kProfileNameBytes - 1] != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFDataRef content = CFDataCreate(nullptr, data, CFIndex(size));
  if (content == nullptr) return 0;
  const long live = PfLiveObjectCount();
  gRGB = {};
  gSIM = {};
  gDST = {};
  const int all = QVPListReadProfileData_All(content, &gRGB, &gSIM, &gDST);
  for (const ProfileList* list : {&gRGB, &gSIM, &gDST}) {
    vCheckList(*list);
    // A failed read leaves the lists as they were passed.
    if (all != 0 && std::memcmp(list, &gZero, sizeof gZero) != 0) std::abort();
  }
  for (int type = -1; type <= 3; ++type) {
    gOne = {};
    const int one = QVPListReadProfileData_Dict(content, &gOne, type);
    vCheckList(gOne);
    if (one != 0 && std::memcmp(&gOne, &gZero, sizeof gZero) != 0) std::abort();
  }
  if (PfLiveObjectCount() != live) std::abort();
  CFRelease(content);
  return 0;
}

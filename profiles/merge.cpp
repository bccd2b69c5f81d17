// Spool-to-current merge: reconciles what the latest device query reported with the three
// lists of the profile store.
#include <cstring>

#include "edit_fields/edit_fields.h"
#include "profiles/profiles.h"
#include "profiles/store_internal.h"

namespace {

constexpr int kListCount = 3;

// State code changes, indexed by the code before (0 to 6); other codes stay.
constexpr int kCodeCount = 7;
// After a successful walk every device entry counts as not found until the walk's rows say
// otherwise; shown ones keep showing.
constexpr SInt32 cstUnconfirmAfterSuccess[kCodeCount] = {0, 1, 1, 3, 3, 5, 6};
// After a failed walk hidden device entries go; shown ones stay as not found.
constexpr SInt32 cstUnconfirmAfterFailure[kCodeCount] = {0, 0, 0, 3, 6, 5, 6};
// A stored entry the device reported: found, shown or not as before.
constexpr SInt32 cstFoundOnDevice[kCodeCount] = {0, 2, 2, 4, 4, 2, 4};

// Lists a spool entry of each class is merged into, in order.
struct ClassRoute {
  SInt32 profileClass;
  int count;
  int lists[2];
};
constexpr ClassRoute cstClassRoutes[] = {
    {1, 1, {kStoreRGB, 0}},
    {2, 1, {kStoreRGB, 0}},
    {3, 2, {kStoreSIM, kStoreDST}},
};

ProfileMergeResult gLastMerge;

// The code after a table's change; codes outside 0 to 6 stay.
SInt32 iMyNextCode(const SInt32 (&table)[kCodeCount], SInt32 code) {
  return (code >= 0 && code < kCodeCount) ? table[code] : code;
}

// The same profile: equal file name fields (all 32 bytes) and equal location.
bool bMySameProfile(const ProfileRecord& a, const ProfileRecord& b) {
  return a.Location == b.Location && std::memcmp(a.FileName, b.FileName, kProfileNameBytes) == 0;
}

// The route of a class, or null for a class that belongs to no list.
const ClassRoute* MyRouteOf(SInt32 profileClass) {
  for (const ClassRoute& route : cstClassRoutes) {
    if (route.profileClass == profileClass) return &route;
  }
  return nullptr;
}

// Clears the slots whose file names break the 8.3 rule; true when one was cleared.
bool bMyDropInvalidFileNames(ProfileList* const (&lists)[kListCount]) {
  bool cleared = false;
  for (int slot = 0; slot < kProfileListSlots; ++slot) {
    for (ProfileList* list : lists) {
      ProfileRecord& record = list->profiles[slot];
      if (record.FileName[0] == 0 || bJudgement8point3Format(record.FileName)) continue;
      std::memset(&record, 0, sizeof record);
      --list->iNum;
      cleared = true;
    }
  }
  return cleared;
}

// The spool list's count as a slot bound: the device query keeps it within 0 to 500, but a
// bound taken from outside is never trusted further than the list reaches.
int iMySpoolCount() {
  const SInt32 n = PlistForSpool.iNum;
  if (n < 0) return 0;
  return n > kProfileListSlots ? kProfileListSlots : int(n);
}

}  // namespace

// Marks the list's device entries as unconfirmed, by the walk's outcome. A code that becomes 0
// leaves the slot's fields and the list's count as they were.
void vDeleteMIBprofilesTemporary(int exitValue, ProfileList* list) {
  if (list == nullptr) return;
  const SInt32(&table)[kCodeCount] =
      exitValue == 0 ? cstUnconfirmAfterSuccess : cstUnconfirmAfterFailure;
  for (ProfileRecord& record : list->profiles) record.InMenu = iMyNextCode(table, record.InMenu);
}

// Merges one spool entry into the list: a stored entry of the same profile among the first
// iNum slots is marked found (nothing else of it changes); otherwise the entry is added in the
// first empty slot with code 2, or dropped when the list is full.
void vRestructDetail(int spoolSlot, ProfileList* list) {
  if (list == nullptr || spoolSlot < 0 || spoolSlot >= kProfileListSlots) return;
  const ProfileRecord& entry = PlistForSpool.profiles[spoolSlot];
  const int searched = list->iNum < kProfileListSlots ? int(list->iNum) : kProfileListSlots;
  for (int i = 0; i < searched; ++i) {
    ProfileRecord& stored = list->profiles[i];
    if (!bMySameProfile(stored, entry)) continue;
    stored.InMenu = iMyNextCode(cstFoundOnDevice, stored.InMenu);
    return;
  }
  for (ProfileRecord& slot : list->profiles) {
    if (slot.InMenu != kInMenuEmpty) continue;
    slot = entry;
    slot.InMenu = kInMenuHiddenFound;
    ++list->iNum;
    return;
  }
}

// Runs the whole merge over lists of its own and leaves the result for QVLastMergeResult.
void vRestructPlistSpool2Current(int exitValue) {
  ProfileList rgb = {};
  ProfileList sim = {};
  ProfileList dst = {};
  ProfileList* const lists[kListCount] = {&rgb, &sim, &dst};

  // 1. A missing or damaged store leaves the lists empty, and the merge goes on from there.
  const int storeRead = QVPListReadProfile_All(&rgb, &sim, &dst);

  // 2. Unconfirm every device entry.
  for (ProfileList* list : lists) vDeleteMIBprofilesTemporary(exitValue, list);

  // 3., 4. Drop entries whose file names break the 8.3 rule, and close the gaps they leave.
  if (bMyDropInvalidFileNames(lists)) {
    for (ProfileList* list : lists) QVPListPaddingProfile_Dict(list);
  }

  // 5. Take in the device profiles that qualify, by their class.
  const int spoolCount = iMySpoolCount();
  for (int s = 0; s < spoolCount; ++s) {
    const ProfileRecord& entry = PlistForSpool.profiles[s];
    if (entry.Location != kLocationDisk && entry.Location != kLocationCard) continue;
    if (!bJudgement8point3Format(entry.FileName)) continue;
    const ClassRoute* route = MyRouteOf(entry.ProfileClass);
    if (route == nullptr) continue;
    for (int r = 0; r < route->count; ++r) vRestructDetail(s, lists[route->lists[r]]);
  }

  // 6. Settle entries without a device index, compact, and salvage shown entries the device
  // did not confirm.
  for (ProfileList* list : lists) {
    QVPListCleanProfile_Dict(list);
    QVPListPaddingProfile_Dict(list);
    QVPListSalvage_Dict(list);
  }

  // 7. The lists are compact now, but their counts can be off: step 2 empties slots without
  // uncounting them, and the clean-up uncounts empty slots that were never counted. The count
  // repair makes each count the number of entries; on a compact list it loses none.
  for (ProfileList* list : lists) QVPlistCheckWithInMenu_Dict(list);

  gLastMerge.ran = true;
  gLastMerge.walkExit = exitValue;
  gLastMerge.storeRead = storeRead;
  gLastMerge.rgb = rgb;
  gLastMerge.sim = sim;
  gLastMerge.dst = dst;
}

// The latest merge's result; ran is false until a merge has run.
const ProfileMergeResult* QVLastMergeResult() {
  return &gLastMerge;
}

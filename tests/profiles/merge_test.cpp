// The spool-to-current merge: state transitions by walk outcome, class routing, matching, the
// 8.3 clean-up and full lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "profiles/profiles.h"
#include "profiles/store_internal.h"
#include "store_test_support.h"

namespace {

using store_test::Category;
using store_test::Entry;
using store_test::Record;
using store_test::StoreFile;
using store_test::StoreXml;

// The two exit values stand for the outcomes the merge tells apart: zero is a walk that finished,
// nonzero one that broke off.
constexpr int kWalkOK = 0;
constexpr int kWalkBroken = 1;

// Puts the records into the spool list, as a walk would leave it.
void SetSpool(const std::vector<ProfileRecord>& records) {
  // The spool list is a global shared by the tests, so it is zeroed whole first; otherwise records
  // of an earlier test would stay in the later slots. The slot index isn't checked, so pass at
  // most kProfileListSlots records.
  PlistForSpool = {};
  for (std::size_t i = 0; i < records.size(); ++i) PlistForSpool.profiles[i] = records[i];
  PlistForSpool.iNum = SInt32(records.size());
}

// Builds a record as the device would report it: code 0, because the merge assigns the code, and
// availability 1. Entries read from a store have availability 0, so that field shows whether the
// merge copied the device's record or kept the stored one.
ProfileRecord Device(int index, const char* fileName, int location, int profileClass,
                     const char* profileName = "Device name") {
  ProfileRecord r = Record(index, 0, fileName, location, profileClass, profileName);
  r.ProfileAvailability = 1;
  return r;
}

// The occupied slot holding the file name, or null.
const ProfileRecord* Find(const ProfileList& list, const char* fileName, int location = 4) {
  // Name and location together identify a profile, so both must match; a slot with code 0 is
  // skipped even if it still holds a name. The pointer leads into the given list and lives no
  // longer than it does.
  for (const ProfileRecord& r : list.profiles) {
    if (r.InMenu != 0 && r.Location == location && std::strcmp(r.FileName, fileName) == 0)
      return &r;
  }
  return nullptr;
}

// Counts by code over all slots, not just the first iNum, so that an entry left behind the count
// shows up as a difference.
int Occupied(const ProfileList& list) {
  int n = 0;
  for (const ProfileRecord& r : list.profiles) n += r.InMenu != 0;
  return n;
}

// Returns a reference to the last result rather than a copy, so finish reading one result before
// merging again.
const ProfileMergeResult& Merge(int exitValue) {
  vRestructPlistSpool2Current(exitValue);
  return *QVLastMergeResult();
}

// Each cell starts from a fresh store and spool. Stored codes 3, 4 and 6 end as 4 when reported
// and 6 when not, whatever the walk's outcome. Codes 1 and 2 are dropped after a broken walk even
// if the profile was reported, while a reported profile without a stored entry is added with code
// 2.
TEST(ProfileMerge, TransitionGrid_CodeByWalkOutcome) {
  ASSERT_PRIVATE_STORE(path);
  constexpr int kNoEntry = -1;
  constexpr int kGone = 0;
  // Columns: success reported, success not reported, failure reported before it, failure not
  // reported.
  const struct {
    int before;
    int after[4];
  } rows[] = {
      {1, {2, 1, kGone, kGone}},
      {2, {2, 1, kGone, kGone}},
      {3, {4, 6, 4, 6}},
      {4, {4, 6, 4, 6}},
      {5, {2, 5, 2, 5}},
      {6, {4, 6, 4, 6}},
      {kNoEntry, {2, kGone, 2, kGone}},
  };
  const struct {
    int exitValue;
    bool reported;
  } columns[] = {{kWalkOK, true}, {kWalkOK, false}, {kWalkBroken, true}, {kWalkBroken, false}};
  for (const auto& row : rows) {
    for (int col = 0; col < 4; ++col) {
      SCOPED_TRACE("code " + std::to_string(row.before) + ", column " + std::to_string(col));
      Category rgb;
      if (row.before != kNoEntry) {
        // The fields are slot, device index, code, class, file name, profile name and location.
        // The spooled record below has the same file name and location, which is what makes the
        // two match.
        rgb.entries.push_back({0, 7, row.before, 1, "PROF.ICC", "Stored", 4});
        rgb.count = 1;
      }
      StoreFile store(path, StoreXml(rgb, {}, {}));
      // A profile that was not reported is simply absent from the spool list, which is then empty
      // with a count of 0.
      SetSpool(columns[col].reported ? std::vector{Device(7, "PROF.ICC", 4, 1)}
                                     : std::vector<ProfileRecord>{});
      const ProfileMergeResult& result = Merge(columns[col].exitValue);
      ASSERT_TRUE(result.ran);
      EXPECT_EQ(result.walkExit, columns[col].exitValue);
      EXPECT_EQ(result.storeRead, 0);
      const ProfileRecord* entry = Find(result.rgb, "PROF.ICC");
      if (row.after[col] == kGone) {
        EXPECT_EQ(entry, nullptr);
        EXPECT_EQ(result.rgb.iNum, 0);
      } else {
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->InMenu, row.after[col]);
        EXPECT_EQ(entry->IndexOnDevice, 7);
        EXPECT_EQ(result.rgb.iNum, 1);
      }
      // Holds in every cell, also where entries were dropped: the count must equal the number of
      // occupied slots.
      EXPECT_EQ(Occupied(result.rgb), result.rgb.iNum);
    }
  }
}

// The two records agree only in file name and location. Index 12 against 7, class 2 against 1, the
// other profile name and availability 1 against 0 would each reveal a field copied from the
// device.
TEST(ProfileMerge, ReportedStoredEntry_CodeChangesStoredFieldsStay) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, StoreXml({{{0, 7, 3, 1, "PROF.ICC", "Stored name", 4}}, 1}, {}, {}));
  SetSpool({Device(12, "PROF.ICC", 4, 2, "Device name")});
  const ProfileMergeResult& result = Merge(kWalkOK);
  const ProfileRecord* entry = Find(result.rgb, "PROF.ICC");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->InMenu, 4);
  EXPECT_STREQ(entry->ProfileName, "Stored name");
  EXPECT_EQ(entry->IndexOnDevice, 7);
  EXPECT_EQ(entry->ProfileClass, 1);
  EXPECT_EQ(entry->ProfileAvailability, 0);
}

// The stored entry at location 4 counts as not reported, so its code goes from 3 to 6. The record
// at location 5 finds no match and is added whole, with the device's index, name and availability.
TEST(ProfileMerge, SameNameOtherLocation_AddedAsNewEntry) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, StoreXml({{{0, 7, 3, 1, "PROF.ICC", "Disk", 4}}, 1}, {}, {}));
  SetSpool({Device(8, "PROF.ICC", 5, 1, "Card")});
  const ProfileMergeResult& result = Merge(kWalkOK);
  EXPECT_EQ(result.rgb.iNum, 2);
  ASSERT_NE(Find(result.rgb, "PROF.ICC", 4), nullptr);
  EXPECT_EQ(Find(result.rgb, "PROF.ICC", 4)->InMenu, 6);
  const ProfileRecord* card = Find(result.rgb, "PROF.ICC", 5);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->InMenu, 2);
  EXPECT_EQ(card->IndexOnDevice, 8);
  EXPECT_EQ(card->ProfileAvailability, 1);
  EXPECT_STREQ(card->ProfileName, "Card");
}

TEST(ProfileMerge, SpoolEntries_RoutedOrSkipped) {
  ASSERT_PRIVATE_STORE(path);
  // Without a store the merge still runs and starts from empty lists, so whatever the results hold
  // came from the single spool entry.
  std::remove(path.c_str());
  const struct {
    const char* what;
    ProfileRecord entry;
    int rgb, sim, dst;  // entries expected in each list
  } cases[] = {
      {"class 1", Device(1, "A.ICC", 4, 1), 1, 0, 0},
      {"class 2 on the card", Device(1, "A.ICC", 5, 2), 1, 0, 0},
      {"class 3", Device(1, "A.ICC", 4, 3), 0, 1, 1},
      {"class 4", Device(1, "A.ICC", 4, 4), 0, 0, 0},
      {"class 0", Device(1, "A.ICC", 4, 0), 0, 0, 0},
      {"location 3", Device(1, "A.ICC", 3, 1), 0, 0, 0},
      {"empty file name", Device(1, "", 4, 1), 0, 0, 0},
      {"name part of nine", Device(1, "ABCDEFGHI.ICC", 4, 3), 0, 0, 0},
      {"extension of four", Device(1, "A.ICCP", 4, 1), 0, 0, 0},
  };
  // Classes 1 and 2 go to RGB, class 3 goes to SIM and DST alike, and classes 0 and 4 go nowhere.
  // The two name cases are each one character past the 8.3 limits: nine before the dot, four after
  // it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetSpool({c.entry});
    const ProfileMergeResult& result = Merge(kWalkOK);
    EXPECT_EQ(result.storeRead, -1);
    EXPECT_EQ(result.rgb.iNum, c.rgb);
    EXPECT_EQ(result.sim.iNum, c.sim);
    EXPECT_EQ(result.dst.iNum, c.dst);
    for (const ProfileList* list : {&result.rgb, &result.sim, &result.dst}) {
      EXPECT_EQ(Occupied(*list), list->iNum);
      // An added entry takes the first slot and code 2 in whichever list receives it.
      if (list->iNum == 1) {
        EXPECT_EQ(list->profiles[0].InMenu, 2);
      }
    }
  }
}

TEST(ProfileMerge, StoredNameBreaksRule_RemovedAndGapClosed) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(
      path,
      StoreXml({{{0, 1, 3, 1, "ABCDEFGHI.ICC", "nine", 4}, {1, 2, 4, 1, "GOOD.ICC", "good", 4}}, 2},
               {}, {}));
  // Only GOOD.ICC is reported, so it keeps code 4. Removing the nine-character name empties slot
  // 0, GOOD.ICC moves there from slot 1, and the count drops from 2 to 1.
  SetSpool({Device(2, "GOOD.ICC", 4, 1)});
  const ProfileMergeResult& result = Merge(kWalkOK);
  EXPECT_EQ(result.rgb.iNum, 1);
  EXPECT_STREQ(result.rgb.profiles[0].FileName, "GOOD.ICC");
  EXPECT_EQ(result.rgb.profiles[0].InMenu, 4);
  EXPECT_EQ(Find(result.rgb, "ABCDEFGHI.ICC"), nullptr);
}

TEST(ProfileMerge, EntryWithoutDeviceIndex_ShownStaysAsMenuOnly) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(
      path,
      StoreXml({{{0, 0, 4, 1, "MENU.ICC", "menu", 4}, {1, 0, 5, 1, "HIDDEN.ICC", "hidden", 4}}, 2},
               {}, {}));
  // The walk reports both; entries without a device index are settled by the clean-up anyway.
  SetSpool({Device(3, "MENU.ICC", 4, 1), Device(4, "HIDDEN.ICC", 4, 1)});
  // MENU.ICC has index 0 and a shown code, so the clean-up gives it index 501 and code 3, and the
  // salvage turns 3 into 6. HIDDEN.ICC has code 5 and index 0, so it is cleared, and its spool
  // record doesn't bring it back.
  const ProfileMergeResult& result = Merge(kWalkOK);
  EXPECT_EQ(result.rgb.iNum, 1);
  const ProfileRecord* menu = Find(result.rgb, "MENU.ICC");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->IndexOnDevice, 501);
  EXPECT_EQ(menu->InMenu, 6);
  EXPECT_EQ(Find(result.rgb, "HIDDEN.ICC"), nullptr);
}

// Guards against merged lists whose count disagrees with their entries: a failed walk empties
// slots by their code alone, and the count must still end as the number of entries, also when
// a new device profile then takes the emptied slot.
TEST(ProfileMerge, FailedWalk_CountMatchesEntries) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, StoreXml({{{0, 7, 2, 1, "OLD.ICC", "old", 4},
                                   {1, 8, 1, 1, "OLDER.ICC", "older", 4},
                                   {2, 9, 4, 1, "SHOWN.ICC", "shown", 4}},
                                  3},
                                 {}, {}));
  // Of three stored entries, codes 2 and 1 are dropped and SHOWN.ICC goes from 4 to 6; NEW.ICC is
  // then added, which makes 3 - 2 + 1 = 2.
  SetSpool({Device(20, "NEW.ICC", 4, 1)});
  const ProfileMergeResult& result = Merge(kWalkBroken);
  EXPECT_EQ(result.rgb.iNum, 2);
  EXPECT_EQ(Occupied(result.rgb), 2);
  ASSERT_NE(Find(result.rgb, "NEW.ICC"), nullptr);
  EXPECT_EQ(Find(result.rgb, "NEW.ICC")->InMenu, 2);
  ASSERT_NE(Find(result.rgb, "SHOWN.ICC"), nullptr);
  EXPECT_EQ(Find(result.rgb, "SHOWN.ICC")->InMenu, 6);
  // The slots behind the count must be zero in every byte, since emptying a slot by its code alone
  // would leave the old names in it.
  for (int i = result.rgb.iNum; i < kProfileListSlots; ++i)
    ASSERT_TRUE(store_test::SlotIsZero(result.rgb.profiles[i])) << "slot " << i;
}

TEST(ProfileMerge, FullStoreList_NewDeviceProfileNotTaken) {
  ASSERT_PRIVATE_STORE(path);
  Category rgb;
  for (int slot = 0; slot < kProfileListSlots; ++slot) {
    char name[16];
    std::snprintf(name, sizeof name, "P%03d.ICC", slot);
    // The index starts at 1, because index 0 would mean no device index and the clean-up would
    // rewrite the entry. The names keep to the 8.3 rule, so no slot is freed that way either.
    rgb.entries.push_back({slot, slot + 1, 3, 1, name, "stored", 4});
  }
  rgb.count = kProfileListSlots;
  StoreFile store(path, StoreXml(rgb, {}, {}));
  // The profile that finds no room comes first, so the test also shows that a full list doesn't
  // end the merge: P000.ICC after it is still matched.
  SetSpool({Device(600, "NEW.ICC", 4, 1), Device(1, "P000.ICC", 4, 1)});
  const ProfileMergeResult& result = Merge(kWalkOK);
  EXPECT_EQ(result.rgb.iNum, kProfileListSlots);
  EXPECT_EQ(Find(result.rgb, "NEW.ICC"), nullptr);
  EXPECT_EQ(result.rgb.profiles[0].InMenu, 4) << "the reported one is found";
  for (int slot = 1; slot < kProfileListSlots; ++slot) {
    ASSERT_EQ(result.rgb.profiles[slot].InMenu, 6) << slot;
    ASSERT_EQ(result.rgb.profiles[slot].IndexOnDevice, slot + 1) << slot;
  }
}

TEST(ProfileMerge, SpoolCountOutsideList_BoundedToSlots) {
  ASSERT_PRIVATE_STORE(path);
  std::remove(path.c_str());
  SetSpool({Device(1, "A.ICC", 4, 1)});
  // The count reaches far past the array. The merge must stop at the last slot, and the zeroed
  // slots after the first have no file name, so one entry results. A negative count takes none.
  PlistForSpool.iNum = 100000;
  EXPECT_EQ(Merge(kWalkOK).rgb.iNum, 1);
  PlistForSpool.iNum = -3;
  EXPECT_EQ(Merge(kWalkOK).rgb.iNum, 0);
}

TEST(ProfileMerge, SpoolList_NotChanged) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, StoreXml({{{0, 7, 3, 1, "PROF.ICC", "Stored", 4}}, 1}, {}, {}));
  // One record matches a stored entry and the other is new and of class 3, so both matching and
  // adding run before the spool is compared byte for byte.
  SetSpool({Device(7, "PROF.ICC", 4, 1), Device(8, "SIM.ICC", 5, 3)});
  const ProfileList before = PlistForSpool;
  Merge(kWalkOK);
  EXPECT_EQ(std::memcmp(&before, &PlistForSpool, sizeof before), 0);
}

}  // namespace

// The store readers: file location, categories, per-slot keys, value types and count repair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "profiles/profiles.h"
#include "profiles/store_internal.h"
#include "store_test_support.h"

// nss_wrapper is preloaded ahead of the sanitizer runtime; that order is intended here.
extern "C" __attribute__((used)) const char* __asan_default_options() {
  // The AddressSanitizer runtime calls this function as it starts, before main, and takes the
  // string as its default options, which the ASAN_OPTIONS variable can still override. With the
  // check left on, the runtime stops the program when another library is loaded ahead of it.
  return "verify_asan_link_order=0";
}

namespace {

using store_test::Category;
using store_test::ListIsZero;
using store_test::ReadFixture;
using store_test::StoreFile;
using store_test::StoreXml;

// make_unique with no arguments value-initializes the list, so it starts as all zeros. The tests
// rely on that: a field that a reader skips reads as 0 or empty, and ListIsZero shows that a
// failed read wrote nothing.
std::unique_ptr<ProfileList> NewList() {
  return std::make_unique<ProfileList>();
}

TEST(ProfileStorePath, FromPasswordDatabase_NotHome) {
  ASSERT_PRIVATE_STORE(path);
  // HOME now names another folder than the one the path was built from, so a path taken from the
  // variable would differ from the first one.
  setenv("HOME", "/nonexistent-home", 1);
  char again[kProfileStorePathBytes] = {};
  ASSERT_TRUE(QVPListStorePath(again, sizeof again));
  EXPECT_EQ(std::string(again), path);
  EXPECT_EQ(path, store_test::HomeDir() + "/Library/Preferences/" QV_PROFILE_STORE_IDENTIFIER
                                          ".profile.plist");
}

TEST(ProfileStorePath, BufferTooSmall_FalseAndEmpty) {
  ASSERT_PRIVATE_STORE(path);
  char small[16];
  // The fill makes sure that the empty string checked below was written by the call and wasn't
  // there before. The fixed part "/Library/Preferences/" alone has 21 characters, so 16 bytes
  // can't hold any store path.
  std::memset(small, 'x', sizeof small);
  EXPECT_FALSE(QVPListStorePath(small, sizeof small));
  EXPECT_EQ(small[0], 0);
  // Exactly the path and its terminator fit.
  std::string exact(path.size() + 1, 'x');
  // The size passed counts the terminator, so a buffer of path length plus one is the smallest
  // that works.
  EXPECT_TRUE(QVPListStorePath(exact.data(), exact.size()));
}

TEST(ProfileStoreRead, NoStoreFile_BothReadersFailListsZero) {
  ASSERT_PRIVATE_STORE(path);
  std::remove(path.c_str());
  auto rgb = NewList(), sim = NewList(), dst = NewList();
  // Both readers report a missing file with the same -1 as a damaged one, so a caller can't tell
  // the two apart by the result.
  EXPECT_EQ(QVPListReadProfile_All(rgb.get(), sim.get(), dst.get()), -1);
  EXPECT_EQ(QVPListReadProfile_Dict(rgb.get(), kStoreRGB), -1);
  EXPECT_TRUE(ListIsZero(*rgb) && ListIsZero(*sim) && ListIsZero(*dst));
}

TEST(ProfileStoreRead, DamagedStores_FailListsUntouched) {
  ASSERT_PRIVATE_STORE(path);
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"not a property list", "<plist><dict><key>RGB</key>"},
      {"empty file", ""},
      {"root is an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
      {"SIM lacks ProfileName", ReadFixture("sim_without_profile_name.plist")},
      {"SIM is a string", ReadFixture("category_not_a_dictionary.plist")},
      {"DST missing",
       StoreXml({}, {}, {}).replace(StoreXml({}, {}, {}).find("<key>DST"), 4, "<key>XST")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFile store(path, c.content);
    auto rgb = NewList(), sim = NewList(), dst = NewList();
    // One bad category fails the read of all three. In sim_without_profile_name.plist the RGB
    // category is readable, as the next test shows, yet its list must stay zero here, so nothing
    // may be handed out until every category has been read.
    EXPECT_EQ(QVPListReadProfile_All(rgb.get(), sim.get(), dst.get()), -1);
    EXPECT_TRUE(ListIsZero(*rgb) && ListIsZero(*sim) && ListIsZero(*dst));
  }
}

TEST(ProfileStoreRead, OneCategoryDamaged_OtherCategoryReadAlone) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, ReadFixture("sim_without_profile_name.plist"));
  auto rgb = NewList(), sim = NewList();
  // The single-category reader judges only the category asked for, so the damage in SIM doesn't
  // stop RGB from being read. Asking for SIM itself fails and leaves the list as it was.
  ASSERT_EQ(QVPListReadProfile_Dict(rgb.get(), kStoreRGB), 0);
  EXPECT_EQ(rgb->iNum, 1);
  EXPECT_EQ(rgb->profiles[0].IndexOnDevice, 7);
  EXPECT_EQ(rgb->profiles[0].InMenu, 3);
  EXPECT_STREQ(rgb->profiles[0].FileName, "SRGB.ICC");
  EXPECT_STREQ(rgb->profiles[0].ProfileName, "sRGB");
  EXPECT_EQ(rgb->profiles[0].Location, 4);
  EXPECT_EQ(QVPListReadProfile_Dict(sim.get(), kStoreSIM), -1);
  EXPECT_TRUE(ListIsZero(*sim));
}

TEST(ProfileStoreRead, TypeCodeOutsideCategories_Fails) {
  ASSERT_PRIVATE_STORE(path);
  // The store is readable and holds an RGB entry, so the failures below come from the type code
  // and not from the file.
  StoreFile store(path, StoreXml({{{0, 1, 3, 1, "A.ICC", "A", 4}}}, {}, {}));
  for (int type : {-1, 3, 100}) {
    SCOPED_TRACE(type);
    auto list = NewList();
    EXPECT_EQ(QVPListReadProfile_Dict(list.get(), type), -1);
    EXPECT_TRUE(ListIsZero(*list));
  }
}

TEST(ProfileStoreRead, CountRepair_TrustsOnlyAnAgreeingCount) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, ReadFixture("count_repair.plist"));
  auto rgb = NewList(), sim = NewList(), dst = NewList();
  ASSERT_EQ(QVPListReadProfile_All(rgb.get(), sim.get(), dst.get()), 0);
  // No "iNum": the count is the three occupied slots.
  EXPECT_EQ(rgb->iNum, 3);
  EXPECT_STREQ(rgb->profiles[2].FileName, "C.ICC");
  // "iNum" 5 against 3 occupied: slots 3 on are cleared, which loses slot 7.
  EXPECT_EQ(sim->iNum, 3);
  EXPECT_STREQ(sim->profiles[1].FileName, "B.ICC");
  // The count stays at 3, the number of occupied slots found before the clearing, although the
  // entry in slot 7 is gone. After such a repair the count can be higher than the number of
  // entries left.
  EXPECT_TRUE(store_test::SlotIsZero(sim->profiles[7]));
  // "iNum" 3 agrees with slots 0, 1 and 5: left as read, hole and all.
  EXPECT_EQ(dst->iNum, 3);
  EXPECT_EQ(dst->profiles[5].InMenu, 2);
  EXPECT_STREQ(dst->profiles[5].FileName, "F.ICC");
}

TEST(ProfileStoreRead, StrayKeysAndWrongTypes_SkippedFieldByField) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, ReadFixture("stray_keys_and_wrong_types.plist"));
  auto rgb = NewList(), sim = NewList(), dst = NewList();
  ASSERT_EQ(QVPListReadProfile_All(rgb.get(), sim.get(), dst.get()), 0);
  ASSERT_EQ(rgb->iNum, 2);
  // Each of these slots mixes usable and unusable values. A value of the wrong type or range costs
  // only its own field, which keeps the zero it started with, while the slot's other fields are
  // still filled.
  const ProfileRecord& s2 = rgb->profiles[2];
  const ProfileRecord& s3 = rgb->profiles[3];
  const ProfileRecord& s4 = rgb->profiles[4];
  EXPECT_EQ(s2.InMenu, 0) << "a boolean is not a number";
  EXPECT_EQ(s3.IndexOnDevice, 0) << "a number beyond 32 bits is skipped, not truncated";
  // The lowest 32-bit integer is still in range, so the limit is tested from its inner side as
  // well.
  EXPECT_EQ(s4.IndexOnDevice, INT32_MIN);
  EXPECT_EQ(s3.ProfileClass, 2) << "a real number is converted to an integer";
  EXPECT_EQ(s4.ProfileClass, 3);
  EXPECT_EQ(s3.FileName[0], 0) << "an integer is not a string";
  EXPECT_EQ(s3.Location, 0) << "a string is not a number";
  EXPECT_EQ(s4.Location, 5);
  // Names are stored as UTF-8 and the field's width counts bytes: these seven characters take 12
  // bytes.
  EXPECT_STREQ(s3.ProfileName, "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
  // A 40-byte name keeps its first 31 bytes; the cut is at a byte, not a character, boundary.
  EXPECT_EQ(std::string(s4.FileName), "0123456789012345678901234567890");
  EXPECT_EQ(s4.FileName[31], 0);
  EXPECT_EQ(std::strlen(s4.ProfileName), 31u);
  // 0xE6 is the first byte of a three-byte UTF-8 sequence whose other two bytes were cut off. A
  // truncated name can therefore end in an incomplete character, and code that displays or
  // converts it must cope with that.
  EXPECT_EQ(UInt8(s4.ProfileName[30]), 0xE6);
  EXPECT_EQ(s4.ProfileName[31], 0);
  // Keys outside "%s%04d" for slots 0-499 are ignored.
  for (int slot = 0; slot < kProfileListSlots; ++slot) {
    const char* name = rgb->profiles[slot].FileName;
    // strcmp returns nonzero for different strings, so the condition holds only if the slot has
    // none of the three names.
    EXPECT_TRUE(std::strcmp(name, "OUTSIDE.ICC") && std::strcmp(name, "SHORT.ICC") &&
                std::strcmp(name, "SUFFIX.ICC"))
        << "slot " << slot;
  }
}

// Values that the store's writer may hold but no field reads as they are: dates, strings
// without a UTF-8 form, integers at the edge of 64 bits, real numbers. Each is converted,
// skipped or emptied where it stands; the rest of the store is read.
TEST(ProfileStoreRead, DatesSurrogatesAndHugeIntegers_OnlyTheirFieldAffected) {
  ASSERT_PRIVATE_STORE(path);
  const std::string base =
      StoreXml({{{0, 1, 3, 1, "A.ICC", "Alpha", 4}, {1, 2, 3, 1, "B.ICC", "Beta", 5}}, 2}, {}, {});
  // Replaces the first occurrence of from in base with to.
  auto with = [&base](const std::string& from, const std::string& to) {
    // Only the first occurrence changes, so the cases depend on the order of the values in base:
    // the first integer 1 is slot 0's device index and the first integer 2 is slot 1's. Other
    // numbers in base could move a replacement to another field.
    std::string text = base;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // The check keeps replace from throwing when the text isn't found. The expectation above has
    // then already failed the test, and base is returned unchanged.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // No field accepts a date. Under a key that isn't read it has no effect, and in place of the
  // file name it leaves that name empty.
  const std::string date = "<date>2024-05-01T12:00:00Z</date>";
  const struct {
    const char* what;
    std::string content;
    // The device indexes expected in slots 0 and 1; an expected 0 means that the value was
    // skipped.
    SInt32 index0, index1;
    const char* fileName0;
    const char* profileName0;
  } cases[] = {
      {"DriverAvail holds a date", with("<dict>\n", "<dict>\n<key>DriverAvail</key>" + date), 1, 2,
       "A.ICC", "Alpha"},
      {"a date under an unused key of a category",
       with("<key>RGB</key><dict>\n", "<key>RGB</key><dict>\n<key>Written</key>" + date), 1, 2,
       "A.ICC", "Alpha"},
      {"a date in a field", with("<string>A.ICC</string>", date), 1, 2, "", "Alpha"},
      {"a lone surrogate", with("<string>Alpha</string>", "<string>Al&#xD800;pha</string>"), 1, 2,
       "A.ICC", ""},
      {"the largest unsigned 64-bit integer",
       with("<integer>1</integer>", "<integer>18446744073709551615</integer>"), 0, 2, "A.ICC",
       "Alpha"},
      {"2 to the 63rd", with("<integer>1</integer>", "<integer>9223372036854775808</integer>"), 0,
       2, "A.ICC", "Alpha"},
      {"past 64 bits", with("<integer>1</integer>", "<integer>18446744073709551616</integer>"), 0,
       2, "A.ICC", "Alpha"},
      {"minus one", with("<integer>2</integer>", "<integer>-1</integer>"), 1, -1, "A.ICC", "Alpha"},
      // A real number is converted to a 32-bit integer, its fraction dropped; one outside that
      // range, and NaN, are skipped.
      {"a real number", with("<integer>1</integer>", "<real>12.7</real>"), 12, 2, "A.ICC", "Alpha"},
      {"a negative real number", with("<integer>2</integer>", "<real>-12.7</real>"), 1, -12,
       "A.ICC", "Alpha"},
      {"the lowest 32-bit integer as a real",
       with("<integer>1</integer>", "<real>-2147483648.0</real>"), INT32_MIN, 2, "A.ICC", "Alpha"},
      {"a real just past 32 bits", with("<integer>1</integer>", "<real>2147483647.5</real>"), 0, 2,
       "A.ICC", "Alpha"},
      {"a real far past 32 bits", with("<integer>1</integer>", "<real>1e10</real>"), 0, 2, "A.ICC",
       "Alpha"},
      {"NaN", with("<integer>1</integer>", "<real>nan</real>"), 0, 2, "A.ICC", "Alpha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFile store(path, c.content);
    auto rgb = NewList(), sim = NewList(), dst = NewList();
    ASSERT_EQ(QVPListReadProfile_All(rgb.get(), sim.get(), dst.get()), 0);
    // The entries keep their code 3 in every case, so both still count as occupied even when an
    // index or a name is lost.
    EXPECT_EQ(rgb->iNum, 2);
    // Real numbers are cut towards zero, 12.7 to 12 and -12.7 to -12. The range is checked before
    // the cut: 2147483647.5 is above the largest 32-bit integer and is skipped, although dropping
    // its fraction would give a value that fits.
    EXPECT_EQ(rgb->profiles[0].IndexOnDevice, c.index0);
    EXPECT_EQ(rgb->profiles[1].IndexOnDevice, c.index1);
    EXPECT_STREQ(rgb->profiles[0].FileName, c.fileName0);
    EXPECT_STREQ(rgb->profiles[0].ProfileName, c.profileName0);
    EXPECT_STREQ(rgb->profiles[1].FileName, "B.ICC");
    EXPECT_STREQ(rgb->profiles[1].ProfileName, "Beta");
    EXPECT_EQ(rgb->profiles[1].Location, 5);
    auto one = NewList();
    ASSERT_EQ(QVPListReadProfile_Dict(one.get(), kStoreRGB), 0);
    // Comparing whole lists covers the count and every byte of every slot, so the two readers
    // can't differ in how they treat an odd value.
    EXPECT_EQ(std::memcmp(one.get(), rgb.get(), sizeof *one), 0) << "both readers agree";
  }
}

// Runs fn in a child process that an alarm ends after a few seconds; its exit code, or -1 when
// it hung or died.
int RunWithAlarm(int (*fn)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    // SIGALRM isn't handled in the child, so its default action ends the process. The parent then
    // sees a child that didn't exit normally and returns -1, where a direct call would have hung
    // the whole test run.
    alarm(5);
    // _exit leaves without running the exit handlers or flushing the buffers copied from the
    // parent. Only the low eight bits of a status reach the parent, hence the mask.
    _exit(fn() & 0xFF);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Guards against a reader that opens whatever stands at the store's path and waits on it.
TEST(ProfileStoreRead, FifoAtStorePath_FailedReadWithoutWaiting) {
  ASSERT_PRIVATE_STORE(path);
  // mkfifo fails if something already stands at the path, so a leftover file has to go first.
  std::remove(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  StoreFile store(path);
  // Masked the same way as in the child: a result of -1 arrives as 255. That also keeps a failed
  // read distinct from the -1 that RunWithAlarm returns for a child that hung.
  const int failed = kStoreReadFailed & 0xFF;
  // Opening a FIFO for reading normally blocks until a writer opens it, and there is no writer
  // here, so a plain open would wait until the alarm. The lambda captures nothing because it has
  // to convert to a function pointer.
  EXPECT_EQ(RunWithAlarm([] {
              ProfileList rgb{}, sim{}, dst{};
              return QVPListReadProfile_All(&rgb, &sim, &dst);
            }),
            failed);
  EXPECT_EQ(RunWithAlarm([] {
              ProfileList rgb{};
              return QVPListReadProfile_Dict(&rgb, kStoreRGB);
            }),
            failed);
}

// A store is read up to its size limit and refused above it, whatever it holds.
TEST(ProfileStoreRead, SizeLimit_RefusedAboveBeforeParsing) {
  ASSERT_PRIVATE_STORE(path);
  const std::string content = StoreXml({{{0, 1, 3, 1, "A.ICC", "A", 4}}, 1}, {}, {});
  const std::size_t limit = std::size_t(kPfProfileStoreSizeLimit);
  ASSERT_LT(content.size(), limit);
  for (const std::size_t size : {limit, limit + 1}) {
    SCOPED_TRACE(size);
    // The padding is white space after the root element, which XML allows, so both files hold the
    // same valid store and differ by a single byte in size. Only the limit can make the second one
    // fail.
    StoreFile store(path, content + std::string(size - content.size(), ' '));
    auto rgb = NewList(), sim = NewList(), dst = NewList();
    EXPECT_EQ(QVPListReadProfile_All(rgb.get(), sim.get(), dst.get()), size == limit ? 0 : -1);
    EXPECT_EQ(rgb->iNum, size == limit ? 1 : 0);
  }
}

TEST(ProfileStoreRead, FullStore_ReadsEveryFieldOfEverySlot) {
  ASSERT_PRIVATE_STORE(path);
  Category categories[3];
  for (int c = 0; c < 3; ++c) {
    for (int slot = 0; slot < kProfileListSlots; ++slot) {
      char name[16];
      std::snprintf(name, sizeof name, "P%03d_%d.ICC", slot % 1000, c);
      // The codes run from 1 to 6 and are never 0, so every slot is occupied and the count of 500
      // agrees with the entries; otherwise the count repair would step in. The class differs by
      // category, which would reveal lists that were swapped.
      categories[c].entries.push_back({slot, slot + 1, 1 + slot % 6, 1 + c, name,
                                       "Name " + std::to_string(slot), 4 + slot % 2});
    }
    categories[c].count = kProfileListSlots;
  }
  StoreFile store(path, StoreXml(categories[0], categories[1], categories[2]));
  auto rgb = NewList(), sim = NewList(), dst = NewList();
  ASSERT_EQ(QVPListReadProfile_All(rgb.get(), sim.get(), dst.get()), 0);
  const ProfileList* lists[] = {rgb.get(), sim.get(), dst.get()};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(lists[c]->iNum, kProfileListSlots);
    const ProfileRecord& last = lists[c]->profiles[kProfileListSlots - 1];
    EXPECT_EQ(last.IndexOnDevice, 500);
    // Slot 499 gives 499 % 6 = 1 and so code 2, and 499 % 2 = 1 and so location 5. Checking the
    // last slot shows that the reader gets through to the end of each list.
    EXPECT_EQ(last.InMenu, 1 + 499 % 6);
    EXPECT_EQ(last.ProfileClass, 1 + c);
    EXPECT_EQ(std::string(last.FileName), "P499_" + std::to_string(c) + ".ICC");
    EXPECT_STREQ(last.ProfileName, "Name 499");
    EXPECT_EQ(last.Location, 5);
    // The store's entries carry no availability, so the field keeps its initial zero.
    EXPECT_EQ(last.ProfileAvailability, 0);
  }
}

TEST(ProfileStoreRead, WriteProfileDict_CopiesIntoNonNullOutputsOnly) {
  ASSERT_PRIVATE_STORE(path);
  const std::string content = StoreXml({}, {{{0, 9, 4, 3, "S.ICC", "S", 5}}}, {});
  StoreFile store(path, content);
  auto sim = NewList();
  auto dst = NewList();
  dst->iNum = 77;  // overwritten by the read's (empty) DST list
  // Null outputs are skipped, and the call still returns 0.
  EXPECT_EQ(QVPListWriteProfile_Dict(nullptr, nullptr, nullptr, sim.get(), dst.get()), 0);
  EXPECT_EQ(sim->iNum, 1);
  EXPECT_STREQ(sim->profiles[0].FileName, "S.ICC");
  EXPECT_TRUE(ListIsZero(*dst));
  EXPECT_EQ(store_test::ReadWholeFile(path), content) << "the store is only read";
  std::remove(path.c_str());
  // The result is 0 even though there is no store to read, so a caller can recognise the failed
  // read only by the empty lists. The SIM entry copied by the first call is overwritten with
  // zeros.
  EXPECT_EQ(QVPListWriteProfile_Dict(nullptr, nullptr, nullptr, sim.get(), nullptr), 0);
  EXPECT_TRUE(ListIsZero(*sim)) << "a failed read hands on empty lists";
}

TEST(ProfileStoreRead, DictionaryEntryReaders_LeaveFieldOnMissingOrWrongType) {
  CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
      nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const SInt32 seven = 7;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven);
  CFDictionarySetValue(dict, CFSTR("n"), number);
  CFDictionarySetValue(dict, CFSTR("s"), CFSTR("text"));
  // The dictionary was created with the type callbacks and so retained the number when it was set.
  // Releasing the creator's reference leaves the dictionary as its only owner.
  CFRelease(number);

  // An unusual starting value shows that the field is left alone for a string and for a missing
  // key, and isn't reset to 0.
  SInt32 value = -5;
  ReadDictionaryIntEntry(dict, "s", &value);
  ReadDictionaryIntEntry(dict, "missing", &value);
  EXPECT_EQ(value, -5);
  ReadDictionaryIntEntry(dict, "n", &value);
  EXPECT_EQ(value, 7);
  // Real numbers convert as the store file's do.
  for (const auto& [real, expected] : {std::pair{12.7, 12}, std::pair{-12.7, -12},
                                       std::pair{1e10, 7}, std::pair{double(NAN), 7}}) {
    SCOPED_TRACE(real);
    CFNumberRef r = CFNumberCreate(nullptr, kCFNumberDoubleType, &real);
    CFDictionarySetValue(dict, CFSTR("r"), r);
    CFRelease(r);
    // Set again on each pass, so that an expected 7 means the field was not written: 1e10 is
    // outside 32 bits and NaN has no integer value.
    value = 7;
    ReadDictionaryIntEntry(dict, "r", &value);
    EXPECT_EQ(value, expected);
  }

  char field[kProfileNameBytes];
  // The fill serves two checks: a value of the wrong type must leave the field untouched, and a
  // string must overwrite it to its end.
  std::memset(field, 'z', sizeof field);
  ReadDictionaryStringEntry(dict, "n", field, sizeof field);
  EXPECT_EQ(field[0], 'z');
  ReadDictionaryStringEntry(dict, "s", field, sizeof field);
  EXPECT_STREQ(field, "text");
  // The rest of the field is zeroed, not just terminated, so no bytes of an earlier, longer name
  // remain behind the new one.
  for (int i = 4; i < kProfileNameBytes; ++i) EXPECT_EQ(field[i], 0) << i;
  // A narrow field keeps width-1 bytes.
  char narrow[3] = {'z', 'z', 'z'};
  // The width includes the terminator: of "text", a field of three bytes keeps "te" and a zero.
  ReadDictionaryStringEntry(dict, "s", narrow, sizeof narrow);
  EXPECT_STREQ(narrow, "te");
  CFRelease(dict);
}

TEST(ProfileStoreRead, RepeatedReads_LeaveNoObjectAlive) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, ReadFixture("stray_keys_and_wrong_types.plist"));
  auto rgb = NewList(), sim = NewList(), dst = NewList();
  // The first read comes before the baseline is taken, so objects created once and then kept don't
  // count as leaked.
  ASSERT_EQ(QVPListReadProfile_All(rgb.get(), sim.get(), dst.get()), 0);
  const long before = PfLiveObjectCount();
  for (int i = 0; i < 3; ++i) {
    *rgb = {};
    *sim = {};
    *dst = {};
    // The fixture contains values that are skipped, so the rounds also show that objects are
    // released on those paths and not just when each field is read.
    ASSERT_EQ(QVPListReadProfile_All(rgb.get(), sim.get(), dst.get()), 0);
    ASSERT_EQ(QVPListReadProfile_Dict(rgb.get(), kStoreDST), 0);
  }
  EXPECT_EQ(PfLiveObjectCount(), before);
}

}  // namespace

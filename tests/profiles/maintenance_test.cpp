// List maintenance (clean-up, compaction, salvage) and the store file operations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "profiles/profiles.h"
#include "profiles/store_internal.h"
#include "store_test_support.h"

namespace {

using store_test::Record;
using store_test::SlotIsZero;
using store_test::StoreFile;

struct Slot {
  int index;
  int code;
  const char* fileName;
};

// A list holding the given slots in slots 0.. and the count given.
std::unique_ptr<ProfileList> ListOf(const std::vector<Slot>& slots, int count) {
  auto list = std::make_unique<ProfileList>();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].code == 0 && slots[i].fileName[0] == 0) continue;  // an empty slot: all zeros
    list->profiles[i] = Record(slots[i].index, slots[i].code, slots[i].fileName);
    list->profiles[i].ProfileAvailability = int(i) + 10;
  }
  list->iNum = count;
  return list;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

TEST(ProfileListPadding, Holes_OccupiedSlotsMoveFrontInOrder) {
  auto list = ListOf(
      {{1, 3, "A.ICC"}, {0, 0, ""}, {0, 0, ""}, {2, 4, "D.ICC"}, {0, 0, ""}, {3, 6, "F.ICC"}}, 3);
  list->profiles[499] = Record(9, 5, "LAST.ICC");
  QVPListPaddingProfile_Dict(list.get());
  const struct {
    int code;
    const char* name;
    int availability;
  } expected[] = {{3, "A.ICC", 10}, {4, "D.ICC", 13}, {6, "F.ICC", 15}, {5, "LAST.ICC", 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list->profiles[i].InMenu, expected[i].code);
    EXPECT_STREQ(list->profiles[i].FileName, expected[i].name);
    EXPECT_EQ(list->profiles[i].ProfileAvailability, expected[i].availability);
  }
  for (int i = 4; i < kProfileListSlots; ++i) ASSERT_TRUE(SlotIsZero(list->profiles[i])) << i;
  EXPECT_EQ(list->iNum, 3) << "the count is not the compaction's business";
}

TEST(ProfileListPadding, CompactList_Unchanged) {
  auto list = ListOf({{1, 3, "A.ICC"}, {2, 1, "B.ICC"}, {3, 6, "C.ICC"}}, 3);
  const ProfileList before = *list;
  QVPListPaddingProfile_Dict(list.get());
  EXPECT_EQ(std::memcmp(&before, list.get(), sizeof before), 0);
}

TEST(ProfileListCleanSalvage, EntryCases_AsTable) {
  const struct {
    const char* what;
    Slot slot;
    int cleanedIndex, cleanedCode, cleanedCount;  // after the clean-up (count starts at 1)
    bool cleared;
    int salvagedCode;  // after a salvage that follows
  } cases[] = {
      {"shown, no device index", {0, 4, "A.ICC"}, 501, 3, 1, false, 6},
      {"shown 3, no device index", {0, 3, "A.ICC"}, 501, 3, 1, false, 6},
      {"hidden 5, no device index", {0, 5, "A.ICC"}, 0, 0, 0, true, 0},
      {"hidden 1, no device index", {0, 1, "A.ICC"}, 0, 0, 0, true, 0},
      {"empty code, stale name", {0, 0, "A.ICC"}, 0, 0, 0, true, 0},
      {"no device index, empty name", {0, 5, ""}, 0, 5, 1, false, 5},
      {"device entry shown", {7, 3, "A.ICC"}, 7, 3, 1, false, 6},
      {"device entry found", {7, 4, "A.ICC"}, 7, 4, 1, false, 4},
      {"device entry, empty name", {7, 3, ""}, 7, 3, 1, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = ListOf({c.slot}, 1);
    QVPListCleanProfile_Dict(list.get());
    EXPECT_EQ(list->profiles[0].IndexOnDevice, c.cleanedIndex);
    EXPECT_EQ(list->profiles[0].InMenu, c.cleanedCode);
    EXPECT_EQ(list->iNum, c.cleanedCount);
    EXPECT_EQ(SlotIsZero(list->profiles[0]), c.cleared);
    QVPListSalvage_Dict(list.get());
    EXPECT_EQ(list->profiles[0].InMenu, c.salvagedCode);
  }
}

TEST(ProfileListSalvage, NoDeviceIndex_Unchanged) {
  auto list = ListOf({{0, 3, "A.ICC"}}, 1);
  const ProfileList before = *list;
  QVPListSalvage_Dict(list.get());
  EXPECT_EQ(std::memcmp(&before, list.get(), sizeof before), 0);
}

// ---- Store files ----

TEST(ProfileStoreProbe, NoStoreInWritableFolder_TrueAndNoFileLeft) {
  ASSERT_PRIVATE_STORE(path);
  std::remove(path.c_str());
  EXPECT_EQ(QVPListIsAdminProfile(), 1);
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(QVPListExistProfile(), 0) << "a store the user could create is still missing";
  EXPECT_FALSE(FileExists(path));
}

TEST(ProfileStoreProbe, ExistingStore_TrueAndContentKept) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, "written by the store's writer");
  EXPECT_EQ(QVPListIsAdminProfile(), 1);
  EXPECT_EQ(QVPListExistProfile(), 1);
  EXPECT_EQ(store_test::ReadWholeFile(path), "written by the store's writer");
}

TEST(ProfileStoreProbe, FolderMissing_False) {
  ASSERT_PRIVATE_STORE(path);
  const std::string folder = store_test::HomeDir() + "/Library/Preferences";
  const std::string aside = folder + ".aside";
  ASSERT_EQ(rename(folder.c_str(), aside.c_str()), 0);
  EXPECT_EQ(QVPListIsAdminProfile(), 0);
  EXPECT_EQ(QVPListExistProfile(), 0);
  EXPECT_EQ(QVPListRemove(3), 0);
  ASSERT_EQ(rename(aside.c_str(), folder.c_str()), 0);
}

// Guards against a probe that deletes a store it didn't create: a store that appears between
// the probe's existence check and its clean-up must survive. Here the writer's file is in
// place before the probe; the probe must see that it didn't create it.
TEST(ProfileStoreProbe, StoreOfAnotherWriter_NeverDeleted) {
  ASSERT_PRIVATE_STORE(path);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    StoreFile store(path, "other writer");
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_EQ(QVPListIsAdminProfile(), 1);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
  }
}

// The names that inotify reports as created or deleted in dir while fn runs.
std::vector<std::string> NamesCreatedOrDeleted(const std::string& dir, int (*fn)()) {
  std::vector<std::string> names;
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return {"(inotify unavailable)"};
  if (inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM) < 0) {
    close(watch);
    return {"(no watch)"};
  }
  fn();
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = read(watch, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      names.emplace_back(event->len > 0 ? event->name : "");
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  return names;
}

// Guards against a probe that creates the store to learn whether it could, then deletes it:
// another writer's store may land at the path in between. The probe must never create or
// delete a file of the store's name, with or without a store in place.
TEST(ProfileStoreProbe, NeverCreatesOrDeletesAtTheStorePath) {
  ASSERT_PRIVATE_STORE(path);
  const int available = inotify_init1(IN_CLOEXEC);
  if (available < 0) GTEST_SKIP() << "inotify is not available here; not run";
  close(available);
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string previous = store_test::PrevStorePath(path);
  std::remove(path.c_str());
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "store present" : "no store");
    StoreFile store(path);
    if (present) store_test::WriteFile(path, "store");
    for (int (*probe)() : {QVPListIsAdminProfile, QVPListExistProfile}) {
      const std::vector<std::string> names = NamesCreatedOrDeleted(folder, probe);
      std::size_t ownFiles = 0;
      for (const std::string& touched : names) {
        EXPECT_NE(touched, name);
        EXPECT_NE(touched, previous.substr(previous.rfind('/') + 1));
        EXPECT_EQ(touched.find('('), std::string::npos) << touched;
        ownFiles += touched.find(".probe.") != std::string::npos;
      }
      // A missing store is judged by a file of the probe's own, created and removed again.
      EXPECT_EQ(ownFiles, present ? 0u : 2u);
      EXPECT_EQ(FileExists(path), present);
    }
    EXPECT_EQ(QVPListIsAdminProfile(), 1);
  }
  // Nothing the probe made is left in the folder.
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    left += entry.path().filename().string().find(".probe.") != std::string::npos;
  }
  EXPECT_EQ(left, 0u);
}

// Runs fn in a child process as nobody; its exit code, or -1 when privileges can't be dropped.
int RunAsNobody(int (*fn)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(77);
    _exit(fn());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 77 ? -1 : WEXITSTATUS(status);
}

TEST(ProfileStoreProbe, ReadOnlyStore_FalseForOwnerAndSuperuser) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, "read only");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // As the running user (root in CI, where open() would succeed): the mode decides.
  EXPECT_EQ(QVPListIsAdminProfile(), 0);
  EXPECT_EQ(QVPListExistProfile(), 0);
  EXPECT_EQ(QVPListRemove(3), 0);
  EXPECT_TRUE(FileExists(path));
}

TEST(ProfileStoreProbe, UnprivilegedUser_ModeOfStoreDecides) {
  ASSERT_PRIVATE_STORE(path);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as nobody; not run";
  StoreFile store(path, "store");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const int readOnly = RunAsNobody(QVPListIsAdminProfile);
  if (readOnly == -1) GTEST_SKIP() << "privileges could not be dropped to nobody; not run";
  EXPECT_EQ(readOnly, 0);
  // The same child with a store that others may write: the probe gets through, so the answer
  // above came from the file's mode, not from an unreachable folder.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  EXPECT_EQ(RunAsNobody(QVPListIsAdminProfile), 1);
  EXPECT_EQ(RunAsNobody(QVPListExistProfile), 1);
  // Group-writable only: nobody is in neither the owner's nor the group's class.
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  EXPECT_EQ(RunAsNobody(QVPListIsAdminProfile), 0);
  EXPECT_TRUE(FileExists(path));
}

TEST(ProfileStoreRemove, Selectors_AsTable) {
  ASSERT_PRIVATE_STORE(path);
  const std::string prev = store_test::PrevStorePath(path);
  const struct {
    int selector;
    bool result, currentGone, previousGone;
  } cases[] = {
      {1, false, false, false}, {4, false, false, false}, {0, false, false, false},
      {2, true, false, true},   {3, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    StoreFile store(path, "current");
    store_test::WriteFile(prev, "previous");
    EXPECT_EQ(QVPListRemove(c.selector), c.result ? 1 : 0);
    EXPECT_EQ(!FileExists(path), c.currentGone);
    EXPECT_EQ(!FileExists(prev), c.previousGone);
  }
}

TEST(ProfileStoreRemove, FileMissing_False) {
  ASSERT_PRIVATE_STORE(path);
  std::remove(path.c_str());
  std::remove(store_test::PrevStorePath(path).c_str());
  EXPECT_EQ(QVPListRemove(2), 0);
  EXPECT_EQ(QVPListRemove(3), 0);
  EXPECT_FALSE(FileExists(path)) << "the probe left its file behind";
}

}  // namespace

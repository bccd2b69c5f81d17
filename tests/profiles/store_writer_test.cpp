// The store writer: what it writes is what the readers read, everything else in the file stays,
// the file is replaced atomically with its permissions, and a store it may not or cannot
// replace is left exactly as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "profiles/profiles.h"
#include "profiles/store_internal.h"
#include "store_test_support.h"

namespace {

namespace fs = std::filesystem;
using store_test::Category;
using store_test::Entry;
using store_test::ReadWholeFile;
using store_test::Record;
using store_test::StoreFile;
using store_test::StoreXml;
using store_test::WriteFile;

// A store with what the readers don't use: the version and driver keys, keys that name no
// slot, a stray key in a category, and a SIM category of its own.
std::string RichStore() {
  std::string xml = StoreXml(
      Category{{{0, 3, 4, 1, "A.ICC", "First", 4}, {1, 0, 5, 1, "B.ICC", "Second", 5}}, 2},
      Category{{{0, 7, 2, 3, "S.ICC", "Simulation", 4}}, 1}, Category{{}, 0});
  const std::string extras =
      "<key>PlistVersion</key><string>2.1</string>"
      "<key>DriverAvail</key><integer>1</integer>";
  xml.insert(xml.find("<dict>") + 6, extras);
  // Within RGB: a key of another form in FileName, and a stray key of the category.
  const std::size_t rgb = xml.find("<key>RGB</key><dict>") + 20;
  xml.insert(rgb, "<key>Note</key><string>kept</string>");
  const std::size_t fileNames = xml.find("<key>FileName</key><dict>", rgb) + 25;
  xml.insert(fileNames, "<key>FileName12</key><string>odd</string>"
                        "<key>FileName0500</key><string>beyond</string>");
  return xml;
}

std::unique_ptr<ProfileList> ReadCategory(int typeCode) {
  auto list = std::make_unique<ProfileList>();
  EXPECT_EQ(QVPListReadProfile_Dict(list.get(), typeCode), 0);
  return list;
}

// Python's own reading of the file: the value at a path of keys, as Python prints it; a key
// "*" stands for the sorted keys of the dictionary reached.
std::string PythonValue(const std::string& path, const std::vector<std::string>& keys) {
  std::string command =
      "python3 -c 'import plistlib,sys\nv=plistlib.load(open(sys.argv[1],\"rb\"))\n"
      "for k in sys.argv[2:]: v=sorted(v) if k==\"*\" else v[k]\nprint(repr(v))' '" + path + "'";
  for (const std::string& key : keys) command += " '" + key + "'";
  command += " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(ProfileStoreWrite, ChangedList_ReadBackAndUnusedKeysKept) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, RichStore());
  auto rgb = ReadCategory(kStoreRGB);
  // The user's edits: the first entry moved to the card and hidden, the second deleted, a host
  // entry added after a hole, with a name that takes all 31 bytes and a negative index.
  rgb->profiles[0].Location = 5;
  rgb->profiles[0].InMenu = 1;
  rgb->profiles[1] = {};
  rgb->profiles[3] = Record(-7, 6, "C.ICC", 4, 2, "0123456789012345678901234567890");
  ASSERT_EQ(QVPListWriteProfileList(rgb.get(), kStoreRGB), noErr);

  auto again = ReadCategory(kStoreRGB);
  EXPECT_EQ(again->iNum, 2);
  EXPECT_EQ(std::memcmp(&again->profiles[0], &rgb->profiles[0], sizeof(ProfileRecord)), 0);
  EXPECT_EQ(std::memcmp(&again->profiles[1], &rgb->profiles[3], sizeof(ProfileRecord)), 0);
  EXPECT_TRUE(store_test::SlotIsZero(again->profiles[2]));
  auto sim = ReadCategory(kStoreSIM);
  EXPECT_EQ(sim->iNum, 1);
  EXPECT_STREQ(sim->profiles[0].FileName, "S.ICC");

  // Python reads the file, and finds what no reader uses where it was.
  EXPECT_EQ(PythonValue(path, {"PlistVersion"}), "'2.1'");
  EXPECT_EQ(PythonValue(path, {"DriverAvail"}), "1");
  EXPECT_EQ(PythonValue(path, {"RGB", "Note"}), "'kept'");
  EXPECT_EQ(PythonValue(path, {"RGB", "FileName", "FileName12"}), "'odd'");
  EXPECT_EQ(PythonValue(path, {"RGB", "FileName", "FileName0500"}), "'beyond'");
  EXPECT_EQ(PythonValue(path, {"RGB", "IndexOnDevice", "IndexOnDevice0001"}), "-7");
  EXPECT_EQ(PythonValue(path, {"RGB", "iNum"}), "2");
  // The deleted entry's keys went with it.
  EXPECT_EQ(PythonValue(path, {"RGB", "InMenu", "*"}), "['InMenu0000', 'InMenu0001']");
}

TEST(ProfileStoreWrite, RoundTrip_SameMergeResult) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, RichStore());
  PlistForSpool = {};
  PlistForSpool.profiles[0] = Record(3, 0, "A.ICC", 4, 1, "From device");
  PlistForSpool.profiles[0].ProfileAvailability = 1;
  PlistForSpool.iNum = 1;
  vRestructPlistSpool2Current(0);
  const ProfileMergeResult before = *QVLastMergeResult();
  ASSERT_EQ(before.storeRead, 0);

  auto rgb = std::make_unique<ProfileList>(), sim = std::make_unique<ProfileList>(),
       dst = std::make_unique<ProfileList>();
  ASSERT_EQ(QVPListReadProfile_All(rgb.get(), sim.get(), dst.get()), 0);
  ASSERT_EQ(QVPListWriteProfileList(rgb.get(), kStoreRGB), noErr);
  ASSERT_EQ(QVPListWriteProfileList(sim.get(), kStoreSIM), noErr);
  ASSERT_EQ(QVPListWriteProfileList(dst.get(), kStoreDST), noErr);
  vRestructPlistSpool2Current(0);
  const ProfileMergeResult& after = *QVLastMergeResult();
  EXPECT_EQ(after.storeRead, 0);
  EXPECT_EQ(std::memcmp(&after.rgb, &before.rgb, sizeof(ProfileList)), 0);
  EXPECT_EQ(std::memcmp(&after.sim, &before.sim, sizeof(ProfileList)), 0);
  EXPECT_EQ(std::memcmp(&after.dst, &before.dst, sizeof(ProfileList)), 0);
}

TEST(ProfileStoreWrite, NoStoreNorFolders_MadeAndReadable) {
  ASSERT_PRIVATE_STORE(path);
  const fs::path library = fs::path(path).parent_path().parent_path();
  fs::remove_all(library);
  StoreFile store(path);
  ProfileList list{};
  list.profiles[0] = Record(0, 6, "NEW.ICC", 5, 1, "New");
  list.iNum = 1;
  ASSERT_EQ(QVPListWriteProfileList(&list, kStoreSIM), noErr);
  auto sim = ReadCategory(kStoreSIM);
  EXPECT_STREQ(sim->profiles[0].FileName, "NEW.ICC");
  // The other categories are there for the reader of all three, empty.
  auto rgb = std::make_unique<ProfileList>(), dst = std::make_unique<ProfileList>();
  EXPECT_EQ(QVPListReadProfile_All(rgb.get(), sim.get(), dst.get()), 0);
  EXPECT_EQ(rgb->iNum, 0);
  fs::permissions(fs::path(path).parent_path(), fs::perms::all);  // as the other tests expect
}

TEST(ProfileStoreWrite, Replacement_AtomicWithPermissionsKept) {
  ASSERT_PRIVATE_STORE(path);
  StoreFile store(path, RichStore());
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // A second name for the old file: a file rewritten in place would change under it too.
  const std::string oldName = path + ".old";
  ASSERT_EQ(link(path.c_str(), oldName.c_str()), 0);
  const std::string oldContent = ReadWholeFile(oldName);
  auto rgb = ReadCategory(kStoreRGB);
  rgb->profiles[0].InMenu = 1;
  ASSERT_EQ(QVPListWriteProfileList(rgb.get(), kStoreRGB), noErr);

  struct stat now{}, old{};
  ASSERT_EQ(lstat(path.c_str(), &now), 0);
  ASSERT_EQ(lstat(oldName.c_str(), &old), 0);
  EXPECT_NE(now.st_ino, old.st_ino);
  EXPECT_EQ(now.st_mode & 07777, 0640u);
  EXPECT_EQ(now.st_uid, getuid());
  EXPECT_EQ(ReadWholeFile(oldName), oldContent);
  EXPECT_NE(ReadWholeFile(path), oldContent);
  std::remove(oldName.c_str());
  // Nothing of the write is left beside the store.
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
    EXPECT_EQ(entry.path().string(), path);
}

// What stands at the store's path that the writer refuses, and leaves as it was.
TEST(ProfileStoreWrite, NotAStoreAtThePath_RefusedAndLeft) {
  ASSERT_PRIVATE_STORE(path);
  const std::string target = fs::path(path).parent_path().string() + "/elsewhere.plist";
  struct Case {
    const char* what;
    OSStatus expected;
    void (*make)(const std::string& path, const std::string& target);
  };
  const Case cases[] = {
      {"a symbolic link to a store", kPfNotRegularFileErr,
       [](const std::string& p, const std::string& t) {
         WriteFile(t, RichStore());
         ASSERT_EQ(symlink(t.c_str(), p.c_str()), 0);
       }},
      {"a FIFO", kPfNotRegularFileErr,
       [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"a folder", kPfNotRegularFileErr,
       [](const std::string& p, const std::string&) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
      {"a read-only store", -EACCES,
       [](const std::string& p, const std::string&) {
         WriteFile(p, RichStore());
         ASSERT_EQ(chmod(p.c_str(), 0444), 0);
       }},
      {"text that is no property list", kStoreNotAStoreErr,
       [](const std::string& p, const std::string&) { WriteFile(p, "not a store\n"); }},
      {"a category that is no dictionary", kStoreNotAStoreErr,
       [](const std::string& p, const std::string&) {
         WriteFile(p, store_test::ReadFixture("category_not_a_dictionary.plist"));
       }},
  };
  ProfileList list{};
  list.profiles[0] = Record(0, 6, "NEW.ICC");
  list.iNum = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path);
    fs::remove_all(target);
    c.make(path, target);
    struct stat before{};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    const std::string content = S_ISREG(before.st_mode) ? ReadWholeFile(path) : "";
    EXPECT_EQ(QVPListWriteProfileList(&list, kStoreRGB), c.expected);
    EXPECT_STRNE(QVPListWriteStatusText(c.expected), "");
    struct stat after{};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(before.st_mode)) {
      EXPECT_EQ(ReadWholeFile(path), content);
    }
    if (S_ISLNK(before.st_mode)) {
      EXPECT_EQ(ReadWholeFile(target), RichStore());
    }
  }
  fs::remove_all(path);
  fs::remove_all(target);
}

// In a child with a mount namespace of its own, the store's folder is a small file system:
// filled to the last block, then read-only. Each write fails with the system's reason and
// leaves the old store whole. The child's exit code says which check failed.
int RunOnSmallFileSystem(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  if (unshare(CLONE_NEWNS) != 0) return 90;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 91;
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0) return 92;
  const std::string old = RichStore();
  WriteFile(path, old);
  ProfileList list{};
  for (int k = 0; k < 400; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "P%04d.ICC", k);
    list.profiles[k] = Record(0, 6, name, 4, 1, "A profile with a long display name");
  }
  list.iNum = 400;
  // Fill every block left.
  FILE* filler = std::fopen((folder + "/filler").c_str(), "wb");
  if (filler == nullptr) return 93;
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
         std::fflush(filler) == 0) {
  }
  std::fclose(filler);
  if (QVPListWriteProfileList(&list, kStoreRGB) != -ENOSPC) return 1;
  if (ReadWholeFile(path) != old) return 2;
  std::remove((folder + "/filler").c_str());
  if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 94;
  if (QVPListWriteProfileList(&list, kStoreRGB) != -EROFS) return 3;
  if (ReadWholeFile(path) != old) return 4;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file();
  return files == 1 ? 0 : 5;
}

TEST(ProfileStoreWrite, FullDiskAndReadOnlyFolder_ReportedOldStoreIntact) {
  ASSERT_PRIVATE_STORE(path);
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own; not run";
  const pid_t pid = fork();
  if (pid == 0) _exit(RunOnSmallFileSystem(path));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  if (code >= 90) GTEST_SKIP() << "no private mount of a small file system (" << code << ")";
  EXPECT_EQ(code, 0) << "1/2: full disk not reported or store changed; 3/4: read-only folder; "
                        "5: a file left behind";
}

}  // namespace

// Profile store maintenance: clean-up, compaction and salvage of profile lists, and the probe,
// existence test and deletion of the store files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "profiles/profiles.h"
#include "profiles/store_internal.h"

namespace {

// Name of the probe's own file in the store's folder: prefix, identifier, suffix; mkostemp
// fills the Xs.
constexpr char kProbeFilePrefix[] = ".";
constexpr char kProbeFileSuffix[] = ".probe.XXXXXX";

// Probe, existence and deletion results.
constexpr int kStoreFileNo = 0;
constexpr int kStoreFileYes = 1;

bool bMyNameEmpty(const char* name) {
  return name[0] == 0;
}

// Whether the caller's real group, or one of its supplementary groups, is gid.
bool bMyInGroup(gid_t gid) {
  if (getgid() == gid) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int filled = getgroups(count, groups.data());
  for (int i = 0; i < filled; ++i) {
    if (groups[std::size_t(i)] == gid) return true;
  }
  return false;
}

}  // namespace

bool bQVModeAllowsWrite(const struct stat& st) {
  if (st.st_uid == getuid()) return (st.st_mode & S_IWUSR) != 0;
  if (bMyInGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

namespace {

// Whether the user may create files in the folder of path: a uniquely named file is created
// there and removed again by that name, so no other file of the folder is ever touched.
bool bMyFolderAllowsCreate(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return false;
  std::string probe(path, std::size_t(slash - path) + 1);
  probe += kProbeFilePrefix;
  probe += QV_PROFILE_STORE_IDENTIFIER;
  probe += kProbeFileSuffix;
  const int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

}  // namespace

// Settles the entries without a device index: shown ones stay as menu-only entries, the rest
// are cleared. The count drops for every cleared slot, also one whose code was already 0: the
// merge empties slots by their code alone and leaves them counted.
void QVPListCleanProfile_Dict(ProfileList* list) {
  if (list == nullptr) return;
  for (ProfileRecord& record : list->profiles) {
    if (record.IndexOnDevice != 0 || bMyNameEmpty(record.FileName)) continue;
    if (record.InMenu == kInMenuShown || record.InMenu == kInMenuShownFound) {
      record.IndexOnDevice = kIndexOnDeviceMenuOnly;
      record.InMenu = kInMenuShown;
    } else {
      std::memset(&record, 0, sizeof record);
      --list->iNum;
    }
  }
}

// Moves the occupied slots to the front in their order; the count is left as it is.
void QVPListPaddingProfile_Dict(ProfileList* list) {
  if (list == nullptr) return;
  ProfileRecord* slots = list->profiles;
  for (int i = 0; i < kProfileListSlots; ++i) {
    if (slots[i].InMenu != kInMenuEmpty) continue;
    int j = i + 1;
    while (j < kProfileListSlots && slots[j].InMenu == kInMenuEmpty) ++j;
    if (j == kProfileListSlots) continue;
    slots[i] = slots[j];
    std::memset(&slots[j], 0, sizeof slots[j]);
  }
}

// Shown entries with a device index that the latest query did not confirm become code 6.
void QVPListSalvage_Dict(ProfileList* list) {
  if (list == nullptr) return;
  for (ProfileRecord& record : list->profiles) {
    if (record.IndexOnDevice != 0 && !bMyNameEmpty(record.FileName) &&
        record.InMenu == kInMenuShown) {
      record.InMenu = kInMenuShownNotFound;
    }
  }
}

// 1 when the user may write the current store file: an existing store is opened for writing
// (never created, truncated or deleted) and its mode must allow the user to write it; for a
// missing store the user must be able to create files in its folder. 0 when the path can't be
// formed, the store can't be opened for writing or its mode denies writing, or the folder
// doesn't let the user create the store.
int QVPListIsAdminProfile() {
  char path[kProfileStorePathBytes];
  if (!QVPListStorePath(path, sizeof path)) return kStoreFileNo;

  // Nothing is ever created or removed at the store's own path: the store's writer may put a
  // new store there at any moment, and a probe that created a file there could not tell its
  // file from the writer's afterwards.
  const int fd = open(path, O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return kStoreFileNo;
    return bMyFolderAllowsCreate(path) ? kStoreFileYes : kStoreFileNo;
  }
  struct stat opened {};
  const bool statted = fstat(fd, &opened) == 0;
  close(fd);
  if (!statted) return kStoreFileNo;
  return bQVModeAllowsWrite(opened) ? kStoreFileYes : kStoreFileNo;
}

// 1 when the user may write the current store file and it exists; 0 otherwise, also when it is
// missing though the user could create it.
int QVPListExistProfile() {
  if (QVPListIsAdminProfile() == kStoreFileNo) return kStoreFileNo;
  char path[kProfileStorePathBytes];
  if (!QVPListStorePath(path, sizeof path)) return kStoreFileNo;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kStoreFileNo;
  close(fd);
  return kStoreFileYes;
}

// Deletes the previous (2) or the current (3) store file; 1 when it was deleted, 0 for another
// selector, a store the user may not write, or a deletion that failed.
int QVPListRemove(int selector) {
  // The selector is judged first so that a wrong one makes the probe touch no file either.
  if (selector != kStoreFilePrevious && selector != kStoreFileCurrent) return kStoreFileNo;
  if (QVPListIsAdminProfile() == kStoreFileNo) return kStoreFileNo;
  const char* suffix = selector == kStoreFilePrevious ? kPreviousStoreFileSuffix : kStoreFileSuffix;
  char path[kProfileStorePathBytes];
  if (!bQVStoreFilePath(suffix, path, sizeof path)) return kStoreFileNo;
  return unlink(path) == 0 ? kStoreFileYes : kStoreFileNo;
}

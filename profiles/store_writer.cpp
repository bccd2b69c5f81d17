// Profile store writer: one profile list written back into its category of the user's store
// file, in the form the readers read, with everything else the file holds kept.
#include <plist/plist.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "profiles/profiles.h"
#include "profiles/store_internal.h"

namespace {

struct MyTreeFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using StoreTree = std::unique_ptr<void, MyTreeFree>;

struct MyXmlFree {
  void operator()(char* xml) const { plist_to_xml_free(xml); }
};

// Folders made for a store that has none yet: owner writes, everyone may read.
constexpr mode_t kStoreFolderMode = 0755;

// The dictionary under key in parent, made empty when missing; null when key holds something
// else, which is not a store this writer may change.
plist_t MyDictionaryIn(plist_t parent, const char* key) {
  plist_t value = plist_dict_get_item(parent, key);
  if (value == nullptr) {
    value = plist_new_dict();
    plist_dict_set_item(parent, key, value);
  }
  return plist_get_node_type(value) == PLIST_DICT ? value : nullptr;
}

// The keys of a field dictionary that name one of its slots.
std::vector<std::string> MySlotKeys(plist_t dict, const char* field) {
  std::vector<std::string> keys;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(dict, &it);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, it, &key, &value);
    if (value == nullptr) {
      std::free(key);
      break;
    }
    if (key != nullptr && iQVSlotOfKey(key, field) >= 0) keys.emplace_back(key);
    std::free(key);
  }
  std::free(it);
  return keys;
}

// A 32-bit value as an integer node; libplist keeps a negative one as its two's complement.
plist_t MyIntegerNode(SInt32 value) {
  return plist_new_uint(uint64_t(int64_t(value)));
}

// A fixed text field as a string node; text that is not UTF-8 (a name cut inside a character)
// is written empty, which is what the readers make of it.
plist_t MyTextNode(const char* field) {
  const std::size_t length = strnlen(field, kProfileNameBytes);
  const std::string text(field, length);
  return plist_new_string(
      bQVIsUtf8(reinterpret_cast<const unsigned char*>(text.data()), length) ? text.c_str() : "");
}

// Replaces the per-slot keys of one category with the list's entries, compacted to slots 0
// onwards, and its count with theirs. Keys that name no slot stay.
void vMyWriteCategory(plist_t fields[kFieldCount], plist_t category, const ProfileList& list) {
  for (int f = 0; f < kFieldCount; ++f) {
    for (const std::string& key : MySlotKeys(fields[f], cstStoreFields[f].key))
      plist_dict_remove_item(fields[f], key.c_str());
  }
  SInt32 count = 0;
  for (const ProfileRecord& record : list.profiles) {
    if (record.InMenu == kInMenuEmpty) continue;
    for (int f = 0; f < kFieldCount; ++f) {
      const StoreField& field = cstStoreFields[f];
      char key[kProfileNameBytes + kSlotDigits + 1];
      std::snprintf(key, sizeof key, "%s%04d", field.key, int(count));
      plist_dict_set_item(fields[f], key,
                          field.number != nullptr ? MyIntegerNode(record.*field.number)
                                                  : MyTextNode(record.*field.text));
    }
    ++count;
  }
  plist_dict_set_item(category, cCountKey, MyIntegerNode(count));
}

// The store's folder and the one above it, made when missing.
OSStatus MyMakeStoreFolders(const std::string& path) {
  const std::size_t folderEnd = path.rfind('/');
  if (folderEnd == std::string::npos || folderEnd == 0) return paramErr;
  const std::string folder = path.substr(0, folderEnd);
  const std::size_t parentEnd = folder.rfind('/');
  for (const std::string& dir : {parentEnd == std::string::npos ? std::string() : folder.substr(0, parentEnd), folder}) {
    if (dir.empty()) continue;
    if (mkdir(dir.c_str(), kStoreFolderMode) != 0 && errno != EEXIST) return -errno;
  }
  return noErr;
}

}  // namespace

OSStatus QVPListWriteProfileList(const ProfileList* list, int typeCode) {
  if (list == nullptr || typeCode < kStoreRGB || typeCode > kStoreDST) return paramErr;
  char pathBytes[kProfileStorePathBytes];
  if (!QVPListStorePath(pathBytes, sizeof pathBytes)) return kStorePathUnavailableErr;
  const std::string path(pathBytes);

  // What stands at the path is read only when it is a regular file of its own: a link or a
  // FIFO is refused here, before anything is read through it.
  StoreTree root;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return kPfNotRegularFileErr;
    // A store made read-only is not replaced, also by a user whose rights would let it.
    if (!bQVModeAllowsWrite(st)) return -EACCES;
    OSStatus status = noErr;
    const CFPtr<CFDataRef> data(
        PfDataCreateWithContentsOfFile(path.c_str(), kPfProfileStoreSizeLimit, &status));
    if (!data) return status;
    root.reset(PfPropertyListCreateTreeFromXMLData(data.get(), nullptr));
    if (!root || plist_get_node_type(static_cast<plist_t>(root.get())) != PLIST_DICT)
      return kStoreNotAStoreErr;
  } else if (errno == ENOENT) {
    const OSStatus made = MyMakeStoreFolders(path);
    if (made != noErr) return made;
    root.reset(plist_new_dict());
  } else {
    return -errno;
  }

  // Every category keeps what it holds; the readers need all three with all six field
  // dictionaries, so the missing ones are added.
  plist_t fields[kCategoryCount][kFieldCount] = {};
  plist_t categories[kCategoryCount] = {};
  for (int c = 0; c < kCategoryCount; ++c) {
    categories[c] = MyDictionaryIn(static_cast<plist_t>(root.get()), cstCategoryKeys[c]);
    if (categories[c] == nullptr) return kStoreNotAStoreErr;
    for (int f = 0; f < kFieldCount; ++f) {
      fields[c][f] = MyDictionaryIn(categories[c], cstStoreFields[f].key);
      if (fields[c][f] == nullptr) return kStoreNotAStoreErr;
    }
    if (plist_dict_get_item(categories[c], cCountKey) == nullptr)
      plist_dict_set_item(categories[c], cCountKey, MyIntegerNode(0));
  }
  vMyWriteCategory(fields[typeCode], categories[typeCode], *list);

  char* raw = nullptr;
  uint32_t length = 0;
  plist_to_xml(static_cast<plist_t>(root.get()), &raw, &length);
  const std::unique_ptr<char, MyXmlFree> xml(raw);
  if (!xml) return memFullErr;
  const CFPtr<CFDataRef> bytes(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml.get()), CFIndex(length)));
  if (!bytes) return memFullErr;
  return PfDataWriteToFile(bytes.get(), path.c_str());
}

const char* QVPListWriteStatusText(OSStatus status) {
  switch (status) {
    case kStorePathUnavailableErr:
      return "the store's path can't be formed from the password database";
    case kStoreNotAStoreErr:
      return "the file there is not a profile store";
    case kPfNotRegularFileErr:
      return "something other than a regular file (a link, a FIFO) stands at its path";
    default:
      return PfFileStatusText(status);
  }
}

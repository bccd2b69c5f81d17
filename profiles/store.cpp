// Profile store: where the per-user store file lives, and the readers that fill profile lists
// from its three categories.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "profiles/profiles.h"
#include "profiles/store_internal.h"

ProfileList PlistForSpool;
ProfileList PlistCurrentForDataBrowser;

namespace {

constexpr char kStoreFolder[] = "/Library/Preferences/";

// The categories in reading order; a category's index is its type code.
constexpr const char* cstCategoryKeys[] = {"RGB", "SIM", "DST"};
constexpr int kCategoryCount = 3;

// The per-slot fields of a category in reading order: an integer field or a text field each.
struct StoreField {
  const char* key;
  SInt32 ProfileRecord::*number;
  char (ProfileRecord::*text)[kProfileNameBytes];
};
constexpr StoreField cstStoreFields[] = {
    {cIndexOnDeviceKey, &ProfileRecord::IndexOnDevice, nullptr},
    {cInMenuKey, &ProfileRecord::InMenu, nullptr},
    {cProfileClassKey, &ProfileRecord::ProfileClass, nullptr},
    {cFileNameKey, nullptr, &ProfileRecord::FileName},
    {cProfileNameKey, nullptr, &ProfileRecord::ProfileName},
    {cLocationKey, &ProfileRecord::Location, nullptr},
};
constexpr int kFieldCount = int(std::size(cstStoreFields));

// Widest text field ReadDictionaryStringEntry fills, and the slack that lets a conversion
// that stops at a character boundary still deliver width-1 bytes (a UTF-8 character has at
// most 4 bytes).
constexpr int kMaxTextFieldBytes = 256;
constexpr int kUtf8CharSlack = 3;

// Per-slot keys ("%s%04d"), made once as immortal strings so that a read allocates none.
struct SlotKeyTable {
  CFStringRef keys[kFieldCount][kProfileListSlots];
};
const SlotKeyTable& MySlotKeys() {
  static const SlotKeyTable table = [] {
    SlotKeyTable t{};
    char key[kProfileNameBytes + 8];
    for (int f = 0; f < kFieldCount; ++f) {
      for (int slot = 0; slot < kProfileListSlots; ++slot) {
        std::snprintf(key, sizeof key, "%s%04d", cstStoreFields[f].key, slot);
        t.keys[f][slot] = PfConstantString(key);
      }
    }
    return t;
  }();
  return table;
}

// The value under key when it is a dictionary, else null (borrowed).
CFDictionaryRef MyDictionaryValue(CFDictionaryRef dict, CFStringRef key) {
  CFTypeRef value = CFDictionaryGetValue(dict, key);
  if (value == nullptr || CFGetTypeID(value) != CFDictionaryGetTypeID()) return nullptr;
  return static_cast<CFDictionaryRef>(value);
}

// Text of a string value into a fixed field: cut at width-1 bytes, which may split a
// multi-byte character; empty when the text has no UTF-8 form; unchanged for a non-string.
void vMyReadTextValue(CFTypeRef value, char* field, int width) {
  if (value == nullptr || field == nullptr || width <= 0 || width > kMaxTextFieldBytes) return;
  if (CFGetTypeID(value) != CFStringGetTypeID()) return;
  CFStringRef text = static_cast<CFStringRef>(value);
  const CFIndex length = CFStringGetLength(text);
  const CFRange whole = CFRangeMake(0, length);
  if (CFStringGetBytes(text, whole, kCFStringEncodingUTF8, 0, false, nullptr, 0, nullptr) !=
      length) {
    vQVCopyField(field, std::size_t(width), nullptr, 0);
    return;
  }
  UInt8 bytes[kMaxTextFieldBytes + kUtf8CharSlack];
  CFIndex used = 0;
  CFStringGetBytes(text, whole, kCFStringEncodingUTF8, 0, false, bytes, width - 1 + kUtf8CharSlack,
                   &used);
  vQVCopyField(field, std::size_t(width), reinterpret_cast<const char*>(bytes), std::size_t(used));
}

// A number value that is exactly a 32-bit signed integer into value; a non-number, and a
// number that doesn't fit or has a fraction, leave it unchanged rather than store a value the
// writer never meant.
void vMyReadIntValue(CFTypeRef number, SInt32* value) {
  if (number == nullptr || value == nullptr) return;
  if (CFGetTypeID(number) != CFNumberGetTypeID()) return;
  SInt32 converted = 0;
  if (CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &converted)) {
    *value = converted;
  }
}

// The root dictionary of store content; null when it isn't a property list with a dictionary
// at its root.
CFPtr<CFDictionaryRef> MyCreateStoreRoot(CFDataRef data) {
  if (data == nullptr) return nullptr;
  CFPtr<CFTypeRef> root(
      CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr));
  if (!root || CFGetTypeID(root.get()) != CFDictionaryGetTypeID()) return nullptr;
  return CFPtr<CFDictionaryRef>(static_cast<CFDictionaryRef>(root.release()));
}

// One category's dictionaries: the category and its six field dictionaries (borrowed).
struct CategoryDicts {
  CFDictionaryRef category;
  CFDictionaryRef fields[kFieldCount];
};

// The six field dictionaries of a category; false when one is missing or not a dictionary.
bool bMyFindFieldDictionary(CategoryDicts& dicts, int field) {
  CFStringRef key = PfConstantString(cstStoreFields[field].key);
  dicts.fields[field] = MyDictionaryValue(dicts.category, key);
  return dicts.fields[field] != nullptr;
}

// Fills the list from one category's dictionaries, then repairs its count.
void vMyReadCategory(const CategoryDicts& dicts, ProfileList* list) {
  const SlotKeyTable& keys = MySlotKeys();
  for (int slot = 0; slot < kProfileListSlots; ++slot) {
    ProfileRecord& record = list->profiles[slot];
    for (int f = 0; f < kFieldCount; ++f) {
      CFTypeRef value = CFDictionaryGetValue(dicts.fields[f], keys.keys[f][slot]);
      if (value == nullptr) continue;
      const StoreField& field = cstStoreFields[f];
      if (field.number != nullptr) {
        vMyReadIntValue(value, &(record.*field.number));
      } else {
        vMyReadTextValue(value, record.*field.text, kProfileNameBytes);
      }
    }
  }
  vMyReadIntValue(CFDictionaryGetValue(dicts.category, PfConstantString(cCountKey)), &list->iNum);
  QVPlistCheckWithInMenu_Dict(list);
}

// The store file's content; null when the path can't be formed or the file can't be read.
CFPtr<CFDataRef> MyReadStoreFile() {
  char path[kProfileStorePathBytes];
  if (!QVPListStorePath(path, sizeof path)) return nullptr;
  return CFPtr<CFDataRef>(PfDataCreateWithContentsOfFile(path));
}

}  // namespace

// The one bounded copy into fixed-size fields; a null text leaves the field all NULs.
void vQVCopyField(char* field, std::size_t width, const char* text, std::size_t length) {
  if (field == nullptr || width == 0) return;
  const std::size_t n = (text == nullptr) ? 0 : (length < width - 1 ? length : width - 1);
  if (n > 0) std::memcpy(field, text, n);
  std::memset(field + n, 0, width - n);
}

// Home directory of the real user from the password database (never HOME), then the folder,
// the identifier and the suffix; false, with path empty, when it doesn't fit.
bool bQVStoreFilePath(const char* suffix, char* path, std::size_t size) {
  if (path == nullptr || size == 0) return false;
  path[0] = 0;
  if (suffix == nullptr) return false;
  const struct passwd* user = getpwuid(getuid());
  if (user == nullptr || user->pw_dir == nullptr) return false;
  const std::size_t room = size < kProfileStorePathBytes ? size : kProfileStorePathBytes;
  const int n = std::snprintf(path, room, "%s%s%s%s", user->pw_dir, kStoreFolder,
                              QV_PROFILE_STORE_IDENTIFIER, suffix);
  if (n < 0 || std::size_t(n) >= room) {
    path[0] = 0;
    return false;
  }
  return true;
}

// Path of the current store file; false when it can't be formed within 254 bytes.
bool QVPListStorePath(char* path, size_t size) {
  return bQVStoreFilePath(kStoreFileSuffix, path, size);
}

// Reads one string value; a missing key or a non-string leaves the field unchanged.
void ReadDictionaryStringEntry(CFDictionaryRef dict, const char* key, char* field, int width) {
  if (dict == nullptr || key == nullptr) return;
  CFPtr<CFStringRef> keyString(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
  if (!keyString) return;
  vMyReadTextValue(CFDictionaryGetValue(dict, keyString.get()), field, width);
}

// Reads one integer value; a missing key, a non-number or a number outside 32 bits leaves the
// value unchanged.
void ReadDictionaryIntEntry(CFDictionaryRef dict, const char* key, SInt32* value) {
  if (dict == nullptr || key == nullptr) return;
  CFPtr<CFStringRef> keyString(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
  if (!keyString) return;
  vMyReadIntValue(CFDictionaryGetValue(dict, keyString.get()), value);
}

// All three categories from store content; -1, with no list touched, when the content isn't a
// property list or a category or one of its field dictionaries is missing.
int QVPListReadProfileData_All(CFDataRef data, ProfileList* rgb, ProfileList* sim,
                               ProfileList* dst) {
  ProfileList* lists[kCategoryCount] = {rgb, sim, dst};
  for (ProfileList* list : lists) {
    if (list == nullptr) return kStoreReadFailed;
  }
  CFPtr<CFDictionaryRef> root = MyCreateStoreRoot(data);
  if (!root) return kStoreReadFailed;

  CategoryDicts dicts[kCategoryCount] = {};
  for (int c = 0; c < kCategoryCount; ++c) {
    dicts[c].category = MyDictionaryValue(root.get(), PfConstantString(cstCategoryKeys[c]));
    if (dicts[c].category == nullptr) return kStoreReadFailed;
  }
  // Every field dictionary is looked up before any list is written, so a failure leaves all
  // three lists as the caller passed them.
  for (int f = 0; f < kFieldCount; ++f) {
    for (CategoryDicts& category : dicts) {
      if (!bMyFindFieldDictionary(category, f)) return kStoreReadFailed;
    }
  }
  for (int c = 0; c < kCategoryCount; ++c) vMyReadCategory(dicts[c], lists[c]);
  return kStoreReadOK;
}

// One category, chosen by type code, from store content; -1, with the list untouched, for
// another type code or a category that is missing or lacks a field dictionary.
int QVPListReadProfileData_Dict(CFDataRef data, ProfileList* list, int typeCode) {
  if (list == nullptr) return kStoreReadFailed;
  CFPtr<CFDictionaryRef> root = MyCreateStoreRoot(data);
  if (!root) return kStoreReadFailed;
  if (typeCode < kStoreRGB || typeCode > kStoreDST) return kStoreReadFailed;

  CategoryDicts dicts = {};
  dicts.category = MyDictionaryValue(root.get(), PfConstantString(cstCategoryKeys[typeCode]));
  if (dicts.category == nullptr) return kStoreReadFailed;
  for (int f = 0; f < kFieldCount; ++f) {
    if (!bMyFindFieldDictionary(dicts, f)) return kStoreReadFailed;
  }
  vMyReadCategory(dicts, list);
  return kStoreReadOK;
}

// All three categories from the store file; -1 when it can't be read or isn't a valid store.
int QVPListReadProfile_All(ProfileList* rgb, ProfileList* sim, ProfileList* dst) {
  if (rgb == nullptr || sim == nullptr || dst == nullptr) return kStoreReadFailed;
  CFPtr<CFDataRef> data = MyReadStoreFile();
  if (!data) return kStoreReadFailed;
  return QVPListReadProfileData_All(data.get(), rgb, sim, dst);
}

// One category from the store file; -1 when it can't be read or the category is missing.
int QVPListReadProfile_Dict(ProfileList* list, int typeCode) {
  if (list == nullptr) return kStoreReadFailed;
  CFPtr<CFDataRef> data = MyReadStoreFile();
  if (!data) return kStoreReadFailed;
  return QVPListReadProfileData_Dict(data.get(), list, typeCode);
}

// Reads the three categories into lists of its own and copies them to the outputs that are not
// null; 0 whatever the read gave. Writes no file.
int QVPListWriteProfile_Dict(void* unused1, void* unused2, ProfileList* rgb, ProfileList* sim,
                             ProfileList* dst) {
  (void)unused1;
  (void)unused2;
  ProfileList read[kCategoryCount] = {};
  QVPListReadProfile_All(&read[kStoreRGB], &read[kStoreSIM], &read[kStoreDST]);
  ProfileList* outputs[kCategoryCount] = {rgb, sim, dst};
  for (int c = 0; c < kCategoryCount; ++c) {
    if (outputs[c] != nullptr) *outputs[c] = read[c];
  }
  return kStoreReadOK;
}

// Makes iNum agree with the occupied slots. The count is trusted only when it agrees: then the
// list stays as read; otherwise the occupied slots are taken to be the first ones and every
// slot from the new count on is cleared.
ProfileList* QVPlistCheckWithInMenu_Dict(ProfileList* list) {
  if (list == nullptr) return list;
  SInt32 occupied = 0;
  for (const ProfileRecord& record : list->profiles) {
    if (record.InMenu != kInMenuEmpty) ++occupied;
  }
  if (list->iNum == occupied) return list;
  if (occupied < kProfileListSlots) {
    std::memset(&list->profiles[occupied], 0,
                sizeof(ProfileRecord) * std::size_t(kProfileListSlots - occupied));
  }
  list->iNum = occupied;
  return list;
}

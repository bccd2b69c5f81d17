// Profile store: where the per-user store file lives, and the readers that fill profile lists
// from its three categories.
#include <plist/plist.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "profiles/profiles.h"
#include "profiles/store_internal.h"

ProfileList PlistForSpool;
ProfileList PlistCurrentForDataBrowser;

namespace {

constexpr char kStoreFolder[] = "/Library/Preferences/";

// Widest text field ReadDictionaryStringEntry fills.
constexpr int kMaxTextFieldBytes = 256;

struct MyTreeFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using StoreTree = std::unique_ptr<void, MyTreeFree>;

// UTF-8 text into a fixed field: cut at width-1 bytes, which may split a multi-byte character;
// empty when the text is not well-formed (a lone surrogate has no UTF-8 form).
void vMyCopyUtf8Text(const char* text, std::size_t length, char* field, int width) {
  if (!bQVIsUtf8(reinterpret_cast<const unsigned char*>(text), length)) length = 0;
  vQVCopyField(field, std::size_t(width), text, length);
}

// An integer into value when it lies in the 32-bit signed range; an integer outside it leaves
// the value unchanged rather than store a value the writer never meant.
void vMyStoreInt(SInt64 number, SInt32* value) {
  if (number >= INT32_MIN && number <= INT32_MAX) *value = SInt32(number);
}
// A real number converted to a 32-bit signed integer (its fraction dropped, 12.7 is 12) when
// it lies in that range; NaN and a number outside the range leave the value unchanged.
void vMyStoreInt(double number, SInt32* value) {
  if (number >= double(INT32_MIN) && number <= double(INT32_MAX)) *value = SInt32(number);
}

// Text of a string object into a fixed field (see vMyCopyUtf8Text); unchanged for a non-string.
void vMyReadTextValue(CFTypeRef value, char* field, int width) {
  if (value == nullptr || field == nullptr || width <= 0 || width > kMaxTextFieldBytes) return;
  if (CFGetTypeID(value) != CFStringGetTypeID()) return;
  CFStringRef text = static_cast<CFStringRef>(value);
  const CFRange whole = CFRangeMake(0, CFStringGetLength(text));
  CFIndex needed = 0;
  if (CFStringGetBytes(text, whole, kCFStringEncodingUTF8, 0, false, nullptr, 0, &needed) !=
      whole.length) {
    vQVCopyField(field, std::size_t(width), nullptr, 0);
    return;
  }
  std::vector<char> bytes(std::size_t(needed) + 1);
  CFStringGetBytes(text, whole, kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8*>(bytes.data()), needed, &needed);
  vMyCopyUtf8Text(bytes.data(), std::size_t(needed), field, width);
}

// A number object into value, as the store's numbers are converted; unchanged otherwise.
void vMyReadIntValue(CFTypeRef number, SInt32* value) {
  if (number == nullptr || value == nullptr) return;
  if (CFGetTypeID(number) != CFNumberGetTypeID()) return;
  const CFNumberRef n = static_cast<CFNumberRef>(number);
  if (CFNumberIsFloatType(n)) {
    double real = 0;
    CFNumberGetValue(n, kCFNumberDoubleType, &real);
    vMyStoreInt(real, value);
    return;
  }
  SInt64 integer = 0;
  if (CFNumberGetValue(n, kCFNumberSInt64Type, &integer)) vMyStoreInt(integer, value);
}

// A string node of the parsed store into a fixed field; unchanged for another node.
void vMyReadTextNode(plist_t node, char* field, int width) {
  if (plist_get_node_type(node) != PLIST_STRING) return;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return;
  vMyCopyUtf8Text(text, strnlen(text, std::size_t(length)), field, width);
}

// An integer or real node of the parsed store into value (see vMyStoreInt); unchanged for
// another node and for an integer beyond 64 bits.
void vMyReadIntNode(plist_t node, SInt32* value) {
  SInt64 integer = 0;
  if (PfPropertyListTreeIntegerValue(node, &integer)) {
    vMyStoreInt(integer, value);
  } else if (plist_get_node_type(node) == PLIST_REAL) {
    double real = 0;
    plist_get_real_val(node, &real);
    vMyStoreInt(real, value);
  }
}

// The parsed store content; null when it isn't a property list with a dictionary at its root.
StoreTree MyParseStore(CFDataRef data) {
  if (data == nullptr) return nullptr;
  StoreTree root(PfPropertyListCreateTreeFromXMLData(data, nullptr));
  if (!root || plist_get_node_type(static_cast<plist_t>(root.get())) != PLIST_DICT) return nullptr;
  return root;
}

// The value under key when it is a dictionary, else null (borrowed from the tree).
plist_t MyDictionaryNode(plist_t dict, const char* key) {
  plist_t value = plist_dict_get_item(dict, key);
  return plist_get_node_type(value) == PLIST_DICT ? value : nullptr;
}

// One category's dictionaries: the category and its six field dictionaries (borrowed).
struct CategoryDicts {
  plist_t category;
  plist_t fields[kFieldCount];
};

// Looks up one of the category's six field dictionaries; false when it is missing or not a
// dictionary.
bool bMyFindFieldDictionary(CategoryDicts& dicts, int field) {
  dicts.fields[field] = MyDictionaryNode(dicts.category, cstStoreFields[field].key);
  return dicts.fields[field] != nullptr;
}

// Fills the list from one category's dictionaries, then repairs its count. Each field
// dictionary is walked once: its keys are unique, so every slot's field is read at most once,
// as a lookup of each per-slot key would read it.
void vMyReadCategory(const CategoryDicts& dicts, ProfileList* list) {
  for (int f = 0; f < kFieldCount; ++f) {
    const StoreField& field = cstStoreFields[f];
    plist_t dict = dicts.fields[f];
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    for (;;) {
      char* rawKey = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(dict, it, &rawKey, &value);
      const std::unique_ptr<char, decltype(&std::free)> key(rawKey, &std::free);
      if (value == nullptr) break;
      const int slot = key ? iQVSlotOfKey(key.get(), field.key) : -1;
      if (slot < 0) continue;
      ProfileRecord& record = list->profiles[slot];
      if (field.number != nullptr) {
        vMyReadIntNode(value, &(record.*field.number));
      } else {
        vMyReadTextNode(value, record.*field.text, kProfileNameBytes);
      }
    }
    std::free(it);
  }
  vMyReadIntNode(plist_dict_get_item(dicts.category, cCountKey), &list->iNum);
  QVPlistCheckWithInMenu_Dict(list);
}

// The store file's content; null when the path can't be formed or the file can't be read. A
// FIFO or device at the path is no store and is never waited on; a file above the store's size
// limit is refused before it is parsed.
CFPtr<CFDataRef> MyReadStoreFile() {
  char path[kProfileStorePathBytes];
  if (!QVPListStorePath(path, sizeof path)) return nullptr;
  return CFPtr<CFDataRef>(PfDataCreateWithContentsOfFile(path, kPfProfileStoreSizeLimit));
}

}  // namespace

// The one bounded copy into fixed-size fields; a null text leaves the field all NULs.
void vQVCopyField(char* field, std::size_t width, const char* text, std::size_t length) {
  if (field == nullptr || width == 0) return;
  const std::size_t n = (text == nullptr) ? 0 : (length < width - 1 ? length : width - 1);
  if (n > 0) std::memcpy(field, text, n);
  std::memset(field + n, 0, width - n);
}

bool bQVIsUtf8(const unsigned char* bytes, std::size_t length) {
  std::size_t k = 0;
  while (k < length) {
    const unsigned char lead = bytes[k];
    if (lead < 0x80) {
      ++k;
      continue;
    }
    std::size_t extra = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // U+D800 to U+DFFF are surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (length - k <= extra) return false;
    if (bytes[k + 1] < low || bytes[k + 1] > high) return false;
    for (std::size_t i = 2; i <= extra; ++i) {
      if (bytes[k + i] < 0x80 || bytes[k + i] > 0xBF) return false;
    }
    k += extra + 1;
  }
  return true;
}

int iQVSlotOfKey(const char* key, std::string_view field) {
  const std::string_view k(key);
  if (k.size() != field.size() + kSlotDigits || !k.starts_with(field)) return -1;
  int slot = 0;
  for (char digit : k.substr(field.size())) {
    if (digit < '0' || digit > '9') return -1;
    slot = slot * 10 + (digit - '0');
  }
  return slot < kProfileListSlots ? slot : -1;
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
  const StoreTree root = MyParseStore(data);
  if (!root) return kStoreReadFailed;

  CategoryDicts dicts[kCategoryCount] = {};
  for (int c = 0; c < kCategoryCount; ++c) {
    dicts[c].category = MyDictionaryNode(static_cast<plist_t>(root.get()), cstCategoryKeys[c]);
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
  const StoreTree root = MyParseStore(data);
  if (!root) return kStoreReadFailed;
  if (typeCode < kStoreRGB || typeCode > kStoreDST) return kStoreReadFailed;

  CategoryDicts dicts = {};
  dicts.category = MyDictionaryNode(static_cast<plist_t>(root.get()), cstCategoryKeys[typeCode]);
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

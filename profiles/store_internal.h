// Profile store internals shared by the store reader, the list maintenance, the merge, and the
// tests, fuzz target and benchmark that drive them directly.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <iterator>
#include <string_view>

#include "profiles/profiles.h"

// Key table of the store file.
inline constexpr char cPlistVersionKey[kProfileNameBytes] = "PlistVersion";
inline constexpr char cDriverAvailKey[kProfileNameBytes] = "DriverAvail";
inline constexpr char cLocationKey[kProfileNameBytes] = "Location";
inline constexpr char cProfileNameKey[kProfileNameBytes] = "ProfileName";
inline constexpr char cFileNameKey[kProfileNameBytes] = "FileName";
inline constexpr char cProfileClassKey[kProfileNameBytes] = "ProfileClass";
inline constexpr char cInMenuKey[kProfileNameBytes] = "InMenu";
inline constexpr char cIndexOnDeviceKey[kProfileNameBytes] = "IndexOnDevice";
inline constexpr char cCountKey[] = "iNum";

// The categories in reading order; a category's index is its type code.
inline constexpr const char* cstCategoryKeys[] = {"RGB", "SIM", "DST"};
constexpr int kCategoryCount = 3;

// The per-slot fields of a category in reading order: an integer field or a text field each.
struct StoreField {
  const char* key;
  SInt32 ProfileRecord::*number;
  char (ProfileRecord::*text)[kProfileNameBytes];
};
inline constexpr StoreField cstStoreFields[] = {
    {cIndexOnDeviceKey, &ProfileRecord::IndexOnDevice, nullptr},
    {cInMenuKey, &ProfileRecord::InMenu, nullptr},
    {cProfileClassKey, &ProfileRecord::ProfileClass, nullptr},
    {cFileNameKey, nullptr, &ProfileRecord::FileName},
    {cProfileNameKey, nullptr, &ProfileRecord::ProfileName},
    {cLocationKey, &ProfileRecord::Location, nullptr},
};
constexpr int kFieldCount = int(std::size(cstStoreFields));

// Digits of the slot number in a per-slot key ("%s%04d").
constexpr std::size_t kSlotDigits = 4;

// Reader results.
constexpr int kStoreReadOK = 0;
constexpr int kStoreReadFailed = -1;

// InMenu state codes.
constexpr SInt32 kInMenuEmpty = 0;
constexpr SInt32 kInMenuHidden = 1;
constexpr SInt32 kInMenuHiddenFound = 2;
constexpr SInt32 kInMenuShown = 3;
constexpr SInt32 kInMenuShownFound = 4;
constexpr SInt32 kInMenuHiddenNotFound = 5;
constexpr SInt32 kInMenuShownNotFound = 6;

// Location codes.
constexpr SInt32 kLocationDisk = 4;
constexpr SInt32 kLocationCard = 5;

// IndexOnDevice of a shown entry that has no device index.
constexpr SInt32 kIndexOnDeviceMenuOnly = 501;

// Suffixes of the current and the previous store file.
inline constexpr char kStoreFileSuffix[] = ".profile.plist";
inline constexpr char kPreviousStoreFileSuffix[] = ".profile.prev.plist";

// Store file selectors of QVPListRemove.
constexpr int kStoreFilePrevious = 2;
constexpr int kStoreFileCurrent = 3;

// Copies at most width-1 of the length bytes of text into a fixed field of width bytes and
// NUL-fills the rest, so the last byte is always NUL.
void vQVCopyField(char* field, std::size_t width, const char* text, std::size_t length);

// Whether bytes are well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
bool bQVIsUtf8(const unsigned char* bytes, std::size_t length);

// The slot that a key of a field dictionary names: the field's name and four digits
// ("FileName0004"), from 0 to 499; -1 for every other key ("FileName12", "FileName0500").
int iQVSlotOfKey(const char* key, std::string_view field);

// Whether the file's mode lets the real user write it, judged by the owner, group or other
// bits that apply to that user. The mode decides even for the superuser, whose open succeeds on
// any file: a store its writer made read-only is not one this user should change.
bool bQVModeAllowsWrite(const struct stat& st);

// Path of the store file with the given suffix (".profile.plist", ".profile.prev.plist");
// false when it can't be formed within kProfileStorePathBytes or size.
bool bQVStoreFilePath(const char* suffix, char* path, std::size_t size);

// The readers over store content already in memory; QVPListReadProfile_All and
// QVPListReadProfile_Dict read the file and hand its bytes here.
int QVPListReadProfileData_All(CFDataRef data, ProfileList* rgb, ProfileList* sim,
                               ProfileList* dst);
int QVPListReadProfileData_Dict(CFDataRef data, ProfileList* list, int typeCode);

// Reads one string or integer value of the dictionary into a field; a missing key or a value
// of another type leaves the field unchanged.
void ReadDictionaryStringEntry(CFDictionaryRef dict, const char* key, char* field, int width);
void ReadDictionaryIntEntry(CFDictionaryRef dict, const char* key, SInt32* value);

// Merge steps.
void vDeleteMIBprofilesTemporary(int exitValue, ProfileList* list);
void vRestructDetail(int spoolSlot, ProfileList* list);

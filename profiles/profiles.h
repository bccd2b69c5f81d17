// Colour profiles: the per-user profile store and its list operations, the query of the
// printer's profile table over SNMP, and the merge of device profiles into the store's lists.
#pragma once

#include "platform/Platform.h"
#include "plugin/plugin.h"

constexpr int kProfileListSlots = 500;
constexpr int kProfileNameBytes = 32;
// Room for a store file path, terminator included.
constexpr size_t kProfileStorePathBytes = 254;

// One colour profile.
struct ProfileRecord {
  SInt32 IndexOnDevice;
  SInt32 InMenu;  // state code 0-6; 0 marks an empty slot
  SInt32 ProfileClass;
  char FileName[kProfileNameBytes];
  char ProfileName[kProfileNameBytes];
  SInt32 Location;  // 4 disk, 5 card
  SInt32 ProfileAvailability;
};

// 500 slots and the count of occupied ones; compact at rest.
struct ProfileList {
  ProfileRecord profiles[kProfileListSlots];
  SInt32 iNum;
};

// PF_EXPORT marks what the device query uses of the rest of the system: in the bundle the query
// is a shared object of its own that reaches these in the bundle's executable.

// The spool list (what the latest device query received) and the current list (what the
// profile settings view shows and edits).
PF_EXPORT extern ProfileList PlistForSpool;
extern ProfileList PlistCurrentForDataBrowser;

// Store categories (type codes of QVPListReadProfile_Dict).
enum ProfileStoreCategory : int { kStoreRGB = 0, kStoreSIM = 1, kStoreDST = 2 };

// ---- Profile store ----

// Path of the current store file under the home directory that the password database gives
// for the real user ID; false when it can't be formed within 254 bytes.
PF_EXPORT bool QVPListStorePath(char* path, size_t size);
int QVPListReadProfile_All(ProfileList* rgb, ProfileList* sim, ProfileList* dst);
int QVPListReadProfile_Dict(ProfileList* list, int typeCode);
int QVPListWriteProfile_Dict(void* unused1, void* unused2, ProfileList* rgb, ProfileList* sim,
                             ProfileList* dst);
ProfileList* QVPlistCheckWithInMenu_Dict(ProfileList* list);

// ---- Profile store writer ----

// Statuses of the writer beside noErr, paramErr, the platform's file statuses and a failing
// errno negated.
constexpr OSStatus kStorePathUnavailableErr = -30575;  // no store path for this user
constexpr OSStatus kStoreNotAStoreErr = -30576;        // the file at the path is no profile store

// Writes the list into the category of typeCode of the user's store file, compacted, with its
// count; the other categories and every key the readers don't use stay as they were. The file
// is replaced atomically and keeps its permissions; a missing store (and its folders) is made.
// Nothing at the path changes on failure: a link, FIFO or other non-regular file, a file that
// is no property list with the store's dictionaries, a folder or disk that takes no file.
OSStatus QVPListWriteProfileList(const ProfileList* list, int typeCode);
// What a status of the writer means, for a message.
const char* QVPListWriteStatusText(OSStatus status);

// ---- List and file maintenance ----

void QVPListCleanProfile_Dict(ProfileList* list);
void QVPListPaddingProfile_Dict(ProfileList* list);
void QVPListSalvage_Dict(ProfileList* list);
int QVPListIsAdminProfile();
int QVPListExistProfile();
int QVPListRemove(int selector);

// ---- Device query ----

OSStatus GetProfilesFromMIB(CustomContext* custom);

// ---- Merge ----

PF_EXPORT void vRestructPlistSpool2Current(int exitValue);

// What the latest merge produced, handed on for whoever consumes it (the host reports it).
struct ProfileMergeResult {
  bool ran;       // a merge has run in this process
  int walkExit;   // the exit value it was run with
  int storeRead;  // what QVPListReadProfile_All returned (0 or -1)
  ProfileList rgb;
  ProfileList sim;
  ProfileList dst;
};
PF_EXPORT const ProfileMergeResult* QVLastMergeResult();

// Session data key under which the pane leaves, after every device query, a dictionary that
// describes it for the host: "walkExit" (number), "store" ({"path": string, "read": number}),
// "spool", "rgb", "sim", "dst" (lists; the merged lists only when a merge ran). A list is
// {"iNum": number, "entries": [{"slot", "IndexOnDevice", "InMenu", "ProfileClass", "FileName",
// "ProfileName", "Location", "ProfileAvailability"}]}: slots 0 to iNum-1 for the spool list,
// the occupied slots in slot order for the merged lists.
#define kProfileReportSessionKey "QVProfileReport"

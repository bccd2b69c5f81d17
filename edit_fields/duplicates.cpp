// Duplicate checks: no two entries of the current list name the same file at one location;
// the accept control is enabled only for a unique name that follows the 8.3 rule.
#include <cstdio>
#include <cstring>

#include "edit_fields/edit_fields.h"
#include "profile_settings/profile_settings.h"

namespace {

constexpr char kTraceOnEditText[] = "[CUS] bProfileAndLocationDuplexOnEditText <Enter>";
constexpr char kTraceWithInput[] = "[CUS] bProfileAndLocationDuplexOnEditTextWithInput <Enter>";
constexpr char kOutcomeOnEditText[] = "[CUS] bProfileAndLocationDuplexOnEditText [%s] / %s <Enter>";
constexpr char kOutcomeWithInput[] =
    "[CUS] bProfileAndLocationDuplexOnEditTextWithInput [%s] / %s <Enter>";

// The field text is converted to at most this many bytes before its terminator.
constexpr int kNameBytes = 254;

// Location codes of the records, and the location control's values for them.
constexpr SInt32 kLocationDisk = 4;
constexpr SInt32 kLocationCard = 5;
constexpr SInt32 kLocationValueDisk = 1;
constexpr SInt32 kLocationValueCard = 2;

// True when an occupied slot other than the selected row's holds name at the location the
// location control shows.
bool bMyFindDuplicate(const CustomContext* custom, const char* name) {
  const size_t nameLength = std::strlen(name);
  const SInt32 selectedIndex = iConvertItemIdtoIndex(custom->editState.selectedItemID);
  for (int i = 0; i < kProfileListSlots; ++i) {
    const ProfileRecord& record = PlistCurrentForDataBrowser.profiles[i];
    if (record.InMenu == 0) continue;
    // A file name that fills its field has no terminator.
    if (strnlen(record.FileName, kProfileNameBytes) != nameLength ||
        std::memcmp(record.FileName, name, nameLength) != 0) {
      continue;
    }
    if (i == selectedIndex) continue;
    const SInt32 location =
        GetControl32BitValue(custom->profileSettingsControls[kPSLocationControl]);
    if ((record.Location == kLocationDisk && location == kLocationValueDisk) ||
        (record.Location == kLocationCard && location == kLocationValueCard)) {
      return true;
    }
  }
  return false;
}

// Searches, reports the outcome under format and sets the accept control; true for a duplicate.
Boolean bMyJudgeName(CustomContext* custom, const char* name, const char* format) {
  const bool duplicate = bMyFindDuplicate(custom, name);
  char message[kNameBytes + 128];
  std::snprintf(message, sizeof message, format, name, duplicate ? "Disable" : "Enable");
  MyDebugMessage(message, duplicate ? 1 : 0);
  ControlRef accept = custom->profileSettingsControls[kPSAcceptControl];
  const bool follows83 = bJudgement8point3Format(name);
  custom->editFieldState.fileNameVerdict = duplicate    ? kEditFileNameDuplicate
                                           : !follows83 ? kEditFileNameNot83
                                                        : kEditFileNameAccepted;
  if (!duplicate && follows83) {
    EnableControl(accept);
  } else {
    DisableControl(accept);
  }
  return duplicate;
}

}  // namespace

Boolean bProfileAndLocationDuplexOnEditText(CustomContext* custom) {
  MyDebugMessage(kTraceOnEditText, 0);
  if (custom == nullptr) return false;
  if (custom->editState.profileEditMode == 0) return true;
  CFStringRef text = nullptr;
  if (GetEditTextCFString(custom->profileSettingsControls[kPSFileNameField], &text) != noErr ||
      text == nullptr) {
    return false;
  }
  char name[kNameBytes + 1] = {};
  const Boolean converted = CFStringGetCString(text, name, sizeof name, kCFStringEncodingUTF8);
  CFRelease(text);
  if (!converted) return true;
  return bMyJudgeName(custom, name, kOutcomeOnEditText);
}

Boolean bProfileAndLocationDuplexOnEditTextWithInput(CustomContext* custom, const char* name) {
  MyDebugMessage(kTraceWithInput, 0);
  if (custom == nullptr || name == nullptr) return false;
  return bMyJudgeName(custom, name, kOutcomeWithInput);
}

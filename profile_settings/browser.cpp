// Profile list browser: item IDs over the current list, filling and refreshing the browser,
// its data, notification and help callbacks, the check-box toggle and the selected row.
#include <cstring>

#include "edit_fields/edit_fields.h"
#include "profile_settings/profile_settings.h"

namespace {

// Item IDs start at 1 because 0 is kDataBrowserNoItem. This is the highest ID that
// iConvertItemIdtoIndex resolves; a larger one gives -1.
constexpr UInt32 kLastItemID = kProfileListSlots - 1;
// One more than kLastItemID: ConfigureDataBrowser can number as many rows as the list has slots,
// and a refresh must remove them all.
constexpr UInt32 kRefreshItemCount = kProfileListSlots;

// Location codes as the records store them. The two values below are what the location control
// takes for them, so the numberings must not be mixed.
constexpr SInt32 kLocationDisk = 4;
constexpr SInt32 kLocationCard = 5;
constexpr SInt32 kLocationValueDisk = 1;
constexpr SInt32 kLocationValueCard = 2;
constexpr char kDiskKey[] = "Disk";
constexpr char kCardKey[] = "Card";
constexpr char kStringsTable[] = "Localizable";

// Help tags cycle through the five strings of their list.
constexpr UInt32 kHelpStringCount = 5;

// The check box toggle of InMenu: entries keep their origin (device or host) and flip whether
// they are shown in the profile menus. Codes without a pair stay.
struct InMenuToggle {
  SInt32 from;
  SInt32 to;
};
// Three two-way pairs, 1-3, 2-4 and 5-6, so toggling twice restores the code. No row leads to 0,
// which marks an empty slot, so a toggle never changes which slots count as rows.
constexpr InMenuToggle kInMenuToggles[] = {{1, 3}, {2, 4}, {3, 1}, {4, 2}, {5, 6}, {6, 5}};

// How an InMenu code shows in the check-box column.
enum class MenuMark { kNone, kOff, kOn };
// Both codes of a toggle pair must fall on opposite sides here, or a click would flip the record
// without changing its check box.
MenuMark MyMenuMark(SInt32 inMenu) {
  switch (inMenu) {
    case 1:
    case 2:
    case 5:
      return MenuMark::kOff;
    case 3:
    case 4:
    case 6:
      return MenuMark::kOn;
    default:
      return MenuMark::kNone;
  }
}

// 2 and 4 are one toggle pair, so a row keeps its icon when its check box changes.
bool bIsDeviceEntryWithIcon(SInt32 inMenu) {
  return inMenu == 2 || inMenu == 4;
}
bool bIsDeviceEntry(SInt32 inMenu) {
  return inMenu >= 1 && inMenu <= 4;
}

// True when index names a slot of the list (iConvertItemIdtoIndex also answers -1 and
// kNoRecordIndex, which name none).
bool bNamesRecord(SInt32 index) {
  return index >= 0 && index < kProfileListSlots;
}

// A new string of a record's name field (UTF-8; a field that fills its 32 bytes has no
// terminator); null when the bytes are not UTF-8.
CFStringRef MyCreateNameString(const char* field) {
  // The caller owns the returned string and must release it. strnlen keeps the read inside the
  // field when a name fills all its bytes.
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(field),
                                 CFIndex(strnlen(field, kProfileNameBytes)), kCFStringEncodingUTF8,
                                 false);
}

// The record's file name as a NUL-terminated copy.
void vCopyFileName(const ProfileRecord& record, char (&name)[kProfileNameBytes + 1]) {
  // The buffer is one byte longer than the field, so a name of the full 32 bytes still has room
  // for its terminator at name[32].
  const size_t length = strnlen(record.FileName, kProfileNameBytes);
  std::memcpy(name, record.FileName, length);
  name[length] = 0;
}

// Checks neither argument: callers test the context for null first and pass one of the kPS element
// constants.
ControlRef MyElement(const CustomContext* custom, int element) {
  return custom->profileSettingsControls[element];
}

// Puts a record's name field into an edit field, when the field's bytes make a string.
void vPutName(ControlRef field, const char* name) {
  CFStringRef text = MyCreateNameString(name);
  // With bytes that are not UTF-8 the field keeps the text it had before.
  if (text == nullptr) return;
  SetEditTextCFString(field, text, true);
  CFRelease(text);
}

// The check box was clicked: the entry flips, its row is redrawn and becomes the only
// selected row, and the edit area shows it.
void vToggleInMenu(ControlRef browser, DataBrowserItemID itemID, ProfileRecord& record) {
  for (const InMenuToggle& toggle : kInMenuToggles) {
    if (record.InMenu == toggle.from) {
      record.InMenu = toggle.to;
      // Stops at the first match, as the table holds both directions: without this, code 1 would
      // become 3 in the first row and go back to 1 in the third.
      break;
    }
  }
  // Names only the check-box property, so the browser asks MyGetSetItemData for that cell again
  // and gets the new mark. The record must already be changed by then.
  UpdateDataBrowserItems(browser, kDataBrowserNoItem, 1, &itemID, kDataBrowserItemNoProperty,
                         kPropertyInMenu);
  DataBrowserItemID first = kDataBrowserNoItem, last = kDataBrowserNoItem;
  // Without a readable selection the toggle stands, but the selection and the edit area stay as
  // they were.
  if (GetDataBrowserSelectionAnchor(browser, &first, &last) != noErr) return;
  if (first != kDataBrowserNoItem)
    SetDataBrowserSelectedItems(browser, 1, &first, kDataBrowserItemsRemove);
  SetDataBrowserSelectedItems(browser, 1, &itemID, kDataBrowserItemsAssign);
  // Called directly, so the edit area follows the click without relying on a selection
  // notification.
  vSelectOneItem(itemID);
}

void vSupplyLocation(DataBrowserItemDataRef itemData, SInt32 location) {
  const char* key = location == kLocationDisk   ? kDiskKey
                    : location == kLocationCard ? kCardKey
                                                : nullptr;
  // Any code other than 4 or 5 leaves the cell without text.
  if (key == nullptr) return;
  CFStringRef keyString = PfConstantString(key);
  // The key is also passed as the default value, so a missing translation shows "Disk" or "Card"
  // itself.
  CFStringRef text = CFBundleCopyLocalizedString(MyGetBundle(), keyString, keyString,
                                                 PfConstantString(kStringsTable));
  if (text == nullptr) return;
  SetDataBrowserItemDataText(itemData, text);
  CFRelease(text);
}

void vSupplyInMenu(ControlRef browser, DataBrowserItemDataRef itemData, SInt32 inMenu) {
  DataBrowserPropertyFlags flags = 0;
  GetDataBrowserPropertyFlags(browser, kPropertyInMenu, &flags);
  // The column must be mutable for the browser to ask whether a cell is editable, which is the
  // request that MyGetSetItemData turns into a toggle. The existing flags are kept.
  SetDataBrowserPropertyFlags(browser, kPropertyInMenu, flags | kDataBrowserPropertyIsMutable);
  const MenuMark mark = MyMenuMark(inMenu);
  if (mark == MenuMark::kNone) return;
  SetDataBrowserItemDataDrawState(itemData, kThemeStateActive);
  SetDataBrowserItemDataButtonValue(itemData,
                                    mark == MenuMark::kOn ? kThemeButtonOn : kThemeButtonOff);
}

}  // namespace

// An item ID is a rank among the occupied slots, not a slot number. With InMenu codes 1, 0, 5, 3
// in the first four slots, ID 2 gives slot 2 and ID 3 gives slot 3. Emptying or filling a slot
// shifts the IDs after it, so the browser must then be refilled.
SInt32 iConvertItemIdtoIndex(UInt32 itemID) {
  if (itemID < 1 || itemID > kLastItemID) return -1;
  UInt32 counted = 0;
  for (SInt32 slot = 0; slot < kProfileListSlots; ++slot) {
    if (PlistCurrentForDataBrowser.profiles[slot].InMenu == 0) continue;
    if (++counted == itemID) return slot;
  }
  return kNoRecordIndex;
}

// Adds rows numbered from 1 on each call, so rows of an earlier fill must be removed first, as
// vProfileSettingsRefreshDataBrawser does. A browser that is not in list view is left alone.
void ConfigureDataBrowser(ControlRef browser) {
  DataBrowserViewStyle style = 0;
  if (GetDataBrowserViewStyle(browser, &style) != noErr || style != kDataBrowserListView) return;

  ProfileList& list = PlistCurrentForDataBrowser;
  // The count comes from the store; it is walked only as far as the list has slots.
  const SInt32 n = list.iNum < 0                   ? 0
                   : list.iNum > kProfileListSlots ? kProfileListSlots
                                                   : list.iNum;
  // Empties records whose file name fails the 8.3 check. This runs before any row is added, since
  // the numbering counts occupied slots only.
  for (SInt32 slot = 0; slot < n; ++slot) {
    char name[kProfileNameBytes + 1];
    vCopyFileName(list.profiles[slot], name);
    if (bJudgement8point3Format(name)) continue;
    std::memset(&list.profiles[slot], 0, sizeof list.profiles[slot]);
    list.iNum -= 1;
  }
  QVPListPaddingProfile_Dict(&list);

  DataBrowserItemID itemID = 0;
  // Walks up to the count taken before the removals, not the reduced iNum. Skipping empty slots
  // must match iConvertItemIdtoIndex, or rows would show other records' data.
  for (SInt32 slot = 0; slot < n; ++slot) {
    if (list.profiles[slot].InMenu == 0) continue;
    ++itemID;
    AddDataBrowserItems(browser, kDataBrowserNoItem, 1, &itemID, kDataBrowserItemNoProperty);
  }
  DisableControl(browser);
  EnableControl(browser);
  Draw1Control(browser);
}

void vProfileSettingsRefreshDataBrawser() {
  CustomContext* custom = MyCurrentCustomContext();
  if (custom == nullptr) return;
  ControlRef browser = MyElement(custom, kPSProfileListBrowser);
  // Removes IDs one by one whether or not they are in use, because the number of rows from the
  // last fill is not kept.
  for (DataBrowserItemID itemID = 1; itemID <= kRefreshItemCount; ++itemID)
    RemoveDataBrowserItems(browser, kDataBrowserNoItem, 1, &itemID, kDataBrowserItemNoProperty);
  vProfileSettingsClearEditText();
  ConfigureDataBrowser(browser);
  DisableControl(MyElement(custom, kPSSelectedItemControl));
  DisableControl(MyElement(custom, kPSHostEntryControl));
  // 0 is no item ID, so no row counts as selected until vSelectOneItem stores one and enables the
  // two controls again.
  custom->editState.selectedItemID = 0;
}

void vProfileSettingsClearEditText() {
  CustomContext* custom = MyCurrentCustomContext();
  if (custom == nullptr) return;
  // Only the two text fields are emptied; the location control keeps its value.
  SetEditTextCFString(MyElement(custom, kPSFileNameField), CFSTR(""), true);
  SetEditTextCFString(MyElement(custom, kPSProfileNameField), CFSTR(""), true);
}

void InstallDataBrowserCallbacks(ControlRef browser) {
  DataBrowserCallbacks callbacks{};
  // The version must be set before InitDataBrowserCallbacks, which reads it to know which layout
  // to initialise.
  callbacks.version = kDataBrowserLatestCallbacks;
  InitDataBrowserCallbacks(&callbacks);
  callbacks.u.itemDataCallback = NewDataBrowserItemDataUPP(MyGetSetItemData);
  callbacks.u.itemNotificationCallback = NewDataBrowserItemNotificationUPP(MyItemNotification);
  callbacks.u.itemHelpContentCallback = NewDataBrowserItemHelpContentUPP(MyItemHelpContent);
  SetDataBrowserCallbacks(browser, &callbacks);
}

OSStatus MyGetSetItemData(ControlRef browser, DataBrowserItemID itemID,
                          DataBrowserPropertyID property, DataBrowserItemDataRef itemData,
                          Boolean setValue) {
  // Values are never written through this path; the check box changes under the editable request
  // below.
  if (setValue) return errDataBrowserPropertyNotSupported;
  CustomContext* custom = MyCurrentCustomContext();
  const SInt32 index = iConvertItemIdtoIndex(itemID);
  // A row that resolves to no record gets no data but still reports success.
  if (custom == nullptr || itemID > kLastItemID || !bNamesRecord(index)) return noErr;
  ProfileRecord& record = PlistCurrentForDataBrowser.profiles[index];

  switch (property) {
    case kPropertyFileName:
    case kPropertyProfileName: {
      CFStringRef text =
          MyCreateNameString(property == kPropertyFileName ? record.FileName : record.ProfileName);
      if (text == nullptr) break;
      SetDataBrowserItemDataText(itemData, text);
      CFRelease(text);
      break;
    }
    case kPropertyLocation:
      vSupplyLocation(itemData, record.Location);
      break;
    case kPropertyInMenu:
      vSupplyInMenu(browser, itemData, record.InMenu);
      break;
    case kPropertyDeviceIcon:
      if (bIsDeviceEntryWithIcon(record.InMenu))
        SetDataBrowserItemDataIcon(itemData, custom->editState.deviceProfileIcon);
      break;
    // The browser asks this when a mutable cell is clicked, and the request itself serves as the
    // click. Each such request for the check-box column flips the entry, and no answer is put into
    // itemData.
    case kDataBrowserItemIsEditableProperty: {
      DataBrowserPropertyID asked = kDataBrowserItemNoProperty;
      if (GetDataBrowserItemDataProperty(itemData, &asked) == noErr && asked == kPropertyInMenu)
        vToggleInMenu(browser, itemID, record);
      break;
    }
    default:
      break;
  }
  return noErr;
}

void MyItemNotification(ControlRef browser, DataBrowserItemID itemID,
                        DataBrowserItemNotification message) {
  (void)browser;
  if (message == kDataBrowserItemSelected) vSelectOneItem(itemID);
}

void MyItemHelpContent(ControlRef browser, DataBrowserItemID itemID, DataBrowserPropertyID property,
                       HMContentRequest inRequest, HMContentProvidedType* outContentProvided,
                       HMHelpContentPtr ioHelpContent) {
  (void)browser;
  // Help is offered for the file name column and the row as a whole; otherwise the output
  // arguments stay untouched.
  if (property != kPropertyFileName && property != kDataBrowserItemSelfIdentityProperty) return;
  if (inRequest != kHMSupplyContent || itemID == kDataBrowserNoItem) return;
  if (outContentProvided == nullptr || ioHelpContent == nullptr) return;
  *outContentProvided = kHMContentProvided;
  // Fills only the extended tag, the one at the maximum content index.
  HMHelpContent& extended = ioHelpContent->content[kHMMaximumContentIndex];
  extended.contentType = kHMStringResContent;
  extended.u.tagStringRes.hmmResID = kProfileHelpStringListID;
  // String list indexes start at 1: item 1 gets string 2, item 4 gets string 5 and item 5 gets
  // string 1.
  extended.u.tagStringRes.hmmIndex = SInt16(itemID % kHelpStringCount + 1);
}

void vSelectOneItem(UInt32 itemID) {
  CustomContext* custom = MyCurrentCustomContext();
  const SInt32 index = iConvertItemIdtoIndex(itemID);
  // An ID without a record leaves the previous selection and edit area in place.
  if (custom == nullptr || !bNamesRecord(index)) return;
  EnableControl(MyElement(custom, kPSSelectedItemControl));
  // Codes 1 to 4 disable the host control; the remaining pair, 5 and 6, enables it. Toggling stays
  // within these groups, so it does not change this state.
  if (bIsDeviceEntry(PlistCurrentForDataBrowser.profiles[index].InMenu)) {
    DisableControl(MyElement(custom, kPSHostEntryControl));
  } else {
    EnableControl(MyElement(custom, kPSHostEntryControl));
  }
  custom->editState.selectedItemID = itemID;
  ProfileSettingsFileNameAdjust(itemID, &PlistCurrentForDataBrowser, index);
  ProfileSettingsProfileNameAdjust(itemID, &PlistCurrentForDataBrowser, index);
  ProfileSettingsLocationAdjust(itemID, &PlistCurrentForDataBrowser, index);
}

// The record is chosen by index alone; itemID plays no part, here or in the two methods below.
void ProfileSettingsFileNameAdjust(UInt32 itemID, ProfileList* list, SInt32 index) {
  (void)itemID;
  CustomContext* custom = MyCurrentCustomContext();
  if (custom == nullptr || list == nullptr || !bNamesRecord(index)) return;
  ControlRef field = MyElement(custom, kPSFileNameField);
  vPutName(field, list->profiles[index].FileName);
  Draw1Control(field);
}

void ProfileSettingsProfileNameAdjust(UInt32 itemID, ProfileList* list, SInt32 index) {
  (void)itemID;
  CustomContext* custom = MyCurrentCustomContext();
  if (custom == nullptr || list == nullptr || !bNamesRecord(index)) return;
  vPutName(MyElement(custom, kPSProfileNameField), list->profiles[index].ProfileName);
}

void ProfileSettingsLocationAdjust(UInt32 itemID, ProfileList* list, SInt32 index) {
  (void)itemID;
  CustomContext* custom = MyCurrentCustomContext();
  if (custom == nullptr || list == nullptr || !bNamesRecord(index)) return;
  // Every code but 5 selects the disk value, even one for which the browser's location column
  // stays empty.
  SetControl32BitValue(
      MyElement(custom, kPSLocationControl),
      list->profiles[index].Location == kLocationCard ? kLocationValueCard : kLocationValueDisk);
}

// Profile settings manager: the list view of the current profile list, its callbacks and the
// editing states of the view's edit area.
#pragma once

#include "platform/DataBrowser.h"
#include "platform/EditText.h"
#include "plugin/plugin.h"
#include "profiles/profiles.h"

// Elements of the custom context's profileSettingsControls.
constexpr int kPSLocationControl = 4;
constexpr int kPSSelectedItemControl = 6;
constexpr int kPSHostEntryControl = 7;
constexpr int kPSAcceptControl = 10;
constexpr int kPSProfileNameField = 13;
constexpr int kPSFileNameField = 14;
constexpr int kPSProfileListBrowser = 16;

// Browser properties: the columns of the list.
constexpr DataBrowserPropertyID kPropertyFileName = PfFourCC("fnam");
constexpr DataBrowserPropertyID kPropertyProfileName = PfFourCC("pnam");
constexpr DataBrowserPropertyID kPropertyLocation = PfFourCC("loca");
constexpr DataBrowserPropertyID kPropertyInMenu = PfFourCC("indr");
constexpr DataBrowserPropertyID kPropertyDeviceIcon = PfFourCC("ficn");

// String list of the file-name help tags.
constexpr SInt16 kProfileHelpStringListID = 130;

// Item IDs name the occupied slots of the current list in slot order; an item ID with no
// record maps to one past the last slot.
constexpr SInt32 kNoRecordIndex = kProfileListSlots;

// ---- Profile list browser ----

// The slot of the item's record, kNoRecordIndex when fewer slots are occupied, -1 for an item
// outside 1..499.
SInt32 iConvertItemIdtoIndex(UInt32 itemID);
// Drops entries whose file name fails the 8.3 rule, compacts the list and lists its entries in
// the browser; a browser not in list view is left alone.
void ConfigureDataBrowser(ControlRef browser);
// Empties the browser and the edit fields, lists the current list again and unselects.
void vProfileSettingsRefreshDataBrawser();
// Empties both edit fields.
void vProfileSettingsClearEditText();
// Installs the item-data, item-notification and help-content callbacks on the browser.
void InstallDataBrowserCallbacks(ControlRef browser);
// The browser's item-data callback; -4979 for a set request, else 0.
OSStatus MyGetSetItemData(ControlRef browser, DataBrowserItemID itemID,
                          DataBrowserPropertyID property, DataBrowserItemDataRef itemData,
                          Boolean setValue);
// The browser's item-notification callback: a selected item is shown in the edit area.
void MyItemNotification(ControlRef browser, DataBrowserItemID itemID,
                        DataBrowserItemNotification message);
// The browser's help-content callback: file-name cells get a tag from string list 130.
void MyItemHelpContent(ControlRef browser, DataBrowserItemID itemID, DataBrowserPropertyID property,
                       HMContentRequest inRequest, HMContentProvidedType* outContentProvided,
                       HMHelpContentPtr ioHelpContent);
// Shows the item's entry in the edit area and records it as selected; no record, no change.
void vSelectOneItem(UInt32 itemID);
// Each puts one field of slot index of list into its control; an index naming no slot does
// nothing.
void ProfileSettingsFileNameAdjust(UInt32 itemID, ProfileList* list, SInt32 index);
void ProfileSettingsProfileNameAdjust(UInt32 itemID, ProfileList* list, SInt32 index);
void ProfileSettingsLocationAdjust(UInt32 itemID, ProfileList* list, SInt32 index);

// ---- Editing states ----

void vProfileSettingsEnableEditPart();
void vProfileSettingsDisableEditPart();
void vProfileSettingsDisableSelectionPart();

// ---- The view's opener ----

// What the component that opens the profile settings view reaches in the bundle: the current
// list and context, the sources of entries, and the operations that set the view up.
struct QVProfileSettingsOpener {
  UInt32 version;  // kQVProfileSettingsOpenerVersion
  ExtensionContext** currentContext;
  ProfileList* currentList;
  CustomContext* (*createCustomContext)();
  void (*releaseCustomContext)(CustomContext* custom);
  int (*readStoreList)(ProfileList* list, int typeCode);
  OSStatus (*queryDevice)(CustomContext* custom);
  const ProfileMergeResult* (*lastMergeResult)();
  void (*installDataBrowserCallbacks)(ControlRef browser);
  void (*installEditCtrlEventHandler)(ControlRef field, void* userData);
  void (*refreshDataBrowser)();
  void (*enableEditPart)();
  void (*disableEditPart)();
  void (*disableSelectionPart)();
  OSStatus (*writeStoreList)(const ProfileList* list, int typeCode);
  const char* (*writeStatusText)(OSStatus status);
  SInt32 (*itemIndex)(UInt32 itemID);
  void (*compactList)(ProfileList* list);
};
constexpr UInt32 kQVProfileSettingsOpenerVersion = 2;
#define kQVProfileSettingsOpenerSymbol "QVProfileSettingsOpenerInterface"

extern "C" PF_EXPORT const QVProfileSettingsOpener* QVProfileSettingsOpenerInterface();

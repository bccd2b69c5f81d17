// The list-view data browser of the toolkit: items in a root container, columns by property,
// the item-data, item-notification and help-content callbacks, selection, property flags and
// icons, and the user actions that select a row and click a row's check box.
#pragma once

#include "platform/Toolkit.h"

// A data browser (PfCreateControl and the nib kind "dataBrowser"); it starts in list view,
// with no columns, no items and empty callbacks.
constexpr OSType kControlKindDataBrowser = PfFourCC("datb");

using DataBrowserItemID = UInt32;
using DataBrowserPropertyID = UInt32;
using DataBrowserPropertyType = OSType;
using DataBrowserPropertyFlags = UInt32;
using DataBrowserViewStyle = OSType;
using DataBrowserItemNotification = UInt32;
using DataBrowserSetOption = UInt32;
using DataBrowserItemState = UInt32;
using ThemeButtonValue = UInt16;
using ThemeDrawState = UInt32;

struct PfDataBrowserItemDataObject;
using DataBrowserItemDataRef = PfDataBrowserItemDataObject*;

constexpr DataBrowserItemID kDataBrowserNoItem = 0;
constexpr DataBrowserPropertyID kDataBrowserItemNoProperty = 0;
// Properties the browser asks about items, beside the columns' own.
constexpr DataBrowserPropertyID kDataBrowserItemIsEditableProperty = 3;
constexpr DataBrowserPropertyID kDataBrowserItemSelfIdentityProperty = 8;

constexpr DataBrowserViewStyle kDataBrowserListView = PfFourCC("lstv");
constexpr DataBrowserViewStyle kDataBrowserColumnView = PfFourCC("clmv");

// Column types.
constexpr DataBrowserPropertyType kDataBrowserTextType = PfFourCC("text");
constexpr DataBrowserPropertyType kDataBrowserCheckboxType = PfFourCC("chbx");
constexpr DataBrowserPropertyType kDataBrowserIconType = PfFourCC("icnr");

// Property flags of a column.
constexpr DataBrowserPropertyFlags kDataBrowserPropertyIsMutable = 1;

// Notifications sent to the item-notification callback.
constexpr DataBrowserItemNotification kDataBrowserItemAdded = 1;
constexpr DataBrowserItemNotification kDataBrowserItemRemoved = 2;
constexpr DataBrowserItemNotification kDataBrowserItemSelected = 5;
constexpr DataBrowserItemNotification kDataBrowserItemDeselected = 6;

// How SetDataBrowserSelectedItems changes the selection.
constexpr DataBrowserSetOption kDataBrowserItemsAdd = 0;
constexpr DataBrowserSetOption kDataBrowserItemsAssign = 1;
constexpr DataBrowserSetOption kDataBrowserItemsToggle = 2;
constexpr DataBrowserSetOption kDataBrowserItemsRemove = 3;

// Check-box values and draw states served for a cell.
constexpr ThemeButtonValue kThemeButtonOff = 0;
constexpr ThemeButtonValue kThemeButtonOn = 1;
constexpr ThemeButtonValue kThemeButtonMixed = 2;
constexpr ThemeDrawState kThemeStateInactive = 0;
constexpr ThemeDrawState kThemeStateActive = 1;
constexpr ThemeDrawState kThemeStatePressed = 2;

constexpr OSStatus errDataBrowserNotConfigured = -4970;
constexpr OSStatus errDataBrowserItemNotFound = -4971;
constexpr OSStatus errDataBrowserItemNotAdded = -4975;
constexpr OSStatus errDataBrowserPropertyNotFound = -4976;
constexpr OSStatus errDataBrowserInvalidPropertyPart = -4977;
constexpr OSStatus errDataBrowserInvalidPropertyData = -4978;
constexpr OSStatus errDataBrowserPropertyNotSupported = -4979;

// ---- Help content ----

using HMContentRequest = SInt16;
using HMContentProvidedType = SInt16;
using HMContentType = OSType;
constexpr HMContentRequest kHMSupplyContent = 0;
constexpr HMContentRequest kHMDisposeContent = 1;
constexpr HMContentProvidedType kHMContentProvided = 0;
constexpr HMContentProvidedType kHMContentNotProvided = 1;
constexpr HMContentType kHMNoContent = PfFourCC("none");
constexpr HMContentType kHMCFStringContent = PfFourCC("cfst");
constexpr HMContentType kHMStringResContent = PfFourCC("str#");
constexpr SInt16 kHMMinimumContentIndex = 0;  // the plain tag
constexpr SInt16 kHMMaximumContentIndex = 1;  // the extended tag

struct HMStringResType {
  SInt16 hmmResID;
  SInt16 hmmIndex;
};

struct HMHelpContent {
  HMContentType contentType;
  union {
    CFStringRef tagCFString;
    HMStringResType tagStringRes;
  } u;
};

struct HMHelpContentRec {
  SInt32 version;
  Rect absHotRect;
  SInt16 tagSide;
  HMHelpContent content[2];
};
using HMHelpContentPtr = HMHelpContentRec*;

// ---- Callbacks ----

using DataBrowserItemDataProcPtr = OSStatus (*)(ControlRef browser, DataBrowserItemID item,
                                                DataBrowserPropertyID property,
                                                DataBrowserItemDataRef itemData, Boolean setValue);
using DataBrowserItemNotificationProcPtr = void (*)(ControlRef browser, DataBrowserItemID item,
                                                    DataBrowserItemNotification message);
using DataBrowserItemHelpContentProcPtr = void (*)(ControlRef browser, DataBrowserItemID item,
                                                   DataBrowserPropertyID property,
                                                   HMContentRequest inRequest,
                                                   HMContentProvidedType* outContentProvided,
                                                   HMHelpContentPtr ioHelpContent);
// Callbacks are the routines themselves, as with event handlers.
using DataBrowserItemDataUPP = DataBrowserItemDataProcPtr;
using DataBrowserItemNotificationUPP = DataBrowserItemNotificationProcPtr;
using DataBrowserItemHelpContentUPP = DataBrowserItemHelpContentProcPtr;
DataBrowserItemDataUPP NewDataBrowserItemDataUPP(DataBrowserItemDataProcPtr userRoutine);
DataBrowserItemNotificationUPP NewDataBrowserItemNotificationUPP(
    DataBrowserItemNotificationProcPtr userRoutine);
DataBrowserItemHelpContentUPP NewDataBrowserItemHelpContentUPP(
    DataBrowserItemHelpContentProcPtr userRoutine);

constexpr UInt32 kDataBrowserLatestCallbacks = 0;

struct DataBrowserCallbacks {
  UInt32 version;
  struct {
    DataBrowserItemDataUPP itemDataCallback;
    DataBrowserItemNotificationUPP itemNotificationCallback;
    DataBrowserItemHelpContentUPP itemHelpContentCallback;
  } u;
};

// Empties the record's callbacks for its version; paramErr for a null record or an unknown
// version.
OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks* callbacks);
OSStatus SetDataBrowserCallbacks(ControlRef browser, const DataBrowserCallbacks* callbacks);
OSStatus GetDataBrowserCallbacks(ControlRef browser, DataBrowserCallbacks* callbacks);

// ---- View, columns, items ----

OSStatus GetDataBrowserViewStyle(ControlRef browser, DataBrowserViewStyle* style);
OSStatus SetDataBrowserViewStyle(ControlRef browser, DataBrowserViewStyle style);
// A column of the list view for the property, in the given type, with its flags.
OSStatus PfAddDataBrowserColumn(ControlRef browser, DataBrowserPropertyID property,
                                DataBrowserPropertyType type, DataBrowserPropertyFlags flags,
                                CFStringRef title);
OSStatus GetDataBrowserPropertyFlags(ControlRef browser, DataBrowserPropertyID property,
                                     DataBrowserPropertyFlags* flags);
OSStatus SetDataBrowserPropertyFlags(ControlRef browser, DataBrowserPropertyID property,
                                     DataBrowserPropertyFlags flags);
// The container whose items the browser lists (kDataBrowserNoItem: the root).
OSStatus SetDataBrowserTarget(ControlRef browser, DataBrowserItemID target);

// Adds the items to the container (only the root holds items) in the order given; each new
// item's cells are asked of the item-data callback. errDataBrowserItemNotAdded for item 0 or an
// item the container already holds (the items before it stay added).
OSStatus AddDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                             const DataBrowserItemID* items, DataBrowserPropertyID preSortProperty);
// Removes the items (all of them for numItems 0); an item the container lacks is skipped.
OSStatus RemoveDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                                const DataBrowserItemID* items,
                                DataBrowserPropertyID preSortProperty);
// Asks the item-data callback again for the property's cell of each item (every column for
// kDataBrowserItemNoProperty; every item for numItems 0).
OSStatus UpdateDataBrowserItems(ControlRef browser, DataBrowserItemID container, ItemCount numItems,
                                const DataBrowserItemID* items,
                                DataBrowserPropertyID preSortProperty,
                                DataBrowserPropertyID propertyID);
OSStatus GetDataBrowserItemCount(ControlRef browser, DataBrowserItemID container, Boolean recurse,
                                 DataBrowserItemState state, ItemCount* numItems);
// The item at a 0-based row of the list; errDataBrowserItemNotFound past the last row.
OSStatus PfGetDataBrowserItemAtRow(ControlRef browser, ItemCount row, DataBrowserItemID* item);

// ---- Selection ----

constexpr DataBrowserItemState kDataBrowserItemAnyState = 0xFFFFFFFFu;
constexpr DataBrowserItemState kDataBrowserItemIsSelected = 1;

// Changes the selection; each item that becomes selected or unselected is notified to the
// item-notification callback (kDataBrowserItemDeselected first, then kDataBrowserItemSelected).
OSStatus SetDataBrowserSelectedItems(ControlRef browser, ItemCount numItems,
                                     const DataBrowserItemID* items,
                                     DataBrowserSetOption operation);
Boolean IsDataBrowserItemSelected(ControlRef browser, DataBrowserItemID item);
// The first and last selected items in row order; both kDataBrowserNoItem when none is.
OSStatus GetDataBrowserSelectionAnchor(ControlRef browser, DataBrowserItemID* first,
                                       DataBrowserItemID* last);

// ---- Item data, as the item-data callback reads and fills it ----

OSStatus GetDataBrowserItemDataProperty(DataBrowserItemDataRef itemData,
                                        DataBrowserPropertyID* property);
OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef text);
OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef* text);
OSStatus SetDataBrowserItemDataButtonValue(DataBrowserItemDataRef itemData, ThemeButtonValue value);
OSStatus GetDataBrowserItemDataButtonValue(DataBrowserItemDataRef itemData,
                                           ThemeButtonValue* value);
OSStatus SetDataBrowserItemDataDrawState(DataBrowserItemDataRef itemData, ThemeDrawState state);
OSStatus SetDataBrowserItemDataIcon(DataBrowserItemDataRef itemData, IconRef icon);
OSStatus SetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef itemData, Boolean value);

// One cell as the browser last received it from the item-data callback.
struct PfDataBrowserCell {
  Boolean hasText;
  Boolean hasButtonValue;
  Boolean hasDrawState;
  Boolean hasIcon;
  CFStringRef text;  // borrowed from the browser; valid until the cell is asked again
  ThemeButtonValue buttonValue;
  ThemeDrawState drawState;
  IconRef icon;  // borrowed
};
// Asks the item-data callback for the cell now (as drawing the row would) and returns what it
// served. errDataBrowserItemNotFound for an item the browser lacks, errDataBrowserNotConfigured
// without an item-data callback; otherwise the callback's status.
OSStatus PfFetchDataBrowserCell(ControlRef browser, DataBrowserItemID item,
                                DataBrowserPropertyID property, PfDataBrowserCell* cell);
// Asks the help-content callback for the cell's help tag (content request kHMSupplyContent);
// provided tells whether it supplied content. errDataBrowserNotConfigured without a callback.
OSStatus PfFetchDataBrowserHelpContent(ControlRef browser, DataBrowserItemID item,
                                       DataBrowserPropertyID property,
                                       HMContentProvidedType* provided, HMHelpContentRec* content);

// ---- Icons ----

// An icon for the creator and type (a new reference the caller releases with ReleaseIconRef).
OSStatus GetIconRef(SInt16 vRefNum, OSType creator, OSType iconType, IconRef* outIcon);
OSStatus ReleaseIconRef(IconRef icon);
// The icon's type code; 0 for a null icon.
OSType PfGetIconType(IconRef icon);

// ---- User actions ----

// A click on a row: the row's item becomes the only selected one. Refused for a disabled or
// hidden browser (errControlDisabled, errControlHidden) or an item it lacks
// (errDataBrowserItemNotFound).
OSStatus PfUserSelectBrowserRow(ControlRef browser, DataBrowserItemID item);
// A click on the check box in the property's column of a row: for a mutable column the browser
// asks the item-data callback whether the cell may be edited (kDataBrowserItemIsEditableProperty
// with the column's property in the item data); when the callback answers true it flips the
// value and sets it through the callback. The cell is then asked again. The selection is left
// as it was. errDataBrowserPropertyNotFound for a property without a check-box column.
OSStatus PfUserClickBrowserCheckBox(ControlRef browser, DataBrowserItemID item,
                                    DataBrowserPropertyID property);

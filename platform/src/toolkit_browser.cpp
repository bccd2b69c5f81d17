// The list-view data browser: columns, items of the root container, the cells its item-data
// callback serves, selection with notifications, property flags, icons, help content, and the
// user actions on rows and check boxes.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/DataBrowser.h"
#include "toolkit_internal.h"

namespace {

// Keeps a browser's rows, columns and selection in a record hung on its control, and fills a cell
// by putting a question to the program's item-data callback. MyFetchCell is the path for that:
// adding, updating, drawing and clicking go through it, and the answer lands in a cell cache that
// can be read later without asking. Since a callback may change or dispose of the browser, code
// that goes on after one looks the record up again from the control reference. Changes to the
// record are made first, then announced to the toolkit, then to the program.
struct MyColumn {
  DataBrowserPropertyID property;
  DataBrowserPropertyType type;
  DataBrowserPropertyFlags flags;
  CFStringRef title;  // owned, may be null
};

// One cell as last served: what the callback set, with its own references.
struct MyCell {
  // The flags tell a value the callback set from a default: buttonValue is kThemeButtonOff both
  // when served as off and when never served.
  bool hasText = false, hasButtonValue = false, hasDrawState = false, hasIcon = false;
  CFStringRef text = nullptr;  // owned
  ThemeButtonValue buttonValue = kThemeButtonOff;
  ThemeDrawState drawState = kThemeStateActive;
  IconRef icon = nullptr;  // retained
};

// Drops the cell's references and resets it to empty, so that releasing the same cell twice does
// no harm. A plain copy of a MyCell shares its references without retaining them, so just one of
// the copies may be released.
void vReleaseCell(MyCell& cell) {
  if (cell.text != nullptr) CFRelease(cell.text);
  if (cell.icon != nullptr) CFRelease(cell.icon);
  cell = MyCell{};
}

}  // namespace

// An icon is known by its creator and type codes alone; no picture is held.
struct PfIconObject : PfObject {
  PfIconObject(OSType c, OSType t) : PfObject(kPfTypeIcon), creator(c), type(t) {}
  OSType creator;
  OSType type;
};

// What the item-data callback reads and fills for one question.
struct PfDataBrowserItemDataObject {
  // The struct has no destructor for the cell's references: whoever makes one must either move the
  // cell into the cache, as MyFetchCell does, or pass it to vReleaseCell.
  DataBrowserPropertyID property = kDataBrowserItemNoProperty;
  MyCell cell;
  // The answer to a yes/no question such as kDataBrowserItemIsEditableProperty. It stands outside
  // the cell and so is not cached.
  bool hasBoolean = false;
  Boolean booleanValue = 0;
};

namespace {

// The browser's part of a control, owned through the control's kindData. Its destructor gives back
// the column titles and the references of every cached cell.
struct PfDataBrowserData : PfControlKindData {
  ~PfDataBrowserData() override {
    for (MyColumn& column : columns)
      if (column.title != nullptr) CFRelease(column.title);
    for (auto& entry : cells) vReleaseCell(entry.second);
  }
  DataBrowserViewStyle viewStyle = kDataBrowserListView;
  // Stays kDataBrowserNoItem, the root, as SetDataBrowserTarget accepts no other value.
  DataBrowserItemID target = kDataBrowserNoItem;
  // Starts with null callbacks: until the program sets its own, fetching a cell gives
  // errDataBrowserNotConfigured and notifications are dropped.
  DataBrowserCallbacks callbacks{kDataBrowserLatestCallbacks, {nullptr, nullptr, nullptr}};
  std::vector<MyColumn> columns;
  // Holds each item once and never kDataBrowserNoItem; AddDataBrowserItems refuses both and
  // appends new rows at the end.
  std::vector<DataBrowserItemID> items;  // row order
  // A subset of items without duplicates. SetDataBrowserSelectedItems rebuilds it by walking the
  // rows, and removing an item takes it out of both lists.
  std::vector<DataBrowserItemID> selection;
  // The last answer for each item and property. Entries appear on first fetch and go with their
  // item, so a pair with no entry has not been served.
  std::map<std::pair<DataBrowserItemID, DataBrowserPropertyID>, MyCell> cells;
};

PfControlObject* MyControl(ControlRef ref) {
  return PfToolkitAs<PfControlObject>(ref, kPfTypeControl);
}

// The browser record of a live data browser, made on first use; null for anything else.
PfDataBrowserData* MyBrowser(ControlRef ref) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr || control->kind != kControlKindDataBrowser) return nullptr;
  // The kind test above is what makes the cast below valid: this is where a data browser's
  // kindData gets its type.
  if (control->kindData == nullptr) control->kindData = std::make_unique<PfDataBrowserData>();
  return static_cast<PfDataBrowserData*>(control->kindData.get());
}

// A linear search over the rows; calls that take an item use it to tell a live row from a removed
// one.
bool bHasItem(const PfDataBrowserData* browser, DataBrowserItemID item) {
  return std::find(browser->items.begin(), browser->items.end(), item) != browser->items.end();
}

// The pointer goes into the columns vector, so adding a column may invalidate it. Don't keep it
// across a callback.
MyColumn* MyFindColumn(PfDataBrowserData* browser, DataBrowserPropertyID property) {
  for (MyColumn& column : browser->columns)
    if (column.property == property) return &column;
  return nullptr;
}

// Asks the item-data callback for one cell and keeps what it served. The callback may change
// the browser (update items, change the selection, even remove rows), so nothing of the record
// is held across the call.
OSStatus MyFetchCell(ControlRef ref, DataBrowserItemID item, DataBrowserPropertyID property) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  DataBrowserItemDataUPP callback = browser->callbacks.u.itemDataCallback;
  if (callback == nullptr) return errDataBrowserNotConfigured;
  PfDataBrowserItemDataObject itemData;
  itemData.property = property;
  // The extra reference keeps the control's memory valid through the callback, so that MyBrowser
  // can still examine ref afterwards even if the program disposed of the control.
  CFRetain(ref);
  const OSStatus status = callback(ref, item, property, &itemData, false);
  browser = MyBrowser(ref);
  // An answer for a row that the callback removed is thrown away; storing it would leave a cache
  // entry for an item that is no longer there.
  if (browser != nullptr && bHasItem(browser, item)) {
    MyCell& cell = browser->cells[{item, property}];
    vReleaseCell(cell);
    // The references in itemData.cell pass to the cache here, which is why they are released only
    // in the other branch. The old cell had to give up its own first.
    cell = itemData.cell;
    vPfNotifyCell(MyControl(ref), item, property);
  } else {
    vReleaseCell(itemData.cell);
  }
  CFRelease(ref);
  // The callback's own status is passed on, and the cell is stored whatever that status is.
  return status;
}

// Asks for every column's cell of the item, as drawing its row would.
void vFetchRow(ControlRef ref, DataBrowserItemID item) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return;
  // The property list is copied first because a callback may add columns, which would upset a loop
  // running over browser->columns.
  std::vector<DataBrowserPropertyID> properties;
  for (const MyColumn& column : browser->columns) properties.push_back(column.property);
  for (DataBrowserPropertyID property : properties) MyFetchCell(ref, item, property);
}

void vNotify(ControlRef ref, DataBrowserItemID item, DataBrowserItemNotification message) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr || browser->callbacks.u.itemNotificationCallback == nullptr) return;
  // The callback is read out before the call, as the program may replace its callbacks, or lose
  // the browser, while it runs.
  DataBrowserItemNotificationUPP callback = browser->callbacks.u.itemNotificationCallback;
  CFRetain(ref);
  callback(ref, item, message);
  CFRelease(ref);
}

void vForgetCells(PfDataBrowserData* browser, DataBrowserItemID item) {
  for (auto it = browser->cells.begin(); it != browser->cells.end();) {
    if (it->first.first == item) {
      vReleaseCell(it->second);
      // erase gives the next valid iterator; advancing the erased one would be undefined.
      it = browser->cells.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- Window-definition keys of a data browser ----

constexpr char kColumnsKey[] = "columns";
constexpr char kViewStyleKey[] = "viewStyle";
constexpr char kPropertyKey[] = "property";
constexpr char kTypeKey[] = "type";
constexpr char kTitleKey[] = "title";
constexpr char kMutableKey[] = "mutable";

// Maps the type names a window definition may use to column types. A name outside the table makes
// the column unreadable, and with it the whole definition.
struct MyColumnTypeName {
  const char* name;
  DataBrowserPropertyType type;
};
constexpr MyColumnTypeName kColumnTypeNames[] = {
    {"text", kDataBrowserTextType},
    {"checkBox", kDataBrowserCheckboxType},
    {"icon", kDataBrowserIconType},
};

CFTypeRef MyNibValue(CFDictionaryRef dict, const char* key) {
  return CFDictionaryGetValue(dict, PfConstantString(key));
}

// Null counts as the wrong type, so required keys need only this test, while optional keys are
// tested for null first.
bool bIsOfType(CFTypeRef value, CFTypeID type) {
  return value != nullptr && CFGetTypeID(value) == type;
}

// One column description: property, type, optional title and mutable flag.
bool bReadColumn(ControlRef ref, CFTypeRef value, const PfNibTexts& texts) {
  if (!bIsOfType(value, CFDictionaryGetTypeID())) return false;
  auto desc = static_cast<CFDictionaryRef>(value);
  DataBrowserPropertyID property = 0;
  if (!PfReadFourCC(MyNibValue(desc, kPropertyKey), property)) return false;
  CFTypeRef typeName = MyNibValue(desc, kTypeKey);
  // The type name is needed as UTF-8 to compare it with the table; a string that can't be
  // converted fails the column.
  std::string name;
  if (!bIsOfType(typeName, CFStringGetTypeID()) ||
      !bToolkitUTF8(static_cast<CFStringRef>(typeName), name))
    return false;
  const MyColumnTypeName* row = nullptr;
  for (const MyColumnTypeName& candidate : kColumnTypeNames)
    if (name == candidate.name) row = &candidate;
  if (row == nullptr) return false;
  CFTypeRef title = MyNibValue(desc, kTitleKey);
  if (title != nullptr && !bIsOfType(title, CFStringGetTypeID())) return false;
  CFTypeRef isMutable = MyNibValue(desc, kMutableKey);
  // Without the mutable key the column gets flags 0, and clicks on its check boxes then change
  // nothing.
  if (isMutable != nullptr && !bIsOfType(isMutable, CFBooleanGetTypeID())) return false;
  const DataBrowserPropertyFlags flags =
      isMutable != nullptr && CFBooleanGetValue(static_cast<CFBooleanRef>(isMutable))
          ? kDataBrowserPropertyIsMutable
          : 0;
  const CFPtr<CFStringRef> shown(texts.copy(static_cast<CFStringRef>(title)));
  // PfAddDataBrowserColumn copies the title, so shown need only last for the call. Its refusals,
  // such as a property below 1024 or one already in use, also make the description invalid.
  return PfAddDataBrowserColumn(ref, property, row->type, flags, shown.get()) == noErr;
}

// The items that an add, remove or update names, copied (the callbacks it triggers may change
// the browser): the given list, or for removal and update every item when the count is 0.
// errDataBrowserItemNotFound for a container other than the root, paramErr for a missing list.
OSStatus MyNamedItems(const PfDataBrowserData* browser, DataBrowserItemID container,
                      ItemCount numItems, const DataBrowserItemID* items, bool zeroMeansAll,
                      std::vector<DataBrowserItemID>* named) {
  // The checks run before any item is touched, so a bad container or list changes nothing.
  if (container != kDataBrowserNoItem) return errDataBrowserItemNotFound;
  if (numItems > 0 && items == nullptr) return paramErr;
  // With a count of 0, removal and update take a snapshot of all rows, while an add gets an empty
  // list and does nothing.
  if (numItems == 0 && zeroMeansAll) {
    *named = browser->items;
  } else {
    named->assign(items, items + numItems);
  }
  return noErr;
}

}  // namespace

// ---- Hooks of the toolkit ----

bool bPfReadKindNibKeys(PfControlObject* control, CFDictionaryRef desc, const PfNibTexts& texts) {
  // Other control kinds have no keys to read here, which counts as success. Returning false means
  // that the definition is invalid.
  if (control->kind != kControlKindDataBrowser) return true;
  if (CFTypeRef style = MyNibValue(desc, kViewStyleKey)) {
    DataBrowserViewStyle viewStyle = 0;
    // The setter runs after the four-character code is read, so a well-formed code that is neither
    // list nor column view also fails.
    if (!PfReadFourCC(style, viewStyle) || SetDataBrowserViewStyle(control, viewStyle) != noErr)
      return false;
  }
  CFTypeRef columns = MyNibValue(desc, kColumnsKey);
  if (columns == nullptr) return true;
  if (!bIsOfType(columns, CFArrayGetTypeID())) return false;
  auto array = static_cast<CFArrayRef>(columns);
  // Columns are added in array order, which becomes their index order. The first bad one ends the
  // reading, and those before it stay added.
  for (CFIndex k = 0; k < CFArrayGetCount(array); ++k)
    if (!bReadColumn(control, CFArrayGetValueAtIndex(array, k), texts)) return false;
  return true;
}

// A redraw that nobody took asks the callback for every visible cell, as drawing does.
bool bPfDataBrowserStandardHandling(PfEventHandlerCallObject& call, OSStatus* status) {
  // False leaves the event to other handling; only a draw event that comes from a data browser is
  // taken on.
  if (call.event->eventClass != kEventClassControl || call.event->eventKind != kEventControlDraw)
    return false;
  PfControlObject* control = PfToolkitAs<PfControlObject>(call.origin, kPfTypeControl);
  PfDataBrowserData* browser = MyBrowser(control);
  if (browser == nullptr) return false;
  // A hidden browser asks for nothing, though its draw event still counts as handled here.
  if (control->visible) {
    // A copy of the rows, because the callbacks run by vFetchRow may add or remove some. An item
    // removed on the way is still asked about, but MyFetchCell drops the answer.
    const std::vector<DataBrowserItemID> items = browser->items;
    for (DataBrowserItemID item : items) vFetchRow(control, item);
  }
  *status = eventNotHandledErr;
  return true;
}

// ---- Callbacks ----

DataBrowserItemDataUPP NewDataBrowserItemDataUPP(DataBrowserItemDataProcPtr userRoutine) {
  // A UPP is the plain function pointer here: nothing is allocated, and null stays null.
  return userRoutine;
}
DataBrowserItemNotificationUPP NewDataBrowserItemNotificationUPP(
    DataBrowserItemNotificationProcPtr userRoutine) {
  return userRoutine;
}
DataBrowserItemHelpContentUPP NewDataBrowserItemHelpContentUPP(
    DataBrowserItemHelpContentProcPtr userRoutine) {
  return userRoutine;
}

OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks* callbacks) {
  // The caller must set version before this call; it is checked, not filled in. Only the three
  // callbacks are cleared.
  if (callbacks == nullptr || callbacks->version != kDataBrowserLatestCallbacks) return paramErr;
  callbacks->u.itemDataCallback = nullptr;
  callbacks->u.itemNotificationCallback = nullptr;
  callbacks->u.itemHelpContentCallback = nullptr;
  return noErr;
}

OSStatus SetDataBrowserCallbacks(ControlRef ref, const DataBrowserCallbacks* callbacks) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  if (callbacks == nullptr || callbacks->version != kDataBrowserLatestCallbacks) return paramErr;
  // The whole record is copied, so the caller's may go away. No cells are asked for now: rows
  // already present are served at the next draw, update or fetch.
  browser->callbacks = *callbacks;
  return noErr;
}

// Gives a copy, so a program can save the present callbacks, change some and set them again.
OSStatus GetDataBrowserCallbacks(ControlRef ref, DataBrowserCallbacks* callbacks) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  if (callbacks == nullptr) return paramErr;
  *callbacks = browser->callbacks;
  return noErr;
}

// ---- View, columns, items ----

OSStatus GetDataBrowserViewStyle(ControlRef ref, DataBrowserViewStyle* style) {
  if (style == nullptr) return paramErr;
  *style = 0;
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  *style = browser->viewStyle;
  return noErr;
}

OSStatus SetDataBrowserViewStyle(ControlRef ref, DataBrowserViewStyle style) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  // Only the two known styles are accepted; a refused one leaves the present style as it was.
  if (style != kDataBrowserListView && style != kDataBrowserColumnView) return paramErr;
  browser->viewStyle = style;
  return noErr;
}

OSStatus PfAddDataBrowserColumn(ControlRef ref, DataBrowserPropertyID property,
                                DataBrowserPropertyType type, DataBrowserPropertyFlags flags,
                                CFStringRef title) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  // Properties up to 1023 are the browser's own questions about items.
  if (property < 1024 || MyFindColumn(browser, property) != nullptr) return paramErr;
  // The title is copied and owned by the column until the browser's record is destroyed. Rows
  // already there get no cell for the new column until the next draw, update or fetch.
  browser->columns.push_back(MyColumn{
      property, type, flags, title != nullptr ? CFStringCreateCopy(nullptr, title) : nullptr});
  vPfNotifyControl(kPfChangeBrowserColumns, MyControl(ref));
  return noErr;
}

OSStatus GetDataBrowserPropertyFlags(ControlRef ref, DataBrowserPropertyID property,
                                     DataBrowserPropertyFlags* flags) {
  if (flags == nullptr) return paramErr;
  *flags = 0;
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  // Columns are found by property, not by position. As PfAddDataBrowserColumn refuses a property
  // twice, there is at most one match.
  const MyColumn* column = MyFindColumn(browser, property);
  if (column == nullptr) return errDataBrowserPropertyNotFound;
  *flags = column->flags;
  return noErr;
}

OSStatus SetDataBrowserPropertyFlags(ControlRef ref, DataBrowserPropertyID property,
                                     DataBrowserPropertyFlags flags) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  MyColumn* column = MyFindColumn(browser, property);
  if (column == nullptr) return errDataBrowserPropertyNotFound;
  // Setting the same flags again is not a change and sends no notification.
  if (column->flags == flags) return noErr;
  column->flags = flags;
  vPfNotifyControl(kPfChangeBrowserColumns, MyControl(ref));
  return noErr;
}

OSStatus SetDataBrowserTarget(ControlRef ref, DataBrowserItemID target) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  // A list holds no containers of its own: only the root can be the target.
  if (target != kDataBrowserNoItem) return errDataBrowserItemNotFound;
  browser->target = target;
  return noErr;
}

// Adds one item at a time and stops at the first it must refuse, keeping those before it. Adding
// 5, 6, 5 to an empty browser leaves rows 5 and 6 and returns errDataBrowserItemNotAdded.
OSStatus AddDataBrowserItems(ControlRef ref, DataBrowserItemID container, ItemCount numItems,
                             const DataBrowserItemID* items, DataBrowserPropertyID) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  std::vector<DataBrowserItemID> added;
  const OSStatus named = MyNamedItems(browser, container, numItems, items, false, &added);
  if (named != noErr) return named;
  for (DataBrowserItemID item : added) {
    // Looked up again in every round, since the callbacks of the previous item may have disposed
    // of the browser.
    browser = MyBrowser(ref);
    if (browser == nullptr) return kPfInvalidReferenceErr;
    if (item == kDataBrowserNoItem || bHasItem(browser, item)) return errDataBrowserItemNotAdded;
    // The row is in place before anyone is told, so a callback that counts or selects items
    // already finds it. Its cells are asked for last, after the program has heard of the item.
    browser->items.push_back(item);
    vPfNotifyControl(kPfChangeBrowserRows, MyControl(ref));
    vNotify(ref, item, kDataBrowserItemAdded);
    vFetchRow(ref, item);
  }
  return noErr;
}

// Unlike an add, removal passes over items that aren't there and still returns noErr. A count of 0
// empties the browser.
OSStatus RemoveDataBrowserItems(ControlRef ref, DataBrowserItemID container, ItemCount numItems,
                                const DataBrowserItemID* items, DataBrowserPropertyID) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  std::vector<DataBrowserItemID> removed;
  const OSStatus named = MyNamedItems(browser, container, numItems, items, true, &removed);
  if (named != noErr) return named;
  for (DataBrowserItemID item : removed) {
    browser = MyBrowser(ref);
    if (browser == nullptr) return kPfInvalidReferenceErr;
    // An item may be gone because the list names it twice or because an earlier callback removed
    // it.
    if (!bHasItem(browser, item)) continue;
    browser->items.erase(std::find(browser->items.begin(), browser->items.end(), item));
    auto selected = std::find(browser->selection.begin(), browser->selection.end(), item);
    const bool wasSelected = selected != browser->selection.end();
    if (wasSelected) browser->selection.erase(selected);
    // Row, selection and cached cells all go before the first notification, so no callback sees a
    // half-removed item.
    vForgetCells(browser, item);
    vPfNotifyControl(kPfChangeBrowserRows, MyControl(ref));
    if (wasSelected) vPfNotifyControl(kPfChangeBrowserSelection, MyControl(ref));
    // The program gets this one message even for a selected item; only the toolkit is told of the
    // changed selection.
    vNotify(ref, item, kDataBrowserItemRemoved);
  }
  return noErr;
}

OSStatus UpdateDataBrowserItems(ControlRef ref, DataBrowserItemID container, ItemCount numItems,
                                const DataBrowserItemID* items, DataBrowserPropertyID,
                                DataBrowserPropertyID propertyID) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  std::vector<DataBrowserItemID> updated;
  const OSStatus named = MyNamedItems(browser, container, numItems, items, true, &updated);
  if (named != noErr) return named;
  for (DataBrowserItemID item : updated) {
    browser = MyBrowser(ref);
    if (browser == nullptr) return kPfInvalidReferenceErr;
    if (!bHasItem(browser, item)) continue;
    // kDataBrowserItemNoProperty refreshes the whole row. Any other property is asked for only if
    // a column shows it, and is otherwise skipped without an error.
    if (propertyID == kDataBrowserItemNoProperty) {
      vFetchRow(ref, item);
    } else if (MyFindColumn(browser, propertyID) != nullptr) {
      MyFetchCell(ref, item, propertyID);
    }
  }
  return noErr;
}

// Only the selected state narrows the count; every other state value counts all rows.
OSStatus GetDataBrowserItemCount(ControlRef ref, DataBrowserItemID container, Boolean,
                                 DataBrowserItemState state, ItemCount* numItems) {
  if (numItems == nullptr) return paramErr;
  *numItems = 0;
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  if (container != kDataBrowserNoItem) return errDataBrowserItemNotFound;
  *numItems =
      state == kDataBrowserItemIsSelected ? browser->selection.size() : browser->items.size();
  return noErr;
}

// Rows count from 0, so with 3 rows the valid values are 0 to 2. On failure the item is
// kDataBrowserNoItem.
OSStatus PfGetDataBrowserItemAtRow(ControlRef ref, ItemCount row, DataBrowserItemID* item) {
  if (item == nullptr) return paramErr;
  *item = kDataBrowserNoItem;
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  if (row >= browser->items.size()) return errDataBrowserItemNotFound;
  *item = browser->items[row];
  return noErr;
}

// ---- Selection ----

OSStatus SetDataBrowserSelectedItems(ControlRef ref, ItemCount numItems,
                                     const DataBrowserItemID* items,
                                     DataBrowserSetOption operation) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  if (numItems > 0 && items == nullptr) return paramErr;
  // Refuses unknown operations, so the default case below can only mean removal.
  if (operation > kDataBrowserItemsRemove) return paramErr;
  std::vector<DataBrowserItemID> given;
  // Items that are not rows are dropped without an error; an assign with none left clears the
  // selection.
  for (ItemCount k = 0; k < numItems; ++k)
    if (bHasItem(browser, items[k])) given.push_back(items[k]);
  auto contains = [](const std::vector<DataBrowserItemID>& list, DataBrowserItemID item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  const std::vector<DataBrowserItemID> before = browser->selection;
  std::vector<DataBrowserItemID> after;
  // Walking the rows, not the given list, keeps the selection in row order and free of duplicates.
  // With rows 1, 2, 3, selection 1, 2 and given 2, 3: add gives 1, 2, 3; assign 2, 3; toggle 1, 3;
  // remove 1.
  for (DataBrowserItemID item : browser->items) {
    const bool was = contains(before, item), named = contains(given, item);
    bool now = was;
    switch (operation) {
      case kDataBrowserItemsAdd:
        now = was || named;
        break;
      case kDataBrowserItemsAssign:
        now = named;
        break;
      case kDataBrowserItemsToggle:
        now = was != named;
        break;
      default:
        now = was && !named;
        break;
    }
    if (now) after.push_back(item);
  }
  const bool changed = after != browser->selection;
  // The new selection is stored before any message goes out, so callbacks that ask for it get the
  // final state.
  browser->selection = after;
  if (changed) vPfNotifyControl(kPfChangeBrowserSelection, MyControl(ref));
  // These loops run over local copies, so a callback may change the selection again without
  // upsetting them. Deselections go first, and an item whose state did not change gets no message.
  for (DataBrowserItemID item : before)
    if (!contains(after, item)) vNotify(ref, item, kDataBrowserItemDeselected);
  for (DataBrowserItemID item : after)
    if (!contains(before, item)) vNotify(ref, item, kDataBrowserItemSelected);
  return noErr;
}

// False also for an item that doesn't exist or a reference that isn't a browser.
Boolean IsDataBrowserItemSelected(ControlRef ref, DataBrowserItemID item) {
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return false;
  return std::find(browser->selection.begin(), browser->selection.end(), item) !=
         browser->selection.end();
}

// Gives the first and last selected rows, not the order of selecting: with rows 7, 8, 9 and 9
// selected before 7, first is 7 and last is 9. An empty selection gives kDataBrowserNoItem twice,
// with noErr.
OSStatus GetDataBrowserSelectionAnchor(ControlRef ref, DataBrowserItemID* first,
                                       DataBrowserItemID* last) {
  if (first == nullptr || last == nullptr) return paramErr;
  *first = *last = kDataBrowserNoItem;
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  // The selection is kept in row order.
  if (!browser->selection.empty()) {
    *first = browser->selection.front();
    *last = browser->selection.back();
  }
  return noErr;
}

// ---- Item data ----

OSStatus GetDataBrowserItemDataProperty(DataBrowserItemDataRef itemData,
                                        DataBrowserPropertyID* property) {
  if (itemData == nullptr || property == nullptr) return paramErr;
  *property = itemData->property;
  return noErr;
}

// Called within the callback to serve a text. The cell keeps a copy, so the program still owns and
// releases its own string; a second call replaces the first copy.
OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef text) {
  if (itemData == nullptr || text == nullptr) return paramErr;
  if (itemData->cell.text != nullptr) CFRelease(itemData->cell.text);
  itemData->cell.text = CFStringCreateCopy(nullptr, text);
  itemData->cell.hasText = true;
  return noErr;
}

OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef* text) {
  if (itemData == nullptr || text == nullptr) return paramErr;
  *text =
      itemData->cell.text != nullptr ? CFStringCreateCopy(nullptr, itemData->cell.text) : nullptr;
  return itemData->cell.hasText ? noErr : errDataBrowserInvalidPropertyData;
}

OSStatus SetDataBrowserItemDataButtonValue(DataBrowserItemDataRef itemData,
                                           ThemeButtonValue value) {
  if (itemData == nullptr) return paramErr;
  itemData->cell.buttonValue = value;
  itemData->cell.hasButtonValue = true;
  return noErr;
}

OSStatus GetDataBrowserItemDataButtonValue(DataBrowserItemDataRef itemData,
                                           ThemeButtonValue* value) {
  // The callback reads the clicked check box's new value through this when it is called to store a
  // change.
  if (itemData == nullptr || value == nullptr) return paramErr;
  *value = itemData->cell.buttonValue;
  return itemData->cell.hasButtonValue ? noErr : errDataBrowserInvalidPropertyData;
}

OSStatus SetDataBrowserItemDataDrawState(DataBrowserItemDataRef itemData, ThemeDrawState state) {
  if (itemData == nullptr) return paramErr;
  itemData->cell.drawState = state;
  itemData->cell.hasDrawState = true;
  return noErr;
}

OSStatus SetDataBrowserItemDataIcon(DataBrowserItemDataRef itemData, IconRef icon) {
  if (itemData == nullptr) return paramErr;
  if (itemData->cell.icon != nullptr) CFRelease(itemData->cell.icon);
  CFRetain(icon);
  itemData->cell.icon = icon;
  itemData->cell.hasIcon = icon != nullptr;
  return noErr;
}

// Answers a yes/no question; PfUserClickBrowserCheckBox reads it to learn whether the item may be
// edited.
OSStatus SetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef itemData, Boolean value) {
  if (itemData == nullptr) return paramErr;
  itemData->booleanValue = value;
  itemData->hasBoolean = true;
  return noErr;
}

namespace {

// The cell the browser keeps for item and property, as handed out; empty when never served.
PfDataBrowserCell MyKeptCell(const PfDataBrowserData* browser, DataBrowserItemID item,
                             DataBrowserPropertyID property) {
  // Uses find, because the index operator would add an empty entry to the cache just for looking.
  const auto found = browser->cells.find({item, property});
  if (found == browser->cells.end()) return PfDataBrowserCell{};
  const MyCell& kept = found->second;
  // Text and icon are handed out without an extra reference. They last until the cell is fetched
  // again or its item removed, so a caller who keeps them must retain them.
  return PfDataBrowserCell{kept.hasText, kept.hasButtonValue, kept.hasDrawState, kept.hasIcon,
                           kept.text,    kept.buttonValue,    kept.drawState,    kept.icon};
}

}  // namespace

// Asks the program afresh and then reads the cache. The cell can be filled even when the status is
// an error, for instance with an older answer when no callback is set.
OSStatus PfFetchDataBrowserCell(ControlRef ref, DataBrowserItemID item,
                                DataBrowserPropertyID property, PfDataBrowserCell* cell) {
  if (cell == nullptr) return paramErr;
  *cell = PfDataBrowserCell{};
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  if (!bHasItem(browser, item)) return errDataBrowserItemNotFound;
  const OSStatus status = MyFetchCell(ref, item, property);
  // The callback may have disposed of the browser, so the earlier pointer can't be used. If it
  // only removed the item, the cell comes back empty.
  browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  *cell = MyKeptCell(browser, item, property);
  return status;
}

// Reads the cache without running a callback. noErr with an empty cell means that the item exists
// but this property was never served.
OSStatus PfGetDataBrowserKeptCell(ControlRef ref, DataBrowserItemID item,
                                  DataBrowserPropertyID property, PfDataBrowserCell* cell) {
  if (cell == nullptr) return paramErr;
  *cell = PfDataBrowserCell{};
  const PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  if (!bHasItem(browser, item)) return errDataBrowserItemNotFound;
  *cell = MyKeptCell(browser, item, property);
  return noErr;
}

OSStatus PfGetDataBrowserColumnCount(ControlRef ref, UInt32* count) {
  if (count == nullptr) return paramErr;
  *count = 0;
  const PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  *count = UInt32(browser->columns.size());
  return noErr;
}

// Columns are numbered from 0 in the order they were added. The title is borrowed from the column
// and may be null.
OSStatus PfGetDataBrowserColumn(ControlRef ref, UInt32 index, PfDataBrowserColumnInfo* info) {
  if (info == nullptr) return paramErr;
  *info = PfDataBrowserColumnInfo{0, 0, 0, nullptr};
  const PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  if (index >= browser->columns.size()) return errDataBrowserPropertyNotFound;
  const MyColumn& column = browser->columns[index];
  *info = PfDataBrowserColumnInfo{column.property, column.type, column.flags, column.title};
  return noErr;
}

OSStatus PfFetchDataBrowserHelpContent(ControlRef ref, DataBrowserItemID item,
                                       DataBrowserPropertyID property,
                                       HMContentProvidedType* provided, HMHelpContentRec* content) {
  // Neither the item nor the property is checked here; both go to the callback as given.
  if (provided == nullptr || content == nullptr) return paramErr;
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  DataBrowserItemHelpContentUPP callback = browser->callbacks.u.itemHelpContentCallback;
  if (callback == nullptr) return errDataBrowserNotConfigured;
  *provided = kHMContentNotProvided;
  // provided was preset to kHMContentNotProvided, so a callback that sets nothing counts as having
  // no help. Look at provided before using content, which is not initialised here.
  callback(ref, item, property, kHMSupplyContent, provided, content);
  return noErr;
}

// ---- Icons ----

OSStatus GetIconRef(SInt16, OSType creator, OSType iconType, IconRef* outIcon) {
  if (outIcon == nullptr) return paramErr;
  *outIcon = new PfIconObject(creator, iconType);
  return noErr;
}

OSStatus ReleaseIconRef(IconRef icon) {
  // The type check comes before the release, so that a reference to some other kind of object is
  // refused instead of losing a reference.
  if (PfObjectAs<PfIconObject>(icon, kPfTypeIcon) == nullptr) return paramErr;
  CFRelease(icon);
  return noErr;
}

OSType PfGetIconType(IconRef icon) {
  const PfIconObject* record = PfObjectAs<PfIconObject>(icon, kPfTypeIcon);
  return record == nullptr ? 0 : record->type;
}

// ---- User actions ----

OSStatus PfUserSelectBrowserRow(ControlRef ref, DataBrowserItemID item) {
  PfControlObject* control = MyControl(ref);
  PfDataBrowserData* browser = MyBrowser(ref);
  // A null browser covers a null control too, so control can be used from here on.
  if (browser == nullptr) return kPfInvalidReferenceErr;
  const OSStatus reachable = PfCheckReachable(control);
  if (reachable != noErr) return reachable;
  if (!bHasItem(browser, item)) return errDataBrowserItemNotFound;
  return SetDataBrowserSelectedItems(ref, 1, &item, kDataBrowserItemsAssign);
}

// Acts as a click on a check box in three steps: ask whether the item is editable, hand the
// program the new value, then fetch the cell again to show what it made of it.
OSStatus PfUserClickBrowserCheckBox(ControlRef ref, DataBrowserItemID item,
                                    DataBrowserPropertyID property) {
  PfControlObject* control = MyControl(ref);
  PfDataBrowserData* browser = MyBrowser(ref);
  if (browser == nullptr) return kPfInvalidReferenceErr;
  const OSStatus reachable = PfCheckReachable(control);
  if (reachable != noErr) return reachable;
  if (!bHasItem(browser, item)) return errDataBrowserItemNotFound;
  const MyColumn* column = MyFindColumn(browser, property);
  if (column == nullptr || column->type != kDataBrowserCheckboxType)
    return errDataBrowserPropertyNotFound;
  DataBrowserItemDataUPP callback = browser->callbacks.u.itemDataCallback;
  if (callback == nullptr) return errDataBrowserNotConfigured;
  // A click in a column that is not mutable is valid but has no effect, so the callback isn't even
  // asked.
  if ((column->flags & kDataBrowserPropertyIsMutable) == 0) return noErr;

  // Up to three callbacks follow; this reference keeps the control's memory valid until the last
  // check of ref.
  CFRetain(ref);
  PfDataBrowserItemDataObject question;
  question.property = property;
  callback(ref, item, kDataBrowserItemIsEditableProperty, &question, false);
  vReleaseCell(question.cell);
  browser = MyBrowser(ref);
  // Nothing is changed unless the callback answered the question with true; leaving it unanswered
  // counts as no. The row must also have outlived the question.
  if (browser != nullptr && question.hasBoolean && question.booleanValue &&
      bHasItem(browser, item)) {
    // If the cell was never served, this adds an empty entry, which reads as off, and the click
    // then asks for on.
    const MyCell& shown = browser->cells[{item, property}];
    PfDataBrowserItemDataObject change;
    change.property = property;
    change.cell.hasButtonValue = true;
    // On becomes off, and every other value becomes on. The value is read before the callback
    // runs, so shown is no longer needed if the program changes the cache.
    change.cell.buttonValue =
        shown.buttonValue == kThemeButtonOn ? kThemeButtonOff : kThemeButtonOn;
    // The last argument, true, tells the callback to store the value, where the other calls pass
    // false to ask for one. The cache is not changed here.
    callback(ref, item, property, &change, true);
    vReleaseCell(change.cell);
  }
  // Fetching again also covers a refused change: the cached value comes from the program's data,
  // not from the click.
  if (MyBrowser(ref) != nullptr && bHasItem(MyBrowser(ref), item)) MyFetchCell(ref, item, property);
  CFRelease(ref);
  return noErr;
}

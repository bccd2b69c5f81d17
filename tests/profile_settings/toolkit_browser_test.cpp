// The toolkit's data browser on its own: items, selection with its notifications, the cells its
// callback serves, check-box clicks, columns from a window definition, and icons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DataBrowser.h"

namespace {

constexpr DataBrowserPropertyID kName = PfFourCC("name");
constexpr DataBrowserPropertyID kMark = PfFourCC("mark");

// What the browser told and asked its callbacks.
struct Script {
  // Item and message pairs in the order in which the browser sent them; the tests compare that
  // order too.
  std::vector<std::pair<DataBrowserItemID, DataBrowserItemNotification>> notifications;
  // One line for each call of the data callback, such as "1 get 0". MyData explains the last
  // number.
  std::vector<std::string> questions;
  bool editable = false;
  ThemeButtonValue mark = kThemeButtonOff;
};
// The callbacks have no parameter for the test's own data, so they reach the current script
// through this pointer. BrowserWindow sets and clears it.
Script* gScript = nullptr;

OSStatus MyData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property,
                DataBrowserItemDataRef itemData, Boolean setValue) {
  DataBrowserPropertyID asked = 0;
  GetDataBrowserItemDataProperty(itemData, &asked);
  // The last number is 0 when the property argument agrees with the one named in the item data.
  // Otherwise it is the argument itself: "1 get 3" is the question whether item 1 is editable,
  // where the item data names the clicked column instead of property 3.
  gScript->questions.push_back(std::to_string(item) + (setValue ? " set " : " get ") +
                               std::to_string(property == asked ? 0 : property));
  // Storing the new value in the script makes the next get request return it, as a real list
  // would.
  if (setValue) return GetDataBrowserItemDataButtonValue(itemData, &gScript->mark);
  if (property == kDataBrowserItemIsEditableProperty)
    return SetDataBrowserItemDataBooleanValue(itemData, gScript->editable);
  if (property == kMark) return SetDataBrowserItemDataButtonValue(itemData, gScript->mark);
  CFStringRef text = CFStringCreateWithCString(nullptr, ("row " + std::to_string(item)).c_str(),
                                               kCFStringEncodingUTF8);
  // The local reference is released right after the call, so the browser has to keep its own hold
  // on the text.
  SetDataBrowserItemDataText(itemData, text);
  CFRelease(text);
  return noErr;
}

void MyNotify(ControlRef, DataBrowserItemID item, DataBrowserItemNotification message) {
  gScript->notifications.emplace_back(item, message);
}

// A window with one data browser that has a text column and a check box column, both served by
// MyData. The script pointer is global, so two of these must not be alive together.
class BrowserWindow {
 public:
  BrowserWindow() {
    gScript = &script;
    const Rect content{0, 0, 200, 300};
    CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window_);
    const ControlID id{PfFourCC("test"), 1};
    PfCreateControl(window_, nullptr, kControlKindDataBrowser, &id, &content, nullptr, &browser_);
    PfAddDataBrowserColumn(browser_, kName, kDataBrowserTextType, 0, CFSTR("Name"));
    PfAddDataBrowserColumn(browser_, kMark, kDataBrowserCheckboxType, kDataBrowserPropertyIsMutable,
                           CFSTR("Mark"));
    // The version has to be filled in before the init call, which looks at it and refuses one it
    // doesn't know.
    DataBrowserCallbacks callbacks{kDataBrowserLatestCallbacks, {}};
    InitDataBrowserCallbacks(&callbacks);
    callbacks.u.itemDataCallback = MyData;
    callbacks.u.itemNotificationCallback = MyNotify;
    SetDataBrowserCallbacks(browser_, &callbacks);
  }
  ~BrowserWindow() {
    // The window goes before the pointer is cleared, as a callback that ran during disposal would
    // still use the script.
    DisposeWindow(window_);
    gScript = nullptr;
  }
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;
  ControlRef browser() const { return browser_; }
  // Listing the items already asks for their cells. Both records are cleared afterwards, so a test
  // sees what its own action caused.
  void Add(std::vector<DataBrowserItemID> items) {
    ASSERT_EQ(AddDataBrowserItems(browser_, kDataBrowserNoItem, items.size(), items.data(), 0),
              noErr);
    script.notifications.clear();
    script.questions.clear();
  }
  Script script;

 private:
  WindowRef window_ = nullptr;
  ControlRef browser_ = nullptr;
};

std::string Utf8Of(CFStringRef s) {
  // Zeroed, so a string that can't be converted gives an empty result rather than leftover bytes.
  char buffer[128] = {};
  CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

using Notes = std::vector<std::pair<DataBrowserItemID, DataBrowserItemNotification>>;

TEST(ToolkitDataBrowser, Items_AddedOnceAskedForTheirCellsAndRemoved) {
  BrowserWindow window;
  const DataBrowserItemID items[] = {1, 2};
  ASSERT_EQ(AddDataBrowserItems(window.browser(), kDataBrowserNoItem, 2, items, 0), noErr);
  // Two items in two columns make four questions, each a get for the column named in the item
  // data.
  EXPECT_EQ(window.script.questions,
            (std::vector<std::string>{"1 get 0", "1 get 0", "2 get 0", "2 get 0"}));
  // Items are taken in order up to the first refusal: 3 is added, 2 is already there, and 4 isn't
  // reached. A failed call can therefore have changed the browser.
  const DataBrowserItemID again[] = {3, 2, 4};
  EXPECT_EQ(AddDataBrowserItems(window.browser(), kDataBrowserNoItem, 3, again, 0),
            errDataBrowserItemNotAdded);
  const DataBrowserItemID none = kDataBrowserNoItem;
  EXPECT_EQ(AddDataBrowserItems(window.browser(), kDataBrowserNoItem, 1, &none, 0),
            errDataBrowserItemNotAdded);
  ItemCount count = 0;
  GetDataBrowserItemCount(window.browser(), kDataBrowserNoItem, false, kDataBrowserItemAnyState,
                          &count);
  EXPECT_EQ(count, 3u);  // 1, 2 and the 3 added before the refusal
  // Item 9 was never added. Removing it is ignored without an error, and item 2 still goes.
  const DataBrowserItemID gone[] = {2, 9};
  EXPECT_EQ(RemoveDataBrowserItems(window.browser(), kDataBrowserNoItem, 2, gone, 0), noErr);
  DataBrowserItemID second = 0;
  // Items 1 and 3 are left, so the row at index 1 is item 3.
  ASSERT_EQ(PfGetDataBrowserItemAtRow(window.browser(), 1, &second), noErr);
  EXPECT_EQ(second, 3u);
  PfDataBrowserCell cell{};
  EXPECT_EQ(PfFetchDataBrowserCell(window.browser(), 2, kName, &cell), errDataBrowserItemNotFound);
  // The second argument names the parent item; 5 isn't in the browser, so nothing can be added
  // below it.
  EXPECT_EQ(AddDataBrowserItems(window.browser(), 5, 1, items, 0), errDataBrowserItemNotFound);
}

TEST(ToolkitDataBrowser, Selection_ChangesAreNotifiedDeselectedFirst) {
  // Each case starts with item 1 selected. Message 6 is deselected and 5 is selected: assigning
  // {3} gives {1, 6} and then {3, 5}. Adding {3, 9} skips the unknown 9 and keeps 1 without a new
  // notice. Assigning {1} again changes nothing and notifies nothing.
  const struct {
    DataBrowserSetOption operation;
    std::vector<DataBrowserItemID> items;
    std::vector<DataBrowserItemID> selected;
    Notes notes;
  } cases[] = {
      {kDataBrowserItemsAssign, {3}, {3}, {{1, 6}, {3, 5}}},
      {kDataBrowserItemsAdd, {3, 9}, {1, 3}, {{3, 5}}},
      {kDataBrowserItemsToggle, {1, 2}, {2}, {{1, 6}, {2, 5}}},
      {kDataBrowserItemsRemove, {1}, {}, {{1, 6}}},
      {kDataBrowserItemsAssign, {1}, {1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    BrowserWindow window;
    window.Add({1, 2, 3});
    const DataBrowserItemID first = 1;
    SetDataBrowserSelectedItems(window.browser(), 1, &first, kDataBrowserItemsAssign);
    // Drops the notice for the starting selection, which isn't part of the expected notes.
    window.script.notifications.clear();
    ASSERT_EQ(
        SetDataBrowserSelectedItems(window.browser(), c.items.size(), c.items.data(), c.operation),
        noErr);
    EXPECT_EQ(window.script.notifications, c.notes);
    std::vector<DataBrowserItemID> selected;
    for (DataBrowserItemID item : {1u, 2u, 3u})
      if (IsDataBrowserItemSelected(window.browser(), item)) selected.push_back(item);
    EXPECT_EQ(selected, c.selected);
    // 99 is no item here, so the checks below show that the call wrote both values, including 0
    // for an empty selection.
    DataBrowserItemID anchorFirst = 99, anchorLast = 99;
    ASSERT_EQ(GetDataBrowserSelectionAnchor(window.browser(), &anchorFirst, &anchorLast), noErr);
    EXPECT_EQ(anchorFirst, selected.empty() ? 0 : selected.front());
    EXPECT_EQ(anchorLast, selected.empty() ? 0 : selected.back());
  }
}

TEST(ToolkitDataBrowser, CheckBoxClick_AsksWhetherEditableThenSetsTheFlippedValue) {
  // In an editable cell the click asks first, then sets the flipped value, then reads the cell
  // again to redraw it. If the answer is no, the set step is missing but the cell is still read,
  // and the mark stays off.
  const struct {
    bool editable;
    std::vector<std::string> questions;
    ThemeButtonValue mark;
  } cases[] = {
      {true, {"1 get 3", "1 set 0", "1 get 0"}, kThemeButtonOn},
      {false, {"1 get 3", "1 get 0"}, kThemeButtonOff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editable);
    BrowserWindow window;
    window.Add({1});
    window.script.editable = c.editable;
    ASSERT_EQ(PfUserClickBrowserCheckBox(window.browser(), 1, kMark), noErr);
    EXPECT_EQ(window.script.questions, c.questions);
    EXPECT_EQ(window.script.mark, c.mark);
    // The toolkit itself doesn't select the clicked row. A view that wants this has to do it in
    // its own callback.
    EXPECT_FALSE(IsDataBrowserItemSelected(window.browser(), 1));
  }
  BrowserWindow window;
  window.Add({1});
  SetDataBrowserPropertyFlags(window.browser(), kMark, 0);
  EXPECT_EQ(PfUserClickBrowserCheckBox(window.browser(), 1, kMark), noErr);
  EXPECT_TRUE(window.script.questions.empty());  // a column that isn't mutable asks nothing
  // The name column exists, but it holds text and no check box, so it is refused like a column
  // that isn't there.
  EXPECT_EQ(PfUserClickBrowserCheckBox(window.browser(), 1, kName), errDataBrowserPropertyNotFound);
  EXPECT_EQ(PfUserClickBrowserCheckBox(window.browser(), 7, kMark), errDataBrowserItemNotFound);
}

TEST(ToolkitDataBrowser, UserActions_RefusedForHiddenOrDisabledBrowser) {
  BrowserWindow window;
  window.Add({1});
  DisableControl(window.browser());
  EXPECT_EQ(PfUserSelectBrowserRow(window.browser(), 1), errControlDisabled);
  SetControlVisibility(window.browser(), false, false);
  // The browser is both disabled and hidden at this point, and hidden is the reason given. The
  // test depends on this order of the two checks.
  EXPECT_EQ(PfUserClickBrowserCheckBox(window.browser(), 1, kMark), errControlHidden);
  EXPECT_TRUE(window.script.notifications.empty());
  EXPECT_EQ(PfUserSelectBrowserRow(nullptr, 1), kPfInvalidReferenceErr);
}

TEST(ToolkitDataBrowser, Redraw_AsksForEveryCellOfAShownBrowser) {
  BrowserWindow window;
  window.Add({1, 2});
  Draw1Control(window.browser());
  // Two items in two columns give four cells.
  EXPECT_EQ(window.script.questions.size(), 4u);
  SetControlVisibility(window.browser(), false, false);
  Draw1Control(window.browser());
  // Still the four from before: drawing a hidden browser asks for nothing.
  EXPECT_EQ(window.script.questions.size(), 4u);
}

TEST(ToolkitDataBrowser, Icons_AreCountedUntilReleased) {
  // Compared as a difference, because other objects may already be alive in the test program.
  const long before = PfLiveObjectCount();
  IconRef icon = nullptr;
  ASSERT_EQ(GetIconRef(0, PfFourCC("qvco"), PfFourCC("prnt"), &icon), noErr);
  EXPECT_EQ(PfGetIconType(icon), PfFourCC("prnt"));
  EXPECT_EQ(PfLiveObjectCount(), before + 1);
  EXPECT_EQ(ReleaseIconRef(icon), noErr);
  EXPECT_EQ(PfLiveObjectCount(), before);
  EXPECT_EQ(PfGetIconType(nullptr), 0u);
}

TEST(ToolkitDataBrowser, ViewStyleAndCallbacks_RefuseWhatTheyDontKnow) {
  BrowserWindow window;
  DataBrowserViewStyle style = 0;
  ASSERT_EQ(GetDataBrowserViewStyle(window.browser(), &style), noErr);
  EXPECT_EQ(style, kDataBrowserListView);
  EXPECT_EQ(SetDataBrowserViewStyle(window.browser(), PfFourCC("icnv")), paramErr);
  // The structure names version 7, which the init call doesn't know; it must refuse instead of
  // filling in callbacks.
  DataBrowserCallbacks callbacks{7, {}};
  EXPECT_EQ(InitDataBrowserCallbacks(&callbacks), paramErr);
  EXPECT_EQ(PfAddDataBrowserColumn(window.browser(), kName, kDataBrowserTextType, 0, nullptr),
            paramErr);  // already a column
  EXPECT_EQ(PfAddDataBrowserColumn(window.browser(), 3, kDataBrowserTextType, 0, nullptr),
            paramErr);  // the browser's own question
  DataBrowserPropertyFlags flags = 0;
  EXPECT_EQ(GetDataBrowserPropertyFlags(window.browser(), PfFourCC("none"), &flags),
            errDataBrowserPropertyNotFound);
  // A target has to be an item of the browser, and this one has none.
  EXPECT_EQ(SetDataBrowserTarget(window.browser(), 4), errDataBrowserItemNotFound);
}

TEST(ToolkitDataBrowser, WindowDefinition_ColumnsAndViewStyleReadOrRefused) {
  CFStringRef path = CFStringCreateWithCString(
      nullptr, QV_SOURCE_DIR "/tests/profile_settings/fixtures/browser_columns.bundle",
      kCFStringEncodingUTF8);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
  CFBundleRef bundle = CFBundleCreate(nullptr, url);
  CFRelease(url);
  CFRelease(path);
  ASSERT_NE(bundle, nullptr);
  IBNibRef nib = nullptr;
  ASSERT_EQ(CreateNibReferenceWithCFBundle(bundle, CFSTR("BrowserColumns"), &nib), noErr);
  // Taken with the bundle and the nib open, so the final comparison covers just the windows made
  // from them.
  const long before = PfLiveObjectCount();

  WindowRef window = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Columns"), &window), noErr);
  const ControlID id{PfFourCC("test"), 1};
  ControlRef browser = nullptr;
  ASSERT_EQ(GetControlByID(window, &id, &browser), noErr);
  DataBrowserViewStyle style = 0;
  GetDataBrowserViewStyle(browser, &style);
  EXPECT_EQ(style, kDataBrowserColumnView);
  // The flags come from the window definition: the mark column is mutable and the name column has
  // none. The same variable is used again, so the 0 for the name column must have been written
  // over the earlier value.
  DataBrowserPropertyFlags flags = 0;
  EXPECT_EQ(GetDataBrowserPropertyFlags(browser, kMark, &flags), noErr);
  EXPECT_EQ(flags, kDataBrowserPropertyIsMutable);
  EXPECT_EQ(GetDataBrowserPropertyFlags(browser, kName, &flags), noErr);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(GetDataBrowserPropertyFlags(browser, PfFourCC("icon"), &flags), noErr);
  DisposeWindow(window);

  // Each name is a window in the fixture whose definition has to be refused, with no window handed
  // back.
  for (CFStringRef name :
       {CFSTR("UnknownColumnType"), CFSTR("PropertyNotFourCharacters"), CFSTR("ColumnsNotAnArray"),
        CFSTR("SameColumnTwice"), CFSTR("UnknownViewStyle")}) {
    SCOPED_TRACE(Utf8Of(name));
    // Still holds the disposed window from above on the first pass, so it is reset before the null
    // check.
    window = nullptr;
    EXPECT_EQ(CreateWindowFromNib(nib, name, &window), errNibMalformed);
    EXPECT_EQ(window, nullptr);
  }
  // After five refusals and one disposed window the count is unchanged, so a definition that fails
  // partway must release what it had already built.
  EXPECT_EQ(PfLiveObjectCount(), before);
  DisposeNibReference(nib);
  CFRelease(bundle);
}

}  // namespace

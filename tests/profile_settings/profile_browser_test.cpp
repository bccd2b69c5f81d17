// The profile list browser: item IDs, filling and refreshing, the data, notification and help
// callbacks as the browser asks them, the check-box toggle and row selection.
#include <cstdio>

#include "profile_settings_view.h"

namespace {

using view_test::Entry;
using view_test::ProfileSettingsView;

std::string CellText(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property) {
  PfDataBrowserCell cell{};
  EXPECT_EQ(PfFetchDataBrowserCell(browser, item, property, &cell), noErr);
  return cell.hasText ? view_test::Utf8(cell.text) : "<none>";
}

TEST(ProfileBrowser, ItemIdToIndex_CountsOccupiedSlots_NoRecordIsOnePastTheEnd) {
  ProfileSettingsView view(
      {Entry("A.ICC", "A", 3), Entry("B.ICC", "B", 3), Entry("C.ICC", "C", 3)});
  // Slots with gaps: item IDs count occupied slots, whatever lies between them.
  PlistCurrentForDataBrowser.profiles[7] = Entry("H.ICC", "H", 5);
  // Slots 0, 1, 2 and 7 are now occupied. Item 4 is the fourth occupied slot and gives index 7;
  // item 5 finds no fifth one and gives 500, one past the last slot. Item 0 and items from 500 up
  // are outside the accepted IDs and give -1, so callers have two different "no record" results to
  // handle.
  const struct {
    UInt32 item;
    SInt32 index;
  } cases[] = {{0, -1}, {1, 0}, {3, 2}, {4, 7}, {5, 500}, {499, 500}, {500, -1}, {0xFFFFFFFFu, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(iConvertItemIdtoIndex(c.item), c.index);
  }
}

TEST(ProfileBrowser, Configure_DropsNamesFailingTheRule_CompactsAndListsTwoRows) {
  // The refresh at the end of the view's constructor has already filtered the list when the checks
  // start. "BAD NAME" is dropped, C.ICC moves from slot 2 to slot 1, and slot 2 is left with
  // InMenu 0, which marks it as free. Item IDs follow the compacted list, so item 2 is C.ICC.
  ProfileSettingsView view(
      {Entry("A.ICC", "Alpha", 3), Entry("BAD NAME", "Bad", 3), Entry("C.ICC", "Gamma", 4)});
  EXPECT_EQ(PlistCurrentForDataBrowser.iNum, 2);
  EXPECT_STREQ(PlistCurrentForDataBrowser.profiles[0].FileName, "A.ICC");
  EXPECT_STREQ(PlistCurrentForDataBrowser.profiles[1].FileName, "C.ICC");
  EXPECT_EQ(PlistCurrentForDataBrowser.profiles[2].InMenu, 0);
  EXPECT_EQ(view.Items(), (std::vector<DataBrowserItemID>{1, 2}));
  EXPECT_EQ(CellText(view.browser(), 2, kPropertyFileName), "C.ICC");
}

TEST(ProfileBrowser, Configure_BrowserInColumnView_LeavesBrowserAndListAlone) {
  ProfileSettingsView view({Entry("A.ICC", "Alpha", 3)});
  // No items and a count of 0 removes every row. The browser is empty before the call under test,
  // so a row found later could have come from ConfigureDataBrowser alone.
  RemoveDataBrowserItems(view.browser(), kDataBrowserNoItem, 0, nullptr, 0);
  // This name would be dropped in list view, as the test before shows. Finding it still in slot 1
  // proves that the list wasn't filtered either.
  PlistCurrentForDataBrowser.profiles[1] = Entry("BAD NAME", "Bad", 3);
  PlistCurrentForDataBrowser.iNum = 2;
  ASSERT_EQ(SetDataBrowserViewStyle(view.browser(), kDataBrowserColumnView), noErr);
  ConfigureDataBrowser(view.browser());
  EXPECT_TRUE(view.Items().empty());
  EXPECT_EQ(PlistCurrentForDataBrowser.iNum, 2);
  EXPECT_STREQ(PlistCurrentForDataBrowser.profiles[1].FileName, "BAD NAME");
}

TEST(ProfileBrowser, DataCallback_ServesEachColumnByStateCode) {
  // The check box is on for codes 3, 4 and 6, off for 1, 2 and 5, and missing for 7. Location 4
  // reads "Disk" and 5 reads "Card"; other values such as 7 and 0 give a cell without text. The
  // device icon appears in the rows with codes 2 and 4.
  const struct {
    SInt32 inMenu;
    SInt32 location;
    const char* locationText;
    bool hasCheckBox;
    ThemeButtonValue checkBox;
    bool hasIcon;
  } cases[] = {
      {1, 4, "Disk", true, kThemeButtonOff, false},   {2, 5, "Card", true, kThemeButtonOff, true},
      {3, 4, "Disk", true, kThemeButtonOn, false},    {4, 5, "Card", true, kThemeButtonOn, true},
      {5, 7, "<none>", true, kThemeButtonOff, false}, {6, 0, "<none>", true, kThemeButtonOn, false},
      {7, 4, "Disk", false, kThemeButtonOff, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inMenu);
    // The bytes C3 A9 are one accented letter in UTF-8, so the profile name has to survive the
    // conversion to a CFString and back.
    ProfileSettingsView view({Entry("P.ICC", "Name \xC3\xA9", c.inMenu, c.location)});
    EXPECT_EQ(CellText(view.browser(), 1, kPropertyFileName), "P.ICC");
    EXPECT_EQ(CellText(view.browser(), 1, kPropertyProfileName), "Name \xC3\xA9");
    EXPECT_EQ(CellText(view.browser(), 1, kPropertyLocation), c.locationText);

    PfDataBrowserCell check{};
    ASSERT_EQ(PfFetchDataBrowserCell(view.browser(), 1, kPropertyInMenu, &check), noErr);
    EXPECT_EQ(bool(check.hasButtonValue), c.hasCheckBox);
    // For code 7 the callback supplies no button value, so there is nothing meaningful to compare.
    if (c.hasCheckBox) {
      EXPECT_EQ(check.buttonValue, c.checkBox);
      EXPECT_EQ(check.drawState, kThemeStateActive);
    }
    // The toolkit asks nothing when a check box is clicked in a column without this flag, so the
    // InMenu toggle depends on it.
    DataBrowserPropertyFlags flags = 0;
    GetDataBrowserPropertyFlags(view.browser(), kPropertyInMenu, &flags);
    EXPECT_EQ(flags & kDataBrowserPropertyIsMutable, kDataBrowserPropertyIsMutable);

    PfDataBrowserCell icon{};
    ASSERT_EQ(PfFetchDataBrowserCell(view.browser(), 1, kPropertyDeviceIcon, &icon), noErr);
    EXPECT_EQ(bool(icon.hasIcon), c.hasIcon);
    if (c.hasIcon) {
      // The cell must carry the very icon reference held in the edit state, not another one of the
      // same type.
      EXPECT_EQ(icon.icon, view.custom()->editState.deviceProfileIcon);
    }
  }
}

TEST(ProfileBrowser, DataCallback_SetRequestsAndItemsWithoutRecord_GetNothing) {
  ProfileSettingsView view({Entry("A.ICC", "Alpha", 3)});
  // Item 1 has a record, so the refusal is due to the set request itself. It comes before the item
  // data is used, which is null here.
  EXPECT_EQ(MyGetSetItemData(view.browser(), 1, kPropertyFileName, nullptr, true), -4979);
  // Item 2 names no record, item 500 is beyond the item IDs: nothing is read or supplied (the
  // missing item data would be written to otherwise).
  for (UInt32 item : {0u, 2u, 500u, 70000u}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(MyGetSetItemData(view.browser(), item, kPropertyFileName, nullptr, false), noErr);
    EXPECT_EQ(
        MyGetSetItemData(view.browser(), item, kDataBrowserItemIsEditableProperty, nullptr, false),
        noErr);
  }
  // None of the calls above, the set request included, may have toggled the one real entry.
  EXPECT_EQ(PlistCurrentForDataBrowser.profiles[0].InMenu, 3);
}

// With 500 occupied slots the browser lists items 1 to 500, but iConvertItemIdtoIndex turns 500
// into -1. The last row therefore exists without a record behind it.
TEST(ProfileBrowser, FullList_Item500ShowsNothing) {
  std::vector<ProfileRecord> entries;
  for (int i = 0; i < kProfileListSlots; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%03d.ICC", i);
    entries.push_back(Entry(name, name, 3));
  }
  ProfileSettingsView view(entries);
  ASSERT_EQ(view.Items().size(), 500u);
  // Item IDs start at 1 and the names at P000, so item 499 is P498.ICC.
  EXPECT_EQ(CellText(view.browser(), 499, kPropertyFileName), "P498.ICC");
  EXPECT_EQ(CellText(view.browser(), 500, kPropertyFileName), "<none>");
  // Selecting the row succeeds for the toolkit, while the view keeps selectedItemID at 0 and
  // leaves the fields empty.
  EXPECT_EQ(PfUserSelectBrowserRow(view.browser(), 500), noErr);
  EXPECT_EQ(view.custom()->editState.selectedItemID, 0u);
  EXPECT_EQ(ProfileSettingsView::Text(view.fileField()), "");
}

TEST(ProfileBrowser, CheckBoxClick_TogglesEntrySelectsRowAloneAndFillsEditArea) {
  // The toggle works in pairs: 1 with 3, 2 with 4, and 5 with 6. Code 7 has no check box state to
  // flip and stays as it is, yet the click still selects its row and fills the edit area.
  const struct {
    SInt32 from;
    SInt32 to;
  } cases[] = {{1, 3}, {2, 4}, {3, 1}, {4, 2}, {5, 6}, {6, 5}, {7, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    ProfileSettingsView view({Entry("A.ICC", "Alpha", 3), Entry("DEV.ICC", "Device", c.from, 5)});
    // Another row is selected first, so the test can tell whether the click replaces the selection
    // or adds to it.
    ASSERT_EQ(PfUserSelectBrowserRow(view.browser(), 1), noErr);
    ASSERT_EQ(PfUserClickBrowserCheckBox(view.browser(), 2, kPropertyInMenu), noErr);
    EXPECT_EQ(PlistCurrentForDataBrowser.profiles[1].InMenu, c.to);
    EXPECT_FALSE(IsDataBrowserItemSelected(view.browser(), 1));
    EXPECT_TRUE(IsDataBrowserItemSelected(view.browser(), 2));
    EXPECT_EQ(view.custom()->editState.selectedItemID, 2u);
    EXPECT_EQ(ProfileSettingsView::Text(view.fileField()), "DEV.ICC");
    EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "Device");
    // The entry's location is 5, which the location control shows as value 2.
    EXPECT_EQ(GetControl32BitValue(view.location()), 2);
  }
}

TEST(ProfileBrowser, CheckBoxClick_DeviceEntry2_RedrawsItsCheckBoxOn) {
  ProfileSettingsView view({Entry("DEV.ICC", "Device", 2)});
  PfDataBrowserCell before{};
  // Each fetch asks the data callback again, so the two cells show the state before and after the
  // click: code 2 gives off, code 4 gives on.
  PfFetchDataBrowserCell(view.browser(), 1, kPropertyInMenu, &before);
  EXPECT_EQ(before.buttonValue, kThemeButtonOff);
  ASSERT_EQ(PfUserClickBrowserCheckBox(view.browser(), 1, kPropertyInMenu), noErr);
  EXPECT_EQ(PlistCurrentForDataBrowser.profiles[0].InMenu, 4);
  PfDataBrowserCell after{};
  PfFetchDataBrowserCell(view.browser(), 1, kPropertyInMenu, &after);
  EXPECT_EQ(after.buttonValue, kThemeButtonOn);
}

TEST(ProfileBrowser, RowSelection_FillsEditAreaAndSwitchesHostEntryControl) {
  // The host entry control is enabled for codes 5, 6 and 7 and stays off for 1 and 3. Location 5
  // becomes control value 2; 4 becomes 1, and so does 7, which has no text of its own in the list.
  const struct {
    SInt32 inMenu;
    SInt32 location;
    bool hostEntryEnabled;
    SInt32 locationValue;
  } cases[] = {
      {6, 4, true, 1}, {5, 5, true, 2}, {3, 5, false, 2}, {1, 7, false, 1}, {7, 4, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inMenu);
    ProfileSettingsView view(
        {Entry("A.ICC", "Alpha", 3), Entry("B.ICC", "Beta", c.inMenu, c.location)});
    // Both controls are off after the refresh in the constructor, so finding them on later is the
    // effect of the selection.
    EXPECT_FALSE(IsControlEnabled(view.element(kPSSelectedItemControl)));
    EXPECT_FALSE(IsControlEnabled(view.element(kPSHostEntryControl)));
    ASSERT_EQ(PfUserSelectBrowserRow(view.browser(), 2), noErr);
    EXPECT_TRUE(IsControlEnabled(view.element(kPSSelectedItemControl)));
    EXPECT_EQ(bool(IsControlEnabled(view.element(kPSHostEntryControl))), c.hostEntryEnabled);
    EXPECT_EQ(view.custom()->editState.selectedItemID, 2u);
    EXPECT_EQ(ProfileSettingsView::Text(view.fileField()), "B.ICC");
    EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "Beta");
    EXPECT_EQ(GetControl32BitValue(view.location()), c.locationValue);
  }
}

TEST(ProfileBrowser, Notification_OnlyItemSelectedShowsTheEntry) {
  ProfileSettingsView view({Entry("A.ICC", "Alpha", 3)});
  // The callback is called directly, without a change in the browser's own selection. Message 6 is
  // the deselection notice, so deselecting a row doesn't by itself clear or fill the edit area.
  for (DataBrowserItemNotification message : {1u, 2u, 6u, 7u}) {
    MyItemNotification(view.browser(), 1, message);
    EXPECT_EQ(view.custom()->editState.selectedItemID, 0u) << message;
  }
  MyItemNotification(view.browser(), 1, kDataBrowserItemSelected);
  EXPECT_EQ(view.custom()->editState.selectedItemID, 1u);
  EXPECT_EQ(ProfileSettingsView::Text(view.fileField()), "A.ICC");
}

TEST(ProfileBrowser, Refresh_UnselectsEmptiesFieldsAndListsAgain) {
  ProfileSettingsView view({Entry("A.ICC", "Alpha", 6), Entry("B.ICC", "Beta", 6)});
  ASSERT_EQ(PfUserSelectBrowserRow(view.browser(), 2), noErr);
  // A record written straight into the list shows up after the next refresh. The count is raised
  // along with it, as the list keeps iNum next to the slots.
  PlistCurrentForDataBrowser.profiles[2] = Entry("C.ICC", "Gamma", 3);
  PlistCurrentForDataBrowser.iNum = 3;
  vProfileSettingsRefreshDataBrawser();
  EXPECT_EQ(view.Items(), (std::vector<DataBrowserItemID>{1, 2, 3}));
  // The refresh drops the selection of row 2 completely: the stored item ID, both text fields and
  // the two controls that depend on a selected row go back to their state without one.
  EXPECT_EQ(view.custom()->editState.selectedItemID, 0u);
  EXPECT_EQ(ProfileSettingsView::Text(view.fileField()), "");
  EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "");
  EXPECT_FALSE(IsControlEnabled(view.element(kPSSelectedItemControl)));
  EXPECT_FALSE(IsControlEnabled(view.element(kPSHostEntryControl)));
  EXPECT_EQ(CellText(view.browser(), 3, kPropertyFileName), "C.ICC");
}

TEST(ProfileBrowser, HelpContent_FileNameCellsReferToStringList130) {
  // The list is empty, yet items 5, 7 and 499 get help: the text depends on the item ID and not on
  // a record.
  ProfileSettingsView view({});
  // Both content entries start with a type that the callback doesn't use for its answer. An entry
  // that still has it afterwards was left untouched, which is how the refused requests are
  // checked.
  const HMHelpContent sentinel{kHMCFStringContent, {}};
  // The expected indices fit item % 5 + 1: item 7 gives 3, item 5 gives 1 and item 499 gives 5.
  // Item 0, another column and a dispose request get no content.
  const struct {
    DataBrowserItemID item;
    DataBrowserPropertyID property;
    HMContentRequest request;
    bool provided;
    SInt16 index;
  } cases[] = {
      {7, kPropertyFileName, kHMSupplyContent, true, 3},
      {5, kDataBrowserItemSelfIdentityProperty, kHMSupplyContent, true, 1},
      {499, kPropertyFileName, kHMSupplyContent, true, 5},
      {7, kPropertyProfileName, kHMSupplyContent, false, 0},
      {7, kPropertyFileName, kHMDisposeContent, false, 0},
      {0, kPropertyFileName, kHMSupplyContent, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    HMHelpContentRec content{};
    content.content[0] = sentinel;
    content.content[1] = sentinel;
    HMContentProvidedType provided = kHMContentNotProvided;
    MyItemHelpContent(view.browser(), c.item, c.property, c.request, &provided, &content);
    EXPECT_EQ(provided == kHMContentProvided, c.provided);
    // The first content entry keeps its sentinel in each case; the answer goes into the second.
    EXPECT_EQ(content.content[0].contentType, kHMCFStringContent);
    if (c.provided) {
      EXPECT_EQ(content.content[1].contentType, kHMStringResContent);
      EXPECT_EQ(content.content[1].u.tagStringRes.hmmResID, 130);
      EXPECT_EQ(content.content[1].u.tagStringRes.hmmIndex, c.index);
    } else {
      EXPECT_EQ(content.content[1].contentType, kHMCFStringContent);
    }
  }
  // The browser asks through the installed callback.
  HMHelpContentRec content{};
  // The calls above went to the function directly. This one shows that the view also installed it
  // in the browser, with the same index 3 for item 7.
  HMContentProvidedType provided = kHMContentNotProvided;
  ASSERT_EQ(
      PfFetchDataBrowserHelpContent(view.browser(), 7, kPropertyFileName, &provided, &content),
      noErr);
  EXPECT_EQ(provided, kHMContentProvided);
  EXPECT_EQ(content.content[1].u.tagStringRes.hmmIndex, 3);
}

TEST(ProfileBrowser, ViewLifetime_LeavesNoObjectAlive) {
  // The bundle keeps its strings table once it has been read for the location column.
  { ProfileSettingsView warmUp({Entry("A.ICC", "Alpha", 2)}); }
  // Taken after the warm-up, so the strings table that stays loaded is already in the count.
  const long before = PfLiveObjectCount();
  {
    // The inner scope destroys the view before the second count. The steps in it cover selection,
    // toggling, typing, pasting and refreshing, so a reference kept by one of those paths would
    // show up as a difference.
    ProfileSettingsView view({Entry("A.ICC", "Alpha", 2), Entry("B.ICC", "Beta", 6)});
    PfUserSelectBrowserRow(view.browser(), 2);
    PfUserClickBrowserCheckBox(view.browser(), 1, kPropertyInMenu);
    PfUserFocusControl(view.nameField());
    PfUserTypeText(view.window(), "Xy");
    PfUserPaste(view.window(), "pasted");
    vProfileSettingsRefreshDataBrawser();
  }
  EXPECT_EQ(PfLiveObjectCount(), before);
}

}  // namespace

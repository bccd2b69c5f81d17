// Duplicate checks of the file name and the would-be file name of a key or paste.
#include "../profile_settings/profile_settings_view.h"

namespace {

using view_test::Entry;
using view_test::ProfileSettingsView;

// A duplicate needs the same bytes in the name and the same location. PROF1.ICC counts at location
// 1 and not at 2, and CARD.ICC the other way round; lower case doesn't match. The selected row is
// left out of the comparison, so a profile may keep its own name. ABCDEFGHI and the empty name
// have no duplicate but still turn accept off, because they break the 8.3 rule.
TEST(DuplicateChecks, WithInput_DuplicateAtTheShownLocationDisablesAccept) {
  const struct {
    const char* name;
    SInt32 locationValue;
    DataBrowserItemID selected;
    bool duplicate;
    bool acceptEnabled;
  } cases[] = {
      {"PROF1.ICC", 1, 0, true, false}, {"PROF1.ICC", 2, 0, false, true},
      {"PROF1.ICC", 1, 1, false, true}, {"prof1.icc", 1, 0, false, true},
      {"PROF1.IC", 1, 0, false, true},  {"CARD.ICC", 2, 0, true, false},
      {"CARD.ICC", 2, 2, false, true},  {"ABCDEFGHI", 1, 0, false, false},
      {"", 1, 0, false, false},         {"PROF1.ICC", 3, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.locationValue);
    ProfileSettingsView view({Entry("PROF1.ICC", "One", 3, 4), Entry("CARD.ICC", "Card", 6, 5)}, 1);
    // 0 stands for no selected row.
    if (c.selected != 0) {
      ASSERT_EQ(PfUserSelectBrowserRow(view.browser(), c.selected), noErr);
    }
    // A control keeps its value within its maximum, so the maximum goes up to 3 before the value
    // is set. Otherwise the row with location 3 might test another location.
    SetControl32BitMaximum(view.location(), 3);
    SetControl32BitValue(view.location(), c.locationValue);
    // Accept starts in the state opposite to the expected one, so the check must switch it itself
    // in each row.
    if (c.acceptEnabled) {
      DisableControl(view.accept());
    } else {
      EnableControl(view.accept());
    }
    EXPECT_EQ(bool(bProfileAndLocationDuplexOnEditTextWithInput(view.custom(), c.name)),
              c.duplicate);
    EXPECT_EQ(bool(IsControlEnabled(view.accept())), c.acceptEnabled);
  }
}

// The entry has the name and location value of a real duplicate; only its third argument differs,
// 0 where the used entries have 3 or 6. The search has to skip such a slot even though an old name
// is still in it.
TEST(DuplicateChecks, EmptySlots_NeverMatch) {
  ProfileSettingsView view({Entry("A.ICC", "A", 3)}, 1);
  PlistCurrentForDataBrowser.profiles[5] = Entry("PROF1.ICC", "Gone", 0, 4);
  EXPECT_FALSE(bProfileAndLocationDuplexOnEditTextWithInput(view.custom(), "PROF1.ICC"));
  EXPECT_TRUE(IsControlEnabled(view.accept()));
}

// The function returns true in all three parts, so the return value tells nothing about
// duplicates; only the accept control does.
TEST(DuplicateChecks, OnEditText_ModeZeroOrUnconvertibleText_ChangesNothing) {
  ProfileSettingsView view({Entry("PROF1.ICC", "One", 3, 4)}, 0);
  ProfileSettingsView::SetText(view.fileField(), "PROF1.ICC");
  EnableControl(view.accept());
  EXPECT_TRUE(bProfileAndLocationDuplexOnEditText(view.custom()));
  EXPECT_TRUE(IsControlEnabled(view.accept()));

  // More than 254 bytes don't convert.
  view.custom()->editState.profileEditMode = 1;
  ProfileSettingsView::SetText(view.fileField(), std::string(300, 'A'));
  EXPECT_TRUE(bProfileAndLocationDuplexOnEditText(view.custom()));
  EXPECT_TRUE(IsControlEnabled(view.accept()));

  // The same view with a text that converts turns accept off, which shows that the two earlier
  // parts really skipped the check and didn't merely find the name free.
  ProfileSettingsView::SetText(view.fileField(), "PROF1.ICC");
  EXPECT_TRUE(bProfileAndLocationDuplexOnEditText(view.custom()));
  EXPECT_FALSE(IsControlEnabled(view.accept()));
}

// The check sees the name as it will be after the key. PROF1.IC is free, and the C that completes
// PROF1.ICC turns accept off at once.
TEST(DuplicateChecks, TypingTheFileName_AcceptFollowsDuplicateAndRule) {
  ProfileSettingsView view({Entry("PROF1.ICC", "One", 3, 4)}, 1);
  view.Prepare(view.fileField(), "");
  PfUserTypeText(view.window(), "PROF1.IC");
  EXPECT_TRUE(IsControlEnabled(view.accept()));
  PfUserTypeText(view.window(), "C");
  EXPECT_FALSE(IsControlEnabled(view.accept()));
  // On the card the name is free; the next key judges the present text again.
  ASSERT_EQ(PfUserChoosePopupItem(view.location(), 2), eventNotHandledErr);
  // The caret already stands at the end, so the arrow changes neither text nor selection. Its only
  // effect here is to run the check with the new location.
  PfUserPressKey(view.window(), kRightArrowCharCode, 0);
  EXPECT_TRUE(IsControlEnabled(view.accept()));
  PfUserPressKey(view.window(), kHomeCharCode, 0);  // refused by the filter: judged as well
  EXPECT_TRUE(IsControlEnabled(view.accept()));
  // A leading period passes while typing but not the rule.
  ProfileSettingsView::SetText(view.fileField(), "", 0, 0);
  PfUserTypeText(view.window(), ".");
  EXPECT_EQ(ProfileSettingsView::Text(view.fileField()), ".");
  EXPECT_FALSE(IsControlEnabled(view.accept()));
}

// The judged name is built from the text, the selection and the key or paste, before the field
// changes. With 1..3 selected in ABCD, both delete keys give AD and X gives AXD. With only a
// caret, backspace takes the byte before it and delete the one after it, so at either end one of
// them changes nothing. A second period is refused, and so is a ninth byte before the period.
TEST(WouldBeFileName, KeysAndPastesEditTheTextAtTheSelection) {
  const struct {
    const char* text;
    int start, end;
    const char* key;  // null for a paste
    const char* pasted;
    bool allowed;
    const char* judged;  // the name the duplicate check saw
  } cases[] = {
      {"ABCD", 1, 3, "\b", nullptr, true, "AD"},
      {"ABCD", 1, 3, "\x7F", nullptr, true, "AD"},
      {"ABCD", 1, 3, "X", nullptr, true, "AXD"},
      {"ABCD", 1, 3, nullptr, "XY", true, "AXYD"},
      {"ABCD", 0, 0, "\b", nullptr, true, "ABCD"},
      {"ABCD", 0, 0, "\x7F", nullptr, true, "BCD"},
      {"ABCD", 0, 0, "X", nullptr, true, "XABCD"},
      {"ABCD", 0, 0, nullptr, "XY", true, "XYABCD"},
      {"ABCD", 4, 4, "\b", nullptr, true, "ABC"},
      {"ABCD", 4, 4, "\x7F", nullptr, true, "ABCD"},
      {"ABCD", 4, 4, "X", nullptr, true, "ABCDX"},
      {"ABCD", 4, 4, nullptr, "XY", true, "ABCDXY"},
      {"ABCD", 2, 2, "\b", nullptr, true, "ACD"},
      {"ABCD", 2, 2, "\x7F", nullptr, true, "ABD"},
      {"ABCD", 2, 2, "X", nullptr, true, "ABXCD"},
      {"ABCD", 2, 2, nullptr, ".E", true, "AB.ECD"},
      {"", 0, 0, ".", nullptr, true, "."},
      {"AB.C", 4, 4, nullptr, ".D", false, nullptr},
      {"ABCDEFGH", 8, 8, "I", nullptr, false, nullptr},
      {"ABCDEFGH", 8, 8, nullptr, ".TXT", true, "ABCDEFGH.TXT"},
      {"ABCDEFGHI", 4, 4, nullptr, ".", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " " << c.start << ".." << c.end << " "
                                    << (c.key != nullptr ? int(c.key[0]) : -1));
    ProfileSettingsView view({}, 1);
    // An entry with the would-be name makes the check's verdict visible on the accept control.
    if (c.judged != nullptr) PlistCurrentForDataBrowser.profiles[0] = Entry(c.judged, "Same", 3, 4);
    // Accept starts enabled and a found duplicate disables it. If it is still enabled afterwards,
    // the edit was refused before the duplicate check.
    EnableControl(view.accept());
    // The field must hold the same text as the byte buffer below, because the selection is read
    // from the control while the characters come from the argument.
    ProfileSettingsView::SetText(view.fileField(), c.text, c.start, c.end);
    // The length byte goes in first; the copy after it uses text[0] as its size.
    UInt8 text[256] = {UInt8(std::strlen(c.text))};
    std::memcpy(text + 1, c.text, text[0]);
    const Boolean allowed = c.key != nullptr
                                ? bFilterTypeDetail(view.custom(), true, text, c.key)
                                : bFilterTypeDetailWithPaste(view.custom(), text, c.pasted);
    EXPECT_EQ(bool(allowed), c.allowed);
    // Judged names found their duplicate; refused ones were never judged.
    EXPECT_EQ(bool(IsControlEnabled(view.accept())), c.judged == nullptr);
  }
}

// The lengths sit at the edge: 255 + 1, then 254 + 1 for a key and for a paste, then 1 + 254 with
// the long part in the paste. Both parts have to count toward the limit, whichever one is long.
TEST(WouldBeFileName, TextsBeyondTheBuffer_RefusedWithoutOverrun) {
  ProfileSettingsView view({}, 1);
  UInt8 text[256] = {255};
  std::memset(text + 1, '.', 255);
  EXPECT_FALSE(bFilterTypeDetail(view.custom(), true, text, "A"));
  text[0] = 254;
  EXPECT_FALSE(bFilterTypeDetail(view.custom(), true, text, "A"));
  EXPECT_FALSE(bFilterTypeDetailWithPaste(view.custom(), text, "A"));
  const std::string pasted(254, 'A');
  text[0] = 1;
  EXPECT_FALSE(bFilterTypeDetailWithPaste(view.custom(), text, pasted.c_str()));
  // Without a selection to read there is no would-be name.
  view.custom()->profileSettingsControls[kPSFileNameField] = nullptr;
  // The text is now empty, so "A" alone would make a fine name and the refusal can only come from
  // the null control.
  text[0] = 0;
  EXPECT_FALSE(bFilterTypeDetail(view.custom(), true, text, "A"));
}

}  // namespace

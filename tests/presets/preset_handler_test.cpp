// The preset handler, driven by user actions routed through the toolkit to the container, and
// the saved custom preset values.
#include <algorithm>

#include "pane_window.h"
#include "presets/rules.h"

namespace {

// The 18 advanced popups' values, in preset order.
std::vector<SInt32> AdvancedValues(const PaneWindow& pane) {
  // Both this list and PresetColumn follow the row order of cstPresetColumns, so the two can be
  // compared element by element. Each row names its popup by slot.
  std::vector<SInt32> values;
  for (const PresetColumnRow& row : cstPresetColumns) {
    values.push_back(GetControl32BitValue(pane.Slot(row.slot)));
  }
  return values;
}

// Gives every advanced popup the same value. The tests call it before the event or restore they
// check, so that the values found afterwards tell whether the popups were written or left alone.
void SetAdvancedValues(const PaneWindow& pane, SInt32 value) {
  for (const PresetColumnRow& row : cstPresetColumns) {
    SetControl32BitValue(pane.Slot(row.slot), value);
  }
}

// Presets count from 1, like the popup's items, while the row's array starts at 0: preset 1 reads
// preset[0]. A preset of 0 must not be passed.
std::vector<SInt32> PresetColumn(int preset) {
  std::vector<SInt32> values;
  for (const PresetColumnRow& row : cstPresetColumns) values.push_back(row.preset[preset - 1]);
  return values;
}

// The 18 values that a reset followed by a restore must show, in the row order of
// cstPresetColumns. They are written out here so that the check does not lean on the values the
// reset itself uses.
const std::vector<SInt32> kDefaultSequence = {2, 2, 2, 1, 2, 2, 1, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, 1};

TEST(PresetHandler, ClickOnPairedCheckBox_ClearsPartner) {
  struct Case {
    const char* clicked;
    const char* partner;
    SInt32 clickedBefore;
  };
  // Half of the rows would pass on the rules alone; the others need the pair logic.
  const Case cases[] = {
      {"ColorSeparationCheckBox", "ColorAsGrayCheckBox", 0},
      {"ColorSeparationCheckBox", "ColorAsGrayCheckBox", 1},
      {"ColorAsGrayCheckBox", "ColorSeparationCheckBox", 0},
      {"ColorAsGrayCheckBox", "ColorSeparationCheckBox", 1},
      {"EconoModeCheckBox", "GlossyModeCheckBox", 0},
      {"EconoModeCheckBox", "GlossyModeCheckBox", 1},
      {"GlossyModeCheckBox", "EconoModeCheckBox", 0},
      {"GlossyModeCheckBox", "EconoModeCheckBox", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "click " << c.clicked << " from " << c.clickedBefore);
    // A new pane for each row keeps the boxes set by one case from deciding the next.
    PaneWindow pane;
    pane.InstallPresetHandler();
    pane.Set(c.clicked, c.clickedBefore);
    pane.Set(c.partner, 1);
    // The handler clears the partner but reports the click as not handled, which lets the toolkit
    // go on and toggle the clicked box itself.
    ASSERT_EQ(PfUserClickControl(pane.Named(c.clicked)), eventNotHandledErr);
    // From 0 the box ends at 1, from 1 at 0. In the second case both boxes end up off: the partner
    // is cleared even by a click that turns the clicked box off.
    EXPECT_EQ(pane.Value(c.clicked), 1 - c.clickedBefore);  // the toolkit still toggles it
    EXPECT_EQ(pane.Value(c.partner), 0);
  }
}

TEST(PresetHandler, ClickOnOtherControl_LeavesPairsAlone) {
  PaneWindow pane;
  pane.InstallPresetHandler();
  pane.Set("EconoModeCheckBox", 1);
  ASSERT_EQ(PfUserClickControl(pane.Named("ImageEdgeEnhanceCheckBox")), eventNotHandledErr);
  EXPECT_EQ(pane.Value("EconoModeCheckBox"), 1);
}

TEST(PresetHandler, RedrawWithFixedPreset_HoldsItsColumn) {
  // Popup items start at 1, so the loop runs from 1 up to and including kFixedPresetCount.
  for (int preset = 1; preset <= kFixedPresetCount; ++preset) {
    SCOPED_TRACE(testing::Message() << "preset " << preset);
    PaneWindow pane;
    pane.InstallPresetHandler();
    pane.Set("QuickColorPopup", preset);
    SetAdvancedValues(pane, kPopupItems);
    // No click is needed: a redraw of the container is enough to make the handler apply the
    // preset.
    ASSERT_EQ(PfUserRedrawControl(pane.container()), eventNotHandledErr);
    EXPECT_EQ(AdvancedValues(pane), PresetColumn(preset));
    // The rules ran after the preset: only the custom item unlocks the advanced button.
    EXPECT_FALSE(pane.Enabled("GoToAdvancedOptionsButton"));

    // The popups are held at the preset: a change is undone by the next event.
    pane.Set("TextHalftonePopup", kPopupItems);
    // Only one popup was changed by hand, yet the whole column is compared again, so the second
    // pass must also leave the other popups at the preset.
    ASSERT_EQ(PfUserRedrawControl(pane.container()), eventNotHandledErr);
    EXPECT_EQ(AdvancedValues(pane), PresetColumn(preset));
  }
}

TEST(PresetHandler, CustomItem_PutsSavedValuesBack) {
  PaneWindow pane;
  pane.InstallPresetHandler();
  // CustomColorOptions is a global that outlives the pane, so a test that depends on its content
  // fills it first.
  std::fill(std::begin(CustomColorOptions), std::end(CustomColorOptions), 4);
  // The two fours are unrelated: this one picks the fourth item, the custom one, while the fill
  // above makes 4 the saved value of each popup.
  pane.Set("QuickColorPopup", 4);
  ASSERT_EQ(PfUserRedrawControl(pane.container()), eventNotHandledErr);
  EXPECT_EQ(AdvancedValues(pane), std::vector<SInt32>(kAdvancedPopupCount, 4));
  EXPECT_TRUE(pane.Enabled("GoToAdvancedOptionsButton"));
}

TEST(PresetHandler, ThreeItemPresetPopup_ItemThreeIsFixedPreset) {
  PaneWindow pane;
  pane.InstallPresetHandler();
  std::fill(std::begin(CustomColorOptions), std::end(CustomColorOptions), 4);
  PaneWindow::SetItemCount(pane.Named("QuickColorPopup"), 3);
  pane.Set("QuickColorPopup", 3);
  ASSERT_EQ(PfUserRedrawControl(pane.container()), eventNotHandledErr);
  // Item 3 is the last of this popup, yet it must not count as the custom item. If it did, the
  // popups would show the saved fours instead of the third column.
  EXPECT_EQ(AdvancedValues(pane), PresetColumn(3));
}

// Regression: a preset popup without items reads 0 for its value and its maximum, which must
// not pass for the custom item.
TEST(PresetHandler, NoPresetChosen_SetsNoPopupButRunsRules) {
  PaneWindow pane;
  pane.InstallPresetHandler();
  std::fill(std::begin(CustomColorOptions), std::end(CustomColorOptions), 4);
  PaneWindow::SetItemCount(pane.Named("QuickColorPopup"), 0);
  // Checks the precondition: with no items the popup really reads 0, so the redraw below meets the
  // case without a preset.
  ASSERT_EQ(pane.Value("QuickColorPopup"), 0);
  SetAdvancedValues(pane, kPopupItems);
  // Both boxes of the pair are set on without a click, so the pair logic has no part in clearing
  // EconoModeCheckBox; that is left to the rules.
  pane.Set("GlossyModeCheckBox", 1);
  pane.Set("EconoModeCheckBox", 1);
  ASSERT_EQ(PfUserRedrawControl(pane.container()), eventNotHandledErr);
  EXPECT_EQ(AdvancedValues(pane), std::vector<SInt32>(kAdvancedPopupCount, kPopupItems));
  EXPECT_EQ(pane.Value("EconoModeCheckBox"), 0);  // rule 18 ran
}

TEST(PresetHandler, CommandEvent_SkipsPairsOnly) {
  PaneWindow pane;
  pane.InstallPresetHandler();
  pane.Set("QuickColorPopup", 2);
  pane.Set("EconoModeCheckBox", 1);
  // With the glossy box off, the rule that cleared EconoModeCheckBox in the test above has no
  // reason to act, so the box can be expected to stay on.
  pane.Set("GlossyModeCheckBox", 0);
  SetAdvancedValues(pane, kPopupItems);
  // The focused control makes the command pass through the container on its way up.
  ASSERT_EQ(SetKeyboardFocus(pane.window(), pane.Named("EconoModeCheckBox"), 0), noErr);
  // The status is not looked at here; the preset column and the disabled button show that the
  // handler ran for the command.
  PfUserSendCommand(pane.window(), PfFourCC("abcd"));
  EXPECT_EQ(AdvancedValues(pane), PresetColumn(2));
  EXPECT_EQ(pane.Value("EconoModeCheckBox"), 1);
  EXPECT_FALSE(pane.Enabled("GoToAdvancedOptionsButton"));
}

TEST(PresetHandler, NoCurrentDialog_DoesNothing) {
  PaneWindow pane;
  pane.InstallPresetHandler();
  pane.Set("QuickColorPopup", 2);
  SetAdvancedValues(pane, kPopupItems);
  // Cleared only after the pane is set up, so the handler is installed and does get the event, but
  // finds no dialog to work on.
  globalContext = nullptr;
  EXPECT_EQ(PfUserRedrawControl(pane.container()), eventNotHandledErr);
  EXPECT_EQ(AdvancedValues(pane), std::vector<SInt32>(kAdvancedPopupCount, kPopupItems));
}

TEST(CustomPresets, ResetThenRestore_SetsDefaults) {
  PaneWindow pane;
  // Sevens in every entry make the zeros checked below the work of the reset, which also has to
  // clear the entries past the popups' own.
  std::fill(std::begin(CustomColorOptions), std::end(CustomColorOptions), 7);
  vRefreshCustomProfilesAsDefault();
  for (int i = kAdvancedPopupCount; i < kCustomColorOptionCount; ++i) {
    EXPECT_EQ(CustomColorOptions[i], 0) << "entry " << i;
  }
  // The popups are moved away after the reset, so the defaults seen at the end can only have come
  // from the restore.
  SetAdvancedValues(pane, kPopupItems);
  vSetCustomProfilesAsCurrent();
  EXPECT_EQ(AdvancedValues(pane), kDefaultSequence);
}

TEST(CustomPresets, CaptureThenRestore_KeepsEveryPopup) {
  PaneWindow pane;
  std::vector<SInt32> shown;
  for (int i = 0; i < kAdvancedPopupCount; ++i) {
    // Runs through 1 to kPopupItems and starts again: index 0 gives 1, index 1 gives 2, index
    // kPopupItems gives 1. Neighbouring popups differ, so values restored to the wrong slot would
    // show.
    shown.push_back(1 + i % kPopupItems);
    SetControl32BitValue(pane.Slot(cstPresetColumns[i].slot), shown.back());
  }
  vGetCustomProfilesAsCurrent();
  SetAdvancedValues(pane, 1);
  vSetCustomProfilesAsCurrent();
  EXPECT_EQ(AdvancedValues(pane), shown);
}

TEST(CustomPresets, EmptySlot_CapturesZeroAndRestoresNothing) {
  PaneWindow pane;
  // Row 17 is the last of the 18, and its control is taken away. Row 16 beside it shows that the
  // remaining popups are still captured and restored.
  pane.custom().controls[cstPresetColumns[17].slot] = nullptr;
  SetAdvancedValues(pane, 3);
  vGetCustomProfilesAsCurrent();
  EXPECT_EQ(CustomColorOptions[17], 0);
  EXPECT_EQ(CustomColorOptions[16], 3);
  vSetCustomProfilesAsCurrent();
  EXPECT_EQ(GetControl32BitValue(pane.Slot(cstPresetColumns[16].slot)), 3);
}

TEST(CustomPresets, Restore_UsesLowSixteenBits) {
  PaneWindow pane;
  // Gives the other entries their defaults, so that entry 0 is the only unusual value in the
  // restore.
  vRefreshCustomProfilesAsDefault();
  CustomColorOptions[0] = 0x10003;  // 3 in the low half; clamped to the maximum as a whole
  vSetCustomProfilesAsCurrent();
  // 0x10003 is 65539, or 65536 + 3. Only the low 16 bits reach the popup, which leaves 3.
  EXPECT_EQ(GetControl32BitValue(pane.Slot(cstPresetColumns[0].slot)), 3);
}

}  // namespace

// The constraint engine: the expression fold, the condition operators, rule application and the
// single pass over the rule table, on real toolkit controls in the slots the rules name.
#include <cstring>
#include <vector>

#include "pane_window.h"
#include "presets/rules.h"

namespace {

// A term pairs a control name with a number and a comparison code. This one holds while the box's
// value is 1.
constexpr ColorOptionTerm kGrayChecked = {"ColorAsGrayCheckBox", "Checked", 1, kCstEqual};
constexpr ColorOptionTerm kSeparationChecked = {"ColorSeparationCheckBox", "Checked", 1, kCstEqual};

// A rule on conditions over the two check boxes, greying out ImageRGBSourcePopup.
ColorOptionRule TwoConditionRule(std::vector<SInt32> expression, SInt32 conditionCount = 2) {
  // Value-initialised, so expression entries the caller leaves out are 0, which reads as operand 0
  // and not as an end. Short expressions therefore have to carry their own kCstEnd.
  ColorOptionRule rule{};
  rule.kind = kCstRuleValueChange;
  rule.conditionCount = conditionCount;
  rule.conditions[0] = kGrayChecked;
  rule.conditions[1] = kSeparationChecked;
  // The second bound keeps an overlong list from writing past the rule's fixed array.
  for (std::size_t i = 0; i < expression.size() && i < rule.expression.size(); ++i) {
    rule.expression[i] = expression[i];
  }
  rule.target = {"ImageRGBSourcePopup", "", -1, kCstEnd};
  rule.change = rule.target;
  rule.actionCount = 1;
  rule.actions[0] = {kCstGrayOut, 0};
  return rule;
}

// The fold starts from condition 0, remembers the operand read last, and lets an operator combine
// that operand into the running result. For {0, 1, kCstOr, kCstEnd} with gray 0 and separation 1,
// it starts at 0, ends up with operand 1 (true), and the or gives 1. With no operand read yet, the
// remembered value is false, so a leading and gives 0 while a leading or leaves condition 0 as it
// was.
TEST(Constraints, ExpressionFold_CombinesLeftToRight) {
  struct Case {
    const char* what;
    std::vector<SInt32> expression;
    SInt32 gray, separation;
    Boolean expected;
  };
  const Case cases[] = {
      {"end mark alone is the first condition", {kCstEnd}, 1, 0, 1},
      {"end mark alone ignores the second", {kCstEnd}, 0, 1, 0},
      {"or of both", {0, 1, kCstOr, kCstEnd}, 0, 1, 1},
      {"or of neither", {0, 1, kCstOr, kCstEnd}, 0, 0, 0},
      {"and of both", {0, 1, kCstAnd, kCstEnd}, 1, 1, 1},
      {"and of one", {0, 1, kCstAnd, kCstEnd}, 1, 0, 0},
      {"and before any operand combines with false", {kCstAnd, kCstEnd}, 1, 1, 0},
      {"or before any operand keeps the first", {kCstOr, kCstEnd}, 1, 0, 1},
      {"grouping marks are skipped", {kCstOpenParen, 1, kCstCloseParen, kCstOr, kCstEnd}, 0, 1, 1},
      {"unknown codes are skipped", {1, 1500, kCstOr, kCstEnd}, 0, 1, 1},
      {"entries after the end mark are not read", {kCstEnd, 1, kCstOr}, 0, 1, 0},
      {"operand past the result buffer is false", {25, kCstOr, kCstEnd}, 0, 1, 0},
      {"largest operand is false", {999, kCstOr, kCstEnd}, 0, 1, 0},
  };
  // One pane serves all the cases because each case sets both boxes before matching, so nothing
  // carries over.
  PaneWindow pane;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pane.Set("ColorAsGrayCheckBox", c.gray);
    pane.Set("ColorSeparationCheckBox", c.separation);
    EXPECT_EQ(bMatchRule(TwoConditionRule(c.expression)), c.expected);
  }
}

TEST(Constraints, ExpressionWithoutEndMark_ReadsAllFortyEntries) {
  PaneWindow pane;
  pane.Set("ColorAsGrayCheckBox", 0);
  pane.Set("ColorSeparationCheckBox", 1);
  // Only the fortieth entry combines: the fold has to reach it and stop there.
  std::vector<SInt32> expression(kCstMaxExpression, kCstOpenParen);
  // Gray is 0, so the running result starts false, and operand 1 is the checked separation box.
  // The filler marks between are skipped. A fold that stopped one entry early would miss the or at
  // index 39 and return 0.
  expression[0] = 1;
  expression[kCstMaxExpression - 1] = kCstOr;
  EXPECT_EQ(bMatchRule(TwoConditionRule(expression)), 1);
}

// The expression ors condition 1 into condition 0. Both boxes are checked, so count 1 still gives
// 1 from the first condition alone, while 0 and -3 evaluate nothing and both operands stay false.
TEST(Constraints, ConditionCounts_ClampedToResultBuffer) {
  PaneWindow pane;
  pane.Set("ColorAsGrayCheckBox", 1);
  pane.Set("ColorSeparationCheckBox", 1);
  struct Case {
    SInt32 conditionCount;
    Boolean expected;
  };
  // No condition leaves the cleared buffer; a count past the buffer evaluates 20 conditions
  // (the rest of the list holds empty names) without writing beyond it.
  const Case cases[] = {{0, 0}, {-3, 0}, {1, 1}, {kCstMaxConditions, 1}, {25, 1}, {100000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conditionCount);
    EXPECT_EQ(bMatchRule(TwoConditionRule({1, kCstOr, kCstEnd}, c.conditionCount)), c.expected);
  }
}

// The rows with -1 tell signed from unsigned comparison: read as unsigned, -1 would be the largest
// value and both results would flip. The last three rows compare equal values under codes that are
// not comparisons, and the expected result is false.
TEST(Constraints, ConditionOperators_CompareSigned) {
  struct Case {
    SInt32 op;
    SInt32 controlValue, termValue;
    Boolean expected;
  };
  const Case cases[] = {
      {kCstEqual, 2, 2, 1},         {kCstEqual, 2, 3, 0},        {kCstNotEqual, 2, 3, 1},
      {kCstNotEqual, 2, 2, 0},      {kCstLess, 2, 3, 1},         {kCstLess, 3, 3, 0},
      {kCstLess, -1, 0, 1},         {kCstGreater, 3, 2, 1},      {kCstGreater, 2, 2, 0},
      {kCstGreater, -1, 0, 0},      {kCstLessEqual, 3, 3, 1},    {kCstLessEqual2, 3, 3, 1},
      {kCstLessEqual2, 4, 3, 0},    {kCstGreaterEqual, 3, 3, 1}, {kCstGreaterEqual2, 3, 3, 1},
      {kCstGreaterEqual2, 2, 3, 0}, {kCstAssign, 2, 2, 0},       {1008, 2, 2, 0},
      {kCstEnd, 2, 2, 0},
  };
  PaneWindow pane;
  ControlRef popup = pane.Named("ImageRGBSourcePopup");
  // Setting a control's value pins it to the control's range, so the minimum has to drop below
  // zero before -1 can be stored. The assertion in the loop confirms that each value was taken
  // unchanged.
  SetControl32BitMinimum(popup, -5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "op " << c.op << ": " << c.controlValue << " vs " << c.termValue);
    SetControl32BitValue(popup, c.controlValue);
    ASSERT_EQ(GetControl32BitValue(popup), c.controlValue);
    // With the end mark alone, the rule's result is condition 0 itself, so each row checks one
    // operator without the fold mixing in.
    ColorOptionRule rule = TwoConditionRule({kCstEnd}, 1);
    rule.conditions[0] = {"ImageRGBSourcePopup", "", c.termValue, c.op};
    EXPECT_EQ(bMatchRule(rule), c.expected);
  }
}

TEST(Constraints, UnknownConditionName_IsFalseAndEnablesTarget) {
  PaneWindow pane;
  // Disabled beforehand, so that the enabling below is a visible change and not the state the
  // popup started in.
  DisableControl(pane.Named("ImageRGBSourcePopup"));
  ColorOptionRule rule = TwoConditionRule({kCstEnd}, 1);
  // An empty slot reads 0, so a lookup that fell back to a value read would make this hold.
  rule.conditions[0] = {"NoSuchControl", "", 0, kCstEqual};
  EXPECT_EQ(bMatchRule(rule), 0);
  // The second argument is the state the target should get: true enables it, false lets a grey-out
  // action disable it. It is therefore the opposite of the match result, and a rule that does not
  // hold passes true.
  vActOptionByRule(rule, true);
  EXPECT_TRUE(pane.Enabled("ImageRGBSourcePopup"));
}

TEST(Constraints, DuplicateName_ActsOnFirstRow) {
  PaneWindow pane;
  ControlRef second = nullptr;
  const ControlID id{PfFourCC("qvco"), 1131};
  const Rect bounds{380, 10, 390, 200};
  ASSERT_EQ(PfCreateControl(pane.window(), pane.container(), kControlKindPopupButton, &id, &bounds,
                            nullptr, &second),
            noErr);
  // Slot 41 gets a popup of its own, separate from the one in slot 9, so the checks below can tell
  // which of the two the name ImageHalftonePopup led to. The window owns this control and disposes
  // of it with the rest.
  pane.custom().controls[41] = second;
  pane.Set("ColorAsGrayCheckBox", 1);
  ColorOptionRule rule = TwoConditionRule({kCstEnd}, 1);
  rule.target = {"ImageHalftonePopup", "", -1, kCstEnd};
  ASSERT_EQ(bMatchRule(rule), 1);
  vActOptionByRule(rule, false);
  EXPECT_FALSE(IsControlEnabled(pane.Slot(9)));
  EXPECT_TRUE(IsControlEnabled(second));
}

// The enable argument is false in all three calls, so the action list alone decides whether the
// popup is disabled. The case that does disable it comes last, since the earlier checks need it
// still enabled.
TEST(Constraints, RuleActions_CountAndCodes) {
  PaneWindow pane;
  ColorOptionRule rule = TwoConditionRule({kCstEnd}, 1);
  rule.actions[0] = {1500, 0};  // no grey-out
  vActOptionByRule(rule, false);
  EXPECT_TRUE(pane.Enabled("ImageRGBSourcePopup"));
  rule.actions[0] = {kCstGrayOut, 0};
  // The grey-out code is back in entry 0, but a count of 0 means that it is not reached.
  rule.actionCount = 0;
  vActOptionByRule(rule, false);
  EXPECT_TRUE(pane.Enabled("ImageRGBSourcePopup"));
  rule.actionCount = 1000;  // clamped to the action list
  vActOptionByRule(rule, false);
  EXPECT_FALSE(pane.Enabled("ImageRGBSourcePopup"));
}

TEST(Constraints, HoldingRule_ClearsThenDisablesTarget) {
  PaneWindow pane;
  pane.Set("ColorAsGrayCheckBox", 1);
  pane.Set("ColorSeparationCheckBox", 1);
  // Both boxes are checked, and the gray box wins: separation is set to 0 and then disabled, while
  // gray keeps its value and stays usable.
  vColorPresetConstraints();
  EXPECT_EQ(pane.Value("ColorSeparationCheckBox"), 0);
  EXPECT_FALSE(pane.Enabled("ColorSeparationCheckBox"));
  EXPECT_EQ(pane.Value("ColorAsGrayCheckBox"), 1);
  EXPECT_TRUE(pane.Enabled("ColorAsGrayCheckBox"));

  // Once the rule stops holding the box is usable again, but nothing restores its value.
  pane.Set("ColorAsGrayCheckBox", 0);
  vColorPresetConstraints();
  EXPECT_TRUE(pane.Enabled("ColorSeparationCheckBox"));
  EXPECT_EQ(pane.Value("ColorSeparationCheckBox"), 0);
}

// The two modes exclude each other, and the outcome does not depend on which box was set first:
// economy gives way to glossy.
TEST(Constraints, GlossyAndEconomy_EconomyClearedGlossyKept) {
  PaneWindow pane;
  pane.Set("GlossyModeCheckBox", 1);
  pane.Set("EconoModeCheckBox", 1);
  vColorPresetConstraints();
  EXPECT_EQ(pane.Value("EconoModeCheckBox"), 0);
  EXPECT_FALSE(pane.Enabled("EconoModeCheckBox"));
  EXPECT_EQ(pane.Value("GlossyModeCheckBox"), 1);
  EXPECT_TRUE(pane.Enabled("GlossyModeCheckBox"));
}

TEST(Constraints, GlossyAndGray_PopupsStayDisabledUntilNextPass) {
  const char* const grayLocked[] = {"ImageRGBSourcePopup", "TextDestinationProfilePopup",
                                    "SimulationSourcePopup", "GraphicsRGBSourcePopup"};
  PaneWindow pane;
  pane.Set("GlossyModeCheckBox", 1);
  pane.Set("ColorAsGrayCheckBox", 1);
  // The popups are locked because the gray box is still checked when their rules are evaluated.
  // The same pass then clears the box but does not return to the popups.
  vColorPresetConstraints();
  EXPECT_EQ(pane.Value("ColorAsGrayCheckBox"), 0);
  EXPECT_FALSE(pane.Enabled("ColorAsGrayCheckBox"));  // rule 19 decides, after rule 2
  for (const char* name : grayLocked) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(pane.Enabled(name));
  }
  // This pass reads the gray box as 0 from the start, so the rules that locked the popups no
  // longer hold and they are enabled again.
  vColorPresetConstraints();
  for (const char* name : grayLocked) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(pane.Enabled(name));
  }
}

TEST(Constraints, PopupRules_FollowSourceAndDestination) {
  struct Case {
    const char* setName;
    SInt32 value;
    const char* target;
    bool enabled;
  };
  const Case cases[] = {
      {"ImageRGBSourcePopup", 1, "ImageRenderIntentPopup", false},  // source "None"
      {"ImageRGBSourcePopup", 2, "ImageRenderIntentPopup", true},
      {"TextDestinationProfilePopup", 2, "TextGrayTreatmentPopup", false},  // not "Auto"
      {"TextDestinationProfilePopup", 1, "TextGrayTreatmentPopup", true},
      {"SimulationSourcePopup", 1, "SimulationGrayTreatmentPopup", false},
      {"SimulationSourcePopup", 3, "SimulationRenderIntentPopup", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setName << "=" << c.value << " -> " << c.target);
    // A new window for each case, so that a popup disabled or changed by one case cannot influence
    // the next.
    PaneWindow pane;
    pane.Set(c.setName, c.value);
    vColorPresetConstraints();
    EXPECT_EQ(pane.Enabled(c.target), c.enabled);
  }
}

// The item number counts, not the position at the end of the menu: item 6 of 6 and item 3 of 3
// stay locked, while item 4 of 6 unlocks the button.
TEST(Constraints, AdvancedButton_UnlockedOnlyAtItemFour) {
  struct Case {
    SInt16 items;
    SInt32 chosen;
    bool enabled;
  };
  const Case cases[] = {{4, 4, true}, {4, 3, false}, {6, 4, true}, {6, 6, false}, {3, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items, item " << c.chosen);
    PaneWindow pane;
    // Must come before the value is set: it resets the popup to item 1 and sets the maximum that
    // limits the choice.
    PaneWindow::SetItemCount(pane.Named("QuickColorPopup"), c.items);
    pane.Set("QuickColorPopup", c.chosen);
    vColorPresetConstraints();
    EXPECT_EQ(pane.Enabled("GoToAdvancedOptionsButton"), c.enabled);
  }
}

// The starting states differ so that interference in either direction would show: the image box is
// checked and enabled, which reveals clearing or disabling, and the text box is disabled, which
// reveals enabling.
TEST(Constraints, EdgeEnhancementRules_TouchNoControl) {
  PaneWindow pane;
  pane.Set("EconoModeCheckBox", 1);
  pane.Set("EdgeTypePopup", 1);
  pane.Set("ImageEdgeEnhanceCheckBox", 1);
  DisableControl(pane.Named("TextEdgeEnhanceCheckBox"));
  vColorPresetConstraints();
  EXPECT_TRUE(pane.Enabled("ImageEdgeEnhanceCheckBox"));
  EXPECT_EQ(pane.Value("ImageEdgeEnhanceCheckBox"), 1);
  EXPECT_FALSE(pane.Enabled("TextEdgeEnhanceCheckBox"));
  EXPECT_TRUE(pane.Enabled("GraphicsEdgeEnhanceCheckBox"));
}

// A normal pass clears and disables economy for this pair of boxes, so finding it unchanged shows
// that the pass did nothing without a context.
TEST(Constraints, NoCurrentDialog_ChangesNothing) {
  PaneWindow pane;
  pane.Set("GlossyModeCheckBox", 1);
  pane.Set("EconoModeCheckBox", 1);
  ExtensionContext* saved = globalContext;
  globalContext = nullptr;
  vColorPresetConstraints();
  globalContext = saved;
  EXPECT_EQ(pane.Value("EconoModeCheckBox"), 1);
  EXPECT_TRUE(pane.Enabled("EconoModeCheckBox"));
}

TEST(Constraints, RuleIndexOutsideTable_IsFalseAndInert) {
  PaneWindow pane;
  pane.Set("ColorAsGrayCheckBox", 1);
  // One below the first row, one past the last, and far beyond the table.
  for (int index : {-1, kCstColorOptionRows, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(bMatchCondition(index), 0);
    vValueChange(index);
    vActOption(index);
  }
  EXPECT_EQ(pane.Value("ColorAsGrayCheckBox"), 1);
}

}  // namespace

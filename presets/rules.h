// Colour-preset rules, internal to the presets: codes, rule records, the rule table, the preset
// columns of the advanced popups and the engine's per-rule steps.
#pragma once

#include <array>

#include "platform/Platform.h"

// ---- Codes: conditions, expressions, changes, actions and rule kinds share one numbering ----

constexpr SInt32 kCstOpenParen = 1001;   // grouping mark, skipped
constexpr SInt32 kCstCloseParen = 1002;  // grouping mark, skipped
constexpr SInt32 kCstAnd = 1003;
constexpr SInt32 kCstOr = 1004;
constexpr SInt32 kCstEqual = 1005;
constexpr SInt32 kCstNotEqual = 1006;
constexpr SInt32 kCstAssign = 1007;
constexpr SInt32 kCstLess = 1009;
constexpr SInt32 kCstGreater = 1010;
constexpr SInt32 kCstLessEqual = 1011;
constexpr SInt32 kCstLessEqual2 = 1012;
constexpr SInt32 kCstGreaterEqual = 1013;
constexpr SInt32 kCstGreaterEqual2 = 1014;
constexpr SInt32 kCstEnd = 1017;
constexpr SInt32 kCstEndOfRules = 1019;
constexpr SInt32 kCstRuleValueChange = 1022;
constexpr SInt32 kCstGrayOut = 1027;

// Expression entries below this value are operands: indexes of condition results.
constexpr SInt32 kCstFirstCode = 1000;

// ---- Limits of the engine ----

constexpr int kCstNameLength = 32;
constexpr int kCstMaxConditions = 20;                           // size of the rule result buffer
constexpr int kCstConditionListLength = kCstMaxConditions + 1;  // and the end term
constexpr int kCstMaxExpression = 40;                           // entries read at most
constexpr int kCstMaxActions = 8;

// ---- Records ----

// A control name with a value and an operator: a condition, a rule's target or its change.
struct ColorOptionTerm {
  char controlName[kCstNameLength];
  char choiceLabel[kCstNameLength];  // for readers only
  SInt32 value;
  SInt32 op;
};

struct ColorOptionAction {
  SInt32 op;
  SInt32 operand;
};

using ColorOptionConditionList = std::array<ColorOptionTerm, kCstConditionListLength>;
using ColorOptionExpression = std::array<SInt32, kCstMaxExpression>;
using ColorOptionActionList = std::array<ColorOptionAction, kCstMaxActions>;

struct ColorOptionRule {
  SInt32 kind;
  SInt32 conditionCount;
  ColorOptionConditionList conditions;
  SInt32 expressionLength;  // for readers only
  ColorOptionExpression expression;
  ColorOptionTerm target;
  ColorOptionTerm change;
  SInt32 actionCount;
  ColorOptionActionList actions;
};

// The rules in evaluation order, then the end row.
constexpr int kCstColorOptionRows = 25;
extern const ColorOptionRule cstColorOption[kCstColorOptionRows];

// ---- Preset columns of the 18 advanced popups ----

constexpr int kAdvancedPopupCount = 18;
constexpr int kFixedPresetCount = 3;

struct PresetColumnRow {
  SInt32 slot;
  SInt16 preset[kFixedPresetCount];  // item numbers of presets 1, 2 and 3
};

// In the order in which presets are applied and custom values are saved.
inline constexpr PresetColumnRow cstPresetColumns[kAdvancedPopupCount] = {
    {6, {2, 2, 2}},   // ImageRGBSourcePopup
    {12, {2, 2, 2}},  // TextRGBSourcePopup
    {18, {2, 2, 2}},  // GraphicsRGBSourcePopup
    {7, {1, 1, 2}},   // ImageRenderIntentPopup
    {13, {2, 1, 2}},  // TextRenderIntentPopup
    {19, {2, 1, 2}},  // GraphicsRenderIntentPopup
    {8, {1, 1, 2}},   // ImageGrayTreatmentPopup
    {14, {2, 1, 2}},  // TextGrayTreatmentPopup
    {20, {2, 1, 2}},  // GraphicsGrayTreatmentPopup
    {9, {2, 2, 3}},   // ImageHalftonePopup (1103)
    {15, {3, 2, 3}},  // TextHalftonePopup (1303)
    {21, {2, 2, 3}},  // GraphicsHalftonePopup (1203)
    {11, {1, 1, 1}},  // ImageDestinationProfilePopup
    {17, {1, 1, 1}},  // TextDestinationProfilePopup
    {23, {1, 1, 1}},  // GraphicsDestinationProfilePopup
    {24, {1, 1, 1}},  // SimulationSourcePopup
    {25, {1, 1, 1}},  // SimulationRenderIntentPopup
    {26, {1, 1, 1}},  // SimulationGrayTreatmentPopup
};

// ---- Engine steps ----

// Evaluates one rule against the current controls; 0 when it does not hold.
Boolean bMatchRule(const ColorOptionRule& rule);
// Makes the rule's value change on its target; nothing for an unknown target or no change.
void vValueChangeByRule(const ColorOptionRule& rule);
// Applies the rule's actions (disable), or with reverse their reverse (enable).
void vActOptionByRule(const ColorOptionRule& rule, bool reverse);

// The same steps for the rule at index of cstColorOption; an index outside the rules is false
// and does nothing.
Boolean bMatchCondition(int ruleIndex);
void vValueChange(int ruleIndex);
void vActOption(int ruleIndex);
void vActReverseOption(int ruleIndex);

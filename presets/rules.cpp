// The constraint rule table and its condition, expression and action lists: static data that
// the engine walks once per run.
#include "presets/rules.h"

namespace {

// Ends every condition list; the engine never reads it, conditionCount governs.
constexpr ColorOptionTerm kEndTerm = {"", "", -1, kCstEnd};

// ---- Condition lists ----

constexpr ColorOptionConditionList conditionsColorOptions_0000 = {{
    {"ColorAsGrayCheckBox", "Checked", 1, kCstEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0001 = {{
    {"ColorSeparationCheckBox", "Checked", 1, kCstEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0002 = {{
    {"ColorAsGrayCheckBox", "Checked", 1, kCstEqual},
    {"ImageRGBSourcePopup", "None", 1, kCstEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0003 = {{
    {"ColorAsGrayCheckBox", "Checked", 1, kCstEqual},
    {"TextRGBSourcePopup", "None", 1, kCstEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0004 = {{
    {"ColorAsGrayCheckBox", "Checked", 1, kCstEqual},
    {"GraphicsRGBSourcePopup", "None", 1, kCstEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0005 = {{
    {"ColorAsGrayCheckBox", "Checked", 1, kCstEqual},
    {"SimulationSourcePopup", "None", 1, kCstEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0006 = {{
    {"QuickColorPopup", "Custom", 4, kCstNotEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0007 = {{
    {"ColorAsGrayCheckBox", "Checked", 1, kCstEqual},
    {"ImageDestinationProfilePopup", "Auto", 1, kCstNotEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0008 = {{
    {"ColorAsGrayCheckBox", "Checked", 1, kCstEqual},
    {"TextDestinationProfilePopup", "Auto", 1, kCstNotEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0009 = {{
    {"ColorAsGrayCheckBox", "Checked", 1, kCstEqual},
    {"GraphicsDestinationProfilePopup", "Auto", 1, kCstNotEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0011 = {{
    {"GlossyModeCheckBox", "Checked", 1, kCstEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0012 = {{
    {"ColorAsGrayCheckBox", "Checked", 1, kCstEqual},
    {"EconoModeCheckBox", "Checked", 1, kCstEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0013 = {{
    {"EconoModeCheckBox", "Checked", 1, kCstEqual},
    {"EdgeTypePopup", "Off", 1, kCstEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0014 = {{
    {"EdgeTypePopup", "Off", 1, kCstEqual},
    kEndTerm,
}};
constexpr ColorOptionConditionList conditionsColorOptions_0015 = {{
    {"GlossyModeCheckBox", "Checked", 1, kCstEqual},
    {"ColorSeparationCheckBox", "Checked", 1, kCstEqual},
    kEndTerm,
}};

// ---- Expressions and actions ----

// The first condition alone.
constexpr ColorOptionExpression conditions2ndColorOptions_0000 = {kCstEnd};
// The first or the second condition.
constexpr ColorOptionExpression conditions2ndColorOptions_0001 = {0, 1, kCstOr, kCstEnd};
// Disable the target while the rule holds, enable it while it does not.
constexpr ColorOptionActionList options_0001 = {{{kCstGrayOut, 0}}};

// ---- Targets: a check box is cleared when its rule holds, a popup or button keeps its value ----

constexpr ColorOptionTerm kGoToAdvancedOptionsButton = {"GoToAdvancedOptionsButton", "", -1,
                                                        kCstEnd};
constexpr ColorOptionTerm kColorSeparationCheckBox = {"ColorSeparationCheckBox", "UnChecked", 0,
                                                      kCstAssign};
constexpr ColorOptionTerm kColorAsGrayCheckBox = {"ColorAsGrayCheckBox", "UnChecked", 0,
                                                  kCstAssign};
constexpr ColorOptionTerm kImageRGBSourcePopup = {"ImageRGBSourcePopup", "", -1, kCstEnd};
constexpr ColorOptionTerm kImageRenderIntentPopup = {"ImageRenderIntentPopup", "", -1, kCstEnd};
constexpr ColorOptionTerm kImageGrayTreatmentPopup = {"ImageGrayTreatmentPopup", "", -1, kCstEnd};
constexpr ColorOptionTerm kImageDestinationProfilePopup = {"ImageDestinationProfilePopup", "", -1,
                                                           kCstEnd};
constexpr ColorOptionTerm kTextRGBSourcePopup = {"TextRGBSourcePopup", "", -1, kCstEnd};
constexpr ColorOptionTerm kTextRenderIntentPopup = {"TextRenderIntentPopup", "", -1, kCstEnd};
constexpr ColorOptionTerm kTextGrayTreatmentPopup = {"TextGrayTreatmentPopup", "", -1, kCstEnd};
constexpr ColorOptionTerm kTextDestinationProfilePopup = {"TextDestinationProfilePopup", "", -1,
                                                          kCstEnd};
constexpr ColorOptionTerm kGraphicsRGBSourcePopup = {"GraphicsRGBSourcePopup", "", -1, kCstEnd};
constexpr ColorOptionTerm kGraphicsRenderIntentPopup = {"GraphicsRenderIntentPopup", "", -1,
                                                        kCstEnd};
constexpr ColorOptionTerm kGraphicsGrayTreatmentPopup = {"GraphicsGrayTreatmentPopup", "", -1,
                                                         kCstEnd};
constexpr ColorOptionTerm kGraphicsDestinationProfilePopup = {"GraphicsDestinationProfilePopup", "",
                                                              -1, kCstEnd};
constexpr ColorOptionTerm kSimulationSourcePopup = {"SimulationSourcePopup", "", -1, kCstEnd};
constexpr ColorOptionTerm kSimulationRenderIntentPopup = {"SimulationRenderIntentPopup", "", -1,
                                                          kCstEnd};
constexpr ColorOptionTerm kSimulationGrayTreatmentPopup = {"SimulationGrayTreatmentPopup", "", -1,
                                                           kCstEnd};
constexpr ColorOptionTerm kEconoModeCheckBox = {"EconoModeCheckBox", "UnChecked", 0, kCstAssign};
constexpr ColorOptionTerm kGlossyModeCheckBox = {"GlossyModeCheckBox", "UnChecked", 0, kCstAssign};
// The edge-enhancement rules name popups that the pane never had; see the rule table.
constexpr ColorOptionTerm kImageEdgeEnhancePopup = {"ImageEdgeEnhancePopup", "", -1, kCstEnd};
constexpr ColorOptionTerm kTextEdgeEnhancePopup = {"TextEdgeEnhancePopup", "", -1, kCstEnd};
constexpr ColorOptionTerm kGraphicsEdgeEnhancePopup = {"GraphicsEdgeEnhancePopup", "", -1, kCstEnd};

// One rule: the target doubles as the change, as in every row of the table.
constexpr ColorOptionRule Rule(SInt32 conditionCount, const ColorOptionConditionList& conditions,
                               const ColorOptionExpression& expression,
                               const ColorOptionTerm& target) {
  const SInt32 expressionLength = expression[0] == kCstEnd ? 0 : 3;
  return ColorOptionRule{kCstRuleValueChange, conditionCount, conditions, expressionLength,
                         expression,          target,         target,     1,
                         options_0001};
}

}  // namespace

// Order matters: a later rule sees what earlier ones set in the same pass, and the last rule
// for a control decides whether it stays enabled.
constexpr ColorOptionRule cstColorOption[kCstColorOptionRows] = {
    Rule(1, conditionsColorOptions_0006, conditions2ndColorOptions_0000,
         kGoToAdvancedOptionsButton),
    Rule(1, conditionsColorOptions_0000, conditions2ndColorOptions_0000, kColorSeparationCheckBox),
    Rule(1, conditionsColorOptions_0001, conditions2ndColorOptions_0000, kColorAsGrayCheckBox),
    Rule(1, conditionsColorOptions_0000, conditions2ndColorOptions_0000, kImageRGBSourcePopup),
    Rule(2, conditionsColorOptions_0002, conditions2ndColorOptions_0001, kImageRenderIntentPopup),
    Rule(2, conditionsColorOptions_0007, conditions2ndColorOptions_0001, kImageGrayTreatmentPopup),
    Rule(1, conditionsColorOptions_0000, conditions2ndColorOptions_0000,
         kImageDestinationProfilePopup),
    Rule(1, conditionsColorOptions_0000, conditions2ndColorOptions_0000, kTextRGBSourcePopup),
    Rule(2, conditionsColorOptions_0003, conditions2ndColorOptions_0001, kTextRenderIntentPopup),
    Rule(2, conditionsColorOptions_0008, conditions2ndColorOptions_0001, kTextGrayTreatmentPopup),
    Rule(1, conditionsColorOptions_0000, conditions2ndColorOptions_0000,
         kTextDestinationProfilePopup),
    Rule(1, conditionsColorOptions_0000, conditions2ndColorOptions_0000, kGraphicsRGBSourcePopup),
    Rule(2, conditionsColorOptions_0004, conditions2ndColorOptions_0001,
         kGraphicsRenderIntentPopup),
    Rule(2, conditionsColorOptions_0009, conditions2ndColorOptions_0001,
         kGraphicsGrayTreatmentPopup),
    Rule(1, conditionsColorOptions_0000, conditions2ndColorOptions_0000,
         kGraphicsDestinationProfilePopup),
    Rule(1, conditionsColorOptions_0000, conditions2ndColorOptions_0000, kSimulationSourcePopup),
    Rule(2, conditionsColorOptions_0005, conditions2ndColorOptions_0001,
         kSimulationRenderIntentPopup),
    Rule(2, conditionsColorOptions_0005, conditions2ndColorOptions_0001,
         kSimulationGrayTreatmentPopup),
    Rule(1, conditionsColorOptions_0011, conditions2ndColorOptions_0000, kEconoModeCheckBox),
    Rule(2, conditionsColorOptions_0015, conditions2ndColorOptions_0001, kColorAsGrayCheckBox),
    Rule(2, conditionsColorOptions_0012, conditions2ndColorOptions_0001, kGlossyModeCheckBox),
    // Rules 21-23 stay as the product shipped them: no control bears these names, so they find
    // no target and change nothing. Aimed at the edge-enhancement check boxes they would grey
    // out boxes whose values still go to the ticket, and they would depend on the PPD's order
    // of edge types ("Off" first).
    Rule(2, conditionsColorOptions_0013, conditions2ndColorOptions_0001, kImageEdgeEnhancePopup),
    // One condition under an either-or expression: the second operand is always false.
    Rule(1, conditionsColorOptions_0014, conditions2ndColorOptions_0001, kTextEdgeEnhancePopup),
    Rule(2, conditionsColorOptions_0013, conditions2ndColorOptions_0001, kGraphicsEdgeEnhancePopup),
    ColorOptionRule{kCstEndOfRules, 0, {}, 0, {kCstEnd}, {}, {}, 0, {}},
};

// Every rule's list ends within its capacity and its count fits the result buffer.
constexpr bool RuleTableIsSound() {
  for (const ColorOptionRule& rule : cstColorOption) {
    if (rule.conditionCount > kCstMaxConditions) return false;
    bool ended = false;
    for (SInt32 entry : rule.expression) ended = ended || entry == kCstEnd;
    if (!ended) return false;
  }
  return cstColorOption[kCstColorOptionRows - 1].kind == kCstEndOfRules;
}
static_assert(RuleTableIsSound());

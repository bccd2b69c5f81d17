// Constraint engine: one pass over the rule table, each rule evaluated against the current
// controls and then applied (value change, disable) or reversed (enable).
#include <algorithm>
#include <cstring>

#include "pane/pane.h"
#include "presets/presets.h"
#include "presets/rules.h"

namespace {

// Copies a fixed-size name field into dest (capacity n + 1), NUL-filling the rest, so that a
// field without a terminator is still read within its 32 bytes.
template <std::size_t N>
void CopyBounded(char (&dest)[N], const char* source, std::size_t sourceSize) {
  const std::size_t length = strnlen(source, std::min(sourceSize, N - 1));
  std::memcpy(dest, source, length);
  std::memset(dest + length, 0, N - length);
}

// The current control that a term names, or null (unknown name, empty slot, no dialog).
ControlRef TermControl(const ColorOptionTerm& term) {
  char name[kCstNameLength + 1];
  CopyBounded(name, term.controlName, sizeof term.controlName);
  return MyFindControlByName(name);
}

// Whether a control value satisfies the term's comparison; false for a code that is no
// condition operator.
bool Compare(SInt32 controlValue, const ColorOptionTerm& term) {
  switch (term.op) {
    case kCstEqual:
      return controlValue == term.value;
    case kCstNotEqual:
      return controlValue != term.value;
    case kCstLess:
      return controlValue < term.value;
    case kCstGreater:
      return controlValue > term.value;
    case kCstLessEqual:
    case kCstLessEqual2:
      return controlValue <= term.value;
    case kCstGreaterEqual:
    case kCstGreaterEqual2:
      return controlValue >= term.value;
    default:
      return false;
  }
}

// A count from a rule, limited to 0..capacity: the buffers behind it are fixed.
int ClampCount(SInt32 count, int capacity) {
  return int(std::clamp<SInt32>(count, 0, capacity));
}

const ColorOptionRule* RuleAt(int ruleIndex) {
  if (ruleIndex < 0 || ruleIndex >= kCstColorOptionRows) return nullptr;
  return &cstColorOption[ruleIndex];
}

}  // namespace

// Evaluates the conditions into a cleared result buffer and folds them left to right by the
// expression; 0 when the rule does not hold.
Boolean bMatchRule(const ColorOptionRule& rule) {
  Boolean results[kCstMaxConditions] = {};
  const int conditionCount = ClampCount(rule.conditionCount, kCstMaxConditions);
  for (int k = 0; k < conditionCount; ++k) {
    const ColorOptionTerm& term = rule.conditions[k];
    ControlRef control = TermControl(term);
    if (control == nullptr) continue;  // an unknown name is a false condition
    results[k] = Compare(GetControl32BitValue(control), term) ? 1 : 0;
  }

  Boolean result = results[0];
  Boolean lastOperand = 0;
  for (SInt32 entry : rule.expression) {
    if (entry == kCstEnd) break;
    if (entry >= 0 && entry < kCstFirstCode) {
      // An index past the result buffer reads as false rather than past its end.
      lastOperand = entry < kCstMaxConditions ? results[entry] : 0;
    } else if (entry == kCstAnd) {
      result = (result && lastOperand) ? 1 : 0;
    } else if (entry == kCstOr) {
      result = (result || lastOperand) ? 1 : 0;
    }
    // Grouping marks and unknown codes are skipped: the fold has no precedence.
  }
  return result;
}

// Sets the target to the change's value when the change assigns; nothing otherwise.
void vValueChangeByRule(const ColorOptionRule& rule) {
  ControlRef control = TermControl(rule.target);
  if (control == nullptr || rule.change.op != kCstAssign) return;
  SetControl32BitValue(control, rule.change.value);
}

// Disables (or with reverse enables) the target once per grey-out action.
void vActOptionByRule(const ColorOptionRule& rule, bool reverse) {
  const int actionCount = ClampCount(rule.actionCount, kCstMaxActions);
  for (int a = 0; a < actionCount; ++a) {
    ControlRef control = TermControl(rule.target);
    if (control == nullptr || rule.actions[a].op != kCstGrayOut) continue;
    if (reverse) {
      EnableControl(control);
    } else {
      DisableControl(control);
    }
  }
}

// Evaluates the rule at ruleIndex; 0 for an index outside the table.
Boolean bMatchCondition(int ruleIndex) {
  const ColorOptionRule* rule = RuleAt(ruleIndex);
  return rule != nullptr ? bMatchRule(*rule) : 0;
}

void vValueChange(int ruleIndex) {
  if (const ColorOptionRule* rule = RuleAt(ruleIndex)) vValueChangeByRule(*rule);
}

void vActOption(int ruleIndex) {
  if (const ColorOptionRule* rule = RuleAt(ruleIndex)) vActOptionByRule(*rule, false);
}

void vActReverseOption(int ruleIndex) {
  if (const ColorOptionRule* rule = RuleAt(ruleIndex)) vActOptionByRule(*rule, true);
}

// Runs every rule once, in table order, on the current dialog's controls; a single pass, so
// later rules see what earlier ones set. Does nothing while no dialog is current.
void vColorPresetConstraints() {
  if (MyCurrentCustomContext() == nullptr) return;
  for (int i = 0; i < kCstColorOptionRows && cstColorOption[i].kind != kCstEndOfRules; ++i) {
    if (bMatchCondition(i)) {
      vValueChange(i);
      vActOption(i);
    } else {
      vActReverseOption(i);
    }
  }
  // A reversed rule enables its target; one whose option the PPD lacks stays disabled.
  vDisableControlsWithoutPPDOption(MyCurrentCustomContext());
}

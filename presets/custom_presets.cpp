// Saved custom preset values: one set of the 18 advanced popups' items for the whole plug-in,
// reset to the defaults, captured from the popups and put back into them.
#include <algorithm>

#include "pane/pane.h"
#include "presets/presets.h"
#include "presets/rules.h"

SInt32 CustomColorOptions[kCustomColorOptionCount] = {};

constexpr SInt32 CustomColorOptionsOrg[kCustomColorOptionCount] = {
    2, 2, 2,  // RGB sources: image, text, graphics
    1, 2, 2,  // rendering intents
    1, 2, 2,  // gray treatments
    2, 3, 2,  // halftones (1103, 1303, 1203)
    1, 1, 1,  // destination profiles
    1, 1, 1,  // simulation source, rendering intent, gray treatment
    0, 0, 0, 0, 0, 0, 0,
};

namespace {

// The defaults are fixed preset 1, and both lists follow one popup order.
constexpr bool DefaultsArePresetOne() {
  for (int i = 0; i < kAdvancedPopupCount; ++i) {
    if (CustomColorOptionsOrg[i] != cstPresetColumns[i].preset[0]) return false;
  }
  return true;
}
static_assert(DefaultsArePresetOne());

}  // namespace

// Copies all 25 defaults into the saved values.
void vRefreshCustomProfilesAsDefault() {
  std::copy(std::begin(CustomColorOptionsOrg), std::end(CustomColorOptionsOrg),
            std::begin(CustomColorOptions));
}

// Saves what the 18 popups show (an empty slot reads 0); keeps the saved values while no
// dialog is current.
void vGetCustomProfilesAsCurrent() {
  const CustomContext* custom = MyCurrentCustomContext();
  if (custom == nullptr) return;
  for (int i = 0; i < kAdvancedPopupCount; ++i) {
    CustomColorOptions[i] = GetControlValue(MyControlInSlot(custom, cstPresetColumns[i].slot));
  }
}

// Puts the saved values back into the 18 popups, in index order, as 16-bit values.
void vSetCustomProfilesAsCurrent() {
  const CustomContext* custom = MyCurrentCustomContext();
  if (custom == nullptr) return;
  for (int i = 0; i < kAdvancedPopupCount; ++i) {
    SetControlValue(MyControlInSlot(custom, cstPresetColumns[i].slot),
                    static_cast<SInt16>(CustomColorOptions[i]));
  }
}

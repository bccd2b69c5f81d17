// Preset handler of the pane's container: keeps two check-box pairs exclusive, applies the
// chosen colour preset to the advanced popups and runs the constraint rules, on every event.
#include "pane/pane.h"
#include "presets/presets.h"
#include "presets/rules.h"

namespace {

constexpr SInt32 kSlotQuickColorPopup = 0;
constexpr char kPresetTraceText[] = "ColorPreset1=";

// A click on one box of a pair clears its partner, whatever state the clicked box now has.
struct ExclusivePair {
  SInt32 clickedSlot;
  SInt32 partnerSlot;
};
constexpr ExclusivePair kExclusivePairs[] = {
    {3, 2},    // colour separation clears colour as gray
    {2, 3},    // colour as gray clears colour separation
    {36, 38},  // economy mode clears glossy mode
    {38, 36},  // glossy mode clears economy mode
};

// Clears the partner of every pair whose first box is the control the event came from.
void vClearExclusivePartners(const CustomContext* custom, ControlRef hitControl) {
  for (const ExclusivePair& pair : kExclusivePairs) {
    ControlRef clicked = MyControlInSlot(custom, pair.clickedSlot);
    if (clicked != nullptr && clicked == hitControl) {
      SetControlValue(MyControlInSlot(custom, pair.partnerSlot), 0);
    }
  }
}

// Sets the advanced popups to the column of fixed preset 1, 2 or 3.
void vApplyFixedPreset(const CustomContext* custom, int preset) {
  for (const PresetColumnRow& row : cstPresetColumns) {
    SetControlValue(MyControlInSlot(custom, row.slot), row.preset[preset - 1]);
  }
}

}  // namespace

// Runs for every hit, draw and command event on the container; never consumes the event, so
// always returns eventNotHandledErr (also when no dialog is current, doing nothing then).
OSStatus ColorPresetsEventHandlerProc(EventHandlerCallRef callRef, EventRef event, void* userData) {
  (void)callRef;
  (void)userData;
  const CustomContext* custom = MyCurrentCustomContext();
  if (custom == nullptr) return eventNotHandledErr;

  // A command event carries a command record, not a control: only the pairs are skipped then.
  ControlRef hitControl = nullptr;
  const OSStatus directObject = GetEventParameter(event, kEventParamDirectObject, typeControlRef,
                                                  nullptr, sizeof hitControl, nullptr, &hitControl);

  ControlRef presetPopup = MyControlInSlot(custom, kSlotQuickColorPopup);
  const SInt16 preset = GetControlValue(presetPopup);
  if (directObject == noErr && hitControl != nullptr) {
    vClearExclusivePartners(custom, hitControl);
  }
  MyDebugMessage(kPresetTraceText, preset);

  if (preset >= 1 && preset <= kFixedPresetCount) {
    vApplyFixedPreset(custom, preset);
  } else if (preset > 0 && preset == GetControlMaximum(presetPopup)) {
    // The last item is the custom one. A popup without items (or no popup) reads 0 for both
    // value and maximum, which is no choice at all and must not count as custom.
    vSetCustomProfilesAsCurrent();
  }

  vColorPresetConstraints();
  return eventNotHandledErr;
}

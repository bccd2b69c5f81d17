// Colour presets and constraints: the rule tables, the rule engine, the preset handler of the
// pane's container and the saved custom preset values.
#pragma once

#include "platform/Platform.h"

// One pass of the constraint rules over the current context's controls.
void vColorPresetConstraints();

// Event handler of the pane's container: check-box pairs, presets, then the rules. Always
// returns eventNotHandledErr.
OSStatus ColorPresetsEventHandlerProc(EventHandlerCallRef callRef, EventRef event, void* userData);

// The saved custom values of the 18 advanced popups (entries 18-24 unused).
constexpr int kCustomColorOptionCount = 25;
extern SInt32 CustomColorOptions[kCustomColorOptionCount];
extern const SInt32 CustomColorOptionsOrg[kCustomColorOptionCount];

void vRefreshCustomProfilesAsDefault();
void vGetCustomProfilesAsCurrent();
void vSetCustomProfilesAsCurrent();

// Pane controls of the current dialog, by slot and by control-table name.
#include "pane/pane.h"

// The custom context's control in slot (0-44), or null for no context or a slot outside.
ControlRef MyControlInSlot(const CustomContext* custom, SInt32 slot) {
  if (custom == nullptr || slot < 0 || slot >= kPaneControlSlotCount) return nullptr;
  return custom->controls[slot];
}

// The current context's control for a control-table name, or null (unknown name, empty slot, no
// current dialog).
ControlRef MyFindControlByName(const char* name) {
  return MyControlInSlot(MyCurrentCustomContext(), MyFindSlotByName(name));
}

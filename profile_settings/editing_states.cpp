// Editing states of the profile settings view: the edit part on or off, the selection part off.
#include "profile_settings/profile_settings.h"

namespace {

// Edit-part controls switched on before and after the ones that identify a device entry.
constexpr int kEditPartLeading[] = {15, 0};
// The entry's file name and location on the device, and their companions: locked for device
// entries in editing mode 2.
constexpr int kDeviceIdentity[] = {1, kPSFileNameField, 2, kPSLocationControl, 8};
constexpr int kEditPartTrailing[] = {9, kPSAcceptControl, kPSProfileNameField};
constexpr int kEditPartOff[] = {15,
                                0,
                                1,
                                2,
                                kPSLocationControl,
                                8,
                                kPSSelectedItemControl,
                                kPSHostEntryControl,
                                9,
                                kPSAcceptControl,
                                kPSProfileNameField,
                                kPSFileNameField};
constexpr int kSelectionPart[] = {3, 5, kPSSelectedItemControl, kPSHostEntryControl,
                                  kPSProfileListBrowser};

// The editing mode that locks a device entry's identity.
constexpr SInt32 kEditModeDeviceLocked = 2;

template <size_t N>
void vSwitch(const CustomContext* custom, const int (&elements)[N], bool enable) {
  for (int element : elements) {
    ControlRef control = custom->profileSettingsControls[element];
    if (enable) {
      EnableControl(control);
    } else {
      DisableControl(control);
    }
  }
}

// True when the selected row is a device entry (InMenu 1 to 4); false with no row selected.
bool bSelectedIsDeviceEntry(const CustomContext* custom) {
  const SInt32 index = iConvertItemIdtoIndex(custom->editState.selectedItemID);
  if (index < 0 || index >= kProfileListSlots) return false;
  const SInt32 inMenu = PlistCurrentForDataBrowser.profiles[index].InMenu;
  return inMenu >= 1 && inMenu <= 4;
}

}  // namespace

void vProfileSettingsEnableEditPart() {
  const CustomContext* custom = MyCurrentCustomContext();
  if (custom == nullptr) return;
  const bool locked =
      custom->editState.profileEditMode == kEditModeDeviceLocked && bSelectedIsDeviceEntry(custom);
  vSwitch(custom, kEditPartLeading, true);
  vSwitch(custom, kDeviceIdentity, !locked);
  vSwitch(custom, kEditPartTrailing, true);
}

void vProfileSettingsDisableEditPart() {
  const CustomContext* custom = MyCurrentCustomContext();
  if (custom == nullptr) return;
  vSwitch(custom, kEditPartOff, false);
}

void vProfileSettingsDisableSelectionPart() {
  const CustomContext* custom = MyCurrentCustomContext();
  if (custom == nullptr) return;
  vSwitch(custom, kSelectionPart, false);
}

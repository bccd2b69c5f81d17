// Popup menus and defaults from the PPD: the bound options' choice lists, their popups' items,
// and the PPD default of a popup or check box.
#include "pane/pane.h"
#include "presets/presets.h"
#include "profiles/profiles.h"

namespace {

// Rebuild order: the five popups, then the four check boxes (graphics before text).
constexpr const char* kPopupRebuildOrder[] = {"QVBrightness", "QVImageHalftone", "QVTextHalftone",
                                              "QVGraphicsHalftone", "QVEdgeType"};
constexpr const char* kCheckBoxRebuildOrder[] = {"QVImageEdgeEnhance", "QVGraphicsEdgeEnhance",
                                                 "QVTextEdgeEnhance", "QVEconoMode"};

// Replaces the option's choice list in the custom context with a new one from the PPD; the
// status of GetPPDArrayForUIOption. An option the PPD lacks leaves the slot empty, so that no
// list of an earlier PPD outlives it.
OSStatus RebuildChoiceList(ppd_file_t* ppd, CustomContext* custom, const BoundOption& option) {
  CFMutableArrayRef list = nullptr;
  const OSStatus status = GetPPDArrayForUIOption(ppd, option.mainKeyword, &list);
  CFMutableArrayRef& slot = custom->choiceLists[option.optionIndex];
  if (slot != nullptr) CFRelease(slot);
  slot = status == noErr ? list : nullptr;
  if (status != noErr && list != nullptr) CFRelease(list);
  return status;
}

}  // namespace

// Builds the bound options' choice lists and rebuilds the bound popups from them; returns the
// status of the Econo mode list (-50 without a custom context).
OSStatus RebuildPopupMenusWithPPDInfo(ppd_file_t* ppd, CustomContext* custom,
                                      PMPrintSession printSession) {
  if (custom == nullptr) return kStatusMissingArgument;
  if (custom->savedSession == nullptr) custom->savedSession = printSession;

  // Ask the printer for the colour profiles it stores; the query reads savedSession and its
  // result changes nothing here.
  (void)GetProfilesFromMIB(custom);

  vRefreshCustomProfilesAsDefault();

  for (const char* keyword : kPopupRebuildOrder) {
    const BoundOption& option = *MyFindBoundOption(keyword);
    if (RebuildChoiceList(ppd, custom, option) != noErr) continue;
    BuildMenuFromPPDInfo(custom->controls[option.slot], &custom->menus[option.menuIndex],
                         custom->choiceLists[option.optionIndex]);
  }
  OSStatus status = noErr;
  for (const char* keyword : kCheckBoxRebuildOrder) {
    status = RebuildChoiceList(ppd, custom, *MyFindBoundOption(keyword));
  }
  custom->choicesFromPPD = true;
  vDisableControlsWithoutPPDOption(custom);
  return status;
}

// A bound control whose option the PPD lacks, or offers no choice of, can't change the ticket,
// the job or the saved options: it is shown disabled once the lists come from a PPD. Nothing
// enables it again but the rule pass, which runs this after it.
void vDisableControlsWithoutPPDOption(const CustomContext* custom) {
  if (custom == nullptr || !custom->choicesFromPPD) return;
  for (const BoundOption& option : gBoundOptions) {
    const CFArrayRef list = custom->choiceLists[option.optionIndex];
    if (list == nullptr || CFArrayGetCount(list) == 0) {
      DisableControl(custom->controls[option.slot]);
    }
  }
}

// Replaces the popup's items with the choice list's display texts: minimum 1, maximum the
// number of entries, value 1. Returns 0; a missing popup makes every step do nothing.
OSStatus BuildMenuFromPPDInfo(ControlRef popup, MenuRef* menu, CFArrayRef choiceList) {
  MenuRef popupMenu = GetControlPopupMenuHandle(popup);
  if (menu != nullptr) *menu = popupMenu;
  DeleteMenuItems(popupMenu, 1, CountMenuItems(popupMenu));
  const CFIndex count = choiceList != nullptr ? CFArrayGetCount(choiceList) : 0;
  PfReserveMenuItems(popupMenu, ItemCount(count));
  for (CFIndex i = 0; i < count; ++i) {
    AppendMenuItemTextWithCFString(popupMenu, MyChoiceListField(choiceList, i, kChoiceDisplayText),
                                   0, 0, nullptr);
  }
  SetControl32BitMinimum(popup, 1);
  SetControl32BitMaximum(popup, SInt32(count));
  SetControl32BitValue(popup, 1);
  return noErr;
}

// Sets the popup to the item of the PPD's default choice, or to item 1 when no choice carries
// the default's keyword; an empty list leaves it alone. Returns 0.
OSStatus SetMenuDefaultFromPPDInfo(ControlRef popup, CFArrayRef choiceList) {
  if (choiceList == nullptr || CFArrayGetCount(choiceList) == 0) return noErr;
  const CFIndex index =
      FindPPDKeyPairsMatch(choiceList, MyChoiceListField(choiceList, 0, kChoiceMainKeyword),
                           MyChoiceListField(choiceList, 0, kChoiceDefaultKeyword));
  SetControl32BitValue(popup, index >= 0 ? SInt32(index + 1) : 1);
  return noErr;
}

// Ticks the check box when the PPD's default choice spells true, else clears it; an empty list
// leaves it alone. Returns 0.
OSStatus SetCheckBoxDefaultFromPPDInfo(ControlRef checkBox, CFArrayRef choiceList) {
  if (choiceList == nullptr || CFArrayGetCount(choiceList) == 0) return noErr;
  const bool isTrue = bIsTrueKeyword(MyChoiceListField(choiceList, 0, kChoiceDefaultKeyword));
  SetControl32BitValue(checkBox, isTrue ? 1 : 0);
  return noErr;
}

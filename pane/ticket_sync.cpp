// Ticket synchronisation: the bound controls from and into the print settings ticket's PPD
// dictionary (main keyword -> choice keyword).
#include "pane/pane.h"
#include "presets/presets.h"

namespace {

constexpr char kPrintSettingsTicketKey[] = "PMPrintSettingsTicket";

// The string under key in dict, borrowed; null when there is none or it is no string.
CFStringRef TicketString(CFDictionaryRef dict, CFStringRef key) {
  if (dict == nullptr || key == nullptr) return nullptr;
  CFTypeRef value = CFDictionaryGetValue(dict, key);
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return nullptr;
  return static_cast<CFStringRef>(value);
}

// The ticket key of the option whose choice list this is: its main keyword as the control table
// names it, since CUPS finds an option whatever case the PPD spells it in; the list's own
// keyword for an option the table lacks. Borrowed; null for a list without a keyword.
CFStringRef TicketKeyword(CFArrayRef choiceList) {
  CFStringRef listed = MyChoiceListField(choiceList, 0, kChoiceMainKeyword);
  if (listed == nullptr) return nullptr;
  for (const BoundOption& option : gBoundOptions) {
    CFStringRef named = PfConstantString(option.mainKeyword);
    if (CFStringCompare(listed, named, kCFCompareCaseInsensitive) == kCFCompareEqualTo) {
      return named;
    }
  }
  return listed;
}

}  // namespace

// Stores the ticket reference held under key in the session; the session's failure status, or
// -30889 when the data is missing or no number that fits a signed 32-bit integer.
OSStatus MyGetTicket(PMPrintSession printSession, CFStringRef key, PMTicketRef* ticket) {
  if (ticket == nullptr) return kStatusMissingArgument;
  *ticket = 0;
  CFTypeRef data = nullptr;
  const OSStatus status = PMSessionGetDataFromSession(printSession, key, &data);
  if (status != noErr) return status;
  if (data == nullptr || CFGetTypeID(data) != CFNumberGetTypeID()) {
    return kStatusSessionDataNotNumber;
  }
  SInt32 reference = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(data), kCFNumberSInt32Type, &reference)) {
    return kStatusSessionDataNotNumber;
  }
  *ticket = reference;
  return noErr;
}

// Stores the print settings ticket's PPD dictionary (borrowed, part of the ticket) or null;
// the status of the failing step, or 0.
OSStatus myGetPPDDict(PMPrintSession printSession, CFMutableDictionaryRef* dict) {
  if (dict == nullptr) return kStatusMissingArgument;
  *dict = nullptr;
  PMTicketRef ticket = 0;
  OSStatus status = MyGetTicket(printSession, PfConstantString(kPrintSettingsTicketKey), &ticket);
  if (status != noErr) return status;
  status = PMTicketGetPPDDict(ticket, kPMTopLevel, kPMTopLevelIndex, dict);
  if (status != noErr) *dict = nullptr;
  return status;
}

// Sets every bound control from the ticket, or from its PPD default without a session or
// ticket; returns the status of the Edge type step (0), -50 without a custom context.
OSStatus MySyncPaneFromTicket(CustomContext* custom, PMPrintSession printSession) {
  if (custom == nullptr) return kStatusMissingArgument;
  CFMutableDictionaryRef dict = nullptr;
  if (printSession != nullptr) myGetPPDDict(printSession, &dict);
  OSStatus status = noErr;
  for (const BoundOption& option : gBoundOptions) {
    status = mySetControlByTicket(dict, custom->choiceLists[option.optionIndex],
                                  custom->controls[option.slot], option.type);
  }
  vGetCustomProfilesAsCurrent();
  return status;
}

// Writes every bound control into the ticket; returns the status of the Edge type step.
OSStatus MySyncTicketFromPane(CustomContext* custom, PMPrintSession printSession) {
  if (custom == nullptr) return kStatusMissingArgument;
  CFMutableDictionaryRef dict = nullptr;
  myGetPPDDict(printSession, &dict);
  OSStatus status = noErr;
  for (const BoundOption& option : gBoundOptions) {
    status = mySetTicketByControl(dict, custom->choiceLists[option.optionIndex],
                                  custom->controls[option.slot], option.type);
  }
  return status;
}

// Sets the control from the ticket's value for the option, or from the PPD default when the
// ticket holds no string for it. Returns 0; no control or no choices leaves everything alone.
OSStatus mySetControlByTicket(CFDictionaryRef dict, CFArrayRef choiceList, ControlRef control,
                              BoundValueType type) {
  if (control == nullptr || choiceList == nullptr || CFArrayGetCount(choiceList) == 0) {
    return noErr;
  }
  CFStringRef mainKeyword = MyChoiceListField(choiceList, 0, kChoiceMainKeyword);
  CFStringRef value = TicketString(dict, TicketKeyword(choiceList));
  if (value == nullptr) {
    return type == kBoundTypePopup ? SetMenuDefaultFromPPDInfo(control, choiceList)
                                   : SetCheckBoxDefaultFromPPDInfo(control, choiceList);
  }
  if (type == kBoundTypePopup) {
    const CFIndex index = FindPPDKeyPairsMatch(choiceList, mainKeyword, value);
    if (index < 0) return SetMenuDefaultFromPPDInfo(control, choiceList);
    SetControl32BitValue(control, SInt32(index + 1));
    return noErr;
  }
  // Any string but a spelling of true clears the box; the PPD default doesn't apply here.
  SetControl32BitValue(control, bIsTrueKeyword(value) ? 1 : 0);
  return noErr;
}

// Stores the control's choice keyword under the option's main keyword, replacing an earlier
// value; -50 (nothing written) without a dictionary, choices or control, or for a popup value
// outside its items.
OSStatus mySetTicketByControl(CFMutableDictionaryRef dict, CFArrayRef choiceList,
                              ControlRef control, BoundValueType type) {
  if (dict == nullptr || choiceList == nullptr || control == nullptr) {
    return kStatusMissingArgument;
  }
  const CFIndex count = CFArrayGetCount(choiceList);
  if (count == 0) return kStatusMissingArgument;
  const SInt32 value = GetControl32BitValue(control);
  CFIndex chosen = 0;
  if (type == kBoundTypePopup) {
    if (value < 1 || value > count) return kStatusMissingArgument;
    chosen = value - 1;
  } else {
    // An option whose choices spell neither true nor false (On/Off) keeps its first choice.
    const CFIndex found = iFindBooleanChoice(choiceList, value == 1);
    if (found >= 0) chosen = found;
  }
  CFStringRef mainKeyword = MyChoiceListField(choiceList, chosen, kChoiceMainKeyword);
  CFStringRef choiceKeyword = MyChoiceListField(choiceList, chosen, kChoiceKeyword);
  if (mainKeyword == nullptr || choiceKeyword == nullptr) return kStatusMissingArgument;
  CFDictionarySetValue(dict, TicketKeyword(choiceList), choiceKeyword);
  return noErr;
}

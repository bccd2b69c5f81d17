// Ticket synchronisation: the bound controls from and into the print settings ticket's PPD
// dictionary (main keyword -> choice keyword).
#include <vector>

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

// Whether a ticket key is a spelling of keyword: keywords are matched without regard to case,
// as CUPS matches a PPD's options.
bool bIsSpellingOf(CFTypeRef key, CFStringRef keyword) {
  return key != nullptr && CFGetTypeID(key) == CFStringGetTypeID() &&
         CFStringCompare(static_cast<CFStringRef>(key), keyword, kCFCompareCaseInsensitive) ==
             kCFCompareEqualTo;
}

// The ticket's keys, borrowed from dict.
std::vector<const void*> TicketKeys(CFDictionaryRef dict) {
  std::vector<const void*> keys(std::size_t(CFDictionaryGetCount(dict)));
  if (!keys.empty()) CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
  return keys;
}

// The ticket's string for the option of this choice list under any spelling of its keyword:
// the ticket key first, then the PPD's own spelling, then any other spelling (the first in the
// ticket's order of keys). Borrowed; null when no spelling holds a string.
CFStringRef TicketChoice(CFDictionaryRef dict, CFArrayRef choiceList) {
  CFStringRef keyword = TicketKeyword(choiceList);
  if (dict == nullptr || keyword == nullptr) return nullptr;
  if (CFStringRef value = TicketString(dict, keyword)) return value;
  if (CFStringRef value = TicketString(dict, MyChoiceListField(choiceList, 0, kChoiceMainKeyword)))
    return value;
  for (const void* key : TicketKeys(dict)) {
    if (!bIsSpellingOf(key, keyword)) continue;
    if (CFStringRef value = TicketString(dict, static_cast<CFStringRef>(key))) return value;
  }
  return nullptr;
}

// Stores choice under the option's ticket key and removes every other spelling of it, so the
// ticket holds one value for the option.
void vSetTicketChoice(CFMutableDictionaryRef dict, CFStringRef keyword, CFStringRef choice) {
  for (const void* key : TicketKeys(dict)) {
    if (bIsSpellingOf(key, keyword) &&
        CFStringCompare(static_cast<CFStringRef>(key), keyword, 0) != kCFCompareEqualTo) {
      CFDictionaryRemoveValue(dict, key);
    }
  }
  CFDictionarySetValue(dict, keyword, choice);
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

// Sets the control from the ticket's value for the option (under any spelling of its keyword),
// or from the PPD default when the ticket holds no string for it. Returns 0; no control or no
// choices leaves everything alone.
OSStatus mySetControlByTicket(CFDictionaryRef dict, CFArrayRef choiceList, ControlRef control,
                              BoundValueType type) {
  if (control == nullptr || choiceList == nullptr || CFArrayGetCount(choiceList) == 0) {
    return noErr;
  }
  CFStringRef mainKeyword = MyChoiceListField(choiceList, 0, kChoiceMainKeyword);
  CFStringRef value = TicketChoice(dict, choiceList);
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
// value under any spelling of it; -50 (nothing written) without a dictionary, choices or control,
// or for a popup value outside its items.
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
  vSetTicketChoice(dict, TicketKeyword(choiceList), choiceKeyword);
  return noErr;
}

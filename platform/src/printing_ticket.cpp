// Print settings tickets: a registry of top-level dictionaries named by signed 32-bit
// references, their strings and PPD dictionary, and their XML property-list form.
#include <cstdint>
#include <map>

#include "printing_internal.h"

namespace {

constexpr char kPPDKey[] = "PPD";

// Reference -> the ticket's top-level dictionary (owned). Never destroyed, so that tickets
// disposed after main still find it.
std::map<PMTicketRef, CFMutableDictionaryRef>& MyTickets() {
  static auto* tickets = new std::map<PMTicketRef, CFMutableDictionaryRef>();
  return *tickets;
}

CFMutableDictionaryRef MyTicket(PMTicketRef ticket) {
  const auto& tickets = MyTickets();
  const auto it = tickets.find(ticket);
  return it == tickets.end() ? nullptr : it->second;
}

bool bIsDictionary(CFTypeRef value) {
  return value != nullptr && CFGetTypeID(value) == CFDictionaryGetTypeID();
}

CFStringRef MyPPDKey() {
  return PfConstantString(kPPDKey);
}

// Registers dict (taking its reference) under a fresh non-zero reference.
PMTicketRef MyRegister(CFMutableDictionaryRef dict) {
  static PMTicketRef lastTicket = 0;
  auto& tickets = MyTickets();
  // 0 names no ticket; wrapping past the largest reference skips the ones still in use.
  do {
    lastTicket = lastTicket == INT32_MAX ? 1 : lastTicket + 1;
  } while (tickets.count(lastTicket) != 0);
  tickets[lastTicket] = dict;
  return lastTicket;
}

}  // namespace

PMTicketRef PfTicketCreate() {
  return MyRegister(PfNewDictionary());
}

// A ticket from an XML property list; paramErr for data that is not a dictionary property list
// or whose "PPD" entry is not a dictionary. Values of other types are kept as they are.
OSStatus PfTicketCreateWithXMLData(CFDataRef xml, PMTicketRef* ticket) {
  if (ticket == nullptr) return paramErr;
  *ticket = 0;
  if (xml == nullptr) return paramErr;
  CFPropertyListRef plist =
      CFPropertyListCreateFromXMLData(nullptr, xml, kCFPropertyListMutableContainers, nullptr);
  if (!bIsDictionary(plist)) {
    if (plist != nullptr) CFRelease(plist);
    return paramErr;
  }
  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(plist));
  CFRelease(plist);
  CFTypeRef ppd = CFDictionaryGetValue(dict, MyPPDKey());
  if (ppd != nullptr) {
    if (!bIsDictionary(ppd)) {
      CFRelease(dict);
      return paramErr;
    }
    // The pane writes into the PPD dictionary, so the ticket keeps a mutable copy of its own.
    CFMutableDictionaryRef ppdCopy =
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(ppd));
    CFDictionarySetValue(dict, MyPPDKey(), ppdCopy);
    CFRelease(ppdCopy);
  }
  *ticket = MyRegister(dict);
  return noErr;
}

// The ticket as an XML property list the caller releases; null for an unknown reference.
CFDataRef PfTicketCopyXMLData(PMTicketRef ticket) {
  CFMutableDictionaryRef dict = MyTicket(ticket);
  return dict == nullptr ? nullptr : CFPropertyListCreateXMLData(nullptr, dict);
}

CFDictionaryRef PfTicketGetDictionary(PMTicketRef ticket) {
  return MyTicket(ticket);
}

void PfTicketDispose(PMTicketRef ticket) {
  auto& tickets = MyTickets();
  const auto it = tickets.find(ticket);
  if (it == tickets.end()) return;
  CFRelease(it->second);
  tickets.erase(it);
}

long PfLiveTicketCount() {
  return long(MyTickets().size());
}

// Borrowed top-level string; kPMKeyNotFound when absent or not a string, kPMInvalidTicket for
// an unknown reference, kPMInvalidParameter for a level other than the top.
OSStatus PMTicketGetCFString(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2,
                             CFStringRef key, CFStringRef* value) {
  if (value == nullptr || key == nullptr) return kPMInvalidParameter;
  *value = nullptr;
  CFMutableDictionaryRef dict = MyTicket(ticket);
  if (dict == nullptr) return kPMInvalidTicket;
  if (nodeIndex1 != kPMTopLevel || nodeIndex2 != kPMTopLevelIndex) return kPMInvalidParameter;
  CFTypeRef found = CFDictionaryGetValue(dict, key);
  if (found == nullptr || CFGetTypeID(found) != CFStringGetTypeID()) return kPMKeyNotFound;
  *value = static_cast<CFStringRef>(found);
  return noErr;
}

// Stores a copy of value under key at the top level; kPMInvalidParameter for a null key or
// value, or for "PPD", which holds the PPD dictionary.
OSStatus PMTicketSetCFString(PMTicketRef ticket, CFStringRef, CFStringRef key, CFStringRef value,
                             Boolean) {
  CFMutableDictionaryRef dict = MyTicket(ticket);
  if (dict == nullptr) return kPMInvalidTicket;
  if (key == nullptr || value == nullptr || CFEqual(key, MyPPDKey())) return kPMInvalidParameter;
  CFStringRef copy = CFStringCreateCopy(nullptr, value);
  if (copy == nullptr) return memFullErr;
  CFDictionarySetValue(dict, key, copy);
  CFRelease(copy);
  return noErr;
}

// The ticket's own PPD dictionary, borrowed, created empty on first use.
OSStatus PMTicketGetPPDDict(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2,
                            CFMutableDictionaryRef* ppdDict) {
  if (ppdDict == nullptr) return kPMInvalidParameter;
  *ppdDict = nullptr;
  CFMutableDictionaryRef dict = MyTicket(ticket);
  if (dict == nullptr) return kPMInvalidTicket;
  if (nodeIndex1 != kPMTopLevel || nodeIndex2 != kPMTopLevelIndex) return kPMInvalidParameter;
  CFTypeRef ppd = CFDictionaryGetValue(dict, MyPPDKey());
  if (ppd == nullptr) {
    CFMutableDictionaryRef created = PfNewDictionary();
    CFDictionarySetValue(dict, MyPPDKey(), created);
    CFRelease(created);
    ppd = created;
  }
  // Every path that stores "PPD" stores a mutable dictionary.
  *ppdDict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(ppd));
  return noErr;
}

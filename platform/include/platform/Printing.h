// Printing system of the platform layer: sessions, printers, print settings tickets, the
// system version query, and the interface a print-dialog extension presents to its host.
#pragma once

#include <cups/ppd.h>

#include "platform/CoreServices.h"
#include "platform/Toolkit.h"

// ---------------------------------------------------------------------------------------------
// Sessions, printers and tickets
// ---------------------------------------------------------------------------------------------

struct PfPrintSessionObject;
struct PfPrinterObject;
// Both are platform objects: CFRetain/CFRelease apply and they count as live objects.
using PMPrintSession = PfPrintSessionObject*;
using PMPrinter = PfPrinterObject*;
// A ticket is named by a signed 32-bit reference, as the session data carries it.
using PMTicketRef = SInt32;

constexpr OSStatus kPMInvalidParameter = -50;
constexpr OSStatus kPMKeyNotFound = -30889;
constexpr OSStatus kPMInvalidTicket = -30775;
constexpr OSStatus kPMNoDefaultPrinter = -30872;

constexpr UInt32 kPMTopLevel = 0;
constexpr UInt32 kPMTopLevelIndex = 0;
constexpr Boolean kPMLocked = 1;
constexpr Boolean kPMUnlocked = 0;

// Borrowed value stored under key; kPMKeyNotFound (and *data null) when none.
OSStatus PMSessionGetDataFromSession(PMPrintSession session, CFStringRef key, CFTypeRef* data);
// Stores value (retained) under key; a null value removes the entry.
OSStatus PMSessionSetDataInSession(PMPrintSession session, CFStringRef key, CFTypeRef data);
// The session's current printer, borrowed.
OSStatus PMSessionGetCurrentPrinter(PMPrintSession session, PMPrinter* printer);
// A new URL the caller releases. Only the type "PMPPDDescriptionType" is known.
OSStatus PMPrinterGetDescriptionURL(PMPrinter printer, CFStringRef descriptionType, CFURLRef* url);
// A new URL the caller releases; kPMKeyNotFound when the printer has no device URI.
OSStatus PMPrinterGetDeviceURI(PMPrinter printer, CFURLRef* deviceURI);

// Top-level string of the ticket (the two indexes 0, 0 select the top level), borrowed;
// kPMKeyNotFound when absent or not a string.
OSStatus PMTicketGetCFString(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2,
                             CFStringRef key, CFStringRef* value);
OSStatus PMTicketSetCFString(PMTicketRef ticket, CFStringRef clientID, CFStringRef key,
                             CFStringRef value, Boolean locked);
// The ticket's own mutable PPD dictionary (main keyword -> choice keyword), borrowed; it is
// created empty on first use.
OSStatus PMTicketGetPPDDict(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2,
                            CFMutableDictionaryRef* dict);

// ---- The host's side ----

// A printer with the URL of its PPD file and its device URI (either may be null); retained.
PMPrinter PfPrinterCreate(CFURLRef ppdURL, CFURLRef deviceURI);
// A session whose current printer is printer (retained); the caller releases the session.
PMPrintSession PfPrintSessionCreate(PMPrinter printer);
// Opens a printer's PPD with CUPS: a regular file within the PPD size limit, opened without
// blocking on a FIFO or device; null for anything else or a file CUPS can't parse. Its option
// and choice texts are localised (ppdLocalize) for the language CUPS takes from the locale
// (LC_ALL, LC_MESSAGES, LANG; not LANGUAGE), as GTK's print dialog localises the PPD it shows.
// The caller closes it with ppdClose.
ppd_file_t* PfPPDOpenFile(const char* path);
// An empty ticket; its reference stays valid until PfTicketDispose.
PMTicketRef PfTicketCreate();
// A ticket from an XML property list: top-level strings and the PPD dictionary under "PPD".
// paramErr for data that is not a property list dictionary, or whose "PPD" is not a dictionary.
OSStatus PfTicketCreateWithXMLData(CFDataRef xml, PMTicketRef* ticket);
// The ticket as an XML property list; null for an unknown reference.
CFDataRef PfTicketCopyXMLData(PMTicketRef ticket);
// The ticket's whole top-level dictionary, borrowed (the PPD dictionary under "PPD").
CFDictionaryRef PfTicketGetDictionary(PMTicketRef ticket);
void PfTicketDispose(PMTicketRef ticket);
long PfLiveTicketCount();

// ---------------------------------------------------------------------------------------------
// Destinations of the CUPS server
// ---------------------------------------------------------------------------------------------
// The server is the one the CUPS library's usual configuration names: CUPS_SERVER, client.conf,
// or the local scheduler. A destination is "NAME" or "NAME/INSTANCE". Options are dictionaries
// from option name to value, both strings.

constexpr OSStatus kPfServerUnreachable = -30900;    // no CUPS server answers
constexpr OSStatus kPfDestinationNotFound = -30901;  // the server has no such queue
constexpr OSStatus kPfDestinationNoPPD = -30902;     // the queue has no PPD (driverless, raw)
constexpr OSStatus kPfServerRefused = -30903;        // the server refused a request (a job, ...)
constexpr OSStatus kPfOptionsNotSaved = -30904;      // the saved options can't be written
constexpr OSStatus kPfDestinationBadPPD = -30905;    // the queue's PPD can't be read (malformed,
                                                     // too large)

// Keys of the dictionaries that PfCopyDestinations lists; "instance", "makeAndModel" and
// "deviceURI" are absent when the queue has none.
constexpr char kPfDestinationNameKey[] = "name";
constexpr char kPfDestinationInstanceKey[] = "instance";
constexpr char kPfDestinationMakeAndModelKey[] = "makeAndModel";
constexpr char kPfDestinationDeviceURIKey[] = "deviceURI";
constexpr char kPfDestinationIsDefaultKey[] = "isDefault";  // a boolean
// What a listing's judge answered for the destination's queue (a boolean; with a judge only).
constexpr char kPfDestinationJudgedKey[] = "judged";

// noErr when destination is a name that the user's saved options can hold: NAME or
// NAME/INSTANCE, neither part empty, without white space, control characters, '#' or a second
// '/'; else kPMInvalidParameter with the reason in PfCopyPrintingErrorMessage.
OSStatus PfCheckDestinationName(CFStringRef destination);
// A new printer for the destination: its PPD fetched into a file of TMPDIR (or /tmp) that has no
// name, so that nothing is left behind however the process ends, reached by its descriptor's
// path (/proc/self/fd/N) while the printer lives, and opened with CUPS; the queue's device URI.
// Each request waits at most COLORPANE_CUPS_TIMEOUT seconds (default 5) for the server; one
// that doesn't answer gives kPfServerUnreachable. The statuses above, kPMInvalidParameter for
// a name that PfCheckDestinationName refuses.
OSStatus PfPrinterCreateWithDestination(CFStringRef destination, PMPrinter* printer);
// What a printer of a CUPS destination needs from the server (its lookup and its PPD, fetched
// and opened as PfPrinterCreateWithDestination does), as plain data of the CUPS library: the
// fetch makes and touches none of the platform's objects and runs on a connection of its own,
// so it may run on any thread, beside any other printing call. Never null; its status says how
// the fetch ended (the statuses of PfPrinterCreateWithDestination).
struct PfQueueDescription;
PfQueueDescription* PfQueueDescriptionFetch(const char* destination);
OSStatus PfQueueDescriptionGetStatus(const PfQueueDescription* description);
// The fetched PPD's path (/proc/self/fd/N) while the description, or the printer made from it,
// lives; empty when none was fetched.
const char* PfQueueDescriptionGetPPDPath(const PfQueueDescription* description);
void PfQueueDescriptionFree(PfQueueDescription* description);
// A new printer from a fetched description, on the thread that uses the printer: it takes the
// description, and frees it whatever the outcome. A failed fetch gives its status, with its
// message in PfCopyPrintingErrorMessage.
OSStatus PfPrinterCreateWithDescription(PfQueueDescription* description, PMPrinter* printer);
// The destination a printer was made for ("NAME" or "NAME/INSTANCE"), borrowed; null for a
// printer made from a PPD file.
CFStringRef PfPrinterGetDestination(PMPrinter printer);
// The PPD of a destination's printer as CUPS opened it, borrowed from the printer; null for a
// printer made from a PPD file.
ppd_file_t* PfPrinterGetPPD(PMPrinter printer);
// A new dictionary of the user's saved options for the printer's destination (and the queue's
// defaults), as they were when the printer was made and with what PfPrinterSaveOptions saved
// through it since, that name an option of its PPD: what a ticket's PPD dictionary starts from.
OSStatus PfPrinterCopySavedOptions(PMPrinter printer, CFDictionaryRef* options);
// Writes options into the user's saved options of the printer's destination, as lpoptions
// keeps them: only that destination's line of ~/.cups/lpoptions changes (a new instance starts
// from the queue's saved options), every other byte of the file stays. Saves serialise among
// themselves, and the file (or the target of a symbolic link at its place) is replaced at once.
// kPfOptionsNotSaved when the file can't be written or an option can't be held on its line.
OSStatus PfPrinterSaveOptions(PMPrinter printer, CFDictionaryRef options);
// Submits the file (its path as the file system's bytes) to the printer's queue with options,
// plus the user's saved options that options doesn't name; the job ID, and a new dictionary of
// the job options sent.
OSStatus PfPrinterSubmitJob(PMPrinter printer, const char* filePath, CFStringRef title,
                            CFDictionaryRef options, SInt32* jobID, CFDictionaryRef* sent);
// Judges a listed queue by its printer (null when the queue's PPD can't be had); the printer is
// released after the call.
using PfDestinationJudge = bool (*)(PMPrinter printer, void* refcon);
// A new array of the server's destinations, one dictionary each (keys above), in the order the
// CUPS library lists them: one listing on one connection. With a judge, each queue's printer is
// made on that connection and judged once, and its answer is under kPfDestinationJudgedKey for
// the queue and its instances; a server that stops answering fails the whole listing.
OSStatus PfCopyDestinations(CFArrayRef* destinations, PfDestinationJudge judge = nullptr,
                            void* refcon = nullptr);
// The text of the latest failure of the calls above (the server's message where it gave one);
// the caller releases it; null when none failed.
CFStringRef PfCopyPrintingErrorMessage();

// ---------------------------------------------------------------------------------------------
// System version query
// ---------------------------------------------------------------------------------------------

constexpr OSType gestaltSystemVersion = PfFourCC("sysv");
constexpr OSErr gestaltUndefSelectorErr = -5551;
// Default answer of the 'sysv' selector.
constexpr SInt32 kPfDefaultSystemVersion = 0x1040;

OSErr Gestalt(OSType selector, SInt32* response);
// Sets what 'sysv' answers; a negative value makes the query fail.
void PfSetSystemVersion(SInt32 version);

// ---------------------------------------------------------------------------------------------
// Print-dialog extension interface, as the host drives it
// ---------------------------------------------------------------------------------------------

// The dialog-extension interface that an instance is queried for.
#define kPDEInterfaceIDString "A996FD7E-B738-11D3-8519-0050E4603277"

using PMPDEContext = void*;
using PMPDEFlags = UInt32;
using PMPDERef = void*;
constexpr PMPDEFlags kPMPDENoFlags = 0;

struct PMPlugInAPIVersion {
  UInt32 buildVersionMajor;
  UInt32 buildVersionMinor;
  UInt32 baseVersionMajor;
  UInt32 baseVersionMinor;
};

struct PMPlugInHeaderInterface;
struct PMPlugInHeader {
  OSStatus (*Retain)(PMPlugInHeaderInterface* obj);
  OSStatus (*Release)(PMPlugInHeaderInterface** objPtr);
  OSStatus (*GetAPIVersion)(PMPlugInHeaderInterface* obj, PMPlugInAPIVersion* versionPtr);
};

// The ten entry points, in slot order.
struct PlugInIntfVTable {
  PMPlugInHeader plugInHeader;
  OSStatus (*Prologue)(PMPDEContext* context, OSType* creator, CFStringRef* paneKind,
                       CFStringRef* title, UInt32* maxH, UInt32* maxV);
  OSStatus (*Initialize)(PMPDEContext context, PMPDEFlags* flags, PMPDERef ref,
                         ControlRef parentUserPane, PMPrintSession printSession);
  OSStatus (*Sync)(PMPDEContext context, PMPrintSession printSession,
                   Boolean reinitializePrintSettings);
  OSStatus (*GetSummaryText)(PMPDEContext context, CFArrayRef* titleArray,
                             CFArrayRef* summaryArray);
  OSStatus (*Open)(PMPDEContext context);
  OSStatus (*Close)(PMPDEContext context);
  OSStatus (*Terminate)(PMPDEContext context, OSStatus status);
};

// What a query for the dialog-extension interface hands out: its first member is the table.
struct PlugInIntf {
  const PlugInIntfVTable* vtable;
};

// Host-side release of an interface object through its header (sets *intf to null).
inline OSStatus PfReleasePlugInIntf(PlugInIntf** intf) {
  if (intf == nullptr || *intf == nullptr) return paramErr;
  return (*intf)->vtable->plugInHeader.Release(reinterpret_cast<PMPlugInHeaderInterface**>(intf));
}

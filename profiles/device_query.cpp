// Device profile query: walks the printer's profile table over SNMP v1 into the spool list,
// runs the merge, and leaves a report of the query in the printing session for the host.
#include "profiles/device_query.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

SInt32 numprinted = 0;

namespace {

// Application name, option string and walk booleans as the argument parser and the library's
// default store know them.
constexpr char kWalkApplication[] = "snmpwalk";
constexpr char kWalkLocalOptions[] = "C:";
constexpr char kIncludeRequestedToken[] = "includeRequested";
constexpr char kPrintStatisticsToken[] = "printStatistics";
constexpr char kDontCheckOrderingToken[] = "dontCheckOrdering";
constexpr int kIncludeRequested = 1;
constexpr int kPrintStatistics = 2;
constexpr int kDontCheckOrdering = 3;

// Root of a walk whose arguments name none: mib-2.
constexpr oid objid_mib[] = {1, 3, 6, 1, 2, 1};

// The library's configuration search path.
constexpr char kSnmpConfigPathVariable[] = "SNMPCONFPATH";

constexpr size_t kHostBytes = 254;
constexpr size_t kNetLocationBytes = 1024;
constexpr size_t kCommunityBytes = 256;

// Report keys (see kProfileReportSessionKey).
constexpr char kReportWalkExit[] = "walkExit";
constexpr char kReportStore[] = "store";
constexpr char kReportStorePath[] = "path";
constexpr char kReportStoreRead[] = "read";
constexpr char kReportSpool[] = "spool";
constexpr char kReportRGB[] = "rgb";
constexpr char kReportSIM[] = "sim";
constexpr char kReportDST[] = "dst";
constexpr char kReportCount[] = "iNum";
constexpr char kReportEntries[] = "entries";
constexpr char kReportSlot[] = "slot";
constexpr char kReportIndexOnDevice[] = "IndexOnDevice";
constexpr char kReportInMenu[] = "InMenu";
constexpr char kReportProfileClass[] = "ProfileClass";
constexpr char kReportFileName[] = "FileName";
constexpr char kReportProfileName[] = "ProfileName";
constexpr char kReportLocation[] = "Location";
constexpr char kReportProfileAvailability[] = "ProfileAvailability";

// Where each column of the table lands in a spool slot: an integer field or a text field.
struct SpoolColumn {
  oid column;
  u_char type;
  SInt32 ProfileRecord::*integerField;
  char (ProfileRecord::*textField)[kProfileNameBytes];
  bool countsRow;
};

// Tried in this order; the first column that matches decides.
constexpr SpoolColumn cstSpoolColumns[] = {
    {kColumnIndexOnDevice, ASN_INTEGER, &ProfileRecord::IndexOnDevice, nullptr, true},
    {kColumnSourceType, ASN_INTEGER, &ProfileRecord::Location, nullptr, false},
    {kColumnProfileName, ASN_OCTET_STR, nullptr, &ProfileRecord::ProfileName, false},
    {kColumnFileName, ASN_OCTET_STR, nullptr, &ProfileRecord::FileName, false},
    {kColumnProfileClass, ASN_INTEGER, &ProfileRecord::ProfileClass, nullptr, false},
    {kColumnProfileAvailability, ASN_INTEGER, &ProfileRecord::ProfileAvailability, nullptr, false},
};

struct SnmpSessionCloser {
  void operator()(netsnmp_session* ss) const { snmp_close(ss); }
};
using SnmpSessionPtr = std::unique_ptr<netsnmp_session, SnmpSessionCloser>;

struct SnmpPduFree {
  void operator()(netsnmp_pdu* pdu) const { snmp_free_pdu(pdu); }
};
using SnmpPduPtr = std::unique_ptr<netsnmp_pdu, SnmpPduFree>;

// Deadline of the running walk; requests and the fallback GET are fitted into what is left.
using WalkClock = std::chrono::steady_clock;
WalkClock::time_point gWalkDeadline = WalkClock::time_point::max();

// Walk booleans that -C toggled in the running walk; they are toggled back when it ends so
// that one walk's options do not carry over into the next walk of the process.
int gWalkToggles = 0;

// Copies at most dstSize-1 bytes of src, up to its first NUL, and NUL-fills the rest of dst.
void vMyCopyBounded(char* dst, size_t dstSize, const u_char* src, size_t srcLength) {
  if (dst == nullptr || dstSize == 0) return;
  std::memset(dst, 0, dstSize);
  if (src == nullptr) return;
  size_t n = 0;
  while (n < srcLength && n < dstSize - 1 && src[n] != 0) ++n;
  std::memcpy(dst, src, n);
}

// Registers the walk booleans once per process: the library keeps every registration, so
// repeating it on each walk would only grow its lists.
void vMyRegisterWalkBooleans() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  netsnmp_ds_register_config(ASN_BOOLEAN, kWalkApplication, kIncludeRequestedToken,
                             NETSNMP_DS_APPLICATION_ID, kIncludeRequested);
  netsnmp_ds_register_config(ASN_BOOLEAN, kWalkApplication, kPrintStatisticsToken,
                             NETSNMP_DS_APPLICATION_ID, kPrintStatistics);
  netsnmp_ds_register_config(ASN_BOOLEAN, kWalkApplication, kDontCheckOrderingToken,
                             NETSNMP_DS_APPLICATION_ID, kDontCheckOrdering);
}

// The library initialises itself on the first argument parse and keeps its tables for the
// life of the process; it is shut down with the process, as snmpwalk does at its end.
struct SnmpLibraryLifetime {
  bool started = false;
  ~SnmpLibraryLifetime() {
    if (started) snmp_shutdown(kWalkApplication);
  }
};
SnmpLibraryLifetime gSnmpLibrary;

// Toggles back whatever -C toggled in the walk that is ending.
void vMyUndoWalkToggles() {
  for (int which : {kIncludeRequested, kPrintStatistics, kDontCheckOrdering}) {
    if (gWalkToggles & (1 << which)) netsnmp_ds_toggle_boolean(NETSNMP_DS_APPLICATION_ID, which);
  }
  gWalkToggles = 0;
}

// Keeps the library from loading MIB modules: the walk is numeric and needs none, and a host
// without MIB files would otherwise get a screen of "Cannot find module" reports. Must run
// before the library's first initialisation; a MIBS setting of the user's own is kept.
void vMyQuietMibLoading() {
  netsnmp_setenv("MIBS", "", 0);
}

// Keeps the query away from the library's persistent state: it neither reads the files that
// earlier SNMP programs left (stale engine IDs that make the library report on standard error)
// nor appends to them when the process ends. Without an SNMPCONFPATH the library reads its
// persistent directory as one more configuration directory, so the search path is pinned to the
// library's own configuration directories (the system's and the user's ~/.snmp) before the
// first initialisation; after each argument parse the flags override whatever the
// configuration set.
void vMyNoPersistentState() {
  if (std::getenv(kSnmpConfigPathVariable) == nullptr) {
    netsnmp_setenv(kSnmpConfigPathVariable, get_configuration_directory(), 0);
  }
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
}

// A packet dump or the library's debugging output (its packet tokens decode every message) on
// standard error would show the read community, so the query sends and receives without either,
// whatever snmp.conf says. Runs after the parse has read the configuration.
void vMyNoPacketDumps() {
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DUMP_PACKET, 0);
  snmp_set_do_debugging(0);
}

// What the session's callback learns of the request that is waited for.
struct MyPendingAnswer {
  bool waiting = true;
  int status = STAT_ERROR;
  netsnmp_pdu* answer = nullptr;  // owned: a copy of the received answer
};

// The session's callback while a request is waited for: the answer, a time-out or a failure to
// send, as the library's own synchronous wait takes them.
int iMyTakeAnswer(int operation, netsnmp_session* ss, int, netsnmp_pdu* pdu, void* magic) {
  auto* pending = static_cast<MyPendingAnswer*>(magic);
  if (pending == nullptr) return 1;
  pending->waiting = false;
  if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr &&
      pdu->command != SNMP_MSG_REPORT) {
    pending->answer = snmp_clone_pdu(pdu);
    pending->status = pending->answer != nullptr ? STAT_SUCCESS : STAT_ERROR;
  } else if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT) {
    pending->status = STAT_TIMEOUT;
    ss->s_snmp_errno = SNMPERR_TIMEOUT;
  } else {
    pending->status = STAT_ERROR;
  }
  return 1;
}

// Sends request and waits for its answer as the library's synchronous wait does (the session's
// time-out and retries), in slices: between them the host's wait hook runs, so that its user
// interface goes on, and when the hook asks to stop waiting the request ends as a time-out.
int iMyWaitForResponse(netsnmp_session* ss, netsnmp_pdu* request, netsnmp_pdu** response) {
  MyPendingAnswer pending;
  struct Callback {
    netsnmp_session* session;
    netsnmp_callback saved;
    void* savedMagic;
    // A request still outstanding when the wait ends must find no callback into this frame.
    ~Callback() {
      session->callback = saved;
      session->callback_magic = savedMagic;
    }
  } callback{ss, ss->callback, ss->callback_magic};
  ss->callback = iMyTakeAnswer;
  ss->callback_magic = &pending;
  *response = nullptr;
  if (snmp_send(ss, request) == 0) {
    snmp_free_pdu(request);
    return STAT_ERROR;
  }
  if (PfCallWaitHook()) return STAT_TIMEOUT;
  while (pending.waiting) {
    int fds = 0;
    int block = 1;  // in: no time-out of our own, so that the library gives its next expiry
    fd_set readable;
    FD_ZERO(&readable);
    struct timeval timeout {};
    // The library's alarms are not the walk's to run: they would make every slice empty.
    snmp_sess_select_info_flags(nullptr, &fds, &readable, &timeout, &block,
                                NETSNMP_SELECT_NOALARMS);
    // The library's next expiry or the next slice, whichever comes first.
    constexpr long kSliceMicroseconds = kPfWaitHookIntervalMilliseconds * 1000L;
    if (block == 1 || timeout.tv_sec > 0 || timeout.tv_usec > kSliceMicroseconds) {
      timeout.tv_sec = 0;
      timeout.tv_usec = kSliceMicroseconds;
    }
    const int count = select(fds, &readable, nullptr, nullptr, &timeout);
    if (count > 0) {
      snmp_read(&readable);
    } else if (count == 0) {
      snmp_timeout();  // ends only the requests whose time is up
    } else if (errno != EINTR) {
      snmp_errno = SNMPERR_GENERR;
      return STAT_ERROR;
    }
    if (pending.waiting && PfCallWaitHook()) return STAT_TIMEOUT;
  }
  *response = pending.answer;
  return pending.status;
}

// Sends request within what is left of the walk's deadline and waits for the answer: the
// session's own time-out and retries where they fit, fewer retries or a shorter single attempt
// where they would overrun it. STAT_TIMEOUT, with nothing sent, once the deadline has passed.
int iMySendWithinDeadline(netsnmp_session* ss, netsnmp_pdu* request, netsnmp_pdu** response) {
  struct Configured {
    netsnmp_session* session;
    long timeout;
    int retries;
    ~Configured() {
      session->timeout = timeout;
      session->retries = retries;
    }
  } configured{ss, ss->timeout, ss->retries};
  *response = nullptr;
  const auto left =
      std::chrono::duration_cast<std::chrono::microseconds>(gWalkDeadline - WalkClock::now());
  if (left.count() <= 0) {
    snmp_free_pdu(request);
    return STAT_TIMEOUT;
  }
  const long long attempt = configured.timeout > 0 ? configured.timeout : 1;
  const long long attempts = left.count() / attempt;
  if (attempts == 0) {
    ss->timeout = long(left.count());
    ss->retries = 0;
  } else if (attempts <= configured.retries) {
    ss->retries = int(attempts - 1);
  }
  return iMyWaitForResponse(ss, request, response);
}

// True when an OID lies inside the device profile table (below its entry OID).
bool bMyInProfileTable(const oid* name, size_t nameLength) {
  return nameLength > kDeviceProfileEntryLength &&
         std::memcmp(name, kDeviceProfileEntryOid, sizeof kDeviceProfileEntryOid) == 0;
}

// True when nothing at or after an OID of the table can change the spool list: it lies in a
// column past the last one taken.
bool bMyPastLastColumn(const oid* name, size_t nameLength) {
  return bMyInProfileTable(name, nameLength) && name[kDeviceProfileEntryLength] > kColumnLastTaken;
}

// Moves the current OID of a walk of the table past the rest of a column's rows once it stands
// on a row past the last slot: no such row can change the spool list, so the next request asks
// for what follows every row under this value of the unused sub-identifier (under a value past
// the last one, for what follows the column). Other OIDs stay.
void vMySkipRowsPastLastSlot(oid* name, size_t* nameLength) {
  if (*nameLength < kInstanceOidLength || !bMyInProfileTable(name, *nameLength) ||
      name[kInstanceOidLength - 1] <= oid(kProfileListSlots)) {
    return;
  }
  constexpr size_t kUnused = kInstanceOidLength - 2;
  constexpr size_t kColumn = kDeviceProfileEntryLength;
  if (name[kUnused] < MAX_SUBID) {
    ++name[kUnused];
    *nameLength = kUnused + 1;
  } else if (name[kColumn] < MAX_SUBID) {
    ++name[kColumn];
    *nameLength = kColumn + 1;
  }
}

// Runs the merge and returns exitValue, for the walk's early exits.
int iMyMergeAndReturn(int exitValue) {
  vRestructPlistSpool2Current(exitValue);
  return exitValue;
}

// True when a variable's OID lies inside the subtree of root.
bool bMyInSubtree(const oid* root, size_t rootLength, const netsnmp_variable_list* vars) {
  return vars->name_length >= rootLength &&
         std::memcmp(root, vars->name, rootLength * sizeof(oid)) == 0;
}

// True for the exception values that end a walk.
bool bMyIsWalkEndType(u_char type) {
  return type == SNMP_NOSUCHOBJECT || type == SNMP_NOSUCHINSTANCE || type == SNMP_ENDOFMIBVIEW;
}

// Goes through one successful answer's variables: spools those inside the table and moves the
// current OID on. Returns false when the walk is to stop after this answer; sets *exitValue to
// kWalkFailed when an OID does not increase. A walk of the profile table (or of a part of it)
// stops once nothing that follows can change the spool list, and passes over rows that cannot.
bool bMyTakeAnswer(const netsnmp_pdu* response, const oid* root, size_t rootLength, oid* name,
                   size_t* nameLength, int* exitValue) {
  const bool checkOrdering = !netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, kDontCheckOrdering);
  const bool tableWalk =
      rootLength >= kDeviceProfileEntryLength &&
      std::memcmp(root, kDeviceProfileEntryOid, sizeof kDeviceProfileEntryOid) == 0;
  bool running = true;
  for (const netsnmp_variable_list* vars = response->variables; vars != nullptr;
       vars = vars->next_variable) {
    if (!bMyInSubtree(root, rootLength, vars)) {
      running = false;
      continue;
    }
    ++numprinted;
    vSpoolPlist(vars->name, vars->name_length, vars, false);
    if (bMyIsWalkEndType(vars->type)) {
      running = false;
      continue;
    }
    if (checkOrdering && snmp_oid_compare(name, *nameLength, vars->name, vars->name_length) >= 0) {
      *exitValue = kWalkFailed;
      running = false;
    }
    // The library caps decoded OIDs at MAX_OID_LEN; the check keeps the copy sound regardless.
    if (vars->name_length > MAX_OID_LEN) {
      *exitValue = kWalkFailed;
      return false;
    }
    std::memmove(name, vars->name, vars->name_length * sizeof(oid));
    *nameLength = vars->name_length;
    if (!tableWalk) continue;
    if (bMyPastLastColumn(name, *nameLength)) {
      running = false;  // the walk has read everything that can matter
      continue;
    }
    vMySkipRowsPastLastSlot(name, nameLength);
  }
  return running;
}

// True for a character that may appear in a host name or an IPv4 address.
bool bMyIsHostNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// True for a character inside the brackets of an IPv6 literal (hex digits, colons, and the dots
// of an embedded IPv4 address).
bool bMyIsIPv6LiteralChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// A CFString of a fixed-size text field: UTF-8, or ISO Latin 1 when the bytes are not UTF-8 so
// that a name from the device or the store is never dropped.
CFStringRef MyCreateFieldString(const char* field, size_t size) {
  const size_t length = strnlen(field, size);
  const auto* bytes = reinterpret_cast<const UInt8*>(field);
  CFStringRef text =
      CFStringCreateWithBytes(nullptr, bytes, CFIndex(length), kCFStringEncodingUTF8, false);
  if (text == nullptr) {
    text =
        CFStringCreateWithBytes(nullptr, bytes, CFIndex(length), kCFStringEncodingISOLatin1, false);
  }
  return text;
}

// Sets key to a new number in dict.
void vMySetNumber(CFMutableDictionaryRef dict, const char* key, SInt32 value) {
  CFPtr<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
  CFPtr<CFStringRef> keyString(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
  if (number && keyString) CFDictionarySetValue(dict, keyString.get(), number.get());
}

// Sets key to value (retained by dict) in dict; a null value is left out.
void vMySetValue(CFMutableDictionaryRef dict, const char* key, CFTypeRef value) {
  CFPtr<CFStringRef> keyString(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
  if (value != nullptr && keyString) CFDictionarySetValue(dict, keyString.get(), value);
}

CFMutableDictionaryRef MyCreateDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
}

// One list entry of the report: its slot and the record's seven fields.
CFMutableDictionaryRef MyCreateEntryReport(const ProfileRecord& record, int slot) {
  CFMutableDictionaryRef entry = MyCreateDictionary();
  if (entry == nullptr) return nullptr;
  vMySetNumber(entry, kReportSlot, slot);
  vMySetNumber(entry, kReportIndexOnDevice, record.IndexOnDevice);
  vMySetNumber(entry, kReportInMenu, record.InMenu);
  vMySetNumber(entry, kReportProfileClass, record.ProfileClass);
  CFPtr<CFStringRef> fileName(MyCreateFieldString(record.FileName, sizeof record.FileName));
  vMySetValue(entry, kReportFileName, fileName.get());
  CFPtr<CFStringRef> profileName(
      MyCreateFieldString(record.ProfileName, sizeof record.ProfileName));
  vMySetValue(entry, kReportProfileName, profileName.get());
  vMySetNumber(entry, kReportLocation, record.Location);
  vMySetNumber(entry, kReportProfileAvailability, record.ProfileAvailability);
  return entry;
}

// A list of the report: slots 0 to iNum-1 for the spool list (bySlotCount), the occupied slots
// in slot order for a merged list; null when memory runs out.
CFMutableDictionaryRef MyCreateListReport(const ProfileList& list, bool bySlotCount) {
  CFPtr<CFMutableDictionaryRef> report(MyCreateDictionary());
  CFPtr<CFMutableArrayRef> entries(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  if (!report || !entries) return nullptr;
  const int count =
      list.iNum < 0 ? 0 : (list.iNum > kProfileListSlots ? kProfileListSlots : list.iNum);
  for (int slot = 0; slot < kProfileListSlots; ++slot) {
    const ProfileRecord& record = list.profiles[slot];
    if (bySlotCount ? slot >= count : record.InMenu == 0) continue;
    CFPtr<CFMutableDictionaryRef> entry(MyCreateEntryReport(record, slot));
    if (entry) CFArrayAppendValue(entries.get(), entry.get());
  }
  vMySetNumber(report.get(), kReportCount, list.iNum);
  vMySetValue(report.get(), kReportEntries, entries.get());
  return report.release();
}

// Leaves the report of the latest query in the session: the walk's exit value and the merge's
// store result and lists when a walk ran (walkExit non-null), the store path whenever it can be
// made, and the spool list always.
void vMyStoreProfileReport(PMPrintSession session, const int* walkExit) {
  CFPtr<CFMutableDictionaryRef> report(MyCreateDictionary());
  CFPtr<CFMutableDictionaryRef> store(MyCreateDictionary());
  if (!report || !store) return;

  // A path that can't be made is left out: the report has no path, not an empty one.
  char path[kNetLocationBytes] = {};
  if (QVPListStorePath(path, sizeof path)) {
    CFPtr<CFStringRef> pathString(MyCreateFieldString(path, sizeof path));
    vMySetValue(store.get(), kReportStorePath, pathString.get());
  }

  const ProfileMergeResult* merge = walkExit != nullptr ? QVLastMergeResult() : nullptr;
  if (walkExit != nullptr) vMySetNumber(report.get(), kReportWalkExit, *walkExit);
  if (merge != nullptr && merge->ran) vMySetNumber(store.get(), kReportStoreRead, merge->storeRead);
  vMySetValue(report.get(), kReportStore, store.get());

  CFPtr<CFMutableDictionaryRef> spool(MyCreateListReport(PlistForSpool, true));
  vMySetValue(report.get(), kReportSpool, spool.get());
  if (merge != nullptr && merge->ran) {
    const std::pair<const char*, const ProfileList*> lists[] = {
        {kReportRGB, &merge->rgb}, {kReportSIM, &merge->sim}, {kReportDST, &merge->dst}};
    for (const auto& [key, list] : lists) {
      CFPtr<CFMutableDictionaryRef> listReport(MyCreateListReport(*list, false));
      vMySetValue(report.get(), key, listReport.get());
    }
  }
  CFPtr<CFStringRef> key(
      CFStringCreateWithCString(nullptr, kProfileReportSessionKey, kCFStringEncodingUTF8));
  if (key) PMSessionSetDataInSession(session, key.get(), report.get());
}

// A deadline setting in seconds; false when the text is not a number above 0 and at most the
// longest deadline.
bool bMyParseDeadline(const char* text, double* seconds) {
  if (text == nullptr || text[0] == 0) return false;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != 0 || !std::isfinite(value)) return false;
  if (value <= 0 || value > kSnmpDeadlineLongestSeconds) return false;
  *seconds = value;
  return true;
}

// The read community: the environment's setting when set and non-empty, else the default.
const char* MyReadCommunity() {
  const char* community = std::getenv(kSnmpCommunityVariable);
  return (community != nullptr && community[0] != 0) ? community : kSnmpReadCommunityDefault;
}

// True when a device URI's scheme reaches the printer over the network. The part after the
// scheme of a local connection (usb://Maker/Model?serial=1) names no host, and looking it up
// would send the name to the network on every query.
bool bMyIsNetworkScheme(CFURLRef uri) {
  CFPtr<CFStringRef> scheme(CFURLCopyScheme(uri));
  if (!scheme) return false;
  for (const char* network : cstNetworkDeviceSchemes) {
    if (CFStringCompare(scheme.get(), PfConstantString(network), kCFCompareCaseInsensitive) ==
        kCFCompareEqualTo) {
      return true;
    }
  }
  return false;
}

// The device URI's network location as UTF-8 into netLocation; false when there is none, also
// when the URI's scheme is that of a local connection.
bool bMyCopyDeviceNetLocation(PMPrintSession session, char* netLocation, size_t size) {
  PMPrinter printer = nullptr;
  if (PMSessionGetCurrentPrinter(session, &printer) != noErr || printer == nullptr) return false;
  CFURLRef rawURI = nullptr;
  if (PMPrinterGetDeviceURI(printer, &rawURI) != noErr || rawURI == nullptr) return false;
  CFPtr<CFURLRef> deviceURI(rawURI);
  if (!bMyIsNetworkScheme(deviceURI.get())) return false;
  CFPtr<CFStringRef> location(CFURLCopyNetLocation(deviceURI.get()));
  if (!location) return false;
  return CFStringGetCString(location.get(), netLocation, CFIndex(size), kCFStringEncodingUTF8);
}

}  // namespace

bool bMyExtractSnmpHost(const char* netLocation, char* host, size_t hostSize) {
  if (host == nullptr || hostSize == 0) return false;
  host[0] = 0;
  if (netLocation == nullptr) return false;
  // A bracketed IPv6 literal keeps its colons; any other host ends at the first colon.
  size_t length = 0;
  bool bracketed = netLocation[0] == '[';
  if (bracketed) {
    const char* close = std::strchr(netLocation, ']');
    if (close == nullptr) return false;
    length = size_t(close - netLocation) + 1;
  } else {
    length = std::strcspn(netLocation, ":");
  }
  // A host cut short would name another machine, so a long one is refused, not truncated.
  if (length == 0 || length > kHostBytes || length >= hostSize) return false;
  // The host becomes an entry of the parser's argument vector: a leading '-' would read as an
  // option, and no host name or address holds spaces, quotes or shell characters.
  if (netLocation[0] == '-') return false;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(netLocation[i]);
    const bool allowed =
        bracketed ? (i == 0 || i == length - 1 || bMyIsIPv6LiteralChar(c)) : bMyIsHostNameChar(c);
    if (!allowed) return false;
  }
  if (bracketed && length < 3) return false;
  std::memcpy(host, netLocation, length);
  host[length] = 0;
  return true;
}

OSStatus GetProfilesFromMIB(CustomContext* custom) {
  if (custom == nullptr || custom->savedSession == nullptr) return noErr;
  PMPrintSession session = custom->savedSession;

  char netLocation[kNetLocationBytes] = {};
  char host[kHostBytes + 1] = {};
  if (!bMyCopyDeviceNetLocation(session, netLocation, sizeof netLocation) ||
      !bMyExtractSnmpHost(netLocation, host, sizeof host)) {
    vMyStoreProfileReport(session, nullptr);
    return noErr;
  }

  // The parser writes into its arguments (it blanks the community), so each is a buffer of ours.
  char program[] = "snmpwalk";
  char outputOption[] = "-Os";
  char communityOption[] = "-c";
  char community[kCommunityBytes] = {};
  char versionOption[] = "-v";
  char version[] = "1";
  char root[sizeof kDeviceProfileTableRoot];
  std::memcpy(root, kDeviceProfileTableRoot, sizeof root);
  const char* readCommunity = MyReadCommunity();
  vMyCopyBounded(community, sizeof community, reinterpret_cast<const u_char*>(readCommunity),
                 std::strlen(readCommunity));
  char* argv[] = {program, outputOption, communityOption, community, versionOption, version,
                  host,    root,         nullptr};
  const int walkExit = mib_walk(8, argv);
  std::memset(community, 0, sizeof community);

  vMyStoreProfileReport(session, &walkExit);
  return noErr;
}

double MyQueryDeadlineSeconds() {
  double seconds = kSnmpDeadlineDefaultSeconds;
  return bMyParseDeadline(std::getenv(kSnmpDeadlineVariable), &seconds)
             ? seconds
             : kSnmpDeadlineDefaultSeconds;
}

void optProc(int argc, char* const* argv, int opt) {
  (void)argc;
  (void)argv;
  if (opt != 'C' || optarg == nullptr) return;
  for (const char* letter = optarg; *letter != 0; ++letter) {
    int which = 0;
    switch (*letter) {
      case 'i':
        which = kIncludeRequested;
        break;
      case 'p':
        which = kPrintStatistics;
        break;
      case 'c':
        which = kDontCheckOrdering;
        break;
      default:
        continue;  // other letters are ignored
    }
    netsnmp_ds_toggle_boolean(NETSNMP_DS_APPLICATION_ID, which);
    gWalkToggles ^= 1 << which;
  }
}

void vSpoolPlist(const oid* name, size_t nameLength, const netsnmp_variable_list* vars,
                 Boolean reset) {
  if (reset) {
    std::memset(&PlistForSpool, 0, sizeof PlistForSpool);
    return;
  }
  if (name == nullptr || vars == nullptr || nameLength < kInstanceOidLength) return;
  const oid row = name[kInstanceOidLength - 1];
  if (row < 1 || row > oid(kProfileListSlots)) return;
  if (std::memcmp(name, kDeviceProfileEntryOid, sizeof kDeviceProfileEntryOid) != 0) return;

  ProfileRecord& record = PlistForSpool.profiles[row - 1];
  for (const SpoolColumn& column : cstSpoolColumns) {
    if (name[kDeviceProfileEntryLength] != column.column) continue;
    if (vars->type != column.type) return;
    if (column.integerField != nullptr) {
      if (vars->val.integer == nullptr) return;
      record.*column.integerField = SInt32(*vars->val.integer);
      // The merge reads slots 0 to iNum-1: a device that repeats a row (under another value of
      // the unused sub-identifier) must not push the count past the slots there are.
      if (column.countsRow && PlistForSpool.iNum < kProfileListSlots) ++PlistForSpool.iNum;
    } else {
      vMyCopyBounded(record.*column.textField, kProfileNameBytes, vars->val.string, vars->val_len);
    }
    return;
  }
}

void snmp_get_and_print(netsnmp_session* ss, const oid* name, size_t nameLength) {
  netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  if (request == nullptr) return;
  snmp_add_null_var(request, name, nameLength);
  netsnmp_pdu* rawResponse = nullptr;
  const int status = iMySendWithinDeadline(ss, request, &rawResponse);
  SnmpPduPtr response(rawResponse);
  if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR) return;
  for (const netsnmp_variable_list* vars = response->variables; vars != nullptr;
       vars = vars->next_variable) {
    ++numprinted;
    fprint_variable(stderr, vars->name, vars->name_length,
                    const_cast<netsnmp_variable_list*>(vars));
  }
}

int mib_walk(int argc, char** argv) {
  // The whole walk, set-up and fallback requests included, ends by the deadline.
  gWalkDeadline = WalkClock::now() + std::chrono::duration_cast<WalkClock::duration>(
                                         std::chrono::duration<double>(MyQueryDeadlineSeconds()));

  // 1-2. Walk booleans and an empty spool list.
  vMyRegisterWalkBooleans();
  vSpoolPlist(nullptr, 0, nullptr, true);

  // 3. Arguments. The parser runs getopt (optind, optarg), whose state has to start afresh for
  // every walk of the process.
  vMyQuietMibLoading();
  vMyNoPersistentState();
  gWalkToggles = 0;
  optind = 0;
  netsnmp_session session;
  std::memset(&session, 0, sizeof session);
  gSnmpLibrary.started = true;
  const int arg = snmp_parse_args(argc, argv, &session, kWalkLocalOptions, optProc);
  // The parser leaves a copy of the community with the caller; snmp_open takes its own.
  struct WalkCleanup {
    netsnmp_session* session;
    ~WalkCleanup() {
      SNMP_FREE(session->community);
      vMyUndoWalkToggles();
    }
  } cleanup{&session};
  vMyNoPersistentState();
  vMyNoPacketDumps();
  if (arg < 0) {
    vRestructPlistSpool2Current(kWalkFailed);
    return arg;
  }

  // 4. Root OID.
  oid root[MAX_OID_LEN];
  size_t rootLength = MAX_OID_LEN;
  if (arg < argc) {
    if (snmp_parse_oid(argv[arg], root, &rootLength) == nullptr) {
      snmp_perror(argv[arg]);
      return iMyMergeAndReturn(kWalkFailed);
    }
  } else {
    std::memmove(root, objid_mib, sizeof objid_mib);
    rootLength = sizeof objid_mib / sizeof(oid);
  }

  // 5. Session.
  SnmpSessionPtr ss(snmp_open(&session));
  if (!ss) {
    snmp_sess_perror(kWalkApplication, &session);
    return iMyMergeAndReturn(kWalkFailed);
  }

  // 6. The current OID starts at the root.
  oid name[MAX_OID_LEN];
  size_t nameLength = rootLength;
  std::memmove(name, root, rootLength * sizeof(oid));
  if (netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, kIncludeRequested)) {
    snmp_get_and_print(ss.get(), root, rootLength);
  }

  // 7. GETNEXT until the table ends, the agent fails, the deadline passes (a time-out) or the
  // agent has answered too often without moving the walk on.
  int exitValue = kWalkCompleted;
  int status = STAT_SUCCESS;
  int stalledAnswers = 0;
  bool running = true;
  while (running) {
    if (stalledAnswers == kWalkStalledAnswerLimit) {
      exitValue = kWalkFailed;
      break;
    }
    netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GETNEXT);
    if (request == nullptr) {
      exitValue = kWalkFailed;
      break;
    }
    snmp_add_null_var(request, name, nameLength);
    netsnmp_pdu* rawResponse = nullptr;
    status = iMySendWithinDeadline(ss.get(), request, &rawResponse);
    SnmpPduPtr response(rawResponse);
    if (status == STAT_SUCCESS && response) {
      if (response->errstat == SNMP_ERR_NOERROR) {
        oid before[MAX_OID_LEN];
        const size_t beforeLength = nameLength;
        std::memmove(before, name, nameLength * sizeof(oid));
        running = bMyTakeAnswer(response.get(), root, rootLength, name, &nameLength, &exitValue);
        if (snmp_oid_compare(name, nameLength, before, beforeLength) <= 0) ++stalledAnswers;
      } else if (response->errstat == SNMP_ERR_NOSUCHNAME) {
        running = false;  // a v1 agent's end of the table
      } else {
        exitValue = kWalkAgentError;
        running = false;
      }
    } else if (status == STAT_TIMEOUT) {
      exitValue = kWalkFailed;
      running = false;
    } else {
      snmp_sess_perror(kWalkApplication, ss.get());
      exitValue = kWalkFailed;
      running = false;
    }
  }

  // 8. A walk that found nothing asks for the root itself once per process.
  if (numprinted == 0 && status == STAT_SUCCESS) snmp_get_and_print(ss.get(), root, rootLength);

  // 9-10. Close, report, merge.
  ss.reset();
  if (netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, kPrintStatistics)) {
    MyDebugMessage("snmpwalk variables found", numprinted);
  }
  return iMyMergeAndReturn(exitValue);
}

// CUPS destinations as the printing system's printers: a queue's PPD and device URI, the user's
// saved options (lpoptions), saving them, submitting jobs and listing the server's queues.
#include <cups/cups.h>
#include <cups/ppd.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_internal.h"
#include "printing_internal.h"

namespace {

constexpr int kConnectTimeoutMsec = 5000;
constexpr char kDeviceURIOption[] = "device-uri";
constexpr char kMakeAndModelOption[] = "printer-make-and-model";
// What the scheduler reports about a queue among its options: descriptions of the printer,
// never settings of a job, so they are neither job options nor the user's saved choices.
constexpr const char* cstPrinterDescriptionPrefixes[] = {"printer-", "marker-"};
constexpr const char* cstPrinterDescriptionNames[] = {kDeviceURIOption, "auth-info-required"};

// The fetched files that printers own, in fixed slots that a signal handler can walk: a slot's
// path is complete before it is marked used.
constexpr std::size_t kMostTemporaryFiles = 16;
constexpr std::size_t kTemporaryPathBytes = 1024;
struct TemporaryFileSlot {
  volatile sig_atomic_t used;
  char path[kTemporaryPathBytes];
};
TemporaryFileSlot gTemporaryFiles[kMostTemporaryFiles];

std::string& MyLastError() {
  static std::string message;
  return message;
}

OSStatus MyFail(OSStatus status, const std::string& message) {
  MyLastError() = message;
  return status;
}

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

// Destinations of the CUPS library with their count, freed together.
struct DestList {
  DestList() = default;
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;
  ~DestList() { cupsFreeDests(count, dests); }
  int count = 0;
  cups_dest_t* dests = nullptr;
};

struct OptionList {
  OptionList() = default;
  OptionList(const OptionList&) = delete;
  OptionList& operator=(const OptionList&) = delete;
  ~OptionList() { cupsFreeOptions(count, options); }
  void vAdd(const char* name, const char* value) {
    count = cupsAddOption(name, value, count, &options);
  }
  int count = 0;
  cups_option_t* options = nullptr;
};

struct PPDCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

std::string MyServerName() {
  const std::string host = cupsServer();
  // A local socket path names itself; a network server is host:port.
  return host.empty() || host[0] == '/' ? host : host + ":" + std::to_string(ippPort());
}

// A connection to the configured server; null with kPfServerUnreachable when none answers.
HttpPtr MyConnect(OSStatus* status) {
  HttpPtr http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                            kConnectTimeoutMsec, nullptr));
  *status = http == nullptr
                ? MyFail(kPfServerUnreachable, "no CUPS server is reachable at " + MyServerName() +
                                                   " (" + PfConnectionFailureText() + ")")
                : noErr;
  return http;
}

bool bIsPrinterDescription(const char* name) {
  for (const char* prefix : cstPrinterDescriptionPrefixes) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  }
  for (const char* known : cstPrinterDescriptionNames) {
    if (std::strcmp(name, known) == 0) return true;
  }
  return false;
}

// Text that a line of lpoptions can hold: no control characters, which would end or break it.
bool bIsStorableText(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string MyUTF8(CFStringRef string) {
  std::string text;
  if (string == nullptr || !PfStringToUTF8(string, text)) return "";
  return text;
}

CFStringRef MyNewString(const std::string& text) {
  return PfStringCreateWithUTF8(text);
}

// Every string-to-string entry of dict, in the dictionary's order.
std::vector<std::pair<std::string, std::string>> MyStringEntries(CFDictionaryRef dict) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (dict == nullptr) return entries;
  const CFIndex count = CFDictionaryGetCount(dict);
  std::vector<const void*> keys(static_cast<std::size_t>(count)), values(keys.size());
  CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
  for (CFIndex i = 0; i < count; ++i) {
    const auto key = static_cast<CFStringRef>(keys[std::size_t(i)]);
    const auto value = static_cast<CFStringRef>(values[std::size_t(i)]);
    if (CFGetTypeID(key) != CFStringGetTypeID() || CFGetTypeID(value) != CFStringGetTypeID()) {
      continue;
    }
    entries.emplace_back(MyUTF8(key), MyUTF8(value));
  }
  return entries;
}

void vSetString(CFMutableDictionaryRef dict, const std::string& key, const std::string& value) {
  CFStringRef k = MyNewString(key), v = MyNewString(value);
  CFDictionarySetValue(dict, k, v);
  CFRelease(k);
  CFRelease(v);
}

// The failure of a printer whose destination the server lacks.
OSStatus MyFailNoQueue(const PfPrinterObject& printer) {
  return MyFail(kPfDestinationNotFound, "the CUPS server " + MyServerName() + " has no queue " +
                                            MyUTF8(printer.destination));
}

struct DestFree {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestFree>;

// The printer's destination as the CUPS library holds it (server attributes and the user's
// saved options merged); null with the status when the server has no such queue. An instance
// that the user has not made yet is the queue itself, as lpoptions makes a new instance from
// the queue's saved options.
DestPtr MyNamedDest(http_t* http, const PfPrinterObject& printer, OSStatus* status) {
  DestList list;
  list.count = cupsGetDests2(http, &list.dests);
  const char* name = printer.queueName.c_str();
  cups_dest_t* dest = cupsGetDest(
      name, printer.instance.empty() ? nullptr : printer.instance.c_str(), list.count, list.dests);
  if (dest == nullptr) dest = cupsGetDest(name, nullptr, list.count, list.dests);
  cups_dest_t* copy = nullptr;
  if (dest == nullptr || cupsCopyDest(dest, 0, &copy) != 1) {
    *status = MyFailNoQueue(printer);
    return nullptr;
  }
  *status = noErr;
  return DestPtr(copy);
}

}  // namespace

void PfRegisterTemporaryFile(const std::string& path) {
  for (TemporaryFileSlot& slot : gTemporaryFiles) {
    if (slot.used) continue;
    // A path that doesn't fit stays unregistered; its printer still removes it.
    if (!PfBoundedCopy(slot.path, sizeof slot.path, path)) return;
    slot.used = 1;
    return;
  }
}

void PfRemoveTemporaryFile(const std::string& path) {
  unlink(path.c_str());
  for (TemporaryFileSlot& slot : gTemporaryFiles) {
    if (slot.used && path == slot.path) slot.used = 0;
  }
}

void PfRemoveTemporaryFiles() {
  for (TemporaryFileSlot& slot : gTemporaryFiles) {
    if (!slot.used) continue;
    unlink(slot.path);
    slot.used = 0;
  }
}

OSStatus PfCheckDestinationName(CFStringRef destination) {
  const std::string text = MyUTF8(destination);
  const std::size_t slash = text.find('/');
  const char* reason = nullptr;
  if (destination == nullptr || text.empty() || slash == 0) {
    reason = "the queue's name is empty";
  } else if (slash != std::string::npos && slash + 1 == text.size()) {
    reason = "the instance's name after '/' is empty";
  } else if (slash != std::string::npos && text.find('/', slash + 1) != std::string::npos) {
    reason = "an instance's name can't hold a second '/'";
  } else if (text.find_first_of(" \t\n\r\f\v") != std::string::npos || !bIsStorableText(text)) {
    reason = "a name can't hold white space or control characters";
  } else if (text.find('#') != std::string::npos) {
    // lpoptions reads the rest of a line from a '#' as a comment.
    reason = "a name can't hold '#'";
  }
  if (reason == nullptr) return noErr;
  return MyFail(kPMInvalidParameter, "'" + text + "' is not a destination (NAME or NAME/INSTANCE): " +
                                         reason);
}

// A printer for "NAME" or "NAME/INSTANCE": the PPD fetched into a temporary file, the device URI.
OSStatus PfPrinterCreateWithDestination(CFStringRef destination, PMPrinter* result) {
  if (result == nullptr) return kPMInvalidParameter;
  *result = nullptr;
  if (const OSStatus checked = PfCheckDestinationName(destination); checked != noErr) {
    return checked;
  }
  const std::string text = MyUTF8(destination);
  const std::size_t slash = text.find('/');
  const std::string name = text.substr(0, slash);
  const std::string instance = slash == std::string::npos ? "" : text.substr(slash + 1);
  OSStatus status = noErr;
  const HttpPtr http = MyConnect(&status);
  if (http == nullptr) return status;

  auto printer = std::make_unique<PfPrinterObject>(nullptr, nullptr);
  printer->destination = MyNewString(text);
  printer->queueName = name;
  printer->instance = instance;
  const DestPtr dest = MyNamedDest(http.get(), *printer, &status);
  if (dest == nullptr) return status;

  char ppdPath[1024] = "";
  time_t modified = 0;
  const http_status_t fetched =
      cupsGetPPD3(http.get(), name.c_str(), &modified, ppdPath, sizeof ppdPath);
  printer->temporaryPPD = ppdPath;  // owned from here on, whatever else fails
  if (ppdPath[0] != '\0') PfRegisterTemporaryFile(printer->temporaryPPD);
  if (fetched != HTTP_STATUS_OK) {
    if (fetched == HTTP_STATUS_NOT_FOUND) {
      return MyFail(kPfDestinationNoPPD,
                    "the queue " + text +
                        " has no PPD (a driverless or raw queue); the pane needs the "
                        "printer's PPD");
    }
    return MyFail(kPfServerRefused,
                  "cannot fetch the PPD of the queue " + text + ": " + cupsLastErrorString());
  }
  CFStringRef path = MyNewString(printer->temporaryPPD);
  printer->ppdURL = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, false);
  CFRelease(path);
  if (const char* uri = cupsGetOption(kDeviceURIOption, dest->num_options, dest->options)) {
    CFStringRef uriText = MyNewString(uri);
    // A device URI without a scheme (a bare path) names no network printer: none is kept.
    printer->deviceURI = CFURLCreateWithString(nullptr, uriText, nullptr);
    CFRelease(uriText);
  }
  *result = printer.release();
  return noErr;
}

CFStringRef PfPrinterGetDestination(PMPrinter ref) {
  const PfPrinterObject* printer = PfPrinterOf(ref);
  return printer == nullptr ? nullptr : printer->destination;
}

// The destination's options that name an option of its PPD.
OSStatus PfPrinterCopySavedOptions(PMPrinter ref, CFDictionaryRef* options) {
  if (options == nullptr) return kPMInvalidParameter;
  *options = nullptr;
  const PfPrinterObject* printer = PfPrinterOf(ref);
  if (printer == nullptr || printer->destination == nullptr) return kPMInvalidParameter;
  OSStatus status = noErr;
  const HttpPtr http = MyConnect(&status);
  if (http == nullptr) return status;
  const DestPtr dest = MyNamedDest(http.get(), *printer, &status);
  if (dest == nullptr) return status;
  const std::unique_ptr<ppd_file_t, PPDCloser> ppd(PfPPDOpenFile(printer->temporaryPPD.c_str()));
  if (ppd == nullptr) {
    return MyFail(kPfDestinationNoPPD,
                  "the PPD of the queue " + MyUTF8(printer->destination) + " can't be read");
  }
  CFMutableDictionaryRef saved = PfNewDictionary();
  for (int i = 0; i < dest->num_options; ++i) {
    const cups_option_t& option = dest->options[i];
    if (ppdFindOption(ppd.get(), option.name) != nullptr) {
      vSetString(saved, option.name, option.value);
    }
  }
  *options = saved;
  return noErr;
}

// The options written into the destination's line of the user's lpoptions file, as lpoptions
// -p DEST -o NAME=VALUE keeps them; the rest of the file stays as it was.
OSStatus PfPrinterSaveOptions(PMPrinter ref, CFDictionaryRef options) {
  const PfPrinterObject* printer = PfPrinterOf(ref);
  if (printer == nullptr || printer->destination == nullptr || options == nullptr) {
    return kPMInvalidParameter;
  }
  const std::string destination = MyUTF8(printer->destination);
  const auto entries = MyStringEntries(options);
  for (const auto& [name, value] : entries) {
    // A name ends at white space or '=' when the line is read, and '#' starts a comment.
    if (name.empty() || name.find_first_of(" =#") != std::string::npos ||
        !bIsStorableText(name) || !bIsStorableText(value)) {
      return MyFail(kPfOptionsNotSaved, "cannot save the options of " + destination +
                                            ": the option '" + name +
                                            "' can't be held on a line of lpoptions");
    }
  }
  OSStatus status = noErr;
  const HttpPtr http = MyConnect(&status);
  if (http == nullptr) return status;
  const DestPtr dest = MyNamedDest(http.get(), *printer, &status);
  if (dest == nullptr) return status;

  const std::string path = PfLpoptionsPath();
  if (path.empty()) {
    return MyFail(kPfOptionsNotSaved,
                  "cannot save the options of " + destination + ": there is no home folder");
  }
  std::string error;
  // The queue's name as the server spells it, as lpoptions writes it.
  if (!bPfLpoptionsSave(path, dest->name, printer->instance, entries, &error)) {
    return MyFail(kPfOptionsNotSaved, "cannot save the options of " + destination + ": " + error);
  }
  return noErr;
}

// Submits the file the way lp -d DEST does: the given options, then every saved option of the
// destination that they don't name.
OSStatus PfPrinterSubmitJob(PMPrinter ref, CFStringRef filePath, CFStringRef title,
                            CFDictionaryRef options, SInt32* jobID, CFDictionaryRef* sent) {
  if (jobID == nullptr || sent == nullptr) return kPMInvalidParameter;
  *jobID = 0;
  *sent = nullptr;
  const PfPrinterObject* printer = PfPrinterOf(ref);
  if (printer == nullptr || printer->destination == nullptr || filePath == nullptr) {
    return kPMInvalidParameter;
  }
  OSStatus status = noErr;
  const HttpPtr http = MyConnect(&status);
  if (http == nullptr) return status;
  const DestPtr dest = MyNamedDest(http.get(), *printer, &status);
  if (dest == nullptr) return status;

  OptionList job;
  for (const auto& [name, value] : MyStringEntries(options)) job.vAdd(name.c_str(), value.c_str());
  for (int i = 0; i < dest->num_options; ++i) {
    const cups_option_t& option = dest->options[i];
    if (bIsPrinterDescription(option.name)) continue;
    if (cupsGetOption(option.name, job.count, job.options) == nullptr) {
      job.vAdd(option.name, option.value);
    }
  }
  const std::string path = MyUTF8(filePath);
  const std::string jobTitle = MyUTF8(title);
  const int id = cupsPrintFile2(http.get(), printer->queueName.c_str(), path.c_str(),
                                jobTitle.c_str(), job.count, job.options);
  if (id <= 0) {
    return MyFail(kPfServerRefused, "the CUPS server refused the job for " +
                                        MyUTF8(printer->destination) + ": " +
                                        cupsLastErrorString());
  }
  CFMutableDictionaryRef described = PfNewDictionary();
  for (int i = 0; i < job.count; ++i)
    vSetString(described, job.options[i].name, job.options[i].value);
  *jobID = SInt32(id);
  *sent = described;
  return noErr;
}

OSStatus PfCopyDestinations(CFArrayRef* destinations) {
  if (destinations == nullptr) return kPMInvalidParameter;
  *destinations = nullptr;
  OSStatus status = noErr;
  const HttpPtr http = MyConnect(&status);
  if (http == nullptr) return status;
  DestList list;
  list.count = cupsGetDests2(http.get(), &list.dests);
  if (list.count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
      cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    return MyFail(kPfServerRefused, std::string("cannot list the queues of ") + MyServerName() +
                                        ": " + cupsLastErrorString());
  }
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, list.count, &kCFTypeArrayCallBacks);
  for (int i = 0; i < list.count; ++i) {
    const cups_dest_t& dest = list.dests[i];
    CFMutableDictionaryRef entry = PfNewDictionary();
    vSetString(entry, kPfDestinationNameKey, dest.name);
    if (dest.instance != nullptr) vSetString(entry, kPfDestinationInstanceKey, dest.instance);
    if (const char* model = cupsGetOption(kMakeAndModelOption, dest.num_options, dest.options)) {
      vSetString(entry, kPfDestinationMakeAndModelKey, model);
    }
    if (const char* uri = cupsGetOption(kDeviceURIOption, dest.num_options, dest.options)) {
      vSetString(entry, kPfDestinationDeviceURIKey, uri);
    }
    CFDictionarySetValue(entry, PfConstantString(kPfDestinationIsDefaultKey),
                         dest.is_default ? kCFBooleanTrue : kCFBooleanFalse);
    CFArrayAppendValue(array, entry);
    CFRelease(entry);
  }
  *destinations = array;
  return noErr;
}

CFStringRef PfCopyPrintingErrorMessage() {
  if (MyLastError().empty()) return nullptr;
  return MyNewString(MyLastError());
}

// CUPS destinations as the printing system's printers: a queue's PPD and device URI, the user's
// saved options (lpoptions), saving them, submitting jobs and listing the server's queues.
#include <cups/cups.h>
#include <cups/ppd.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_internal.h"
#include "printing_internal.h"

namespace {

// How long the server may take to accept a connection and to answer each request.
constexpr char kAnswerTimeoutVariable[] = "COLORPANE_CUPS_TIMEOUT";
constexpr double kAnswerTimeoutDefaultSeconds = 5;
constexpr double kAnswerTimeoutLongestSeconds = 86400;
constexpr double kGivenUpWaitSeconds = 0.001;
constexpr char kDeviceURIOption[] = "device-uri";
constexpr char kMakeAndModelOption[] = "printer-make-and-model";
// What the scheduler reports about a queue among its options: descriptions of the printer,
// never settings of a job, so they are neither job options nor the user's saved choices.
constexpr const char* cstPrinterDescriptionPrefixes[] = {"printer-", "marker-"};
constexpr const char* cstPrinterDescriptionNames[] = {kDeviceURIOption, "auth-info-required"};
constexpr char kProcessFileFolder[] = "/proc/self/fd/";

// Each thread's own: a destination's fetch may run on any thread, and what failed last there is
// handed over with the fetched description.
std::string& MyLastError() {
  static thread_local std::string message;
  return message;
}

OSStatus MyFail(OSStatus status, const std::string& message) {
  MyLastError() = message;
  return status;
}

// The connection whose latest wait for an answer ran out, of this thread's connections (each
// thread's requests run on connections of its own); a connection gives up its mark when it
// closes.
thread_local http_t* gUnansweredConnection = nullptr;

struct HttpCloser {
  void operator()(http_t* http) const {
    if (gUnansweredConnection == http) gUnansweredConnection = nullptr;
    httpClose(http);
  }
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

struct DestFree {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestFree>;

std::string MyServerName() {
  const std::string host = cupsServer();
  // A local socket path names itself; a network server is host:port.
  return host.empty() || host[0] == '/' ? host : host + ":" + std::to_string(ippPort());
}

// The answer time-out in seconds: the environment's setting when it is a number above 0 and at
// most a day, else the default.
double MyAnswerTimeout() {
  const char* text = std::getenv(kAnswerTimeoutVariable);
  if (text == nullptr || text[0] == '\0') return kAnswerTimeoutDefaultSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0 ||
      seconds > kAnswerTimeoutLongestSeconds) {
    return kAnswerTimeoutDefaultSeconds;
  }
  return seconds;
}

std::string MySecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// Called by the CUPS library when a wait for the server has run out: the request is given up,
// and the library's further waits on the connection (it retries on a new one) end at once.
int MyGiveUpWaiting(http_t* http, void*) {
  gUnansweredConnection = http;
  httpSetTimeout(http, kGivenUpWaitSeconds, MyGiveUpWaiting, nullptr);
  return 0;
}

// A connection to the configured server whose every wait for an answer is bounded; null with
// kPfServerUnreachable when none accepts in time.
HttpPtr MyConnect(OSStatus* status) {
  const double timeout = MyAnswerTimeout();
  HttpPtr http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                            int(std::lround(timeout * 1000)), nullptr));
  if (http == nullptr) {
    *status = MyFail(kPfServerUnreachable, "no CUPS server is reachable at " + MyServerName() +
                                               " (" + PfConnectionFailureText() + ")");
    return nullptr;
  }
  httpSetTimeout(http.get(), timeout, MyGiveUpWaiting, nullptr);
  *status = noErr;
  return http;
}

// After a failed request: true, with the failure recorded, when the server did not answer it.
bool bServerDidNotAnswer(http_t* http, OSStatus* status) {
  if (gUnansweredConnection != http) return false;
  *status = MyFail(kPfServerUnreachable, "the CUPS server " + MyServerName() +
                                             " did not answer within " +
                                             MySecondsText(MyAnswerTimeout()) + " seconds");
  return true;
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
OSStatus MyFailNoQueue(const PfQueueDescription& queue) {
  return MyFail(kPfDestinationNotFound,
                "the CUPS server " + MyServerName() + " has no queue " + queue.destination);
}

// Whether the server has the queue, asked on http: noErr, or the failure. The library's own
// lookup of a name the server lacks goes on to search the network on a connection of its own,
// which no time-out of ours bounds, so the name is known to the server before it is looked up.
OSStatus MyCheckQueue(http_t* http, const PfQueueDescription& queue) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", queue.queueName.c_str());
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-name");
  ippDelete(cupsDoRequest(http, request, "/"));
  OSStatus status = noErr;
  if (cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) return noErr;
  if (bServerDidNotAnswer(http, &status)) return status;
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return MyFailNoQueue(queue);
  return MyFail(kPfServerRefused,
                "cannot look up the queue " + queue.destination + ": " + cupsLastErrorString());
}

// The printer's destination as the CUPS library holds it (server attributes and the user's
// saved options merged); null with the status when the server has no such queue or did not
// answer. A queue is looked up alone. An instance takes its queue's saved options and its own,
// which the library merges only in a listing; an instance that the user has not made yet is the
// queue itself, as lpoptions makes a new instance from the queue's saved options.
DestPtr MyNamedDest(http_t* http, const PfQueueDescription& queue, OSStatus* status,
                    bool known = false) {
  *status = known ? noErr : MyCheckQueue(http, queue);
  if (*status != noErr) return nullptr;
  const char* name = queue.queueName.c_str();
  cups_dest_t* found = nullptr;
  DestList list;
  if (queue.instance.empty()) {
    found = cupsGetNamedDest(http, name, nullptr);
  } else {
    list.count = cupsGetDests2(http, &list.dests);
    const cups_dest_t* dest = cupsGetDest(name, queue.instance.c_str(), list.count, list.dests);
    if (dest == nullptr) dest = cupsGetDest(name, nullptr, list.count, list.dests);
    if (dest != nullptr && cupsCopyDest(const_cast<cups_dest_t*>(dest), 0, &found) != 1) {
      found = nullptr;
    }
  }
  if (found == nullptr) {
    if (!bServerDidNotAnswer(http, status)) *status = MyFailNoQueue(queue);
    return nullptr;
  }
  return DestPtr(found);
}

// A file for a fetched PPD that has no name in any folder, in TMPDIR (else /tmp): the kernel
// removes it when its descriptor closes, however the process ends. On a file system without
// unnamed files, a named one loses its name as soon as it is made. -1 with errno on failure.
int MyOpenUnnamedFile() {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  std::string path = folder + "/colorpane-ppd-XXXXXX";
  const int named = mkostemp(path.data(), O_CLOEXEC);
  if (named >= 0) unlink(path.c_str());
  return named;
}

// The resource of a queue's PPD on its server: /printers/NAME.ppd with NAME percent-encoded.
std::string MyPPDResource(const std::string& queue) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string resource = "/printers/";
  for (const unsigned char c : queue) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      resource += char(c);
    } else {
      resource += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return resource + ".ppd";
}

// What is wrong with a PPD that CUPS could not open, for a message.
std::string MyPPDProblem(OSStatus fileStatus) {
  if (fileStatus == kPfFileTooLargeErr) {
    return std::string(PfFileStatusText(fileStatus)) + " of " +
           std::to_string(kPfPPDSizeLimit >> 20) + " MiB";
  }
  if (fileStatus != noErr) return PfFileStatusText(fileStatus);
  int line = 0;
  const ppd_status_t parse = ppdLastError(&line);
  return std::string(ppdErrorString(parse)) + " on line " + std::to_string(line);
}

// Fetches the queue's PPD over http into an unnamed file that the description owns, reached by
// its descriptor's path, and opens it with CUPS. The statuses of the printing system: no PPD, a
// PPD that can't be read, a server that refused or did not answer.
OSStatus MyFetchPPD(http_t* http, PfQueueDescription* queue) {
  queue->ppdDescriptor = MyOpenUnnamedFile();
  if (queue->ppdDescriptor < 0) {
    const int error = errno;
    return MyFail(-error, std::string("cannot make a temporary file for the PPD: ") +
                              std::strerror(error));
  }
  const http_status_t fetched =
      cupsGetFd(http, MyPPDResource(queue->queueName).c_str(), queue->ppdDescriptor);
  OSStatus status = noErr;
  if (fetched != HTTP_STATUS_OK && bServerDidNotAnswer(http, &status)) return status;
  if (fetched == HTTP_STATUS_NOT_FOUND) {
    return MyFail(kPfDestinationNoPPD,
                  "the queue " + queue->destination +
                      " has no PPD (a driverless or raw queue); the pane needs the printer's PPD");
  }
  if (fetched != HTTP_STATUS_OK) {
    return MyFail(kPfServerRefused, "cannot fetch the PPD of the queue " + queue->destination +
                                        ": " + httpStatus(fetched));
  }
  const std::string path = kProcessFileFolder + std::to_string(queue->ppdDescriptor);
  OSStatus fileStatus = noErr;
  queue->ppd = PfPPDOpenFileWithStatus(path.c_str(), &fileStatus);
  if (queue->ppd == nullptr) {
    return MyFail(kPfDestinationBadPPD, "the PPD of the queue " + queue->destination +
                                            " can't be read: " + MyPPDProblem(fileStatus));
  }
  queue->ppdPath = path;
  return noErr;
}

// A description for a queue alone, on http: its PPD fetched first, which tells that the server
// has the queue, so that its lookup needs no question of its own; only a queue without a PPD is
// asked after, to tell a queue the server lacks from one that has no PPD.
OSStatus MyFetchQueue(http_t* http, PfQueueDescription* queue) {
  const OSStatus fetched = MyFetchPPD(http, queue);
  if (fetched == kPfDestinationNoPPD) {
    const OSStatus known = MyCheckQueue(http, *queue);
    return known != noErr ? known : fetched;
  }
  if (fetched != noErr) return fetched;
  OSStatus status = noErr;
  DestPtr dest = MyNamedDest(http, *queue, &status, true);
  if (dest == nullptr) return status;
  queue->dest = dest.release();
  return noErr;
}

// What is wrong with a destination's name for the user's saved options; null when nothing is.
const char* MyDestinationNameProblem(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (text.empty() || slash == 0) return "the queue's name is empty";
  if (slash != std::string::npos && slash + 1 == text.size()) {
    return "the instance's name after '/' is empty";
  }
  if (slash != std::string::npos && text.find('/', slash + 1) != std::string::npos) {
    return "an instance's name can't hold a second '/'";
  }
  if (text.find_first_of(" \t\n\r\f\v") != std::string::npos || !bIsStorableText(text)) {
    return "a name can't hold white space or control characters";
  }
  // lpoptions reads the rest of a line from a '#' as a comment.
  if (text.find('#') != std::string::npos) return "a name can't hold '#'";
  return nullptr;
}

OSStatus MyFailName(const std::string& text, const char* problem) {
  return MyFail(kPMInvalidParameter,
                "'" + text + "' is not a destination (NAME or NAME/INSTANCE): " + problem);
}

// The description's fetch, on http: for a queue alone the fetch first, for an instance its
// lookup first.
OSStatus MyFetchDescription(http_t* http, PfQueueDescription* queue) {
  if (queue->instance.empty()) return MyFetchQueue(http, queue);
  OSStatus status = noErr;
  DestPtr dest = MyNamedDest(http, *queue, &status);
  if (dest == nullptr) return status;
  queue->dest = dest.release();
  return MyFetchPPD(http, queue);
}

// A new printer that takes what the fetch brought: the destination's name, its device URI and
// its PPD.
PMPrinter MyNewPrinter(std::unique_ptr<PfQueueDescription> queue) {
  auto printer = std::make_unique<PfPrinterObject>(nullptr, nullptr);
  printer->destination = MyNewString(queue->destination);
  if (const char* uri = queue->dest == nullptr ? nullptr
                        : cupsGetOption(kDeviceURIOption, queue->dest->num_options,
                                        queue->dest->options)) {
    CFStringRef uriText = MyNewString(uri);
    // A device URI without a scheme (a bare path) names no network printer: none is kept.
    printer->deviceURI = CFURLCreateWithString(nullptr, uriText, nullptr);
    CFRelease(uriText);
  }
  if (!queue->ppdPath.empty()) {
    CFStringRef text = MyNewString(queue->ppdPath);
    printer->ppdURL = CFURLCreateWithFileSystemPath(nullptr, text, kCFURLPOSIXPathStyle, false);
    CFRelease(text);
  }
  printer->queue.destination = std::move(queue->destination);
  printer->queue.queueName = std::move(queue->queueName);
  printer->queue.instance = std::move(queue->instance);
  printer->queue.ppdPath = std::move(queue->ppdPath);
  std::swap(printer->queue.dest, queue->dest);
  std::swap(printer->queue.ppdDescriptor, queue->ppdDescriptor);
  std::swap(printer->queue.ppd, queue->ppd);
  return printer.release();
}

// A printer for a queue of a listing, whose destination it takes: its PPD fetched on http.
OSStatus MyCreatePrinter(http_t* http, const std::string& name, cups_dest_t* dest,
                         PMPrinter* result) {
  auto queue = std::make_unique<PfQueueDescription>();
  queue->destination = queue->queueName = name;
  queue->dest = dest;
  const OSStatus fetched = MyFetchPPD(http, queue.get());
  if (fetched != noErr) return fetched;
  *result = MyNewPrinter(std::move(queue));
  return noErr;
}

}  // namespace

OSStatus PfCheckDestinationName(CFStringRef destination) {
  const std::string text = MyUTF8(destination);
  const char* problem = MyDestinationNameProblem(text);
  return problem == nullptr ? noErr : MyFailName(text, problem);
}

PfQueueDescription* PfQueueDescriptionFetch(const char* destination) {
  auto queue = std::make_unique<PfQueueDescription>();
  queue->destination = destination != nullptr ? destination : "";
  const std::string& text = queue->destination;
  const std::size_t slash = text.find('/');
  queue->queueName = text.substr(0, slash);
  queue->instance = slash == std::string::npos ? "" : text.substr(slash + 1);
  if (const char* problem = MyDestinationNameProblem(text)) {
    queue->status = MyFailName(text, problem);
  } else if (const HttpPtr http = MyConnect(&queue->status); http != nullptr) {
    queue->status = MyFetchDescription(http.get(), queue.get());
  }
  if (queue->status != noErr) queue->message = MyLastError();
  return queue.release();
}

OSStatus PfQueueDescriptionGetStatus(const PfQueueDescription* description) {
  return description != nullptr ? description->status : kPMInvalidParameter;
}

const char* PfQueueDescriptionGetPPDPath(const PfQueueDescription* description) {
  return description != nullptr ? description->ppdPath.c_str() : "";
}

void PfQueueDescriptionFree(PfQueueDescription* description) { delete description; }

OSStatus PfPrinterCreateWithDescription(PfQueueDescription* description, PMPrinter* result) {
  std::unique_ptr<PfQueueDescription> queue(description);
  if (result == nullptr || queue == nullptr) return kPMInvalidParameter;
  *result = nullptr;
  if (queue->status != noErr) return MyFail(queue->status, queue->message);
  *result = MyNewPrinter(std::move(queue));
  return noErr;
}

// A printer for "NAME" or "NAME/INSTANCE": one lookup of the destination and one fetch of its
// PPD on one connection (for a queue alone, the fetch first).
OSStatus PfPrinterCreateWithDestination(CFStringRef destination, PMPrinter* result) {
  if (result == nullptr) return kPMInvalidParameter;
  *result = nullptr;
  const std::string text = MyUTF8(destination);
  return PfPrinterCreateWithDescription(PfQueueDescriptionFetch(text.c_str()), result);
}

CFStringRef PfPrinterGetDestination(PMPrinter ref) {
  const PfPrinterObject* printer = PfPrinterOf(ref);
  return printer == nullptr ? nullptr : printer->destination;
}

ppd_file_t* PfPrinterGetPPD(PMPrinter ref) {
  const PfPrinterObject* printer = PfPrinterOf(ref);
  return printer == nullptr ? nullptr : printer->queue.ppd;
}

// The destination's options, as they were when the printer was made and with what was saved
// through it since, that name an option of its PPD.
OSStatus PfPrinterCopySavedOptions(PMPrinter ref, CFDictionaryRef* options) {
  if (options == nullptr) return kPMInvalidParameter;
  *options = nullptr;
  const PfPrinterObject* printer = PfPrinterOf(ref);
  if (printer == nullptr || printer->queue.dest == nullptr || printer->queue.ppd == nullptr) {
    return kPMInvalidParameter;
  }
  CFMutableDictionaryRef saved = PfNewDictionary();
  for (int i = 0; i < printer->queue.dest->num_options; ++i) {
    const cups_option_t& option = printer->queue.dest->options[i];
    if (ppdFindOption(printer->queue.ppd, option.name) != nullptr) {
      vSetString(saved, option.name, option.value);
    }
  }
  *options = saved;
  return noErr;
}

// The options written into the destination's line of the user's lpoptions file, as lpoptions
// -p DEST -o NAME=VALUE keeps them; the rest of the file stays as it was.
OSStatus PfPrinterSaveOptions(PMPrinter ref, CFDictionaryRef options) {
  PfPrinterObject* printer = PfPrinterOf(ref);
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
  const DestPtr dest = MyNamedDest(http.get(), printer->queue, &status);
  if (dest == nullptr) return status;

  const std::string path = PfLpoptionsPath();
  if (path.empty()) {
    return MyFail(kPfOptionsNotSaved,
                  "cannot save the options of " + destination + ": there is no home folder");
  }
  std::string error;
  // The queue's name as the server spells it, as lpoptions writes it.
  if (!bPfLpoptionsSave(path, dest->name, printer->queue.instance, entries, &error)) {
    return MyFail(kPfOptionsNotSaved, "cannot save the options of " + destination + ": " + error);
  }
  // The printer's destination holds what was saved through it.
  if (cups_dest_t* held = printer->queue.dest; held != nullptr) {
    for (const auto& [name, value] : entries) {
      held->num_options =
          cupsAddOption(name.c_str(), value.c_str(), held->num_options, &held->options);
    }
  }
  return noErr;
}

// Submits the file the way lp -d DEST does: the given options, then every saved option of the
// destination that they don't name. The path is the file system's bytes, in any encoding.
OSStatus PfPrinterSubmitJob(PMPrinter ref, const char* filePath, CFStringRef title,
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
  const DestPtr dest = MyNamedDest(http.get(), printer->queue, &status);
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
  const std::string jobTitle = MyUTF8(title);
  const int id = cupsPrintFile2(http.get(), printer->queue.queueName.c_str(), filePath,
                                jobTitle.c_str(), job.count, job.options);
  if (id <= 0) {
    if (bServerDidNotAnswer(http.get(), &status)) return status;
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

namespace {

// What judge answered for the queue of a listed destination, asked once per queue with a printer
// made from the listing's entry of the queue (instances share their queue's PPD), or with null
// when its printer can't be made; false with the status when the server stopped answering.
bool bJudgeQueue(http_t* http, const DestList& list, const cups_dest_t& dest,
                 PfDestinationJudge judge, void* refcon,
                 std::vector<std::pair<std::string, bool>>* judged, bool* answer,
                 OSStatus* status) {
  for (const auto& [queue, known] : *judged) {
    if (queue == dest.name) {
      *answer = known;
      return true;
    }
  }
  cups_dest_t* queue = cupsGetDest(dest.name, nullptr, list.count, list.dests);
  cups_dest_t* copy = nullptr;
  PMPrinter printer = nullptr;
  if (queue != nullptr && cupsCopyDest(queue, 0, &copy) == 1) {
    const OSStatus made = MyCreatePrinter(http, dest.name, copy, &printer);
    if (made == kPfServerUnreachable) {
      *status = made;
      return false;
    }
  }
  *answer = judge(printer, refcon);
  if (printer != nullptr) CFRelease(printer);
  judged->emplace_back(dest.name, *answer);
  return true;
}

}  // namespace

OSStatus PfCopyDestinations(CFArrayRef* destinations, PfDestinationJudge judge, void* refcon) {
  if (destinations == nullptr) return kPMInvalidParameter;
  *destinations = nullptr;
  OSStatus status = noErr;
  const HttpPtr http = MyConnect(&status);
  if (http == nullptr) return status;
  DestList list;
  list.count = cupsGetDests2(http.get(), &list.dests);
  if (list.count == 0 && bServerDidNotAnswer(http.get(), &status)) return status;
  if (list.count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
      cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    return MyFail(kPfServerRefused, std::string("cannot list the queues of ") + MyServerName() +
                                        ": " + cupsLastErrorString());
  }
  std::vector<std::pair<std::string, bool>> judged;
  const CFPtr<CFMutableArrayRef> array(
      CFArrayCreateMutable(nullptr, list.count, &kCFTypeArrayCallBacks));
  for (int i = 0; i < list.count; ++i) {
    const cups_dest_t& dest = list.dests[i];
    CFMutableDictionaryRef entry = PfNewDictionary();
    CFArrayAppendValue(array.get(), entry);
    CFRelease(entry);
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
    if (judge == nullptr) continue;
    bool answer = false;
    if (!bJudgeQueue(http.get(), list, dest, judge, refcon, &judged, &answer, &status)) return status;
    CFDictionarySetValue(entry, PfConstantString(kPfDestinationJudgedKey),
                         answer ? kCFBooleanTrue : kCFBooleanFalse);
  }
  *destinations = static_cast<CFArrayRef>(CFRetain(array.get()));
  return noErr;
}

CFStringRef PfCopyPrintingErrorMessage() {
  if (MyLastError().empty()) return nullptr;
  return MyNewString(MyLastError());
}

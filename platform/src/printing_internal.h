// What the printing files share: the printer object, its fetched files, and new dictionaries.
#pragma once

#include <cups/cups.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "pf_object.h"
#include "platform/Printing.h"

// PfPPDOpenFile with the reason a file can't be opened in *fileStatus (noErr when it was opened
// and CUPS could not parse it: ppdLastError says why).
ppd_file_t* PfPPDOpenFileWithStatus(const char* path, OSStatus* fileStatus);

// A new empty dictionary that retains its keys and values, as tickets, sessions and option
// lists hold them.
inline CFMutableDictionaryRef PfNewDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
}

// What one fetch of a CUPS destination brings: plain data of the CUPS library, made on any
// thread without the platform's objects. "NAME" or "NAME/INSTANCE" and its parts, the
// destination as the library found it, and the fetched PPD: an unnamed file reached by its
// descriptor's path, and the PPD opened from it. How the fetch ended, with its message.
struct PfQueueDescription {
  PfQueueDescription() = default;
  PfQueueDescription(const PfQueueDescription&) = delete;
  PfQueueDescription& operator=(const PfQueueDescription&) = delete;
  ~PfQueueDescription() {
    if (ppd != nullptr) ppdClose(ppd);
    if (ppdDescriptor >= 0) close(ppdDescriptor);
    if (dest != nullptr) cupsFreeDests(1, dest);
  }
  std::string destination;
  std::string queueName;
  std::string instance;
  cups_dest_t* dest = nullptr;
  int ppdDescriptor = -1;
  std::string ppdPath;
  ppd_file_t* ppd = nullptr;
  OSStatus status = noErr;
  std::string message;
};

struct PfPrinterObject : PfObject {
  PfPrinterObject(CFURLRef ppd, CFURLRef device)
      : PfObject(kPfTypePrinter),
        ppdURL(static_cast<CFURLRef>(CFRetain(ppd))),
        deviceURI(static_cast<CFURLRef>(CFRetain(device))) {}
  ~PfPrinterObject() override {
    CFRelease(ppdURL);
    CFRelease(deviceURI);
    if (destination != nullptr) CFRelease(destination);
  }
  CFURLRef ppdURL;     // may be null
  CFURLRef deviceURI;  // may be null
  // A printer of a CUPS destination: its name, and what its fetch brought, which the printer
  // owns (ppdURL is the fetched PPD's path).
  CFStringRef destination = nullptr;
  PfQueueDescription queue;
};

inline PfPrinterObject* PfPrinterOf(PMPrinter printer) {
  return PfObjectAs<PfPrinterObject>(printer, kPfTypePrinter);
}

// ---- The user's saved options file (lpoptions) ----

// The user's lpoptions file as the CUPS library finds it: ~/.cups/lpoptions in $HOME, else in
// the home that the password database gives; empty when there is neither.
std::string PfLpoptionsPath();
// Sets the options in the file at path (a symbolic link is followed and its target replaced in
// its own folder): under a lock that every save takes, the file replaced at once. False with a
// message naming the file and the reason.
bool bPfLpoptionsSave(const std::string& path, const std::string& name,
                      const std::string& instance,
                      const std::vector<std::pair<std::string, std::string>>& options,
                      std::string* error);

// Why no connection to the configured CUPS server could be made, for a message: "Connection
// refused", "No route to host", "no answer", or the CUPS library's words for a name that
// doesn't resolve.
std::string PfConnectionFailureText();

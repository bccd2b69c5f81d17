// What the printing files share: the printer object, its fetched files, and new dictionaries.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pf_object.h"
#include "platform/Printing.h"

// Fetched files that a printer owns are registered, so that PfRemoveTemporaryFiles finds them
// when a signal ends the program; removal unlinks one and forgets it.
void PfRegisterTemporaryFile(const std::string& path);
void PfRemoveTemporaryFile(const std::string& path);

// A new empty dictionary that retains its keys and values, as tickets, sessions and option
// lists hold them.
inline CFMutableDictionaryRef PfNewDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
}

struct PfPrinterObject : PfObject {
  PfPrinterObject(CFURLRef ppd, CFURLRef device)
      : PfObject(kPfTypePrinter),
        ppdURL(static_cast<CFURLRef>(CFRetain(ppd))),
        deviceURI(static_cast<CFURLRef>(CFRetain(device))) {}
  ~PfPrinterObject() override {
    CFRelease(ppdURL);
    CFRelease(deviceURI);
    if (destination != nullptr) CFRelease(destination);
    if (!temporaryPPD.empty()) PfRemoveTemporaryFile(temporaryPPD);
  }
  CFURLRef ppdURL;     // may be null
  CFURLRef deviceURI;  // may be null
  // A printer of a CUPS destination: "NAME" or "NAME/INSTANCE", its parts, and the fetched PPD
  // file that the printer owns.
  CFStringRef destination = nullptr;
  std::string queueName;
  std::string instance;
  std::string temporaryPPD;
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

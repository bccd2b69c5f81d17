// What the printing files share: the printer object, its fetched files, and new dictionaries.
#pragma once

#include <string>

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

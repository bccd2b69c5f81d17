// Printing sessions and printers: a session's data dictionary and current printer, a printer's
// PPD URL and device URI.
#include "printing_internal.h"

constexpr char kPPDDescriptionType[] = "PMPPDDescriptionType";

struct PfPrintSessionObject : PfObject {
  explicit PfPrintSessionObject(PMPrinter p)
      : PfObject(kPfTypePrintSession), data(PfNewDictionary()), printer(p) {
    CFRetain(printer);
  }
  ~PfPrintSessionObject() override {
    CFRelease(data);
    CFRelease(printer);
  }
  CFMutableDictionaryRef data;
  PMPrinter printer;  // may be null
};

namespace {

PfPrintSessionObject* MySession(PMPrintSession session) {
  return PfObjectAs<PfPrintSessionObject>(session, kPfTypePrintSession);
}

}  // namespace

PMPrinter PfPrinterCreate(CFURLRef ppdURL, CFURLRef deviceURI) {
  return new PfPrinterObject(ppdURL, deviceURI);
}

// A session with printer as its current printer; a reference that is not a printer gives a
// session without printer.
PMPrintSession PfPrintSessionCreate(PMPrinter printer) {
  return new PfPrintSessionObject(PfPrinterOf(printer));
}

// Borrowed value under key; kPMKeyNotFound (and *data null) when there is none.
OSStatus PMSessionGetDataFromSession(PMPrintSession ref, CFStringRef key, CFTypeRef* data) {
  if (data == nullptr) return kPMInvalidParameter;
  *data = nullptr;
  const PfPrintSessionObject* session = MySession(ref);
  if (session == nullptr || key == nullptr) return kPMInvalidParameter;
  *data = CFDictionaryGetValue(session->data, key);
  return *data != nullptr ? noErr : kPMKeyNotFound;
}

// Stores data under key (retained); null data removes the entry.
OSStatus PMSessionSetDataInSession(PMPrintSession ref, CFStringRef key, CFTypeRef data) {
  PfPrintSessionObject* session = MySession(ref);
  if (session == nullptr || key == nullptr) return kPMInvalidParameter;
  if (data == nullptr) {
    CFDictionaryRemoveValue(session->data, key);
  } else {
    CFDictionarySetValue(session->data, key, data);
  }
  return noErr;
}

// The current printer, borrowed; kPMNoDefaultPrinter when the session has none.
OSStatus PMSessionGetCurrentPrinter(PMPrintSession ref, PMPrinter* printer) {
  if (printer == nullptr) return kPMInvalidParameter;
  *printer = nullptr;
  const PfPrintSessionObject* session = MySession(ref);
  if (session == nullptr) return kPMInvalidParameter;
  *printer = session->printer;
  return *printer != nullptr ? noErr : kPMNoDefaultPrinter;
}

// The PPD's URL as a reference the caller releases; kPMInvalidParameter for another description
// type, kPMKeyNotFound when the printer has no PPD.
OSStatus PMPrinterGetDescriptionURL(PMPrinter ref, CFStringRef descriptionType, CFURLRef* url) {
  if (url == nullptr) return kPMInvalidParameter;
  *url = nullptr;
  const PfPrinterObject* printer = PfPrinterOf(ref);
  if (printer == nullptr || descriptionType == nullptr ||
      !CFEqual(descriptionType, PfConstantString(kPPDDescriptionType)))
    return kPMInvalidParameter;
  if (printer->ppdURL == nullptr) return kPMKeyNotFound;
  *url = static_cast<CFURLRef>(CFRetain(printer->ppdURL));
  return noErr;
}

// The device URI as a reference the caller releases; kPMKeyNotFound when there is none.
OSStatus PMPrinterGetDeviceURI(PMPrinter ref, CFURLRef* deviceURI) {
  if (deviceURI == nullptr) return kPMInvalidParameter;
  *deviceURI = nullptr;
  const PfPrinterObject* printer = PfPrinterOf(ref);
  if (printer == nullptr) return kPMInvalidParameter;
  if (printer->deviceURI == nullptr) return kPMKeyNotFound;
  *deviceURI = static_cast<CFURLRef>(CFRetain(printer->deviceURI));
  return noErr;
}

ppd_file_t* PfPPDOpenFileWithStatus(const char* path, OSStatus* fileStatus) {
  const int fd = PfFileOpenForReading(path, kPfPPDSizeLimit, fileStatus);
  if (fd < 0) return nullptr;
  // CUPS closes the descriptor it reads, whatever the parse gives.
  ppd_file_t* ppd = ppdOpenFd(fd);
  // Option and choice texts in the user's language where the PPD translates them, as the
  // printing system's own dialogs show them; a PPD without that language keeps its texts.
  if (ppd != nullptr) ppdLocalize(ppd);
  return ppd;
}

ppd_file_t* PfPPDOpenFile(const char* path) {
  OSStatus fileStatus = noErr;
  return PfPPDOpenFileWithStatus(path, &fileStatus);
}

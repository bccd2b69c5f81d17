// Printing sessions and printers: a session's data dictionary and current printer, a printer's
// PPD URL and device URI.
#include <cups/language.h>

#include <cstring>
#include <string_view>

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

// Whether the PPD holds a translation that CUPS could take for the user's language. CUPS looks
// each one up as an attribute named "<language>.<keyword>", the language spelled as the
// locale's language and country, as its first two letters, or for Japanese and Norwegian by
// their other names (jp, no, nb); a PPD with no attribute named so has nothing to translate, and
// the look-up of every option and choice (a formatted name and a search each) is spared.
bool bMayHoldTranslations(const ppd_file_t* ppd) {
  const cups_lang_t* lang = cupsLangDefault();
  const std::string_view language(lang != nullptr ? lang->language : "en");
  const std::string_view letters = language.substr(0, 2);
  for (int i = 0; i < ppd->num_attrs; ++i) {
    const char* name = ppd->attrs[i]->name;
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) continue;
    const std::string_view prefix(name, std::size_t(dot - name));
    if (prefix.substr(0, 2) == letters || prefix == "jp" || prefix == "no" || prefix == "nb")
      return true;
  }
  return false;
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
  if (ppd != nullptr && bMayHoldTranslations(ppd)) ppdLocalize(ppd);
  return ppd;
}

ppd_file_t* PfPPDOpenFile(const char* path) {
  OSStatus fileStatus = noErr;
  return PfPPDOpenFileWithStatus(path, &fileStatus);
}

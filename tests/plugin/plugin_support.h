// Test support: the bundle opened from its directory as the host opens it, and a print dialog
// with a parent pane, a printer, a session and a ticket.
#pragma once

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <string>

#include "plugin/plugin.h"

inline CFStringRef NewString(const std::string& text) {
  return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

inline CFURLRef NewFileURL(const std::string& path, bool isDirectory) {
  CFStringRef cfPath = NewString(path);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, cfPath, kCFURLPOSIXPathStyle, isDirectory);
  CFRelease(cfPath);
  return url;
}

inline bool StringIs(CFStringRef s, const char* expected) {
  return s != nullptr && CFStringCompare(s, PfConstantString(expected), 0) == kCFCompareEqualTo;
}

// The bundle at dir, findable by its identifier while this lives; the plug-in's caches are
// emptied when it goes.
class LoadedBundle {
 public:
  explicit LoadedBundle(const std::string& dir = QV_BUNDLE_DIR) {
    CFURLRef url = NewFileURL(dir, true);
    bundle_ = CFBundleCreate(nullptr, url);
    CFRelease(url);
    EXPECT_NE(bundle_, nullptr) << dir;
  }
  ~LoadedBundle() {
    MyFreeTitle();
    MyFreeBundle();
    if (bundle_ != nullptr) CFRelease(bundle_);
  }
  LoadedBundle(const LoadedBundle&) = delete;
  LoadedBundle& operator=(const LoadedBundle&) = delete;

  CFBundleRef get() const { return bundle_; }

  // The first plug-in type that the information dictionary lists, and its first factory.
  CFUUIDRef NewTypeID() const { return NewListedUUID(true); }
  CFUUIDRef NewFactoryID() const { return NewListedUUID(false); }

 private:
  CFUUIDRef NewListedUUID(bool type) const {
    auto types = static_cast<CFDictionaryRef>(
        CFBundleGetValueForInfoDictionaryKey(bundle_, CFSTR("CFPlugInTypes")));
    if (types == nullptr || CFDictionaryGetCount(types) < 1) return nullptr;
    const void* key = nullptr;
    const void* value = nullptr;
    CFDictionaryGetKeysAndValues(types, &key, &value);
    CFStringRef text =
        type ? static_cast<CFStringRef>(key)
             : static_cast<CFStringRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(value), 0));
    return CFUUIDCreateFromString(nullptr, text);
  }

  CFBundleRef bundle_ = nullptr;
};

// What the host holds for one print dialog: a window with a parent pane, and a session whose
// printer has the PPD at ppdPath, with a print settings ticket and the PPD opened for it.
class HostDialog {
 public:
  explicit HostDialog(const std::string& ppdPath) {
    const Rect content{0, 0, 500, 700};
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window_),
              noErr);
    const ControlID paneID{PfFourCC("host"), 1};
    const Rect paneBounds{40, 20, 400, 500};
    EXPECT_EQ(PfCreateControl(window_, nullptr, kControlKindUserPane, &paneID, &paneBounds, nullptr,
                              &parentPane_),
              noErr);

    CFURLRef ppdURL = NewFileURL(ppdPath, false);
    PMPrinter printer = PfPrinterCreate(ppdURL, nullptr);
    CFRelease(ppdURL);
    session_ = PfPrintSessionCreate(printer);
    CFRelease(printer);

    ticket_ = PfTicketCreate();
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &ticket_);
    PMSessionSetDataInSession(session_, CFSTR("PMPrintSettingsTicket"), number);
    CFRelease(number);

    ppd_ = ppdOpenFile(ppdPath.c_str());
    if (ppd_ != nullptr) {
      CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(&ppd_), sizeof ppd_);
      PMSessionSetDataInSession(session_, CFSTR("kPMPPDReference"), data);
      CFRelease(data);
    }
  }
  ~HostDialog() {
    DisposeWindow(window_);
    CFRelease(session_);
    PfTicketDispose(ticket_);
    ppdClose(ppd_);
  }
  HostDialog(const HostDialog&) = delete;
  HostDialog& operator=(const HostDialog&) = delete;

  WindowRef window() const { return window_; }
  ControlRef parentPane() const { return parentPane_; }
  PMPrintSession session() const { return session_; }
  PMTicketRef ticket() const { return ticket_; }

 private:
  WindowRef window_ = nullptr;
  ControlRef parentPane_ = nullptr;
  PMPrintSession session_ = nullptr;
  PMTicketRef ticket_ = 0;
  ppd_file_t* ppd_ = nullptr;
};

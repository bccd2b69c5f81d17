// Shared builders of the toolkit and printing tests: owners for platform objects and windows,
// strings, and the fixture bundles that hold window definitions.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "platform/Platform.h"

namespace toolkit_test {

struct WindowDisposer {
  void operator()(WindowRef window) const { DisposeWindow(window); }
};
using WindowPtr = std::unique_ptr<PfWindowObject, WindowDisposer>;

inline CFPtr<CFStringRef> Str(const char* utf8) {
  return CFPtr<CFStringRef>(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
}

inline std::string Utf8(CFStringRef s) {
  if (s == nullptr) return "<null>";
  char buffer[512];
  if (!CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8))
    return "<unconvertible>";
  return buffer;
}

// A window with content 300 high and 400 wide at (40, 20).
inline WindowPtr NewWindow() {
  const Rect content{40, 20, 340, 420};
  WindowRef window = nullptr;
  EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window), noErr);
  return WindowPtr(window);
}

// A control of kind with ID ('test', id) in container (the root when null).
inline ControlRef AddControl(WindowRef window, ControlRef container, OSType kind, SInt32 id,
                             const Rect& bounds = Rect{10, 10, 30, 110}) {
  const ControlID controlID{PfFourCC("test"), id};
  ControlRef control = nullptr;
  EXPECT_EQ(PfCreateControl(window, container, kind, &controlID, &bounds, CFSTR("Title"), &control),
            noErr);
  return control;
}

inline std::string TitleOf(ControlRef control) {
  CFStringRef title = nullptr;
  CopyControlTitleAsCFString(control, &title);
  const std::string text = Utf8(title);
  if (title != nullptr) CFRelease(title);
  return text;
}

inline SInt32 IDOf(ControlRef control) {
  ControlID id{};
  GetControlID(control, &id);
  return id.id;
}

// A bundle of tests/fixtures/nib, opened through its information dictionary.
inline CFPtr<CFBundleRef> OpenFixtureBundle(const char* name) {
  const std::string path = std::string(QV_FIXTURES_DIR) + "/nib/" + name;
  CFPtr<CFURLRef> url(
      CFURLCreateWithFileSystemPath(nullptr, Str(path.c_str()).get(), kCFURLPOSIXPathStyle, true));
  return CFPtr<CFBundleRef>(CFBundleCreate(nullptr, url.get()));
}

}  // namespace toolkit_test

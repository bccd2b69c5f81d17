// Shared state builders of the pane tests: fixture PPDs opened by CUPS, and a pane whose bound
// controls are real toolkit controls in a window.
#pragma once

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pane/pane.h"
#include "toolkit_test_support.h"

namespace pane_test {

struct PPDCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PPDPtr = std::unique_ptr<ppd_file_t, PPDCloser>;

inline std::string FixturePath(const std::string& name) {
  return std::string(QV_FIXTURES_DIR) + "/ppd/" + name;
}
inline std::string SamplePath(const std::string& name) {
  return std::string(QV_SOURCE_DIR) + "/samples/" + name;
}

// A PPD opened by CUPS with its defaults marked, as initialise leaves it.
inline PPDPtr OpenPPD(const std::string& path) {
  PPDPtr ppd(ppdOpenFile(path.c_str()));
  if (ppd != nullptr) ppdMarkDefaults(ppd.get());
  return ppd;
}

using toolkit_test::Str;
using toolkit_test::Utf8;

// The localised text for key as the plug-in looks it up; "<null>" without a bundle.
inline std::string Localized(const char* key) {
  CFPtr<CFStringRef> text(MyCopyLocalizedString(Str(key).get()));
  return Utf8(text.get());
}

// The nine bound controls in a window, in their slots of a zero-filled custom context. Each
// popup starts with one item "Initial", so that a popup left alone shows it.
class PaneUnderTest {
 public:
  PaneUnderTest() {
    const Rect content{0, 0, 300, 440};
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window_),
              noErr);
    for (const BoundOption& option : gBoundOptions) {
      const ControlID id{PfFourCC("qvco"), 2000 + option.slot};
      const Rect bounds{10, 10, 30, 200};
      const OSType kind =
          option.type == kBoundTypePopup ? kControlKindPopupButton : kControlKindCheckBox;
      ControlRef control = nullptr;
      EXPECT_EQ(PfCreateControl(window_, nullptr, kind, &id, &bounds, CFSTR("Label"), &control),
                noErr);
      if (option.type == kBoundTypePopup) {
        AppendMenuItemTextWithCFString(GetControlPopupMenuHandle(control), CFSTR("Initial"), 0, 0,
                                       nullptr);
        SetControl32BitMaximum(control, 1);
        SetControl32BitValue(control, 1);
      }
      custom_.controls[option.slot] = control;
    }
  }
  ~PaneUnderTest() {
    for (CFMutableArrayRef& list : custom_.choiceLists) {
      if (list != nullptr) CFRelease(list);
      list = nullptr;
    }
    DisposeWindow(window_);
  }
  PaneUnderTest(const PaneUnderTest&) = delete;
  PaneUnderTest& operator=(const PaneUnderTest&) = delete;

  CustomContext* custom() { return &custom_; }
  ControlRef control(const char* mainKeyword) {
    return custom_.controls[MyFindBoundOption(mainKeyword)->slot];
  }
  CFArrayRef list(const char* mainKeyword) {
    return custom_.choiceLists[MyFindBoundOption(mainKeyword)->optionIndex];
  }
  // Builds the choice lists and popups as initialise does; the rebuild's status.
  OSStatus Rebuild(ppd_file_t* ppd) { return RebuildPopupMenusWithPPDInfo(ppd, &custom_, nullptr); }

 private:
  WindowRef window_ = nullptr;
  CustomContext custom_{};
};

}  // namespace pane_test

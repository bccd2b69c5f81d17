// The profile settings view as its opener builds it, for tests: the bundle's window definition,
// the controls in their elements, the current list, the browser callbacks and both edit-field
// handlers installed, and a refresh.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "edit_fields/edit_fields.h"
#include "host/profile_settings_mode.h"
#include "platform/Scrap.h"
#include "profile_settings/profile_settings.h"

namespace view_test {

// One entry of the current list.
inline ProfileRecord Entry(const char* fileName, const char* profileName, SInt32 inMenu,
                           SInt32 location = 4) {
  // Zeroed first, so fields not set here have a known value. A name longer than its field is cut
  // and still terminated.
  ProfileRecord record{};
  record.InMenu = inMenu;
  std::snprintf(record.FileName, sizeof record.FileName, "%s", fileName);
  std::snprintf(record.ProfileName, sizeof record.ProfileName, "%s", profileName);
  record.Location = location;
  return record;
}

// Doesn't take over the string: the caller still releases it. The bracketed results keep a null or
// failed conversion apart from an empty text.
inline std::string Utf8(CFStringRef s) {
  if (s == nullptr) return "<null>";
  char buffer[1024];
  if (!CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8))
    return "<unconvertible>";
  return buffer;
}

// Counts the draw events that reach one control.
class DrawCounter {
 public:
  // The handler gets this object's address, which is why copying is deleted. Declare a counter
  // after the view it watches: it is then destroyed first and takes its handler off while the
  // control still exists.
  explicit DrawCounter(ControlRef control) {
    const EventTypeSpec draw{kEventClassControl, kEventControlDraw};
    InstallEventHandler(GetControlEventTarget(control), &DrawCounter::oCount, 1, &draw, this,
                        &handler_);
  }
  ~DrawCounter() { RemoveEventHandler(handler_); }
  DrawCounter(const DrawCounter&) = delete;
  DrawCounter& operator=(const DrawCounter&) = delete;
  int count() const { return count_; }

 private:
  static OSStatus oCount(EventHandlerCallRef, EventRef, void* self) {
    static_cast<DrawCounter*>(self)->count_ += 1;
    // Reporting the event as not handled passes it on, so the control still draws as it would
    // without the counter.
    return eventNotHandledErr;
  }
  EventHandlerRef handler_ = nullptr;
  int count_ = 0;
};

// Works on the global list and globalContext, so at most one view may exist at a time. The
// destructor puts both back to zero for the next test.
class ProfileSettingsView {
 public:
  explicit ProfileSettingsView(const std::vector<ProfileRecord>& entries, SInt32 editMode = 0) {
    std::memset(&PlistCurrentForDataBrowser, 0, sizeof PlistCurrentForDataBrowser);
    for (size_t i = 0; i < entries.size() && i < size_t(kProfileListSlots); ++i)
      PlistCurrentForDataBrowser.profiles[i] = entries[i];
    PlistCurrentForDataBrowser.iNum = SInt32(entries.size());

    // Needs the built bundle to be open already, since the window definition is read from it.
    IBNibRef nib = nullptr;
    EXPECT_EQ(CreateNibReferenceWithCFBundle(MyGetBundle(), CFSTR("ProfileSettings"), &nib), noErr);
    EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("ProfileSettings"), &window_), noErr);
    DisposeNibReference(nib);

    extension_.customContext = MyCreateCustomContext();
    custom_ = extension_.customContext;
    // The view functions that tests call take no view argument, so the context has to be in place
    // before the refresh below.
    globalContext = &extension_;
    for (const ProfileSettingsElement& element : kProfileSettingsElements) {
      const ControlID id{kProfileSettingsSignature, element.controlID};
      // The control is looked up by its ID but stored under its element number. That number is
      // what element() and the tests use as an index.
      GetControlByID(window_, &id, &custom_->profileSettingsControls[element.element]);
      EXPECT_NE(custom_->profileSettingsControls[element.element], nullptr) << element.name;
    }
    custom_->editState.profileEditMode = editMode;
    // This reference belongs to the view and is released in the destructor.
    GetIconRef(0, kPaneCreator, PfFourCC("prnt"), &custom_->editState.deviceProfileIcon);

    // Callbacks and field handlers go in before the refresh, because listing the items makes the
    // browser ask for their cells.
    InstallDataBrowserCallbacks(browser());
    vInstallEditCtrlEventHandler(nameField(), custom_);
    vInstallEditCtrlEventHandler(fileField(), custom_);
    vProfileSettingsRefreshDataBrawser();
  }
  ~ProfileSettingsView() {
    // The window goes first: its fields have handlers that were given custom_, so the context must
    // outlive them. The icon is released next, while custom_ can still be read.
    DisposeWindow(window_);
    ReleaseIconRef(custom_->editState.deviceProfileIcon);
    MyReleaseCustomContext(custom_);
    globalContext = nullptr;
    std::memset(&PlistCurrentForDataBrowser, 0, sizeof PlistCurrentForDataBrowser);
    // Text copied or pasted in one test would otherwise be there for the next one.
    ClearCurrentScrap();
  }
  ProfileSettingsView(const ProfileSettingsView&) = delete;
  ProfileSettingsView& operator=(const ProfileSettingsView&) = delete;

  WindowRef window() const { return window_; }
  CustomContext* custom() const { return custom_; }
  ControlRef element(int e) const { return custom_->profileSettingsControls[e]; }
  ControlRef browser() const { return element(kPSProfileListBrowser); }
  ControlRef nameField() const { return element(kPSProfileNameField); }
  ControlRef fileField() const { return element(kPSFileNameField); }
  ControlRef accept() const { return element(kPSAcceptControl); }
  ControlRef location() const { return element(kPSLocationControl); }

  // The field's text as UTF-8.
  static std::string Text(ControlRef field) {
    CFStringRef text = nullptr;
    // On success the text is a reference of our own, so it is released once converted.
    if (GetEditTextCFString(field, &text) != noErr) return "<unreadable>";
    const std::string utf8 = Utf8(text);
    CFRelease(text);
    return utf8;
  }
  static std::pair<int, int> Selection(ControlRef field) {
    // A failed call leaves -1, which can't be mistaken for a real position.
    SInt16 start = -1, end = -1;
    GetEditTextSelection(field, &start, &end);
    return {start, end};
  }
  // Sets the field's text from the program and then its selection (-1: the end).
  static void SetText(ControlRef field, const std::string& utf8, int start = -1, int end = -1) {
    CFStringRef text = CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
    SetEditTextCFString(field, text, false);
    // The length counts UTF-16 units and not the bytes of utf8: an accented letter of two bytes
    // counts as 1. Selection positions passed in are in the same units. With both defaults, "abc"
    // gets an empty selection at 3.
    const SInt16 length = SInt16(CFStringGetLength(text));
    CFRelease(text);
    SetEditTextSelection(field, start < 0 ? length : SInt16(start), end < 0 ? length : SInt16(end));
  }
  // Focuses the field and gives it text with a selection, as a person would find it.
  void Prepare(ControlRef field, const std::string& utf8, int start = -1, int end = -1) {
    // The selection is set after the focus, so whatever focusing does to it is overwritten.
    PfUserFocusControl(field);
    SetText(field, utf8, start, end);
  }

  // The browser's items in row order.
  std::vector<DataBrowserItemID> Items() const {
    std::vector<DataBrowserItemID> items;
    DataBrowserItemID item = 0;
    // Rows count from 0 and the first failing call marks the end, so an empty browser gives an
    // empty vector.
    for (ItemCount row = 0; PfGetDataBrowserItemAtRow(browser(), row, &item) == noErr; ++row)
      items.push_back(item);
    return items;
  }

 private:
  WindowRef window_ = nullptr;
  ExtensionContext extension_{};
  CustomContext* custom_ = nullptr;
};

}  // namespace view_test

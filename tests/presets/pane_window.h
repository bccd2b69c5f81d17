// A window holding one control for every slot that the pane control table names, inside a
// container with the preset handler, made the current dialog's controls.
#pragma once

#include <gtest/gtest.h>

#include "pane/pane.h"
#include "plugin/plugin.h"
#include "presets/presets.h"

// Popups other than the preset popup accept values 1 to 5, which covers the values the tests
// choose.
constexpr SInt16 kPopupItems = 5;

// The global context points into this object's own members, so it cannot be copied, and two must
// not be alive at once: the destructor of either would clear the pointer for both.
class PaneWindow {
 public:
  PaneWindow() {
    const Rect content{0, 0, 400, 600};
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window_),
              noErr);
    const ControlID containerID{PfFourCC("qvco"), 1000};
    EXPECT_EQ(PfCreateControl(window_, nullptr, kControlKindUserPane, &containerID, &content,
                              nullptr, &container_),
              noErr);
    custom_.controls[kSlotContainer] = container_;
    // The table has no count; a row of the end kind closes it.
    for (int row = 0; gCtrlTable[row].kind != kCtrlKindEndOfTable; ++row) {
      const CtrlTableRow& entry = gCtrlTable[row];
      // A slot that several rows name gets one control, built from the first of them. The test for
      // null relies on custom_ being value-initialised.
      if (custom_.controls[entry.slot] == nullptr) custom_.controls[entry.slot] = Make(entry);
    }
    // The preset popup: three fixed presets and the custom item last.
    SetItemCount(custom_.controls[0], 4);
    extension_.customContext = &custom_;
    globalContext = &extension_;
  }
  ~PaneWindow() {
    // Cleared first, so that the global does not outlive the members it points to. Disposing of
    // the window also disposes of the controls in it.
    globalContext = nullptr;
    DisposeWindow(window_);
  }
  PaneWindow(const PaneWindow&) = delete;
  PaneWindow& operator=(const PaneWindow&) = delete;

  // Installs the preset handler on the container, as the embedding does.
  void InstallPresetHandler() {
    static constexpr EventTypeSpec kEvents[] = {{kEventClassControl, kEventControlHit},
                                                {kEventClassControl, kEventControlDraw},
                                                {kEventClassCommand, kEventCommandProcess}};
    EventHandlerRef handler = nullptr;
    // The 3 has to match the length of kEvents. The window is passed as the handler's user data.
    ASSERT_EQ(InstallEventHandler(GetControlEventTarget(container_),
                                  NewEventHandlerUPP(ColorPresetsEventHandlerProc), 3, kEvents,
                                  window_, &handler),
              noErr);
  }

  // Replaces the popup's items with count items (value 1 when count > 0).
  static void SetItemCount(ControlRef popup, SInt16 count) {
    MenuRef menu = GetControlPopupMenuHandle(popup);
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    for (SInt16 i = 0; i < count; ++i) {
      AppendMenuItemTextWithCFString(menu, CFSTR("Item"), 0, 0, nullptr);
    }
    // The maximum is raised before the value is set, because a value is pinned to the current
    // range. With count 0 no value is set, as there is no item to choose.
    SetControl32BitMaximum(popup, count);
    if (count > 0) SetControl32BitValue(popup, 1);
  }

  ControlRef Slot(int slot) const { return custom_.controls[slot]; }
  // The slot found is used as an index without a check, so pass names that the control table
  // holds.
  ControlRef Named(const char* name) const { return custom_.controls[MyFindSlotByName(name)]; }
  SInt32 Value(const char* name) const { return GetControl32BitValue(Named(name)); }
  void Set(const char* name, SInt32 value) const { SetControl32BitValue(Named(name), value); }
  bool Enabled(const char* name) const { return IsControlEnabled(Named(name)); }

  WindowRef window() const { return window_; }
  ControlRef container() const { return container_; }
  CustomContext& custom() { return custom_; }

 private:
  ControlRef Make(const CtrlTableRow& entry) {
    // Kinds other than popup and check box become push buttons.
    const OSType kind = entry.kind == kCtrlKindPopup      ? kControlKindPopupButton
                        : entry.kind == kCtrlKindCheckBox ? kControlKindCheckBox
                                                          : kControlKindPushButton;
    const ControlID id{PfFourCC("qvco"), entry.controlID};
    // Each slot has its own strip 8 units high, so controls do not overlap: slot 9 spans 76 to 84
    // and slot 10 starts at 84.
    const SInt16 top = SInt16(4 + 8 * entry.slot);
    const Rect bounds{top, 10, SInt16(top + 8), 200};
    ControlRef control = nullptr;
    EXPECT_EQ(PfCreateControl(window_, container_, kind, &id, &bounds, nullptr, &control), noErr);
    if (entry.kind == kCtrlKindPopup) SetItemCount(control, kPopupItems);
    return control;
  }

  WindowRef window_ = nullptr;
  ControlRef container_ = nullptr;
  CustomContext custom_{};
  ExtensionContext extension_{};
};

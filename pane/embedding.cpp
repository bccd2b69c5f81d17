// Pane embedding: the container and the bound controls move from the window definition's
// window into the dialog's parent pane, centred, labelled and kept in their slots.
#include <memory>
#include <vector>

#include "pane/pane.h"
#include "presets/presets.h"

namespace {

constexpr OSType kPaneControlSignature = PfFourCC("qvco");

constexpr EventTypeSpec kPresetEvents[] = {
    {kEventClassControl, kEventControlHit},
    {kEventClassControl, kEventControlDraw},
    {kEventClassCommand, kEventCommandProcess},
};

using CFStringPtr = CFPtr<CFStringRef>;

// The localised label for key, a new string; null when the strings table has no entry for it
// (the control then keeps the window definition's text) or there is no bundle.
CFStringPtr CopyLabel(const char* key) {
  const CFStringPtr cfKey(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
  if (cfKey == nullptr) return nullptr;
  return CFStringPtr(MyCopyLocalizedStringIfPresent(cfKey.get()));
}

// The window's control of the row, or null; the status of the lookup.
OSStatus FindControl(WindowRef window, const PaneEmbedRow& row, ControlRef* control) {
  const ControlID id{kPaneControlSignature, row.controlID};
  OSStatus status = GetControlByID(window, &id, control);
  if (status == noErr && *control == nullptr) status = errItemNotFound;
  return status;
}

// Takes one control of the window into container, placed and labelled, and shows it; the
// status of embedding it. The slot is kept only once the control lives in the dialog: a control
// left behind dies with the window definition's window.
OSStatus EmbedOne(CustomContext* custom, WindowRef window, ControlRef parentPane,
                  ControlRef container, const PaneEmbedRow& row, ControlRef control) {
  AdjustControlBounds(window, parentPane, control);
  const OSStatus status = EmbedControl(control, container);
  if (status != noErr) return status;
  if (row.slot >= 0) custom->controls[row.slot] = control;

  if (row.labelKey != nullptr) {
    if (const CFStringPtr label = CopyLabel(row.labelKey); label != nullptr) {
      if (row.labelIsStaticText) {
        CFStringRef text = label.get();
        SetControlData(control, kControlEntireControl, kControlStaticTextCFStringTag, sizeof text,
                       &text);
      } else {
        SetControlTitleWithCFString(control, label.get());
      }
    }
  }
  SetControlVisibility(control, true, false);
  return noErr;
}

}  // namespace

// Embeds the container into the parent pane and the pane's controls into the container, keeps
// the bound ones in their slots and installs the preset handler; the status of the last control
// (1130), or the container's status when it can't be taken into the dialog.
OSStatus MyEmbedCustomControlsFromStandardOptionsWindow(CustomContext* custom, WindowRef window,
                                                        ControlRef parentPane) {
  if (custom == nullptr || window == nullptr) return kStatusMissingArgument;
  // Every control is found before any moves: a window definition that nests the controls in the
  // container would otherwise take them out of the window along with it.
  std::vector<ControlRef> controls(gPaneEmbedCount, nullptr);
  std::vector<OSStatus> found(gPaneEmbedCount, noErr);
  for (int i = 0; i < gPaneEmbedCount; ++i) {
    found[i] = FindControl(window, gPaneEmbedTable[i], &controls[i]);
  }

  // Without the container in the dialog nothing embedded into it would survive the window.
  ControlRef container = controls[0];
  OSStatus status = found[0];
  if (status == noErr) {
    status = EmbedOne(custom, window, parentPane, parentPane, gPaneEmbedTable[0], container);
  }
  if (status != noErr) return status;

  // The handler lives as long as the container; the callback allocates nothing to dispose of.
  EventHandlerRef handler = nullptr;
  InstallEventHandler(GetControlEventTarget(container),
                      NewEventHandlerUPP(ColorPresetsEventHandlerProc),
                      sizeof kPresetEvents / sizeof kPresetEvents[0], kPresetEvents,
                      GetControlOwner(parentPane), &handler);

  for (int i = 1; i < gPaneEmbedCount; ++i) {
    status = found[i];
    if (status == noErr) {
      status = EmbedOne(custom, window, parentPane, container, gPaneEmbedTable[i], controls[i]);
    }
  }
  return status;
}

// Moves the control so that the window's layout sits at the parent pane's top-left corner,
// centred in each direction in which the pane is larger (16-bit arithmetic). Returns 0.
OSStatus AdjustControlBounds(WindowRef window, ControlRef parentPane, ControlRef control) {
  Rect windowBounds{};
  Rect paneBounds{};
  Rect bounds{};
  GetWindowBounds(window, kWindowContentRgn, &windowBounds);
  GetControlBounds(parentPane, &paneBounds);
  GetControlBounds(control, &bounds);

  const SInt16 windowWidth = SInt16(windowBounds.right - windowBounds.left);
  const SInt16 windowHeight = SInt16(windowBounds.bottom - windowBounds.top);
  const SInt16 paneWidth = SInt16(paneBounds.right - paneBounds.left);
  const SInt16 paneHeight = SInt16(paneBounds.bottom - paneBounds.top);
  SInt16 dx = SInt16(SInt16(paneWidth - windowWidth) / 2);
  SInt16 dy = SInt16(SInt16(paneHeight - windowHeight) / 2);
  if (dx < 0) dx = 0;
  if (dy < 0) dy = 0;
  dx = SInt16(dx + paneBounds.left);
  dy = SInt16(dy + paneBounds.top);

  OffsetRect(&bounds, dx, dy);
  SetControlBounds(control, &bounds);
  return noErr;
}

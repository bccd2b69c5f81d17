// Summary text: the pane's rows of the print dialog's summary, localised titles and the chosen
// values of the bound options, under two headings.
#include <memory>

#include "pane/pane.h"

namespace {

enum SummaryRowKind { kRowHeading, kRowPopup, kRowCheckBox };

struct SummaryRow {
  const char* titleKey;
  SummaryRowKind kind;
  const char* mainKeyword;  // the bound option whose value the row shows; null for headings
};

constexpr SummaryRow kSummaryRows[] = {
    {"Brightness", kRowPopup, "QVBrightness"},
    {"Halftone", kRowHeading, nullptr},
    {"ImageHalftone", kRowPopup, "QVImageHalftone"},
    {"TextHalftone", kRowPopup, "QVTextHalftone"},
    {"GraphicsHalftone", kRowPopup, "QVGraphicsHalftone"},
    {"EdgeEnhance", kRowHeading, nullptr},
    {"ImageEdgeEnhancement", kRowCheckBox, "QVImageEdgeEnhance"},
    {"TextEdgeEnhancement", kRowCheckBox, "QVTextEdgeEnhance"},
    {"GraphicsEdgeEnhancement", kRowCheckBox, "QVGraphicsEdgeEnhance"},
    {"EconoMode", kRowCheckBox, "QVEconoMode"},
    {"EdgeStrength", kRowPopup, "QVEdgeType"},
};

using CFStringPtr = CFPtr<CFStringRef>;

// The localised title for key, a new string; null when there is no bundle.
CFStringPtr CopyTitle(const char* key) {
  const CFStringPtr cfKey(CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8));
  if (cfKey == nullptr) return nullptr;
  return CFStringPtr(MyCopyLocalizedString(cfKey.get()));
}

// Appends the row's title and value; -9530 without a title or a check-box value, or the menu's
// status for a popup whose chosen item has no text. A failed row appends nothing.
OSStatus myGetSummaryText(const CustomContext* custom, CFMutableArrayRef titles,
                          CFMutableArrayRef values, const SummaryRow& row) {
  const CFStringPtr title = CopyTitle(row.titleKey);
  if (title == nullptr) return kStatusNoMemory;
  const BoundOption& option = *MyFindBoundOption(row.mainKeyword);
  ControlRef control = custom->controls[option.slot];

  CFStringPtr value;
  if (row.kind == kRowPopup) {
    CFStringRef text = nullptr;
    const OSStatus status = CopyMenuItemTextAsCFString(
        custom->menus[option.menuIndex], MenuItemIndex(GetControlValue(control)), &text);
    if (status != noErr) {
      if (text != nullptr) CFRelease(text);
      return status;
    }
    value.reset(text);
  } else {
    CFArrayRef list = custom->choiceLists[option.optionIndex];
    const CFIndex index = iFindBooleanChoice(list, GetControlValue(control) == 1);
    CFStringRef display = index >= 0 ? MyChoiceListField(list, index, kChoiceDisplayText) : nullptr;
    if (display == nullptr) return kStatusNoMemory;
    value.reset(static_cast<CFStringRef>(CFRetain(display)));
  }
  if (value == nullptr) return kStatusNoMemory;
  CFArrayAppendValue(titles, title.get());
  CFArrayAppendValue(values, value.get());
  return noErr;
}

}  // namespace

// Appends the pane's summary rows in order; returns the status of the last row (Edge type), -50
// without a context or lists.
OSStatus MyGetSummaryText(CustomContext* custom, CFMutableArrayRef titles,
                          CFMutableArrayRef values) {
  if (custom == nullptr || titles == nullptr || values == nullptr) return kStatusMissingArgument;
  OSStatus status = noErr;
  for (const SummaryRow& row : kSummaryRows) {
    if (row.kind != kRowHeading) {
      status = myGetSummaryText(custom, titles, values, row);
      continue;
    }
    // A heading always shows; without a bundle its key stands in for the title.
    const CFStringPtr title = CopyTitle(row.titleKey);
    CFArrayAppendValue(titles, title != nullptr ? title.get() : PfConstantString(row.titleKey));
    CFArrayAppendValue(values, CFSTR(""));
  }
  return status;
}

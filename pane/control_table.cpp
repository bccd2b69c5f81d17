// Pane control table: the named controls by slot, the nine bound options and the controls that
// embedding takes from the window definition. Plain data and lookups over it only, so that the
// host can compile this file into itself to name the pane's controls.
#include <cstring>

#include "pane/pane.h"

namespace {

constexpr CtrlTableRow Row(SInt32 controlID, SInt32 slot, SInt32 kind, const char* name) {
  CtrlTableRow row{controlID, slot, kind, 0, -1, {}};
  for (std::size_t i = 0; i + 1 < sizeof row.name && name[i] != '\0'; ++i) row.name[i] = name[i];
  return row;
}

}  // namespace

// Duplicate IDs and names are part of the table: a lookup by name yields the first row, so the
// advanced halftone slots 9, 15 and 21 shadow the pane's own halftone popups in 41-43.
constexpr CtrlTableRow gCtrlTable[] = {
    Row(1000, 0, kCtrlKindPopup, "QuickColorPopup"),
    Row(1110, 1, kCtrlKindPopup, "BrightnessPopup"),
    Row(1004, 2, kCtrlKindCheckBox, "ColorAsGrayCheckBox"),
    Row(1009, 3, kCtrlKindCheckBox, "ColorSeparationCheckBox"),
    Row(1005, 4, kCtrlKindPushButton, "GoToAdvancedOptionsButton"),
    Row(1100, 6, kCtrlKindPopup, "ImageRGBSourcePopup"),
    Row(1101, 7, kCtrlKindPopup, "ImageRenderIntentPopup"),
    Row(1102, 8, kCtrlKindPopup, "ImageGrayTreatmentPopup"),
    Row(1103, 9, kCtrlKindPopup, "ImageHalftonePopup"),
    Row(1105, 11, kCtrlKindPopup, "ImageDestinationProfilePopup"),
    Row(1300, 12, kCtrlKindPopup, "TextRGBSourcePopup"),
    Row(1301, 13, kCtrlKindPopup, "TextRenderIntentPopup"),
    Row(1302, 14, kCtrlKindPopup, "TextGrayTreatmentPopup"),
    Row(1303, 15, kCtrlKindPopup, "TextHalftonePopup"),
    Row(1305, 17, kCtrlKindPopup, "TextDestinationProfilePopup"),
    Row(1200, 18, kCtrlKindPopup, "GraphicsRGBSourcePopup"),
    Row(1201, 19, kCtrlKindPopup, "GraphicsRenderIntentPopup"),
    Row(1202, 20, kCtrlKindPopup, "GraphicsGrayTreatmentPopup"),
    Row(1203, 21, kCtrlKindPopup, "GraphicsHalftonePopup"),
    Row(1206, 23, kCtrlKindPopup, "GraphicsDestinationProfilePopup"),
    Row(1400, 24, kCtrlKindPopup, "SimulationSourcePopup"),
    Row(1401, 25, kCtrlKindPopup, "SimulationRenderIntentPopup"),
    Row(1402, 26, kCtrlKindPopup, "SimulationGrayTreatmentPopup"),
    Row(1502, 30, kCtrlKindPushButton, "GoToStandardOptionsButton"),
    Row(1503, 31, kCtrlKindPushButton, "ManageProfileButton"),
    Row(1504, 32, kCtrlKindPushButton, "DownloadManagerButton"),
    Row(1107, 33, kCtrlKindCheckBox, "ImageEdgeEnhanceCheckBox"),
    Row(1307, 34, kCtrlKindCheckBox, "TextEdgeEnhanceCheckBox"),
    Row(1207, 35, kCtrlKindCheckBox, "GraphicsEdgeEnhanceCheckBox"),
    Row(1011, 36, kCtrlKindCheckBox, "EconoModeCheckBox"),
    Row(1012, 37, kCtrlKindPopup, "EdgeTypePopup"),
    Row(1013, 38, kCtrlKindCheckBox, "GlossyModeCheckBox"),
    Row(1100, 39, kCtrlKindPopup, "ResolutionPopup"),
    Row(1120, 40, kCtrlKindPopup, "ContrastPopup"),
    Row(1131, 41, kCtrlKindPopup, "ImageHalftonePopup"),
    Row(1132, 42, kCtrlKindPopup, "TextHalftonePopup"),
    Row(1133, 43, kCtrlKindPopup, "GraphicsHalftonePopup"),
    Row(1134, 44, kCtrlKindPopup, "BothHalftonePopup"),
    Row(-1, -1, kCtrlKindEndOfTable, ""),
};

constexpr BoundOption gBoundOptions[9] = {
    {"Brightness", "QVBrightness", 1, kBoundTypePopup, 2, 2},
    {"Image halftone", "QVImageHalftone", 41, kBoundTypePopup, 4, 4},
    {"Text halftone", "QVTextHalftone", 42, kBoundTypePopup, 5, 5},
    {"Graphics halftone", "QVGraphicsHalftone", 43, kBoundTypePopup, 6, 6},
    {"Image edge enhancement", "QVImageEdgeEnhance", 33, kBoundTypeCheckBox, 17, kNoMenuIndex},
    {"Text edge enhancement", "QVTextEdgeEnhance", 34, kBoundTypeCheckBox, 23, kNoMenuIndex},
    {"Graphics edge enhancement", "QVGraphicsEdgeEnhance", 35, kBoundTypeCheckBox, 29,
     kNoMenuIndex},
    {"Econo mode", "QVEconoMode", 36, kBoundTypeCheckBox, 10, kNoMenuIndex},
    {"Edge type", "QVEdgeType", 37, kBoundTypePopup, 11, 8},
};

// The window definition names the pane's halftone popups 1103, 1303 and 1203, but the pane keeps
// them in slots 41-43.
constexpr PaneEmbedRow gPaneEmbedTable[] = {
    {1000, kSlotContainer, nullptr, false}, {1110, 1, "Brightness:", false},
    {1103, 41, "ImageHalftone:", false},    {1303, 42, "TextHalftone:", false},
    {1203, 43, "GraphicsHalftone:", false}, {1107, 33, "ImageEdgeEnhance", false},
    {1307, 34, "TextEdgeEnhance", false},   {1207, 35, "GraphicsEdgeEnhance", false},
    {1011, 36, "EconoMode", false},         {1012, 37, "EdgeType:", false},
    {1140, -1, "EdgeEnhance", true},        {1130, -1, "Halftone", true},
};
constexpr int gPaneEmbedCount = int(sizeof gPaneEmbedTable / sizeof gPaneEmbedTable[0]);

// Slot of the first row whose name equals name exactly (case-sensitive), or -1; the end row is
// never examined.
SInt32 MyFindSlotByName(const char* name) {
  if (name == nullptr) return -1;
  const std::size_t length = std::strlen(name);
  if (length >= sizeof gCtrlTable[0].name) return -1;
  for (const CtrlTableRow* row = gCtrlTable; row->kind != kCtrlKindEndOfTable; ++row) {
    if (std::memcmp(row->name, name, length + 1) == 0) return row->slot;
  }
  return -1;
}

// The bound option with this main keyword, or null.
const BoundOption* MyFindBoundOption(const char* mainKeyword) {
  if (mainKeyword == nullptr) return nullptr;
  for (const BoundOption& option : gBoundOptions) {
    if (std::strcmp(option.mainKeyword, mainKeyword) == 0) return &option;
  }
  return nullptr;
}

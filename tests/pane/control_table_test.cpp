// Lookups in the pane control table, by name and in the current dialog's slots.
#include "pane_test_support.h"

using namespace pane_test;

TEST(ControlTable, LookupByName_FirstExactRowOrNothing) {
  struct Case {
    const char* name;
    SInt32 slot;
  };
  const Case cases[] = {
      {"QuickColorPopup", 0},
      {"ImageHalftonePopup", 9},  // first of two rows; never the pane's slot 41
      {"TextHalftonePopup", 15},
      {"GraphicsHalftonePopup", 21},
      {"EconoModeCheckBox", 36},
      {"BothHalftonePopup", 44},  // last row before the end row
      {"econoModeCheckBox", -1},
      {"ECONOMODECHECKBOX", -1},
      {"EdgeType", -1},        // a prefix of "EdgeTypePopup"
      {"EdgeTypePopupX", -1},  // the name followed by more
      {"ImageEdgeEnhancePopup", -1},
      {"", -1},                                   // the end row's empty name is never examined
      {"GraphicsDestinationProfilePopupXX", -1},  // longer than the name field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MyFindSlotByName(c.name), c.slot);
  }
  EXPECT_EQ(MyFindSlotByName(nullptr), -1);
}

TEST(ControlTable, LookupByName_YieldsCurrentDialogsControlInThatSlot) {
  PaneUnderTest pane;
  ExtensionContext context{};
  context.customContext = pane.custom();
  ExtensionContext* const saved = globalContext;
  globalContext = &context;

  EXPECT_EQ(MyFindControlByName("EconoModeCheckBox"), pane.control("QVEconoMode"));
  EXPECT_EQ(MyFindControlByName("EdgeTypePopup"), pane.control("QVEdgeType"));
  // The pane keeps its image halftone popup in slot 41, which the name doesn't reach.
  ASSERT_NE(pane.control("QVImageHalftone"), nullptr);
  EXPECT_EQ(MyFindControlByName("ImageHalftonePopup"), nullptr);
  EXPECT_EQ(MyFindControlByName("NoSuchControl"), nullptr);

  globalContext = nullptr;
  EXPECT_EQ(MyFindControlByName("EconoModeCheckBox"), nullptr);
  globalContext = saved;
}

TEST(ControlTable, ControlInSlot_OutsideSlotsIsNull) {
  PaneUnderTest pane;
  EXPECT_EQ(MyControlInSlot(pane.custom(), 36), pane.control("QVEconoMode"));
  EXPECT_EQ(MyControlInSlot(pane.custom(), -1), nullptr);
  EXPECT_EQ(MyControlInSlot(pane.custom(), kPaneControlSlotCount), nullptr);
  EXPECT_EQ(MyControlInSlot(nullptr, 36), nullptr);
}

// Popups rebuilt from the PPD's choices, and the PPD defaults of popups and check boxes.
#include <fstream>
#include <sstream>

#include "pane_test_support.h"
#include "scratch_dir.h"

using namespace pane_test;

namespace {

// Reads the texts back through the control's menu, so a test sees what the popup really holds and
// not what the choice lists say. Menu items count from 1, so item i lands at index i - 1 of the
// result.
std::vector<std::string> Items(ControlRef popup) {
  std::vector<std::string> items;
  MenuRef menu = GetControlPopupMenuHandle(popup);
  for (unsigned i = 1; i <= CountMenuItems(menu); ++i) {
    CFStringRef text = nullptr;
    CopyMenuItemTextAsCFString(menu, MenuItemIndex(i), &text);
    items.push_back(Utf8(text));
    // The copied text belongs to the caller. Keeping it would leave thousands of live strings
    // behind and upset the object counts compared in the test of the long option.
    if (text != nullptr) CFRelease(text);
  }
  return items;
}

}  // namespace

TEST(PopupMenus, Rebuild_ThreeChoicesGiveThreeItemsAtItemOne) {
  PPDPtr ppd = OpenPPD(FixturePath("image_halftone_missing.ppd"));
  ASSERT_NE(ppd, nullptr);
  PaneUnderTest pane;
  EXPECT_EQ(pane.Rebuild(ppd.get()), noErr);

  ControlRef edge = pane.control("QVEdgeType");
  EXPECT_EQ(Items(edge), (std::vector<std::string>{"No Edges", "Thin Edges", "Thick Edges"}));
  EXPECT_EQ(GetControl32BitMinimum(edge), 1);
  EXPECT_EQ(GetControl32BitMaximum(edge), 3);
  EXPECT_EQ(GetControl32BitValue(edge), 1);  // the default (Thick) waits for the sync
  // The rebuild also records the popup's menu handle, here at index 8 for the edge type.
  EXPECT_EQ(pane.custom()->menus[8], GetControlPopupMenuHandle(edge));
  EXPECT_EQ(Items(pane.control("QVGraphicsHalftone")),
            (std::vector<std::string>{"Smooth", "Detail"}));
}

TEST(PopupMenus, Rebuild_ItemsKeepTheirTextsAfterTheListsGo) {
  // A long option, and a choice whose translation is beyond ASCII (ISO Latin 1 in the file).
  std::ostringstream sample;
  sample << std::ifstream(SamplePath("TarsenHolmvikZ881.ppd")).rdbuf();
  std::string text = sample.str();
  // In ISO Latin 1 the byte E8 is one accented letter; the popup must show it as the UTF-8 pair C3
  // A8. Only brightness is initialised here; edges starts empty.
  std::string edges, brightness = "*QVBrightness Lumi/Lumi\xE8re: \"\"\n";
  for (int n = 0; n < 10000; ++n) {
    edges += "*QVEdgeType C" + std::to_string(n) + "/Edge choice " + std::to_string(n) + ": \"\"\n";
  }
  // Inserting before the closing line puts the new choices after the option's own three, so choice
  // n becomes index n + 3: C0 is at 3 and C9999 at 10002, 10003 items in all. Had the sample no
  // such line, find would give npos and insert would throw.
  text.insert(text.find("*CloseUI: *QVEdgeType"), edges);
  text.insert(text.find("*CloseUI: *QVBrightness"), brightness);
  scratch::Dir dir;
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // CUPS opens the file.
  std::ofstream(dir.file("long.ppd")) << text;
  PPDPtr ppd = OpenPPD(dir.file("long.ppd"));
  ASSERT_NE(ppd, nullptr);
  // Counted once the PPD is open and before the pane exists; the inner block then destroys the
  // pane before the count is compared again.
  const long liveBefore = PfLiveObjectCount();
  {
    PaneUnderTest pane;
    ASSERT_EQ(pane.Rebuild(ppd.get()), noErr);
    const std::vector<std::string> edgeItems = Items(pane.control("QVEdgeType"));
    const std::vector<std::string> brightnessItems = Items(pane.control("QVBrightness"));
    ASSERT_EQ(edgeItems.size(), 10003u);
    EXPECT_EQ(edgeItems[3], "Edge choice 0");
    EXPECT_EQ(edgeItems[10002], "Edge choice 9999");
    EXPECT_EQ(brightnessItems.back(), "Lumi\xC3\xA8re");

    // The lists go, as when the pane ends before its window; the items are the popups' own.
    for (CFMutableArrayRef& list : pane.custom()->choiceLists) {
      if (list != nullptr) CFRelease(list);
      // The pane's destructor releases each list that is not null, so a pointer left here would be
      // released twice.
      list = nullptr;
    }
    EXPECT_EQ(Items(pane.control("QVEdgeType")), edgeItems);
    EXPECT_EQ(Items(pane.control("QVBrightness")), brightnessItems);
    // The lists are gone by now, so the objects still alive beyond the baseline must include the
    // popups' own item texts.
    EXPECT_GT(PfLiveObjectCount(), liveBefore + 10000);
  }
  EXPECT_EQ(PfLiveObjectCount(), liveBefore) << "the items' texts go with the window";
}

TEST(PopupMenus, Rebuild_MissingImageHalftoneKeepsWindowItemsOthersRebuilt) {
  PPDPtr ppd = OpenPPD(FixturePath("image_halftone_missing.ppd"));
  ASSERT_NE(ppd, nullptr);
  PaneUnderTest pane;
  EXPECT_EQ(pane.Rebuild(ppd.get()), noErr);

  EXPECT_EQ(Items(pane.control("QVImageHalftone")), (std::vector<std::string>{"Initial"}));
  EXPECT_EQ(pane.list("QVImageHalftone"), nullptr);
  // The slot keeps the null of the zero-filled context, because an option missing from the PPD
  // gets no menu recorded.
  EXPECT_EQ(pane.custom()->menus[4], nullptr);
  EXPECT_EQ(Items(pane.control("QVTextHalftone")).size(), 3u);
  EXPECT_EQ(Items(pane.control("QVGraphicsHalftone")).size(), 2u);
  // Check boxes have no menu to fill, but the rebuild still makes each a list of its two choices,
  // from which the default is later taken.
  for (const char* keyword :
       {"QVImageEdgeEnhance", "QVTextEdgeEnhance", "QVGraphicsEdgeEnhance", "QVEconoMode"}) {
    SCOPED_TRACE(keyword);
    ASSERT_NE(pane.list(keyword), nullptr);
    EXPECT_EQ(CFArrayGetCount(pane.list(keyword)), 2);
  }
}

TEST(PopupMenus, Rebuild_StatusIsEconoModesAndStaleListsGo) {
  PaneUnderTest pane;
  PPDPtr full = OpenPPD(SamplePath("TarsenHolmvikZ881.ppd"));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(pane.Rebuild(full.get()), noErr);
  // Makes sure there is a list to lose; otherwise the null expected after the second rebuild would
  // prove nothing.
  ASSERT_NE(pane.list("QVEconoMode"), nullptr);

  // A PPD without econo mode: its status, and no list left from the earlier PPD.
  PPDPtr partial = OpenPPD(FixturePath("edge_type_default_missing.ppd"));
  ASSERT_NE(partial, nullptr);
  // The status reports the missing econo mode although the edge type list is built, so a caller
  // can't read it as a failure of the whole rebuild.
  EXPECT_EQ(pane.Rebuild(partial.get()), kStatusOptionNotInPPD);
  EXPECT_EQ(pane.list("QVEconoMode"), nullptr);
  EXPECT_EQ(pane.list("QVImageHalftone"), nullptr);
  EXPECT_EQ(CFArrayGetCount(pane.list("QVEdgeType")), 3);
}

TEST(PopupMenus, Rebuild_KeepsTheFirstSavedSession) {
  PPDPtr ppd = OpenPPD(FixturePath("edge_type_default_missing.ppd"));
  ASSERT_NE(ppd, nullptr);
  PaneUnderTest pane;
  PMPrinter printer = PfPrinterCreate(nullptr, nullptr);
  PMPrintSession first = PfPrintSessionCreate(printer);
  PMPrintSession second = PfPrintSessionCreate(printer);
  // Called directly because the pane's own Rebuild passes no session.
  RebuildPopupMenusWithPPDInfo(ppd.get(), pane.custom(), first);
  RebuildPopupMenusWithPPDInfo(ppd.get(), pane.custom(), second);
  EXPECT_EQ(pane.custom()->savedSession, first);
  CFRelease(second);
  CFRelease(first);
  CFRelease(printer);
}

// Every bound control starts away from its default, so that a default that isn't applied shows.
TEST(PopupMenus, Defaults_FromThePPDWithoutTicket) {
  struct Case {
    const char* fixture;
    const char* keyword;
    // A one-based item number for a popup, 0 or 1 for a check box. Thick, the third edge choice,
    // is therefore 3.
    SInt32 expected;
  };
  const Case cases[] = {
      {"edge_type_default_missing.ppd", "QVEdgeType", 1},  // default names no choice
      {"edge_type_default_missing.ppd", "QVBrightness", 1},
      {"duplicate_choice_keyword.ppd", "QVEdgeType", 3},  // the later Thin
      {"image_halftone_missing.ppd", "QVEdgeType", 3},
      {"image_halftone_missing.ppd", "QVTextHalftone", 2},
      {"boolean_spellings.ppd", "QVEconoMode", 1},            // TRUE
      {"boolean_spellings.ppd", "QVImageEdgeEnhance", 0},     // Yes
      {"boolean_spellings.ppd", "QVTextEdgeEnhance", 0},      // On
      {"boolean_spellings.ppd", "QVGraphicsEdgeEnhance", 1},  // true
      {"image_halftone_missing.ppd", "QVImageEdgeEnhance", 1},
      {"image_halftone_missing.ppd", "QVEconoMode", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.keyword);
    PPDPtr ppd = OpenPPD(FixturePath(c.fixture));
    ASSERT_NE(ppd, nullptr);
    PaneUnderTest pane;
    // Must come before the sync, which without a ticket takes the defaults from the choice lists
    // built here.
    pane.Rebuild(ppd.get());
    ControlRef control = pane.control(c.keyword);
    const bool isPopup = MyFindBoundOption(c.keyword)->type == kBoundTypePopup;
    // Picks a value that differs from the expected one: a popup expecting 1 starts at 2, one
    // expecting 3 starts at 1, and a check box starts at the opposite state.
    SetControl32BitValue(control, isPopup ? (c.expected == 1 ? 2 : 1) : 1 - c.expected);
    // Proves that the control took the starting value. If it had been limited to the expected one,
    // the check after the sync would pass without a default being applied.
    ASSERT_NE(GetControl32BitValue(control), c.expected);
    EXPECT_EQ(MySyncPaneFromTicket(pane.custom(), nullptr), noErr);
    EXPECT_EQ(GetControl32BitValue(control), c.expected);
  }
}

TEST(PopupMenus, Defaults_EmptyOrMissingListLeavesControlAlone) {
  PaneUnderTest pane;
  ControlRef popup = pane.control("QVBrightness");
  ControlRef box = pane.control("QVEconoMode");
  // Switched on first, so that a default wrongly applied as off would show.
  SetControl32BitValue(box, 1);
  CFPtr<CFMutableArrayRef> empty(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  // Having no entry to take a default from counts as success, not as an error; the control just
  // keeps its value.
  EXPECT_EQ(SetMenuDefaultFromPPDInfo(popup, empty.get()), noErr);
  EXPECT_EQ(SetCheckBoxDefaultFromPPDInfo(box, empty.get()), noErr);
  EXPECT_EQ(SetCheckBoxDefaultFromPPDInfo(box, nullptr), noErr);
  EXPECT_EQ(GetControl32BitValue(popup), 1);
  EXPECT_EQ(GetControl32BitValue(box), 1);
}

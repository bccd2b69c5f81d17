// The pane's summary rows: order, headings, localised titles and the values shown.
#include "pane_test_support.h"

using namespace pane_test;

namespace {

struct Row {
  std::string title;
  std::string value;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.title << ", " << r.value << "}";
}

// The rows MyGetSummaryText appends for a pane rebuilt from the fixture at its PPD defaults, and
// the status through status.
std::vector<Row> SummaryOf(const std::string& path, OSStatus* status) {
  PPDPtr ppd = OpenPPD(path);
  EXPECT_NE(ppd, nullptr);
  PaneUnderTest pane;
  pane.Rebuild(ppd.get());
  MySyncPaneFromTicket(pane.custom(), nullptr);
  CFPtr<CFMutableArrayRef> titles(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  CFPtr<CFMutableArrayRef> values(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  *status = MyGetSummaryText(pane.custom(), titles.get(), values.get());
  EXPECT_EQ(CFArrayGetCount(titles.get()), CFArrayGetCount(values.get()));
  std::vector<Row> rows;
  for (CFIndex i = 0; i < CFArrayGetCount(titles.get()); ++i) {
    rows.push_back({Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(titles.get(), i))),
                    Utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(values.get(), i)))});
  }
  return rows;
}

}  // namespace

TEST(Summary, RowsInOrderWithHeadingsAndTranslations) {
  ASSERT_NE(Localized("Brightness"), "<null>") << "the plug-in's bundle must be found";
  OSStatus status = -1;
  const std::vector<Row> rows = SummaryOf(FixturePath("image_halftone_missing.ppd"), &status);
  EXPECT_EQ(status, noErr);
  // No image halftone option: its popup has no menu and its row is left out. Check-box rows show
  // the PPD's translation of the choice, never its keyword.
  const std::vector<Row> expected = {
      {Localized("Brightness"), "Normal"},
      {Localized("Halftone"), ""},
      {Localized("TextHalftone"), "Detail"},
      {Localized("GraphicsHalftone"), "Smooth"},
      {Localized("EdgeEnhance"), ""},
      {Localized("ImageEdgeEnhancement"), "Sharpen Images"},
      {Localized("TextEdgeEnhancement"), "Plain Text"},
      {Localized("GraphicsEdgeEnhancement"), "Sharpen Graphics"},
      {Localized("EconoMode"), "Full Toner"},
      {Localized("EdgeStrength"), "Thick Edges"},
  };
  EXPECT_EQ(rows, expected);
}

TEST(Summary, RowsThatFailLeaveNoTraceHeadingsStay) {
  ASSERT_NE(Localized("Brightness"), "<null>") << "the plug-in's bundle must be found";
  OSStatus status = noErr;
  // Only check-box options: every popup row fails, Yes/No and On/Off give no row, and the failed
  // edge type row's status is the summary's, which makes the dialog discard it.
  const std::vector<Row> rows = SummaryOf(FixturePath("boolean_spellings.ppd"), &status);
  EXPECT_NE(status, noErr);
  const std::vector<Row> expected = {
      {Localized("Halftone"), ""},
      {Localized("EdgeEnhance"), ""},
      {Localized("GraphicsEdgeEnhancement"), "Sharpened"},
      {Localized("EconoMode"), "Saving"},
  };
  EXPECT_EQ(rows, expected);
}

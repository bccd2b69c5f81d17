// Embedding the pane's controls from the window definition's window into the dialog's pane.
#include <map>
#include <set>

#include "pane_test_support.h"

using namespace pane_test;

namespace {

constexpr OSType kSignature = PfFourCC("qvco");

// Rect carries no comparison operator, so the four edges are compared one by one.
bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

Rect BoundsOf(ControlRef control) {
  Rect r{};
  GetControlBounds(control, &r);
  return r;
}

// A window like the window definition's: content 300 wide and 200 high at (100, 50), the
// container 1000 filling it, and beside it (or, nested, in it) every control of the embedding
// table but skipID, plus two that the pane doesn't keep.
struct DefinitionWindow {
  // With skipID at its default of 0 the container is made and a table row is left out only if its
  // ID is 0; a test passes a real ID to leave that one control out.
  explicit DefinitionWindow(SInt32 skipID = 0, bool nested = false) {
    const Rect content{50, 100, 250, 400};
    CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window);
    ControlRef container = nullptr;
    // The container starts at the window's origin, so the same bounds put a control in the same
    // place whether it is nested in the container or beside it.
    const Rect whole{0, 0, 200, 300};
    if (skipID != 1000) {
      const ControlID id{kSignature, 1000};
      PfCreateControl(window, nullptr, kControlKindUserPane, &id, &whole, nullptr, &container);
    }
    SInt16 top = 4;
    // Row 0 is the container, made above, so the loop starts at 1. Each control is 14 high on a
    // step of 16, which gives every one its own bounds: the first spans 4 to 18, the second 20 to
    // 34.
    for (int i = 1; i < gPaneEmbedCount; ++i) {
      const PaneEmbedRow& row = gPaneEmbedTable[i];
      if (row.controlID == skipID) continue;
      // The kind must fit the row, because the embedding test reads a static text's label through
      // its data tag and any other control's label as its title.
      const OSType kind = row.labelIsStaticText ? kControlKindStaticText
                          : (row.controlID == 1107 || row.controlID == 1307 ||
                             row.controlID == 1207 || row.controlID == 1011)
                              ? kControlKindCheckBox
                              : kControlKindPopupButton;
      Add(nested ? container : nullptr, kind, row.controlID, top);
      top = SInt16(top + 16);
    }
    Add(nested ? container : nullptr, kControlKindPopupButton, 1100, top);  // a table ID, not kept
    Add(nested ? container : nullptr, kControlKindCheckBox, 1999, SInt16(top + 16));
  }
  // Disposing the window also disposes the controls still in it; those embedded in another window
  // by then survive. The tests end this object's scope early to tell the two apart.
  ~DefinitionWindow() { DisposeWindow(window); }
  void Add(ControlRef container, OSType kind, SInt32 controlID, SInt16 top) {
    const ControlID id{kSignature, controlID};
    const Rect bounds{top, 8, SInt16(top + 14), 180};
    ControlRef control = nullptr;
    // All controls start with the same title, so a localised label found later must have been set
    // by the embedding.
    PfCreateControl(window, container, kind, &id, &bounds, CFSTR("Window title"), &control);
    // Kept from before any move, as the base for expected positions. The container isn't recorded
    // here.
    original[controlID] = bounds;
  }
  WindowRef window = nullptr;
  std::map<SInt32, Rect> original;
};

// The dialog's window with the parent pane at (left, top), size width x height.
struct DialogWindow {
  DialogWindow(SInt16 left, SInt16 top, SInt16 width, SInt16 height) {
    const Rect content{0, 0, 600, 800};
    CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window);
    // Rect lists top, left, bottom, right, while the constructor takes left and top first: (20,
    // 30, 340, 190) becomes {30, 20, 220, 360}.
    const Rect bounds{top, left, SInt16(top + height), SInt16(left + width)};
    CreateUserPaneControl(window, &bounds, 0, &parentPane);
  }
  ~DialogWindow() { DisposeWindow(window); }
  WindowRef window = nullptr;
  ControlRef parentPane = nullptr;
};

SInt32 IDOf(ControlRef control) {
  ControlID id{};
  GetControlID(control, &id);
  return id.id;
}

std::set<int> FilledSlots(const CustomContext& custom) {
  std::set<int> filled;
  for (int slot = 0; slot < kPaneControlSlotCount; ++slot) {
    if (custom.controls[slot] != nullptr) filled.insert(slot);
  }
  return filled;
}

// Written out by hand rather than gathered from the embedding table, so a changed slot in the
// table makes the tests fail.
const std::set<int> kPaneSlots = {1, 5, 33, 34, 35, 36, 37, 41, 42, 43};

}  // namespace

// A negative surplus counts as zero, separately for width and height, so a pane smaller than the
// content never pulls controls left of or above its own origin.
TEST(Embedding, Centring_HalfTheSurplusPlusPaneOrigin) {
  struct Case {
    SInt16 widthSurplus, heightSurplus;
    SInt16 expectedDx, expectedDy;  // beyond the pane's left and top
  };
  const Case cases[] = {
      {40, -10, 20, 0},  // wider and shorter
      {41, -10, 20, 0},  // halves round toward zero
      {0, 0, 0, 0},     {-41, 41, 0, 20}, {1, -1, 0, 0}, {3, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.widthSurplus) + " x " + std::to_string(c.heightSurplus));
    DefinitionWindow definition;
    // The surplus is the pane's size less the content's 300 x 200, so {40, -10} gives a pane of
    // 340 x 190.
    DialogWindow dialog(20, 30, SInt16(300 + c.widthSurplus), SInt16(200 + c.heightSurplus));
    ControlRef control = nullptr;
    const ControlID id{kSignature, 1110};
    GetControlByID(definition.window, &id, &control);
    ASSERT_NE(control, nullptr);
    // Only the bounds change here; the control isn't embedded and still belongs to the
    // definition's window.
    EXPECT_EQ(AdjustControlBounds(definition.window, dialog.parentPane, control), noErr);
    Rect expected = definition.original[1110];
    // For a surplus of {41, -10} the shift is 20 + 20 = 40 across and 30 + 0 = 30 down, which
    // moves the control's left edge from 8 to 48.
    OffsetRect(&expected, SInt16(20 + c.expectedDx), SInt16(30 + c.expectedDy));
    EXPECT_TRUE(SameRect(BoundsOf(control), expected));
  }
}

TEST(Embedding, Embed_KeepsExactlyThePaneSlotsMovedLabelledAndShown) {
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "controls nested in the container" : "controls beside the container");
    CustomContext custom{};
    DialogWindow dialog(20, 30, 340, 190);  // 40 wider, 10 shorter than the content
    {
      // This block disposes the definition's window before the slots are checked again below,
      // while the dialog, declared outside, still stands.
      DefinitionWindow definition(0, nested);
      EXPECT_EQ(MyEmbedCustomControlsFromStandardOptionsWindow(&custom, definition.window,
                                                               dialog.parentPane),
                noErr);
      for (int i = 0; i < gPaneEmbedCount; ++i) {
        const PaneEmbedRow& row = gPaneEmbedTable[i];
        SCOPED_TRACE(row.controlID);
        // A row with a negative slot is embedded but not stored in the context, so its control can
        // only be found by ID in the dialog's window.
        ControlRef control = row.slot >= 0 ? custom.controls[row.slot] : nullptr;
        if (row.slot < 0) {
          const ControlID id{kSignature, row.controlID};
          GetControlByID(dialog.window, &id, &control);
        }
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(IDOf(control), row.controlID);
        EXPECT_TRUE(IsControlVisible(control));
        // The container has no recorded bounds; it filled the content, hence the literal
        // rectangle.
        Rect expected = i == 0 ? Rect{0, 0, 200, 300} : definition.original[row.controlID];
        // 40 is the pane's left of 20 plus half the surplus of 40; 30 is the pane's top alone, as
        // the pane is shorter than the content.
        OffsetRect(&expected, 40, 30);
        EXPECT_TRUE(SameRect(BoundsOf(control), expected));
        ControlRef super = nullptr;
        GetSuperControl(control, &super);
        // The container goes into the dialog's pane and all other rows into the container, even
        // those that began beside it.
        EXPECT_EQ(super, i == 0 ? dialog.parentPane : custom.controls[kSlotContainer]);
        if (row.labelKey == nullptr) continue;
        CFStringRef text = nullptr;  // a new string either way
        if (row.labelIsStaticText) {
          GetControlData(control, kControlEntireControl, kControlStaticTextCFStringTag, sizeof text,
                         &text, nullptr);
        } else {
          CopyControlTitleAsCFString(control, &text);
        }
        EXPECT_EQ(Utf8(text), Localized(row.labelKey));
        if (text != nullptr) CFRelease(text);
      }
    }
    // The definition's window is gone; the kept controls live on in the dialog.
    EXPECT_EQ(FilledSlots(custom), kPaneSlots);
    for (int slot : kPaneSlots) EXPECT_EQ(GetControlOwner(custom.controls[slot]), dialog.window);
    // Controls beside the container that the pane doesn't take stay behind.
    const ControlID skipped{kSignature, 1999};
    ControlRef left = nullptr;
    GetControlByID(dialog.window, &skipped, &left);
    // A nested control travels with its container, so 1999 turns up in the dialog although no slot
    // holds it.
    EXPECT_EQ(left != nullptr, nested);
  }
}

// A missing control doesn't stop the rows after it: without 1012 only slot 37 stays empty, and
// later successes replace its error. 1130 has no slot, so its absence shows in the status alone.
TEST(Embedding, Embed_MissingControlsLeaveTheirSlotsEmpty) {
  struct Case {
    SInt32 missingID;
    bool statusZero;
    std::set<int> slots;
  };
  std::set<int> withoutEdgeType = kPaneSlots;
  withoutEdgeType.erase(37);
  const Case cases[] = {
      {1012, true, withoutEdgeType},
      {1130, false, kPaneSlots},  // the last step's status is the result
      // Nothing could outlive the definition's window without the container in the dialog.
      {1000, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missingID);
    CustomContext custom{};
    DialogWindow dialog(0, 0, 300, 200);
    {
      DefinitionWindow definition(c.missingID);
      const OSStatus status = MyEmbedCustomControlsFromStandardOptionsWindow(
          &custom, definition.window, dialog.parentPane);
      EXPECT_EQ(status == noErr, c.statusZero);
    }
    // Checked after the definition's window is gone, so a slot still filled for a control left
    // behind there would show up as an extra entry.
    EXPECT_EQ(FilledSlots(custom), c.slots);
    for (int slot : c.slots) EXPECT_EQ(GetControlOwner(custom.controls[slot]), dialog.window);
  }
}

// The same embedding run on the window from the bundle's own nib, which catches a control ID that
// differs between the nib and the table; the other tests build their window from the table and
// can't see that.
TEST(Embedding, BundleWindowDefinition_FillsExactlyThePaneSlots) {
  CFBundleRef bundle = MyGetBundle();
  ASSERT_NE(bundle, nullptr) << "the plug-in's bundle must be found";
  IBNibRef nib = nullptr;
  ASSERT_EQ(CreateNibReferenceWithCFBundle(bundle, CFSTR("ColorOptions"), &nib), noErr);
  WindowRef window = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("MainWindow"), &window), noErr);
  CustomContext custom{};
  DialogWindow dialog(0, 0, 480, 320);
  EXPECT_EQ(MyEmbedCustomControlsFromStandardOptionsWindow(&custom, window, dialog.parentPane),
            noErr);
  // Window and nib go before the checks, so the kept controls are shown to depend on neither.
  DisposeWindow(window);
  DisposeNibReference(nib);
  EXPECT_EQ(FilledSlots(custom), kPaneSlots);
  for (int i = 0; i < gPaneEmbedCount; ++i) {
    const PaneEmbedRow& row = gPaneEmbedTable[i];
    // Rows without a slot leave nothing in the context to compare.
    if (row.slot < 0) continue;
    SCOPED_TRACE(row.controlID);
    EXPECT_EQ(IDOf(custom.controls[row.slot]), row.controlID);
    EXPECT_EQ(GetControlOwner(custom.controls[row.slot]), dialog.window);
  }
}

// Controls of the toolkit: invalid references, value ranges, the embedding hierarchy, static
// text data and popup menus.
#include <functional>
#include <vector>

#include "toolkit_test_support.h"

using namespace toolkit_test;

namespace {

// An operation on one control reference, with its expected status (non-zero in every row).
struct ControlOperation {
  const char* name;
  std::function<OSStatus(ControlRef)> run;
};

std::vector<ControlOperation> StatusOperations(ControlRef healthyContainer) {
  return {
      {"SetControlValue", [](ControlRef c) { return SetControlValue(c, 1); }},
      {"SetControl32BitValue", [](ControlRef c) { return SetControl32BitValue(c, 1); }},
      {"SetControlMinimum", [](ControlRef c) { return SetControlMinimum(c, 1); }},
      {"SetControlMaximum", [](ControlRef c) { return SetControlMaximum(c, 1); }},
      {"SetControl32BitMinimum", [](ControlRef c) { return SetControl32BitMinimum(c, 1); }},
      {"SetControl32BitMaximum", [](ControlRef c) { return SetControl32BitMaximum(c, 1); }},
      {"EnableControl", [](ControlRef c) { return EnableControl(c); }},
      {"DisableControl", [](ControlRef c) { return DisableControl(c); }},
      {"SetControlVisibility", [](ControlRef c) { return SetControlVisibility(c, true, false); }},
      {"SetControlBounds",
       [](ControlRef c) {
         const Rect r{1, 2, 3, 4};
         return SetControlBounds(c, &r);
       }},
      {"SetControlTitleWithCFString",
       [](ControlRef c) { return SetControlTitleWithCFString(c, CFSTR("x")); }},
      {"CopyControlTitleAsCFString",
       [](ControlRef c) {
         CFStringRef title = CFSTR("sentinel");
         const OSStatus status = CopyControlTitleAsCFString(c, &title);
         EXPECT_EQ(title, nullptr);
         return status;
       }},
      {"SetControlData",
       [](ControlRef c) {
         CFStringRef text = CFSTR("x");
         return SetControlData(c, 0, kControlStaticTextCFStringTag, sizeof text, &text);
       }},
      {"GetControlData",
       [](ControlRef c) {
         CFStringRef text = nullptr;
         UInt32 size = 99;
         const OSStatus status =
             GetControlData(c, 0, kControlStaticTextCFStringTag, sizeof text, &text, &size);
         EXPECT_EQ(text, nullptr);
         EXPECT_EQ(size, 0u);
         return status;
       }},
      {"GetControlID",
       [](ControlRef c) {
         ControlID id{PfFourCC("sent"), 7};
         const OSStatus status = GetControlID(c, &id);
         EXPECT_EQ(id.signature, 0u);
         EXPECT_EQ(id.id, 0);
         return status;
       }},
      {"GetControlKind",
       [](ControlRef c) {
         ControlKind kind{1, 1};
         const OSStatus status = GetControlKind(c, &kind);
         EXPECT_EQ(kind.kind, 0u);
         return status;
       }},
      {"EmbedControl as control",
       [healthyContainer](ControlRef c) { return EmbedControl(c, healthyContainer); }},
      {"EmbedControl as container",
       [healthyContainer](ControlRef c) { return EmbedControl(healthyContainer, c); }},
      {"GetSuperControl",
       [](ControlRef c) {
         ControlRef parent = reinterpret_cast<ControlRef>(1);
         const OSStatus status = GetSuperControl(c, &parent);
         EXPECT_EQ(parent, nullptr);
         return status;
       }},
      {"CountSubControls",
       [](ControlRef c) {
         UInt16 count = 9;
         const OSStatus status = CountSubControls(c, &count);
         EXPECT_EQ(count, 0);
         return status;
       }},
      {"GetIndexedSubControl",
       [](ControlRef c) {
         ControlRef sub = reinterpret_cast<ControlRef>(1);
         const OSStatus status = GetIndexedSubControl(c, 1, &sub);
         EXPECT_EQ(sub, nullptr);
         return status;
       }},
      {"SetControlCommandID", [](ControlRef c) { return SetControlCommandID(c, 1); }},
      {"Draw1Control", [](ControlRef c) { return Draw1Control(c); }},
      {"PfUserClickControl", [](ControlRef c) { return PfUserClickControl(c); }},
      {"PfUserChoosePopupItem", [](ControlRef c) { return PfUserChoosePopupItem(c, 1); }},
      {"PfUserRedrawControl", [](ControlRef c) { return PfUserRedrawControl(c); }},
      {"InstallEventHandler on its target",
       [](ControlRef c) {
         const EventTypeSpec hitEvent{kEventClassControl, kEventControlHit};
         EventHandlerRef handler = reinterpret_cast<EventHandlerRef>(1);
         const OSStatus status = InstallEventHandler(
             GetControlEventTarget(c), [](EventHandlerCallRef, EventRef, void*) { return noErr; },
             1, &hitEvent, nullptr, &handler);
         EXPECT_EQ(handler, nullptr);
         return status;
       }},
      {"AppendMenuItemTextWithCFString on its menu",
       [](ControlRef c) {
         return AppendMenuItemTextWithCFString(GetControlPopupMenuHandle(c), CFSTR("x"), 0, 0,
                                               nullptr);
       }},
      {"DeleteMenuItems on its menu",
       [](ControlRef c) { return DeleteMenuItems(GetControlPopupMenuHandle(c), 1, 1); }},
      {"PfReserveMenuItems on its menu",
       [](ControlRef c) { return PfReserveMenuItems(GetControlPopupMenuHandle(c), 8); }},
      {"CopyMenuItemTextAsCFString on its menu",
       [](ControlRef c) {
         CFStringRef text = CFSTR("sentinel");
         const OSStatus status = CopyMenuItemTextAsCFString(GetControlPopupMenuHandle(c), 1, &text);
         EXPECT_EQ(text, nullptr);
         return status;
       }},
  };
}

// Every accessor reads 0 (or null, or false) through the reference.
void ExpectReadsZero(ControlRef c) {
  EXPECT_EQ(GetControlValue(c), 0);
  EXPECT_EQ(GetControl32BitValue(c), 0);
  EXPECT_EQ(GetControlMinimum(c), 0);
  EXPECT_EQ(GetControlMaximum(c), 0);
  EXPECT_EQ(GetControl32BitMinimum(c), 0);
  EXPECT_EQ(GetControl32BitMaximum(c), 0);
  EXPECT_FALSE(IsControlVisible(c));
  EXPECT_FALSE(IsControlEnabled(c));
  EXPECT_EQ(GetControlOwner(c), nullptr);
  EXPECT_EQ(GetControlEventTarget(c), nullptr);
  EXPECT_EQ(GetControlPopupMenuHandle(c), nullptr);
  EXPECT_EQ(CountMenuItems(GetControlPopupMenuHandle(c)), 0);
  Rect bounds{1, 2, 3, 4};
  EXPECT_EQ(GetControlBounds(c, &bounds), &bounds);
  EXPECT_EQ(bounds.top | bounds.left | bounds.bottom | bounds.right, 0);
}

}  // namespace

// An empty slot, a control whose window was disposed and a window passed as a control all
// make every operation fail without effect and every read give 0.
TEST(ToolkitInvalidControl, EveryOperation_DoesNothingReadsZeroAndFails) {
  WindowPtr window = NewWindow();
  ControlRef container = AddControl(window.get(), nullptr, kControlKindUserPane, 1);

  WindowPtr doomed = NewWindow();
  ControlRef stale = AddControl(doomed.get(), nullptr, kControlKindPopupButton, 2);
  doomed.reset();

  struct Reference {
    const char* name;
    ControlRef control;
  };
  const Reference references[] = {
      {"null", nullptr},
      {"disposed with its window", stale},
      {"a window posing as a control", reinterpret_cast<ControlRef>(window.get())},
  };
  const long liveBefore = PfLiveObjectCount();
  for (const Reference& ref : references) {
    SCOPED_TRACE(ref.name);
    for (const ControlOperation& op : StatusOperations(container)) {
      SCOPED_TRACE(op.name);
      EXPECT_NE(op.run(ref.control), noErr);
    }
    ExpectReadsZero(ref.control);
  }
  UInt16 children = 0;
  CountSubControls(container, &children);
  EXPECT_EQ(children, 0) << "nothing was embedded into the healthy container";
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);
}

TEST(ToolkitInvalidControl, StaleWindow_RefusesCreationAndLookup) {
  WindowPtr doomed = NewWindow();
  WindowRef stale = doomed.get();
  doomed.reset();
  const ControlID id{PfFourCC("test"), 1};
  const Rect bounds{0, 0, 10, 10};
  ControlRef control = reinterpret_cast<ControlRef>(1);
  EXPECT_EQ(PfCreateControl(stale, nullptr, kControlKindCheckBox, &id, &bounds, nullptr, &control),
            kPfInvalidReferenceErr);
  EXPECT_EQ(control, nullptr);
  EXPECT_EQ(GetControlByID(stale, &id, &control), kPfInvalidReferenceErr);
  EXPECT_EQ(GetRootControl(stale, &control), kPfInvalidReferenceErr);
  EXPECT_EQ(GetWindowEventTarget(stale), nullptr);
  EXPECT_EQ(PfUserSendCommand(stale, kHICommandOK), kPfInvalidReferenceErr);
  DisposeWindow(stale);  // a second disposal is ignored
}

// Each row applies its steps to a fresh control of its kind, then reads the 32-bit value.
TEST(ToolkitControlValue, RangeChanges_KeepValueWithinRange) {
  enum Field { kValue, kMinimum, kMaximum };
  struct Step {
    Field field;
    SInt32 v;
  };
  struct Row {
    const char* name;
    OSType kind;
    std::vector<Step> steps;
    SInt32 expected;
  };
  const Row rows[] = {
      {"check box starts at 0", kControlKindCheckBox, {}, 0},
      {"check box value above 1 is cut to 1", kControlKindCheckBox, {{kValue, 5}}, 1},
      {"check box value below 0 is raised to 0", kControlKindCheckBox, {{kValue, -3}}, 0},
      {"popup without items reads 0", kControlKindPopupButton, {}, 0},
      {"popup without items ignores a value", kControlKindPopupButton, {{kValue, 1}}, 0},
      {"popup gets item 1 once it has a maximum", kControlKindPopupButton, {{kMaximum, 3}}, 1},
      {"popup value above the count is cut",
       kControlKindPopupButton,
       {{kMaximum, 3}, {kValue, 7}},
       3},
      {"lowering the maximum pulls the value down",
       kControlKindPopupButton,
       {{kMaximum, 9}, {kValue, 8}, {kMaximum, 4}},
       4},
      {"raising the minimum pushes the value up",
       kControlKindPopupButton,
       {{kMaximum, 9}, {kValue, 2}, {kMinimum, 5}},
       5},
      {"a maximum below the minimum empties the range",
       kControlKindPopupButton,
       {{kMaximum, 9}, {kValue, 2}, {kMaximum, 0}},
       0},
      {"an empty range reads 0 whatever the value",
       kControlKindUserPane,
       {{kMinimum, 5}, {kMaximum, 3}, {kValue, 4}},
       0},
      {"negative ranges hold negative values",
       kControlKindUserPane,
       {{kMinimum, -10}, {kValue, -4}},
       -4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WindowPtr window = NewWindow();
    ControlRef control = AddControl(window.get(), nullptr, row.kind, 1);
    for (const Step& step : row.steps) {
      const OSStatus status = step.field == kValue     ? SetControl32BitValue(control, step.v)
                              : step.field == kMinimum ? SetControl32BitMinimum(control, step.v)
                                                       : SetControl32BitMaximum(control, step.v);
      EXPECT_EQ(status, noErr);
    }
    EXPECT_EQ(GetControl32BitValue(control), row.expected);
  }
}

TEST(ToolkitControlValue, SixteenBitAccessors_TruncateAndSignExtend) {
  WindowPtr window = NewWindow();
  ControlRef control = AddControl(window.get(), nullptr, kControlKindUserPane, 1);
  SetControl32BitMaximum(control, 70000);
  SetControl32BitValue(control, 70000);
  EXPECT_EQ(GetControl32BitValue(control), 70000);
  EXPECT_EQ(GetControlValue(control), SInt16(70000 - 65536));
  EXPECT_EQ(GetControlMaximum(control), SInt16(70000 - 65536));

  SetControlMinimum(control, -5);
  SetControlValue(control, -2);
  EXPECT_EQ(GetControl32BitMinimum(control), -5);
  EXPECT_EQ(GetControl32BitValue(control), -2);
}

TEST(ToolkitHierarchy, GetControlByID_FindsFirstDepthFirstInEmbeddingOrder) {
  WindowPtr window = NewWindow();
  // root: [outer: [inner: [deep 9]], shallow 9, late 5]; a breadth-first search would find
  // shallow first.
  ControlRef outer = AddControl(window.get(), nullptr, kControlKindUserPane, 1);
  ControlRef inner = AddControl(window.get(), outer, kControlKindUserPane, 2);
  ControlRef deep = AddControl(window.get(), inner, kControlKindCheckBox, 9);
  ControlRef shallow = AddControl(window.get(), nullptr, kControlKindCheckBox, 9);
  AddControl(window.get(), nullptr, kControlKindCheckBox, 5);

  ControlRef found = nullptr;
  const ControlID nine{PfFourCC("test"), 9};
  ASSERT_EQ(GetControlByID(window.get(), &nine, &found), noErr);
  EXPECT_EQ(found, deep);
  EXPECT_NE(found, shallow);

  const ControlID otherSignature{PfFourCC("qvco"), 9};
  found = reinterpret_cast<ControlRef>(1);
  EXPECT_EQ(GetControlByID(window.get(), &otherSignature, &found), errItemNotFound);
  EXPECT_EQ(found, nullptr);
}

TEST(ToolkitHierarchy, EmbedIntoAnotherWindow_MovesSubtreeAndKeepsBounds) {
  WindowPtr source = NewWindow();
  WindowPtr dialog = NewWindow();
  ControlRef group = AddControl(source.get(), nullptr, kControlKindUserPane, 1000, {5, 6, 50, 60});
  ControlRef box = AddControl(source.get(), group, kControlKindCheckBox, 1011, {7, 8, 20, 40});
  ControlRef parentPane = AddControl(dialog.get(), nullptr, kControlKindUserPane, 1);
  SetKeyboardFocus(source.get(), box, 0);

  ASSERT_EQ(EmbedControl(group, parentPane), noErr);

  EXPECT_EQ(GetControlOwner(group), dialog.get());
  EXPECT_EQ(GetControlOwner(box), dialog.get());
  ControlRef super = nullptr;
  EXPECT_EQ(GetSuperControl(group, &super), noErr);
  EXPECT_EQ(super, parentPane);
  Rect bounds{};
  GetControlBounds(box, &bounds);
  EXPECT_EQ(bounds.top, 7);
  EXPECT_EQ(bounds.left, 8);
  EXPECT_EQ(bounds.bottom, 20);
  EXPECT_EQ(bounds.right, 40);
  ControlRef focus = reinterpret_cast<ControlRef>(1);
  GetKeyboardFocus(source.get(), &focus);
  EXPECT_EQ(focus, nullptr) << "the old window must not keep a focus it no longer holds";

  const ControlID id{PfFourCC("test"), 1011};
  ControlRef found = nullptr;
  EXPECT_EQ(GetControlByID(source.get(), &id, &found), errItemNotFound);
  EXPECT_EQ(GetControlByID(dialog.get(), &id, &found), noErr);
  EXPECT_EQ(found, box);

  // The moved controls are no longer the source window's: disposing it leaves them alive.
  source.reset();
  EXPECT_EQ(SetControl32BitValue(box, 1), noErr);
  EXPECT_EQ(GetControl32BitValue(box), 1);
}

TEST(ToolkitHierarchy, ImpossibleEmbedding_IsRefusedAndChangesNothing) {
  WindowPtr window = NewWindow();
  ControlRef root = nullptr;
  GetRootControl(window.get(), &root);
  ControlRef outer = AddControl(window.get(), nullptr, kControlKindUserPane, 1);
  ControlRef inner = AddControl(window.get(), outer, kControlKindUserPane, 2);
  ControlRef box = AddControl(window.get(), nullptr, kControlKindCheckBox, 3);
  ControlRef popup = AddControl(window.get(), nullptr, kControlKindPopupButton, 4);

  struct Row {
    const char* name;
    ControlRef control;
    ControlRef container;
    OSStatus expected;
  };
  const Row rows[] = {
      {"into itself", outer, outer, errCouldNotEmbed},
      {"into its own descendant", outer, inner, errCouldNotEmbed},
      {"the root into a pane", root, outer, errCouldNotEmbed},
      {"into a check box", inner, box, errControlIsNotEmbedder},
      {"into a popup", box, popup, errControlIsNotEmbedder},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EmbedControl(row.control, row.container), row.expected);
  }
  ControlRef super = nullptr;
  GetSuperControl(inner, &super);
  EXPECT_EQ(super, outer);
  GetSuperControl(outer, &super);
  EXPECT_EQ(super, root);
  UInt16 count = 0;
  CountSubControls(root, &count);
  EXPECT_EQ(count, 3);
}

TEST(ToolkitHierarchy, SubControls_AreIndexedFromOneInEmbeddingOrder) {
  WindowPtr window = NewWindow();
  ControlRef pane = AddControl(window.get(), nullptr, kControlKindUserPane, 1);
  AddControl(window.get(), pane, kControlKindCheckBox, 11);
  AddControl(window.get(), pane, kControlKindCheckBox, 12);
  ControlRef sub = nullptr;
  ASSERT_EQ(GetIndexedSubControl(pane, 1, &sub), noErr);
  EXPECT_EQ(IDOf(sub), 11);
  ASSERT_EQ(GetIndexedSubControl(pane, 2, &sub), noErr);
  EXPECT_EQ(IDOf(sub), 12);
  EXPECT_EQ(GetIndexedSubControl(pane, 0, &sub), errItemNotFound);
  EXPECT_EQ(GetIndexedSubControl(pane, 3, &sub), errItemNotFound);
}

TEST(ToolkitStaticText, StringData_IsCopiedInAndHandedOutRetained) {
  WindowPtr window = NewWindow();
  ControlRef label = AddControl(window.get(), nullptr, kControlKindStaticText, 1140);
  CFPtr<CFMutableStringRef> text(CFStringCreateMutable(nullptr, 0));
  CFStringAppendCString(text.get(), "Halftone", kCFStringEncodingUTF8);
  CFStringRef given = text.get();
  ASSERT_EQ(SetControlData(label, kControlEntireControl, kControlStaticTextCFStringTag,
                           sizeof given, &given),
            noErr);
  CFStringAppendCString(text.get(), " changed later", kCFStringEncodingUTF8);

  const long liveBefore = PfLiveObjectCount();
  CFStringRef got = nullptr;
  UInt32 size = 0;
  ASSERT_EQ(GetControlData(label, kControlEntireControl, kControlStaticTextCFStringTag, sizeof got,
                           &got, &size),
            noErr);
  EXPECT_EQ(size, sizeof(CFStringRef));
  EXPECT_EQ(Utf8(got), "Halftone");
  CFRelease(got);
  EXPECT_EQ(PfLiveObjectCount(), liveBefore) << "the caller's release frees what get handed out";
}

TEST(ToolkitStaticText, OtherTagsKindsAndSizes_AreRefused) {
  WindowPtr window = NewWindow();
  ControlRef label = AddControl(window.get(), nullptr, kControlKindStaticText, 1);
  ControlRef popup = AddControl(window.get(), nullptr, kControlKindPopupButton, 2);
  CFStringRef text = CFSTR("x");
  struct Row {
    const char* name;
    ControlRef control;
    ControlPartCode part;
    ResType tag;
    UInt32 size;
    OSStatus expected;
  };
  const Row rows[] = {
      {"another tag", label, 0, PfFourCC("font"), sizeof text, errDataNotSupported},
      {"another part", label, 1, kControlStaticTextCFStringTag, sizeof text, errDataNotSupported},
      {"a popup", popup, 0, kControlStaticTextCFStringTag, sizeof text, errDataNotSupported},
      {"a short size", label, 0, kControlStaticTextCFStringTag, 4, paramErr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SetControlData(row.control, row.part, row.tag, row.size, &text), row.expected);
    CFStringRef out = nullptr;
    if (row.expected == errDataNotSupported) {
      EXPECT_EQ(GetControlData(row.control, row.part, row.tag, sizeof out, &out, nullptr),
                row.expected);
    }
    EXPECT_EQ(out, nullptr);
  }
  CFStringRef title = nullptr;
  CopyControlTitleAsCFString(label, &title);
  EXPECT_EQ(Utf8(title), "Title") << "a refused set leaves the text";
  CFRelease(title);
}

TEST(ToolkitMenu, Items_AreCopiedCountedAndDeletedWithinRange) {
  WindowPtr window = NewWindow();
  ControlRef popup = AddControl(window.get(), nullptr, kControlKindPopupButton, 1);
  ControlRef box = AddControl(window.get(), nullptr, kControlKindCheckBox, 2);
  EXPECT_EQ(GetControlPopupMenuHandle(box), nullptr);
  MenuRef menu = GetControlPopupMenuHandle(popup);
  ASSERT_NE(menu, nullptr);

  CFPtr<CFMutableStringRef> text(CFStringCreateMutable(nullptr, 0));
  for (const char* item : {"A", "B", "C", "D"}) {
    CFStringReplace(text.get(), CFRangeMake(0, CFStringGetLength(text.get())), Str(item).get());
    MenuItemIndex index = 0;
    ASSERT_EQ(AppendMenuItemTextWithCFString(menu, text.get(), 0, 0, &index), noErr);
    EXPECT_EQ(index, CountMenuItems(menu));
  }
  // The menu kept copies, not the one string that changed under it.
  CFStringRef first = nullptr;
  ASSERT_EQ(CopyMenuItemTextAsCFString(menu, 1, &first), noErr);
  EXPECT_EQ(Utf8(first), "A");
  CFRelease(first);

  CFStringRef none = CFSTR("sentinel");
  EXPECT_EQ(CopyMenuItemTextAsCFString(menu, 0, &none), errItemNotFound);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CopyMenuItemTextAsCFString(menu, 5, &none), errItemNotFound);

  EXPECT_EQ(DeleteMenuItems(menu, 5, 1), errItemNotFound);
  EXPECT_EQ(DeleteMenuItems(menu, 2, 10), noErr) << "a count past the end deletes to the end";
  EXPECT_EQ(CountMenuItems(menu), 1);
  EXPECT_EQ(DeleteMenuItems(menu, 1, 0), noErr);
  EXPECT_EQ(CountMenuItems(menu), 1);
  // Room made, past what a menu holds too, adds and drops no item.
  for (const ItemCount room : {ItemCount(0), ItemCount(3), ItemCount(1) << 40}) {
    EXPECT_EQ(PfReserveMenuItems(menu, room), noErr);
    EXPECT_EQ(CountMenuItems(menu), 1);
  }
  ASSERT_EQ(CopyMenuItemTextAsCFString(menu, 1, &first), noErr);
  EXPECT_EQ(Utf8(first), "A");
  CFRelease(first);
  EXPECT_EQ(AppendMenuItemTextWithCFString(menu, nullptr, 0, 0, nullptr), paramErr);
}

// Window definitions read from a fixture bundle, and the disposal of windows built from them.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scratch_dir.h"
#include "toolkit_test_support.h"

using namespace toolkit_test;

namespace {

// Opens window definitions from a fixture bundle, builds windows from them and checks the
// controls, texts, status codes and object counts that result. The path is the same in most tests:
// open the bundle, open a definition by name, create a window by name from it, then look up
// controls by this signature and their ID. Smart pointers release bundles, nib references and most
// windows. Counts of live objects taken before and after show that failures leave nothing behind
// and that disposal frees what it should.
constexpr OSType kSignature = PfFourCC("test");

struct NibDisposer {
  // Not called for a null reference, since unique_ptr skips its deleter then; a failed open needs
  // no special case.
  void operator()(IBNibRef nib) const { DisposeNibReference(nib); }
};
using NibPtr = std::unique_ptr<PfNibObject, NibDisposer>;

// Checks the status but returns in either case, so callers that go on to use the reference test it
// for null first. The expected parameter lets tests of failing definitions share the helper, and a
// discarded result is disposed at once.
NibPtr OpenNib(CFBundleRef bundle, const char* name, OSStatus expected = noErr) {
  IBNibRef nib = nullptr;
  EXPECT_EQ(CreateNibReferenceWithCFBundle(bundle, Str(name).get(), &nib), expected) << name;
  return NibPtr(nib);
}

// The status is not looked at; control starts as null, and the tests check the returned reference
// where it matters.
ControlRef Find(WindowRef window, SInt32 id) {
  const ControlID controlID{kSignature, id};
  ControlRef control = nullptr;
  GetControlByID(window, &controlID, &control);
  return control;
}

OSType KindOf(ControlRef control) {
  ControlKind kind{};
  GetControlKind(control, &kind);
  return kind.kind;
}

}  // namespace

TEST(ToolkitNib, WindowDefinition_BuildsEveryControlWithItsAttributes) {
  CFPtr<CFBundleRef> bundle = OpenFixtureBundle("Layouts.bundle");
  ASSERT_NE(bundle, nullptr);
  NibPtr nib = OpenNib(bundle.get(), "Dialog");
  ASSERT_NE(nib, nullptr);
  WindowRef raw = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib.get(), CFSTR("Main"), &raw), noErr);
  // Takes ownership right after creation, so that a later failed ASSERT still disposes the window.
  WindowPtr window(raw);

  // The content area is 200 high (50 to 250) and 300 wide (100 to 400).
  Rect content{};
  GetWindowBounds(window.get(), kWindowContentRgn, &content);
  EXPECT_EQ(content.top, 50);
  EXPECT_EQ(content.left, 100);
  EXPECT_EQ(content.bottom, 250);
  EXPECT_EQ(content.right, 400);

  ControlRef container = Find(window.get(), 1000);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(KindOf(container), kControlKindUserPane);

  struct Row {
    SInt32 id;
    OSType kind;
    SInt32 parent;
    SInt32 value, minimum, maximum;
    bool enabled, visible;
    const char* title;
  };
  // The rows differ on purpose: 1002 is disabled, 1011 is hidden, and 1501 sits in container 1500
  // instead of 1000. 1003 is a popup without items, whose maximum of 0 lies below its minimum of 1
  // and whose value is 0.
  const Row rows[] = {
      {1001, kControlKindPopupButton, 1000, 1, 1, 3, true, true, "Halftone:"},
      {1002, kControlKindPopupButton, 1000, 2, 1, 2, false, true, ""},
      {1003, kControlKindPopupButton, 1000, 0, 1, 0, true, true, ""},
      {1011, kControlKindCheckBox, 1000, 0, 0, 1, true, false, "Economy"},
      {1140, kControlKindStaticText, 1000, 0, 0, 0, true, true, "Edge Enhancement"},
      {1501, kControlKindPushButton, 1500, 0, 0, 0, true, true, "OK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    ControlRef control = Find(window.get(), row.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(KindOf(control), row.kind);
    ControlRef parent = nullptr;
    GetSuperControl(control, &parent);
    EXPECT_EQ(IDOf(parent), row.parent);
    EXPECT_EQ(GetControl32BitValue(control), row.value);
    EXPECT_EQ(GetControl32BitMinimum(control), row.minimum);
    EXPECT_EQ(GetControl32BitMaximum(control), row.maximum);
    EXPECT_EQ(bool(IsControlEnabled(control)), row.enabled);
    EXPECT_EQ(bool(IsControlVisible(control)), row.visible);
    EXPECT_EQ(TitleOf(control), row.title);
  }

  MenuRef menu = GetControlPopupMenuHandle(Find(window.get(), 1001));
  ASSERT_EQ(CountMenuItems(menu), 3);
  CFStringRef third = nullptr;
  CopyMenuItemTextAsCFString(menu, 3, &third);
  // The two escaped bytes are the UTF-8 form of é, so this checks that text beyond ASCII survives
  // reading.
  EXPECT_EQ(Utf8(third), "D\xC3\xA9tail");
  // The Copy call hands over a reference, which the caller must release.
  CFRelease(third);

  UInt32 command = 0;
  GetControlCommandID(Find(window.get(), 1501), &command);
  EXPECT_EQ(command, kHICommandOK);
  Rect bounds{};
  GetControlBounds(Find(window.get(), 1501), &bounds);
  // Not relative to the button's container, 1500.
  EXPECT_EQ(bounds.top, 160) << "bounds are the window-content coordinates as written";
  EXPECT_EQ(bounds.left, 200);
}

// A window definition's titles and items in the user's language: what the definition's strings
// table of that language translates, the rest as the definition has it; English without one.
TEST(ToolkitNib, Texts_ShownInTheUsersLanguageWhereTranslated) {
  // German translates the popup title, item 2 and the check box but leaves "Détail" alone, which
  // shows the fallback for a single string. Japanese has no translation here and gets the same
  // texts as the C locale.
  const struct {
    const char* lang;
    const char* popupTitle;
    const char* item2;
    const char* item3;
    const char* checkBox;
  } rows[] = {
      {"de_DE.UTF-8", "Rasterung:", "Glatt", "Détail", "Sparmodus"},
      {"ja_JP.UTF-8", "Halftone:", "Smooth", "Détail", "Economy"},
      {"C", "Halftone:", "Smooth", "Détail", "Economy"},
  };
  const char* savedLang = std::getenv("LANG");
  // Copied because setenv in the loop may invalidate the pointer that getenv returned.
  const std::string oldLang = savedLang != nullptr ? savedLang : "";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lang);
    // Set before the bundle is opened, with a bundle of its own for each row, because a bundle
    // keeps a definition once it has read it.
    setenv("LANG", row.lang, 1);
    CFPtr<CFBundleRef> bundle = OpenFixtureBundle("Layouts.bundle");
    ASSERT_NE(bundle, nullptr);
    NibPtr nib = OpenNib(bundle.get(), "Dialog");
    WindowRef raw = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib.get(), CFSTR("Main"), &raw), noErr);
    WindowPtr window(raw);
    ControlRef popup = Find(window.get(), 1001);
    CFStringRef title = nullptr;
    CopyControlTitleAsCFString(popup, &title);
    EXPECT_EQ(Utf8(title), row.popupTitle);
    if (title != nullptr) CFRelease(title);
    const char* items[] = {"Fine", row.item2, row.item3};
    for (MenuItemIndex i = 1; i <= 3; ++i) {
      CFStringRef item = nullptr;
      CopyMenuItemTextAsCFString(GetControlPopupMenuHandle(popup), i, &item);
      EXPECT_EQ(Utf8(item), items[i - 1]);
      if (item != nullptr) CFRelease(item);
    }
    CFStringRef box = nullptr;
    CopyControlTitleAsCFString(Find(window.get(), 1011), &box);
    EXPECT_EQ(Utf8(box), row.checkBox);
    if (box != nullptr) CFRelease(box);
  }
  // An unset LANG is removed again instead of being set to an empty string, which is a different
  // state for later tests in the process.
  if (savedLang != nullptr) {
    setenv("LANG", oldLang.c_str(), 1);
  } else {
    unsetenv("LANG");
  }
}

TEST(ToolkitNib, BrokenOrMissingDefinitions_ReportWhyAndLeaveNothing) {
  CFPtr<CFBundleRef> bundle = OpenFixtureBundle("Layouts.bundle");
  ASSERT_NE(bundle, nullptr);
  const long liveBefore = PfLiveObjectCount();
  struct Row {
    const char* nib;
    OSStatus expected;
  };
  const Row rows[] = {
      {"NoSuchNib", errNibNotFound},
      {"NotAPropertyList", errNibMalformed},
      {"WindowsMissing", errNibMalformed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nib);
    // A non-null start value makes the null check below meaningful: the failing call itself has to
    // clear the reference.
    IBNibRef nib = reinterpret_cast<IBNibRef>(1);
    EXPECT_EQ(CreateNibReferenceWithCFBundle(bundle.get(), Str(row.nib).get(), &nib), row.expected);
    EXPECT_EQ(nib, nullptr);
  }
  // Failed opens must leave no object behind, although the bundle is still open.
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);

  NibPtr nib = OpenNib(bundle.get(), "Dialog");
  WindowRef window = reinterpret_cast<WindowRef>(1);
  EXPECT_EQ(CreateWindowFromNib(nib.get(), CFSTR("NoSuchWindow"), &window), errItemNotFound);
  EXPECT_EQ(window, nullptr);
  IBNibRef none = nullptr;
  EXPECT_EQ(CreateNibReferenceWithCFBundle(nullptr, CFSTR("Dialog"), &none), paramErr);
}

// A bundle reads each window definition once: later references share the first reading, a
// definition that fails to read is not kept, and the reading goes with the bundle.
TEST(ToolkitNib, DefinitionReadOncePerBundle_FreedWithIt) {
  const long liveBefore = PfLiveObjectCount();
  {
    CFPtr<CFBundleRef> bundle = OpenFixtureBundle("Layouts.bundle");
    ASSERT_NE(bundle, nullptr);
    NibPtr first = OpenNib(bundle.get(), "Dialog");
    const long afterFirst = PfLiveObjectCount();
    NibPtr second = OpenNib(bundle.get(), "Dialog");
    ASSERT_NE(second, nullptr);
    // The first open creates the reading and a reference to it; the second adds its reference
    // alone, hence exactly one more object.
    EXPECT_EQ(PfLiveObjectCount(), afterFirst + 1) << "only the second reference is new";
    // With both references gone the bundle still holds the reading, and a third reference can
    // build a window from it.
    first.reset();
    second.reset();
    WindowRef window = nullptr;
    NibPtr third = OpenNib(bundle.get(), "Dialog");
    EXPECT_EQ(CreateWindowFromNib(third.get(), CFSTR("Main"), &window), noErr);
    if (window != nullptr) DisposeWindow(window);
    // Opened twice to show that the second attempt fails with the same status as the first and
    // does not find a half-read definition.
    OpenNib(bundle.get(), "NotAPropertyList", errNibMalformed);
    OpenNib(bundle.get(), "NotAPropertyList", errNibMalformed);
  }
  // Counted after the block, where the third reference is destroyed before the bundle, in reverse
  // order of declaration.
  EXPECT_EQ(PfLiveObjectCount(), liveBefore);
}

TEST(ToolkitNib, MalformedWindow_FailsWithoutLeavingAWindow) {
  CFPtr<CFBundleRef> bundle = OpenFixtureBundle("Layouts.bundle");
  ASSERT_NE(bundle, nullptr);
  NibPtr nib = OpenNib(bundle.get(), "Malformed");
  ASSERT_NE(nib, nullptr);
  // Each window of the fixture is named after the one fault it carries.
  const char* windows[] = {
      "UnknownKind",
      "KindMissing",
      "BoundsShort",
      "BoundsReal",
      "WindowBoundsOutOfRange",
      "ItemsOnCheckBox",
      "ItemNotString",
      "ChildrenInCheckBox",
      "SignatureTooLong",
      "IDNotInteger",
      "CommandOnCheckBox",
      "EnabledNotBoolean",
      "ControlNotDictionary",
      "WindowNotDictionary",
      "FaultAfterValidControls",
      "NestedTooDeep",
  };
  // Taken once the definition is open, so the count covers what building a window creates.
  const long liveBefore = PfLiveObjectCount();
  for (const char* name : windows) {
    SCOPED_TRACE(name);
    WindowRef window = reinterpret_cast<WindowRef>(1);
    EXPECT_EQ(CreateWindowFromNib(nib.get(), Str(name).get(), &window), errNibMalformed);
    EXPECT_EQ(window, nullptr);
    // Checked after each window, so a leak is reported with the name of the window that caused it.
    // Controls built before a fault is met have to be freed too.
    EXPECT_EQ(PfLiveObjectCount(), liveBefore);
  }
}

TEST(ToolkitNib, DisposeWindow_FreesTreeMenusAndHandlersButNotMovedControls) {
  CFPtr<CFBundleRef> bundle = OpenFixtureBundle("Layouts.bundle");
  ASSERT_NE(bundle, nullptr);
  NibPtr nib = OpenNib(bundle.get(), "Dialog");
  WindowPtr dialog = NewWindow();
  ControlRef parentPane = AddControl(dialog.get(), nullptr, kControlKindUserPane, 1);
  // Includes the dialog's window, its root and the parent pane, three objects that the last check
  // subtracts again.
  const long liveBefore = PfLiveObjectCount();

  WindowRef window = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib.get(), CFSTR("Main"), &window), noErr);
  const EventTypeSpec hit{kEventClassControl, kEventControlHit};
  // A lambda without captures converts to the plain function pointer that a handler needs.
  auto handler = [](EventHandlerCallRef, EventRef, void*) { return eventNotHandledErr; };
  InstallEventHandler(GetWindowEventTarget(window), handler, 1, &hit, nullptr, nullptr);
  InstallEventHandler(GetControlEventTarget(Find(window, 1001)), handler, 1, &hit, nullptr,
                      nullptr);
  ControlRef moved = Find(window, 1011);
  EventHandlerRef movedHandler = nullptr;
  InstallEventHandler(GetControlEventTarget(moved), handler, 1, &hit, nullptr, &movedHandler);
  // Has to come before the window is disposed: from here on the check box belongs to the dialog
  // and is no longer part of the tree that is freed.
  ASSERT_EQ(EmbedControl(moved, parentPane), noErr);
  const long movedObjects = 2;  // the check box and its handler

  DisposeWindow(window);
  // The window, its remaining controls, their menus and two of the three handlers are gone; the
  // check box and its handler remain.
  EXPECT_EQ(PfLiveObjectCount(), liveBefore + movedObjects);
  EXPECT_EQ(GetControlOwner(moved), dialog.get());
  EXPECT_EQ(TitleOf(moved), "Economy");

  dialog.reset();
  // The handler followed its control to the new window and went with it, so the reference is
  // refused now.
  EXPECT_EQ(RemoveEventHandler(movedHandler), kPfInvalidReferenceErr);
  // The dialog took its window, root and parent pane with it.
  EXPECT_EQ(PfLiveObjectCount(), liveBefore - 3);
}

// A window definition that parses and builds, padded past the size limit with a comment, is
// refused as malformed without being parsed; the same definition at the limit still opens.
TEST(ToolkitNib, DefinitionAboveTheSizeLimit_IsRefusedBeforeParsing) {
  namespace fs = std::filesystem;
  const scratch::Dir scratchDir("qv_nib");
  const fs::path& dir = scratchDir.path();
  const fs::path bundleDir = dir / "Layouts.bundle";
  // The test adds files to the bundle, so it works on a copy and leaves the fixture as it is.
  fs::copy(std::string(QV_FIXTURES_DIR) + "/nib/Layouts.bundle", bundleDir,
           fs::copy_options::recursive);
  const fs::path resources = bundleDir / "Contents" / "Resources";
  std::ostringstream dialog;
  dialog << std::ifstream(resources / "Dialog.nib").rdbuf();
  const std::string text = dialog.str();
  // The padding goes directly before the root element, where XML allows a comment; before the XML
  // declaration it would make the file invalid.
  const std::size_t open = text.find("<plist");
  ASSERT_NE(open, std::string::npos);
  // A comment of exactly the given size before the root element.
  auto padded = [&](std::size_t size) {
    // 7 is the length of the comment's delimiters, 4 to open and 3 to close. For a text of 1000
    // bytes and a size of 5000 the fill is 3993, and 1000 + 7 + 3993 gives 5000. The size must be
    // at least the text's length plus 7, or the unsigned subtraction wraps around.
    const std::size_t fill = size - text.size() - 7;
    return text.substr(0, open) + "<!--" + std::string(fill, ' ') + "-->" + text.substr(open);
  };
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // measured or opened.
  std::ofstream(resources / "AtLimit.nib") << padded(std::size_t(kPfWindowDefinitionSizeLimit));
  std::ofstream(resources / "OverLimit.nib")
      << padded(std::size_t(kPfWindowDefinitionSizeLimit) + 1);
  // Confirms the test's own setup: exactly one byte above the limit.
  ASSERT_EQ(fs::file_size(resources / "OverLimit.nib"),
            std::uintmax_t(kPfWindowDefinitionSizeLimit) + 1);

  CFPtr<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, Str(bundleDir.c_str()).get(),
                                                    kCFURLPOSIXPathStyle, true));
  {
    CFPtr<CFBundleRef> bundle(CFBundleCreate(nullptr, url.get()));
    ASSERT_NE(bundle, nullptr);
    NibPtr atLimit = OpenNib(bundle.get(), "AtLimit");
    EXPECT_NE(atLimit, nullptr);
    // Differs from the accepted file by a single space inside the comment, so nothing but the size
    // can cause the refusal.
    NibPtr overLimit = OpenNib(bundle.get(), "OverLimit", errNibMalformed);
    EXPECT_EQ(overLimit, nullptr);
  }
}

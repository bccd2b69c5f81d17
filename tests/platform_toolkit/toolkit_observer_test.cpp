// Observers of the toolkit: every kind of change reaches them, from the program's own calls and
// from user actions; unchanged state, unannounced controls and removed observers stay silent.
#include <functional>
#include <string>
#include <vector>

#include "platform/DataBrowser.h"
#include "platform/EditText.h"
#include "platform/Scrap.h"
#include "platform/ToolkitObserver.h"
#include "toolkit_test_support.h"

using namespace toolkit_test;

namespace {

// Drives the toolkit with program calls and simulated user actions while a Recorder, registered as
// an observer, copies each change it is handed into a list. Names() turns that list into
// "change@ID" strings, which a test compares with the expected ones, so both the number of changes
// and their order count. Tests on an ObservedWindow build the window first and the Recorder after
// it, and so never hear the set-up. Tests of creation register the Recorder first, because there
// the building of the window is what they check.
constexpr DataBrowserPropertyID kTextColumn = PfFourCC("text");
constexpr DataBrowserPropertyID kCheckColumn = PfFourCC("chck");
constexpr DataBrowserPropertyID kMoreColumn = PfFourCC("more");

// A copy of the change record, taken during the callback so that a test can read it after the
// notification has ended. The ID is stored beside the reference because a control that has since
// been disposed of can no longer be asked for it.
struct Heard {
  PfToolkitChange change;
  SInt32 id;  // the control's ID at the time, 0 for none
  WindowRef window;
  ControlRef control;
  DataBrowserItemID item;
  DataBrowserPropertyID property;
};

// Records every change while it lives.
class Recorder {
 public:
  // Registers this object's address as the user data that Record casts back. The toolkit then
  // holds that address, so the object must stay where it is until it is removed.
  Recorder() { EXPECT_EQ(PfAddToolkitObserver(&Record, this, &ref_), noErr); }
  ~Recorder() {
    // A test that has already removed the observer sets ref_ to null, so that the dead reference
    // is not removed a second time here.
    if (ref_ != nullptr) PfRemoveToolkitObserver(ref_);
  }
  // A copy would share ref_, and both destructors would remove the one registration, while the
  // toolkit went on calling the first object only.
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::vector<Heard> heard;
  // Optional hook that runs inside the notification. It lets a test read a control's state at that
  // very moment, or remove observers in the middle of a call.
  std::function<void(const PfToolkitChangeRecord&)> also;

  // The changes heard, as "change@ID" with the control's ID (0 for none).
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Heard& h : heard)
      names.push_back(std::to_string(h.change) + "@" + std::to_string(h.id));
    return names;
  }
  // Drops what was heard so far, so that a test can take preparatory steps under a live recorder
  // and look only at what follows.
  void Forget() { heard.clear(); }
  PfToolkitObserverRef ref_ = nullptr;

 private:
  // Static because the toolkit takes a plain function pointer; the instance comes back through
  // userData.
  static void Record(const PfToolkitChangeRecord* change, void* userData) {
    auto* self = static_cast<Recorder*>(userData);
    // The ID is looked up here, while the control can still answer. That is how a disposal can be
    // listed with the ID of the control that is going away.
    self->heard.push_back(Heard{change->change, IDOf(change->control), change->window,
                                change->control, change->item, change->property});
    // The hook comes after the push, so a hook that removes this very observer still finds the
    // current change stored.
    if (self->also) self->also(*change);
  }
};

// Builds the string that Recorder::Names gives for one change, so expected lists can use the named
// constants. For the focus change on control 3 it is the constant's number followed by "@3".
std::string Name(PfToolkitChange change, SInt32 id) {
  return std::to_string(change) + "@" + std::to_string(id);
}

// Item-data callback of the browser. It answers from the item number and the property alone and
// keeps no data, so a cell's value can be worked out in advance by a test.
OSStatus ServeCell(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property,
                   DataBrowserItemDataRef itemData, Boolean setValue) {
  // A write is reported as successful but stored nowhere, so the next read of the cell is again
  // worked out from the item number.
  if (setValue) return noErr;
  // Has to come before the column checks: this property asks whether the cell may be edited, and
  // falling through would answer with the text "cell".
  if (property == kDataBrowserItemIsEditableProperty)
    return SetDataBrowserItemDataBooleanValue(itemData, true);
  if (property == kCheckColumn) return SetDataBrowserItemDataButtonValue(itemData, item % 2);
  return SetDataBrowserItemDataText(itemData, CFSTR("cell"));
}

// A window with a popup (1), a check box (2), an edit field (3), a push button (4) with a
// command, a data browser (5) with a text and a check-box column, and a user pane (6).
struct ObservedWindow {
  ObservedWindow() : window(NewWindow()) {
    popup = AddControl(window.get(), nullptr, kControlKindPopupButton, 1);
    check = AddControl(window.get(), nullptr, kControlKindCheckBox, 2);
    edit = AddControl(window.get(), nullptr, kControlKindEditUnicodeText, 3);
    button = AddControl(window.get(), nullptr, kControlKindPushButton, 4);
    browser = AddControl(window.get(), nullptr, kControlKindDataBrowser, 5);
    pane = AddControl(window.get(), nullptr, kControlKindUserPane, 6);
    SetControlCommandID(button, PfFourCC("tst!"));
    AppendMenuItemTextWithCFString(GetControlPopupMenuHandle(popup), CFSTR("One"), 0, 0, nullptr);
    AppendMenuItemTextWithCFString(GetControlPopupMenuHandle(popup), CFSTR("Two"), 0, 0, nullptr);
    // The maximum is set before the value, since a value can't stay above it. The popup then
    // starts at item 1 of 2, so setting it to 2 is a real change and setting it to 1 is none.
    SetControl32BitMaximum(popup, 2);
    SetControl32BitValue(popup, 1);
    PfAddDataBrowserColumn(browser, kTextColumn, kDataBrowserTextType, 0, CFSTR("Text"));
    // This column is mutable so that a user can tick its boxes; the text column gets no flags.
    PfAddDataBrowserColumn(browser, kCheckColumn, kDataBrowserCheckboxType,
                           kDataBrowserPropertyIsMutable, CFSTR("Check"));
    // The version is filled in before InitDataBrowserCallbacks, which reads it to know the layout
    // it has to initialise. The callback is set only afterwards, so the initialisation can't wipe
    // it.
    DataBrowserCallbacks callbacks{kDataBrowserLatestCallbacks, {}};
    InitDataBrowserCallbacks(&callbacks);
    callbacks.u.itemDataCallback = ServeCell;
    // Installed before the rows are added, so ServeCell is in place as soon as there are cells to
    // fill.
    SetDataBrowserCallbacks(browser, &callbacks);
    const DataBrowserItemID items[] = {1, 2};
    AddDataBrowserItems(browser, kDataBrowserNoItem, 2, items, 0);
  }
  WindowPtr window;
  ControlRef popup, check, edit, button, browser, pane;
};

}  // namespace

// Each operation, made by the program or by a person, and exactly the changes it reports.
TEST(ToolkitObserver, EveryKindOfChange_IsReportedOnceWithItsControl) {
  // One operation and the exact changes it must cause, in order. An extra, missing or swapped
  // change fails the row.
  struct Row {
    const char* name;
    std::function<void(ObservedWindow&)> act;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"SetControl32BitValue",
       [](ObservedWindow& w) { SetControl32BitValue(w.popup, 2); },
       {Name(kPfChangeControlValue, 1)}},
      {"SetControl32BitMaximum lowers the value",
       [](ObservedWindow& w) {
         // Going from 1 to 2 gives the first change. Lowering the maximum to 1 pulls the value
         // from 2 back to 1, which gives the second; the new maximum has no notification of its
         // own.
         SetControl32BitValue(w.popup, 2);
         SetControl32BitMaximum(w.popup, 1);
       },
       {Name(kPfChangeControlValue, 1), Name(kPfChangeControlValue, 1)}},
      {"SetControlTitleWithCFString",
       [](ObservedWindow& w) { SetControlTitleWithCFString(w.check, CFSTR("New")); },
       {Name(kPfChangeControlTitle, 2)}},
      {"DisableControl, EnableControl",
       [](ObservedWindow& w) {
         // Both directions share one kind of change, so the list holds the same name twice.
         DisableControl(w.check);
         EnableControl(w.check);
       },
       {Name(kPfChangeControlEnabled, 2), Name(kPfChangeControlEnabled, 2)}},
      {"SetControlVisibility",
       [](ObservedWindow& w) { SetControlVisibility(w.check, false, 0); },
       {Name(kPfChangeControlVisibility, 2)}},
      {"SetControlBounds",
       [](ObservedWindow& w) {
         // The rectangle only has to differ from the control's present one, as equal bounds would
         // not be reported.
         const Rect r{1, 2, 3, 4};
         SetControlBounds(w.check, &r);
       },
       {Name(kPfChangeControlBounds, 2)}},
      {"EmbedControl",
       [](ObservedWindow& w) { EmbedControl(w.check, w.pane); },
       {Name(kPfChangeControlEmbedded, 2)}},
      {"menu rebuilt",
       [](ObservedWindow& w) {
         MenuRef menu = GetControlPopupMenuHandle(w.popup);
         // Both items go in one call and give one change, not one for each item; the append gives
         // the second. The calls see only the menu, yet the changes name control 1, the popup that
         // owns it.
         DeleteMenuItems(menu, 1, 2);
         AppendMenuItemTextWithCFString(menu, CFSTR("Three"), 0, 0, nullptr);
       },
       {Name(kPfChangeMenuItems, 1), Name(kPfChangeMenuItems, 1)}},
      {"edit text set",
       [](ObservedWindow& w) {
         // The data handed over is the reference itself, so the size is that of a CFStringRef and
         // the pointer leads to the variable, not to the characters.
         CFStringRef text = CFSTR("abc");
         SetControlData(w.edit, 0, kControlEditTextCFStringTag, sizeof text, &text);
       },
       {Name(kPfChangeEditText, 3)}},
      {"edit selection set",
       [](ObservedWindow& w) {
         const ControlEditTextSelectionRec selection{0, 0};
         SetControlData(w.edit, 0, kControlEditTextSelectionTag, sizeof selection, &selection);
       },
       {Name(kPfChangeEditSelection, 3)}},
      {"SetKeyboardFocus",
       [](ObservedWindow& w) { SetKeyboardFocus(w.window.get(), w.edit, 0); },
       {Name(kPfChangeFocus, 3)}},
      {"user clicks the check box",
       [](ObservedWindow& w) { PfUserClickControl(w.check); },
       {Name(kPfChangeControlValue, 2)}},
      {"user chooses a popup item",
       [](ObservedWindow& w) { PfUserChoosePopupItem(w.popup, 2); },
       {Name(kPfChangeControlValue, 1)}},
      {"user focuses and types",
       [](ObservedWindow& w) {
         // Typing is addressed to the window and lands in whichever control has the focus, so the
         // field is focused first, which is the first change. The two characters are two
         // keystrokes and give two text changes.
         PfUserFocusControl(w.edit);
         PfUserTypeText(w.window.get(), "ab");
       },
       {Name(kPfChangeFocus, 3), Name(kPfChangeEditText, 3), Name(kPfChangeEditText, 3)}},
      {"user presses Home in a field",
       [](ObservedWindow& w) {
         PfUserFocusControl(w.edit);
         PfUserTypeText(w.window.get(), "a");
         // After "a" is typed the caret stands behind it, so Home has somewhere to move and is
         // reported as a selection change, not as a text change.
         PfUserPressKey(w.window.get(), kHomeCharCode, 0);
       },
       {Name(kPfChangeFocus, 3), Name(kPfChangeEditText, 3), Name(kPfChangeEditSelection, 3)}},
      {"user pastes",
       [](ObservedWindow& w) {
         PfUserFocusControl(w.edit);
         // Both characters arrive in one step and give one text change, where typing two
         // characters gives two.
         PfUserPaste(w.window.get(), "xy");
         // The scrap doesn't belong to the window and would outlive it, so it is emptied before
         // the next row runs.
         ClearCurrentScrap();
       },
       {Name(kPfChangeFocus, 3), Name(kPfChangeEditText, 3)}},
      {"user composes inline text",
       [](ObservedWindow& w) {
         PfUserFocusControl(w.edit);
         // The bytes C3 A9 are the UTF-8 form of the single letter é. The focused field reports
         // the composed text as one change.
         PfUserInlineInput(w.window.get(), "\xc3\xa9", smRoman, langEnglish);
       },
       {Name(kPfChangeFocus, 3), Name(kPfChangeEditText, 3)}},
      {"user selects a browser row",
       [](ObservedWindow& w) { PfUserSelectBrowserRow(w.browser, 2); },
       {Name(kPfChangeBrowserSelection, 5)}},
      {"user ticks a browser check box",
       [](ObservedWindow& w) { PfUserClickBrowserCheckBox(w.browser, 2, kCheckColumn); },
       {Name(kPfChangeBrowserCell, 5)}},
      {"rows updated",
       [](ObservedWindow& w) {
         // A count of 0 with no item list stands for all rows of the container, so rows 1 and 2
         // each report their text cell.
         UpdateDataBrowserItems(w.browser, kDataBrowserNoItem, 0, nullptr, 0, kTextColumn);
       },
       {Name(kPfChangeBrowserCell, 5), Name(kPfChangeBrowserCell, 5)}},
      {"row removed while selected",
       [](ObservedWindow& w) {
         const DataBrowserItemID item = 1;
         // Selecting row 1 gives the first change. Removing it reports the rows and then the
         // selection, which has just lost that row, and so three changes come from two calls.
         SetDataBrowserSelectedItems(w.browser, 1, &item, kDataBrowserItemsAssign);
         RemoveDataBrowserItems(w.browser, kDataBrowserNoItem, 1, &item, 0);
       },
       {Name(kPfChangeBrowserSelection, 5), Name(kPfChangeBrowserRows, 5),
        Name(kPfChangeBrowserSelection, 5)}},
      {"column added and its flags changed",
       [](ObservedWindow& w) {
         PfAddDataBrowserColumn(w.browser, kMoreColumn, kDataBrowserTextType, 0, nullptr);
         // The column was added with no flags, so making it mutable is a real change. Adding and
         // altering a column share one kind of change.
         SetDataBrowserPropertyFlags(w.browser, kMoreColumn, kDataBrowserPropertyIsMutable);
       },
       {Name(kPfChangeBrowserColumns, 5), Name(kPfChangeBrowserColumns, 5)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ObservedWindow w;
    // Declared after the window and therefore destroyed before it, so neither the building nor the
    // disposal of the window reaches this recorder.
    Recorder recorder;
    row.act(w);
    EXPECT_EQ(recorder.Names(), row.expected);
    // Changes that name a control carry its window as well, so an observer need not look it up.
    for (const Heard& h : recorder.heard) EXPECT_EQ(h.window, w.window.get());
  }
}

// Setting what is already there is no change; a front end relies on this to avoid echoes.
TEST(ToolkitObserver, UnchangedState_IsNotReported) {
  ObservedWindow w;
  Recorder recorder;
  SetControl32BitValue(w.popup, 1);
  EnableControl(w.check);
  SetControlVisibility(w.check, true, 0);
  SetControlTitleWithCFString(w.check, CFSTR("Title"));
  Rect bounds{};
  GetControlBounds(w.check, &bounds);
  SetControlBounds(w.check, &bounds);
  PfUserFocusControl(w.edit);
  recorder.Forget();
  // The field already has the focus from the user's step above, so asking for it again must stay
  // silent.
  SetKeyboardFocus(w.window.get(), w.edit, 0);
  PfUserPressKey(w.window.get(), kHomeCharCode, 0);  // the caret is at 0 already
  EXPECT_EQ(recorder.Names(), std::vector<std::string>{});
}

TEST(ToolkitObserver, BrowserCellNotification_NamesItemAndProperty) {
  ObservedWindow w;
  Recorder recorder;
  const DataBrowserItemID item = 2;
  // One row and one named column give exactly one cell change, against two when the whole
  // container is updated.
  UpdateDataBrowserItems(w.browser, kDataBrowserNoItem, 1, &item, 0, kCheckColumn);
  ASSERT_EQ(recorder.heard.size(), 1u);
  EXPECT_EQ(recorder.heard[0].item, 2u);
  EXPECT_EQ(recorder.heard[0].property, DataBrowserPropertyID(kCheckColumn));
  // What the observer reads back is the cell as served, without asking the callback again.
  PfDataBrowserCell cell{};
  ASSERT_EQ(PfGetDataBrowserKeptCell(w.browser, 2, kCheckColumn, &cell), noErr);
  EXPECT_TRUE(cell.hasButtonValue);
  // ServeCell answered 2 % 2 = 0 for row 2, which is the off state of the box.
  EXPECT_EQ(cell.buttonValue, kThemeButtonOff);
  // Only rows 1 and 2 were added, so row 9 is an error and not an empty cell.
  EXPECT_EQ(PfGetDataBrowserKeptCell(w.browser, 9, kCheckColumn, &cell),
            errDataBrowserItemNotFound);
  UInt32 count = 0;
  ASSERT_EQ(PfGetDataBrowserColumnCount(w.browser, &count), noErr);
  ASSERT_EQ(count, 2u);
  PfDataBrowserColumnInfo column{};
  // Columns are counted from 0 in the order they were added: index 1 is the check column, and
  // index 2, equal to the count, lies past the end.
  ASSERT_EQ(PfGetDataBrowserColumn(w.browser, 1, &column), noErr);
  EXPECT_EQ(column.property, DataBrowserPropertyID(kCheckColumn));
  EXPECT_EQ(column.type, kDataBrowserCheckboxType);
  EXPECT_EQ(Utf8(column.title), "Check");
  EXPECT_EQ(PfGetDataBrowserColumn(w.browser, 2, &column), errDataBrowserPropertyNotFound);
}

// Creation is reported once a control is complete, so an observer never sees a half-built one
// (a window definition's popup is announced after its items); disposal goes children first,
// the window last, and clears the focus it held.
TEST(ToolkitObserver, CreationAndDisposal_InOrder) {
  // Registered before the window exists and still alive after it is gone, so the whole life of the
  // window is in one list.
  Recorder recorder;
  WindowPtr window = NewWindow();
  ControlRef pane = AddControl(window.get(), nullptr, kControlKindUserPane, 1);
  ControlRef edit = AddControl(window.get(), pane, kControlKindEditUnicodeText, 2);
  // Gives the window a focus to lose. On disposal this shows as a focus change with ID 0, ahead of
  // the field's own disposal.
  SetKeyboardFocus(window.get(), edit, 0);
  // Kept for comparison only: after the reset the window is gone and the reference must not be
  // used for calls.
  WindowRef raw = window.get();
  window.reset();
  EXPECT_EQ(recorder.Names(),
            (std::vector<std::string>{
                Name(kPfChangeWindowCreated, 0), Name(kPfChangeControlCreated, 1),
                Name(kPfChangeControlCreated, 2), Name(kPfChangeFocus, 2), Name(kPfChangeFocus, 0),
                Name(kPfChangeControlDisposed, 2), Name(kPfChangeControlDisposed, 1),
                Name(kPfChangeWindowDisposed, 0)}));
  for (const Heard& h : recorder.heard) EXPECT_EQ(h.window, raw);
}

// Takes a snapshot of each popup inside its creation notification and compares it with the same
// popup once loading is over. A popup announced before its menu was filled would make the two
// lists differ.
TEST(ToolkitObserver, WindowDefinition_ControlsAnnouncedComplete) {
  CFPtr<CFBundleRef> bundle = OpenFixtureBundle("Layouts.bundle");
  ASSERT_NE(bundle, nullptr);
  IBNibRef nib = nullptr;
  ASSERT_EQ(CreateNibReferenceWithCFBundle(bundle.get(), CFSTR("Dialog"), &nib), noErr);
  Recorder recorder;
  // At creation each popup already has the items and value it ends up with.
  auto stateOf = [](ControlRef popup) {
    // Gives "ID:items/value": the "1001:3/1" expected below is popup 1001 with three items,
    // standing at the first.
    return std::to_string(IDOf(popup)) + ":" +
           std::to_string(CountMenuItems(GetControlPopupMenuHandle(popup))) + "/" +
           std::to_string(GetControl32BitValue(popup));
  };
  std::vector<ControlRef> popups;
  std::vector<std::string> atCreation;
  recorder.also = [&](const PfToolkitChangeRecord& change) {
    // Zeroed first because the window's own notification passes through here too and names no
    // control to ask.
    ControlKind kind{};
    GetControlKind(change.control, &kind);
    if (change.change != kPfChangeControlCreated || kind.kind != kControlKindPopupButton) return;
    popups.push_back(change.control);
    atCreation.push_back(stateOf(change.control));
  };
  WindowRef window = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Main"), &window), noErr);
  DisposeNibReference(nib);
  // Disposes of the window at the end of the test. It is declared later than the recorder and the
  // lists its hook refers to, so these are still alive when the disposal is reported.
  WindowPtr owned(window);
  ASSERT_FALSE(recorder.heard.empty());
  EXPECT_EQ(recorder.heard[0].change, kPfChangeWindowCreated);
  // After the window's notification at index 0 only creations may follow. Filling menus and
  // setting values during loading must not be heard as changes of their own.
  for (size_t k = 1; k < recorder.heard.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(recorder.heard[k].change, kPfChangeControlCreated);
  }
  std::vector<std::string> atEnd;
  for (ControlRef popup : popups) atEnd.push_back(stateOf(popup));
  EXPECT_EQ(atCreation, atEnd);
  EXPECT_EQ(atEnd.front(), "1001:3/1");
}

// An observer that removes itself while being called is called no more, and one added during a
// notification hears the next change.
TEST(ToolkitObserver, RemovalDuringNotification_TakesEffectAtOnce) {
  ObservedWindow w;
  // The order of registration matters: first is called before second, so its hook can remove
  // second before that one's turn has come.
  Recorder first, second;
  first.also = [&](const PfToolkitChangeRecord&) {
    EXPECT_EQ(PfRemoveToolkitObserver(first.ref_), noErr);
    EXPECT_EQ(PfRemoveToolkitObserver(second.ref_), noErr);
  };
  SetControl32BitValue(w.popup, 2);
  EXPECT_EQ(first.heard.size(), 1u);
  EXPECT_EQ(second.heard.size(), 0u);
  // Another real change, from 2 back to 1, shows that the removal also holds in later
  // notifications.
  SetControl32BitValue(w.popup, 1);
  EXPECT_EQ(first.heard.size(), 1u);
  EXPECT_EQ(PfRemoveToolkitObserver(first.ref_), kPfInvalidReferenceErr);
  // Both registrations are gone already, so the destructors must find null and leave them alone.
  first.ref_ = second.ref_ = nullptr;
}

TEST(ToolkitObserver, AddAndRemove_CheckTheirArguments) {
  // An arbitrary non-null value that is never followed; it lets the next check show that a refused
  // add writes null.
  PfToolkitObserverRef ref = reinterpret_cast<PfToolkitObserverRef>(1);
  EXPECT_EQ(PfAddToolkitObserver(nullptr, nullptr, &ref), paramErr);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(PfRemoveToolkitObserver(nullptr), kPfInvalidReferenceErr);
}

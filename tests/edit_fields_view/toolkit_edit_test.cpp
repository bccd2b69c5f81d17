// The toolkit's edit-text control on its own (no handler of the system installed): its control
// data, its standard editing of keys, pastes and inline text, the validation procedure, Tab,
// the key-text coercion into the system script, and the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/DataBrowser.h"
#include "platform/EditText.h"
#include "platform/Scrap.h"

namespace {

// Gives "<null>" for a null reference and also when the conversion fails or the text doesn't fit
// the 512 bytes, so a failed read shows up as a mismatch rather than as an empty string.
std::string Utf8(CFStringRef s) {
  char buffer[512] = {};
  if (s == nullptr || !CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8))
    return "<null>";
  return buffer;
}

// A window with edit fields and a push button, the first field focused.
class EditWindow {
 public:
  // The fields get the IDs 100, 101 and so on, and share one rectangle with the button, so tests
  // tell them apart by reference and not by place. The first field gets the focus because the
  // simulated user actions name only the window: with no field focused, typing is refused with
  // errItemNotFound. With zero fields nothing is focused.
  explicit EditWindow(int fields = 1) {
    const Rect content{0, 0, 200, 300};
    CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window_);
    const Rect bounds{10, 10, 30, 200};
    for (int i = 0; i < fields; ++i) {
      const ControlID id{PfFourCC("test"), 100 + i};
      ControlRef field = nullptr;
      PfCreateControl(window_, nullptr, kControlKindEditUnicodeText, &id, &bounds, nullptr, &field);
      fields_.push_back(field);
    }
    const ControlID buttonID{PfFourCC("test"), 1};
    PfCreateControl(window_, nullptr, kControlKindPushButton, &buttonID, &bounds, CFSTR("OK"),
                    &button_);
    if (!fields_.empty()) PfUserFocusControl(fields_[0]);
  }
  ~EditWindow() {
    DisposeWindow(window_);
    // The scrap outlives the window and is shared by the tests of the process; clearing it keeps
    // one test's clipboard from being pasted in the next.
    ClearCurrentScrap();
  }
  EditWindow(const EditWindow&) = delete;
  EditWindow& operator=(const EditWindow&) = delete;

  WindowRef window() const { return window_; }
  ControlRef field(int i = 0) const { return fields_[size_t(i)]; }
  ControlRef button() const { return button_; }

  // Replaces the text first and the selection second. The order matters: a selection is kept
  // within the text the field holds, so setting 2..3 while the field was still empty would lose
  // it.
  static void Set(ControlRef field, const char* utf8, SInt16 start, SInt16 end) {
    CFStringRef text = CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8);
    // The data of this tag is the reference itself, so the size is that of a pointer and not the
    // length of the text. The reference created here is released here once the call is done.
    SetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text);
    CFRelease(text);
    const ControlEditTextSelectionRec selection{start, end};
    SetControlData(field, 0, kControlEditTextSelectionTag, sizeof selection, &selection);
  }
  // The read hands over a reference that the caller must release. If the read fails, the pointer
  // stays null and the result is "<null>", which no expected text equals.
  static std::string Text(ControlRef field) {
    CFStringRef text = nullptr;
    GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr);
    const std::string utf8 = Utf8(text);
    if (text != nullptr) CFRelease(text);
    return utf8;
  }
  static std::pair<int, int> Selection(ControlRef field) {
    // Starts at -1, which is no valid offset, so a read that writes nothing can't pass for a caret
    // at 0.
    ControlEditTextSelectionRec selection{-1, -1};
    GetControlData(field, 0, kControlEditTextSelectionTag, sizeof selection, &selection, nullptr);
    return {selection.selStart, selection.selEnd};
  }

 private:
  WindowRef window_ = nullptr;
  std::vector<ControlRef> fields_;
  ControlRef button_ = nullptr;
};

// Global because the validation procedure receives only the control and has no pointer for a
// test's own data. A test that uses the count sets it to zero first.
int gValidations = 0;
void vCountValidation(ControlRef) {
  ++gValidations;
}

TEST(ToolkitEditText, StandardEditing_KeysEditAndMoveAtTheSelection) {
  const char* const pair = "\xF0\x9F\x99\x82";  // one character, two UTF-16 units
  // Each row is a starting text and selection, one key, and the text and selection after it. With
  // "abcd" and 1..3, Backspace removes "bc" and leaves the caret at 1. An arrow on a selection
  // doesn't step but collapses it to that side: 1..2 goes to 1 with Left and to 2 with Right.
  const struct {
    const char* text;
    // Offsets count UTF-16 units, so the end of the emoji is 2. The start may lie after the end:
    // 3, 1 selects the same "bc" as 1, 3.
    SInt16 start, end;
    UInt8 key;
    std::string expected;
    std::pair<int, int> selection;
  } cases[] = {
      {"abc", 2, 2, kBackspaceCharCode, "ac", {1, 1}},
      {"abc", 0, 0, kBackspaceCharCode, "abc", {0, 0}},
      {"abc", 1, 1, kDeleteCharCode, "ac", {1, 1}},
      {"abc", 3, 3, kDeleteCharCode, "abc", {3, 3}},
      {"abcd", 1, 3, kBackspaceCharCode, "ad", {1, 1}},
      {"abcd", 3, 1, kDeleteCharCode, "ad", {1, 1}},
      {"abc", 1, 1, kLeftArrowCharCode, "abc", {0, 0}},
      {"abc", 1, 2, kLeftArrowCharCode, "abc", {1, 1}},
      {"abc", 1, 2, kRightArrowCharCode, "abc", {2, 2}},
      {"abc", 2, 2, kUpArrowCharCode, "abc", {0, 0}},
      {"abc", 0, 0, kEndCharCode, "abc", {3, 3}},
      {"abc", 1, 1, kReturnCharCode, "abc", {1, 1}},
      {"abc", 1, 1, kEscapeCharCode, "abc", {1, 1}},
      {"abc", 1, 1, 'X', "aXbc", {2, 2}},
      {"abc", 0, 3, 'X', "X", {1, 1}},
      {pair, 2, 2, kBackspaceCharCode, "", {0, 0}},
      {pair, 0, 0, kDeleteCharCode, "", {0, 0}},
      {pair, 2, 2, kLeftArrowCharCode, pair, {0, 0}},
      {pair, 0, 0, kRightArrowCharCode, pair, {2, 2}},
      // A selection never splits a character: an offset between its two units moves to its
      // start.
      {pair, 1, 1, 'X', std::string("X") + pair, {1, 1}},
      {"a\xF0\x9F\x99\x82", 0, 2, kBackspaceCharCode, pair, {0, 0}},
      {"\xF0\x9F\x99\x82"
       "a",
       1,
       3,
       kBackspaceCharCode,
       "",
       {0, 0}},
  };
  for (const auto& c : cases) {
    // The key is printed as a number, since an unsigned char would go into the message as a raw
    // control character.
    SCOPED_TRACE(testing::Message() << c.text << " key " << int(c.key));
    // A new window for each row, so that no text, selection or focus carries over from the row
    // before.
    EditWindow window;
    EditWindow::Set(window.field(), c.text, c.start, c.end);
    PfUserPressKey(window.window(), c.key, 0);
    EXPECT_EQ(EditWindow::Text(window.field()), c.expected);
    EXPECT_EQ(EditWindow::Selection(window.field()), c.selection);
  }
}

TEST(ToolkitEditText, TextTheSystemScriptLacks_IsNotTakenIn) {
  EditWindow window;
  EditWindow::Set(window.field(), "ab", 1, 1);
  // Typing takes each character by itself: the emoji has no Roman form and is dropped, while the
  // e-acute after it still goes in at offset 1.
  PfUserTypeText(window.window(), "\xF0\x9F\x99\x82\xC3\xA9");  // an emoji, then e-acute
  EXPECT_EQ(EditWindow::Text(window.field()),
            "a\xC3\xA9"
            "b");
  // Inline text is taken whole or not at all: the Japanese character isn't in the Roman script, so
  // the "x" before it, which would fit, stays out too.
  PfUserInlineInput(window.window(), "x\xE6\x97\xA5", smRoman, langEnglish);
  EXPECT_EQ(EditWindow::Text(window.field()),
            "a\xC3\xA9"
            "b");
  ASSERT_EQ(PfSetSystemScript(smJapanese), noErr);
  // The same text goes in whole once the system script is Japanese, at the caret the earlier
  // typing left after the e-acute.
  PfUserInlineInput(window.window(), "x\xE6\x97\xA5", smJapanese, langJapanese);
  // The system script is a setting of the whole process and not of the window, so it goes back to
  // Roman for the tests that follow.
  PfSetSystemScript(smRoman);
  EXPECT_EQ(EditWindow::Text(window.field()),
            "a\xC3\xA9x\xE6\x97\xA5"
            "b");
}

// The field's bytes in the system script, read again and again as handlers do: each read gives
// the text as it is now, in the script that is the system's now.
TEST(ToolkitEditText, TextAsBytes_FollowsEveryChangeOfTextAndScript) {
  EditWindow window;
  ControlRef field = window.field();
  const auto bytes = [field] {
    char buffer[64] = {};
    UInt32 size = 0;
    // Asked with no buffer, the call gives only the size; the second call copies the bytes. The
    // string is cut to the buffer's size, so a wrong, larger size can't make it read past the end.
    EXPECT_EQ(GetControlData(field, 0, kControlEditTextTextTag, 0, nullptr, &size), noErr);
    EXPECT_EQ(GetControlData(field, 0, kControlEditTextTextTag, sizeof buffer, buffer, nullptr),
              noErr);
    return std::string(buffer, std::min<size_t>(size, sizeof buffer));
  };
  // The steps depend on their order, as each starts from the text the last one left. The field
  // holds a, e-acute and a Japanese character: Roman bytes give the last as '?', Japanese bytes
  // give the e-acute as '?' instead. The '?' exists only in the bytes read, so switching the
  // script brings the real character back.
  const struct {
    const char* step;
    std::function<void()> act;
    ScriptCode script;
    std::string expected;
  } steps[] = {
      {"empty", [] {}, smRoman, ""},
      {"set", [field] { EditWindow::Set(field, "a\xC3\xA9\xE6\x97\xA5", 1, 1); }, smRoman,
       "a\x8E?"},
      {"script", [] {}, smJapanese, "a?\x93\xFA"},
      {"typed", [&window] { PfUserTypeText(window.window(), "x"); }, smJapanese, "ax?\x93\xFA"},
      {"deleted", [&window] { PfUserPressKey(window.window(), kDeleteCharCode, 0); }, smJapanese,
       "ax\x93\xFA"},
      {"script back", [] {}, smRoman, "ax?"},
      {"pasted", [&window] { PfUserPaste(window.window(), "\xC3\xA9"); }, smRoman, "ax\x8E?"},
      {"bytes set", [field] { SetControlData(field, 0, kControlEditTextTextTag, 2, "\x8E\x62"); },
       smRoman, "\x8E\x62"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    // The script is set before the step acts, because the action may depend on it: the last step's
    // byte 0x8E is read as an e-acute under Roman.
    ASSERT_EQ(PfSetSystemScript(s.script), noErr);
    s.act();
    // Read twice with no change between, so that a first read that altered what the next one gives
    // would be caught.
    EXPECT_EQ(bytes(), s.expected);
    EXPECT_EQ(bytes(), s.expected);
  }
  PfSetSystemScript(smRoman);
}

TEST(ToolkitEditText, MultiLineField_TakesReturn) {
  EditWindow window;
  const Boolean singleLine = 0;
  // A new field is single-line and ignores Return, so the tag has to be turned off first. The 1 is
  // the size of a Boolean.
  SetControlData(window.field(), 0, kControlEditTextSingleLineTag, 1, &singleLine);
  EditWindow::Set(window.field(), "ab", 1, 1);
  PfUserPressKey(window.window(), kReturnCharCode, 0);
  // Return goes into the text as a carriage return, not as a line feed.
  EXPECT_EQ(EditWindow::Text(window.field()), "a\rb");
}

TEST(ToolkitEditText, ValidationProcedure_RunsAfterEditingOnly) {
  EditWindow window;
  const ControlEditTextValidationUPP validator = NewControlEditTextValidationUPP(vCountValidation);
  ASSERT_EQ(SetControlData(window.field(), 0, kControlEditTextValidationProcTag, sizeof validator,
                           &validator),
            noErr);
  // Counting starts after the procedure is installed, and the text set by the program on the next
  // line doesn't run it: only the user's edits do.
  gValidations = 0;
  EditWindow::Set(window.field(), "ab", 2, 2);
  EXPECT_EQ(gValidations, 0);
  PfUserTypeText(window.window(), "cd");
  // Typing validates once for each character, so "cd" counts two.
  EXPECT_EQ(gValidations, 2);
  PfUserPressKey(window.window(), kLeftArrowCharCode, 0);
  PfUserPressKey(window.window(), kHomeCharCode, 0);
  PfUserPressKey(window.window(), kBackspaceCharCode, 0);  // nothing before the caret
  // The caret goes from 4 to 3, then to 0, where Backspace has nothing to remove. None of the
  // three keys changed the text, so the count stays at 2.
  EXPECT_EQ(gValidations, 2);
  PfUserPaste(window.window(), "ef");
  PfUserInlineInput(window.window(), "gh", smRoman, langEnglish);
  // A paste and an inline input count once each, however many characters they bring: 2 + 1 + 1 =
  // 4.
  EXPECT_EQ(gValidations, 4);
  EXPECT_EQ(EditWindow::Text(window.field()), "efghabcd");
}

TEST(ToolkitEditText, Tab_MovesFocusAmongReachableFieldsWithFocusEvents) {
  EditWindow window(3);
  // With the middle field disabled, Tab has to skip it in both directions.
  DisableControl(window.field(1));
  struct Seen {
    std::vector<std::pair<ControlRef, ControlPartCode>> events;
  } seen;
  // Captures nothing, so that it converts to a plain handler function; the list it fills comes
  // through the data pointer. The part starts at 99 so that an event without the parameter isn't
  // taken for a loss of focus. Returning eventNotHandledErr only observes the event and lets its
  // normal handling go on.
  auto record = [](EventHandlerCallRef, EventRef event, void* data) -> OSStatus {
    ControlRef control = nullptr;
    ControlPartCode part = 99;
    GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control,
                      nullptr, &control);
    GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part,
                      nullptr, &part);
    static_cast<Seen*>(data)->events.emplace_back(control, part);
    return eventNotHandledErr;
  };
  const EventTypeSpec focus{kEventClassControl, kEventControlSetFocusPart};
  // Installed on the window's target, so one handler sees the focus events of all three fields.
  InstallEventHandler(GetWindowEventTarget(window.window()), record, 1, &focus, &seen, nullptr);

  PfUserPressKey(window.window(), kTabCharCode, 0);
  ControlRef focused = nullptr;
  GetKeyboardFocus(window.window(), &focused);
  EXPECT_EQ(focused, window.field(2));
  using Event = std::pair<ControlRef, ControlPartCode>;
  // The field being left reports the loss of its focus before the next field reports its gain.
  EXPECT_EQ(seen.events, (std::vector<Event>{{window.field(0), kControlFocusNoPart},
                                             {window.field(2), kControlEditTextPart}}));
  // Past the last field the focus leaves the fields, losing its field as a Tab does, and the
  // key is left to the host's own keyboard navigation: Tab never keeps the focus in the fields.
  seen.events.clear();
  EXPECT_EQ(PfUserPressKey(window.window(), kTabCharCode, 0), eventNotHandledErr);
  GetKeyboardFocus(window.window(), &focused);
  EXPECT_EQ(focused, nullptr);
  EXPECT_EQ(seen.events, (std::vector<Event>{{window.field(2), kControlFocusNoPart}}));
  PfUserFocusControl(window.field(2));
  // Shift-Tab goes backwards, from the third field to the first past the disabled one. Another
  // Shift-Tab then leaves the fields at that end, as Tab did at the other.
  EXPECT_EQ(PfUserPressKey(window.window(), kTabCharCode, shiftKey), noErr);
  GetKeyboardFocus(window.window(), &focused);
  EXPECT_EQ(focused, window.field(0));
  EXPECT_EQ(PfUserPressKey(window.window(), kTabCharCode, shiftKey), eventNotHandledErr);
  GetKeyboardFocus(window.window(), &focused);
  EXPECT_EQ(focused, nullptr);
}

// Shift extends the selection from its anchor, on either side of it; Command with an arrow
// goes to an end; Select All takes the whole text; typing and deleting act on what is selected.
TEST(ToolkitEditText, SelectionKeys_ExtendFromTheAnchorAndEditTheSelection) {
  EditWindow window;
  struct Key {
    UInt8 code;
    UInt32 modifiers;
  };
  // The caret is checked apart from the selection, because 1..2 alone doesn't tell which end
  // moves. In the third row the anchor is 2: Right selects 2..3, Left shrinks that to 2..2, and
  // the next Left passes the anchor and gives 1..2 with the caret at 1.
  const struct {
    const char* text;
    SInt16 start, end;
    std::vector<Key> keys;
    std::pair<int, int> selection;
    int caret;
  } cases[] = {
      {"abcd", 2, 2, {{kLeftArrowCharCode, shiftKey}}, {1, 2}, 1},
      {"abcd", 2, 2, {{kRightArrowCharCode, shiftKey}, {kRightArrowCharCode, shiftKey}}, {2, 4}, 4},
      // Back across the anchor: the selection turns to its other side.
      {"abcd", 2, 2,
       {{kRightArrowCharCode, shiftKey}, {kLeftArrowCharCode, shiftKey},
        {kLeftArrowCharCode, shiftKey}},
       {1, 2}, 1},
      {"abcd", 2, 2, {{kLeftArrowCharCode, cmdKey | shiftKey}}, {0, 2}, 0},
      {"abcd", 1, 1, {{kRightArrowCharCode, cmdKey | shiftKey}}, {1, 4}, 4},
      {"abcd", 2, 2, {{kLeftArrowCharCode, cmdKey}}, {0, 0}, 0},
      {"abcd", 2, 2, {{kRightArrowCharCode, cmdKey}}, {4, 4}, 4},
      // Shift at the start stays put; a plain arrow collapses a selection toward itself.
      {"abcd", 0, 0, {{kLeftArrowCharCode, shiftKey}}, {0, 0}, 0},
      {"abcd", 0, 0, {{kRightArrowCharCode, cmdKey | shiftKey}, {kLeftArrowCharCode, 0}}, {0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " " << c.start << ".." << c.end << " keys "
                                    << c.keys.size());
    // The rows share one window, so setting the text and selection here must also give each row a
    // new anchor.
    EditWindow::Set(window.field(), c.text, c.start, c.end);
    for (const Key& key : c.keys) PfUserPressKey(window.window(), key.code, key.modifiers);
    EXPECT_EQ(EditWindow::Selection(window.field()), c.selection);
    SInt16 caret = -1;
    ASSERT_EQ(PfGetEditTextCaret(window.field(), &caret), noErr);
    EXPECT_EQ(caret, c.caret);
    EXPECT_EQ(EditWindow::Text(window.field()), c.text);
  }
  EditWindow::Set(window.field(), "abcd", 1, 1);
  EXPECT_EQ(PfUserSendCommand(window.window(), kHICommandSelectAll), noErr);
  EXPECT_EQ(EditWindow::Selection(window.field()), (std::pair<int, int>{0, 4}));
  PfUserTypeText(window.window(), "X");
  EXPECT_EQ(EditWindow::Text(window.field()), "X");
  EditWindow::Set(window.field(), "abcd", 3, 3);
  // From the caret at 3, two steps left select 1..3, so Delete removes "bc" and not the character
  // after the caret.
  PfUserPressKey(window.window(), kLeftArrowCharCode, shiftKey);
  PfUserPressKey(window.window(), kLeftArrowCharCode, shiftKey);
  PfUserPressKey(window.window(), kDeleteCharCode, 0);
  EXPECT_EQ(EditWindow::Text(window.field()), "ad");
}

TEST(ToolkitEditText, KeyTextAsBytes_IsCoercedIntoTheSystemScript) {
  // A character the script lacks gives no bytes at all, rather than a stand-in such as '?'
  // that a length check would count as one byte.
  const struct {
    ScriptCode script;
    const char16_t* text;
    std::string bytes;  // empty: no byte form
  } cases[] = {
      {smRoman, u"a\u00E9", "a\x8E"},  {smRoman, u"\u65E5", ""},
      {smRoman, u"a\U0001F642", ""},   {smJapanese, u"a\u65E5", "a\x93\xFA"},
      {smJapanese, u"\U0001F642", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_EQ(PfSetSystemScript(c.script), noErr);
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassTextInput, kEventTextInputUnicodeForKeyEvent, 0, 0, &event);
    const std::u16string text(c.text);
    // The parameter's size is in bytes, two for each UTF-16 unit; the emoji takes two units and so
    // four bytes.
    SetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, UInt32(text.size() * 2),
                      text.data());
    char buffer[8] = {};
    UInt32 size = 0;
    EventParamType type = 0;
    const OSStatus status =
        GetEventParameter(event, kEventParamTextInputSendText, typeChar, &type, 1, &size, buffer);
    if (c.bytes.empty()) {
      EXPECT_EQ(status, eventParameterNotFoundErr);
      EXPECT_EQ(size, 0u);
      EXPECT_EQ(buffer[0], 0);
    } else {
      ASSERT_EQ(status, noErr);
      EXPECT_EQ(type, typeChar);
      EXPECT_EQ(size, c.bytes.size());
      EXPECT_EQ(buffer[0], c.bytes[0]);  // cut to the buffer
      EXPECT_EQ(buffer[1], 0);
    }
    // Key text has a byte form but no number form, so asking for an integer finds no parameter.
    EXPECT_EQ(GetEventParameter(event, kEventParamTextInputSendText, typeUInt32, nullptr, 4,
                                nullptr, buffer),
              eventParameterNotFoundErr);
    ReleaseEvent(event);
  }
  PfSetSystemScript(smRoman);
  // An unknown script is refused and the current one stays in force, which the language read next
  // confirms.
  EXPECT_EQ(PfSetSystemScript(7), paramErr);
  ScriptLanguageRecord language{};
  ASSERT_EQ(GetTextServiceLanguage(&language), noErr);
  EXPECT_EQ(language.fScript, smRoman);
  EXPECT_EQ(language.fLanguage, langEnglish);
}

TEST(ToolkitEditText, ControlData_RefusesWrongSizesPartsAndTags) {
  EditWindow window;
  ControlRef field = window.field();
  const ControlEditTextSelectionRec selection{0, 0};
  SInt32 behavior = 0;
  // A Shift-JIS lead byte with no second byte after it. It is malformed only in that encoding, so
  // the script is switched to Japanese before it is set.
  const UInt8 invalidShiftJIS[] = {0x81};
  EXPECT_EQ(SetControlData(field, 0, kControlEditTextSelectionTag, 2, &selection), paramErr);
  // The selection belongs to part 0, the control as a whole; the right tag and size on another
  // part are still refused.
  EXPECT_EQ(SetControlData(field, 1, kControlEditTextSelectionTag, sizeof selection, &selection),
            errDataNotSupported);
  EXPECT_EQ(SetControlData(field, 0, PfFourCC("what"), 4, &behavior), errDataNotSupported);
  EXPECT_EQ(GetControlData(field, 0, kControlEditTextKeyScriptBehaviorTag, 2, &behavior, nullptr),
            paramErr);
  CFStringRef none = nullptr;
  // The size is right here, but a null string isn't taken as a way to empty the field.
  EXPECT_EQ(SetControlData(field, 0, kControlEditTextCFStringTag, sizeof none, &none), paramErr);
  PfSetSystemScript(smJapanese);
  EXPECT_EQ(SetControlData(field, 0, kControlEditTextTextTag, 1, invalidShiftJIS), paramErr);
  PfSetSystemScript(smRoman);
  // A selection beyond the text is kept within it.
  EditWindow::Set(field, "abc", 2, 40);
  EXPECT_EQ(EditWindow::Selection(field), std::make_pair(2, 3));
  EditWindow::Set(field, "abc", -5, 1);
  EXPECT_EQ(EditWindow::Selection(field), std::make_pair(0, 1));
}

TEST(ToolkitEditText, Paste_TakesTheSystemScriptTextOnly) {
  EditWindow window;
  ScrapRef scrap = nullptr;
  ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
  ClearCurrentScrap();
  const std::u16string unicode = u"uni";
  PutScrapFlavor(scrap, kScrapFlavorTypeUnicode, 0, SInt32(unicode.size() * 2), unicode.data());
  // With only Unicode text on the scrap there is nothing the field takes, so the command is left
  // unhandled and the text stays empty.
  EXPECT_EQ(PfUserSendCommand(window.window(), kHICommandPaste), eventNotHandledErr);
  EXPECT_EQ(EditWindow::Text(window.field()), "");
  PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, 3,
                 "a\x8E"
                 "b");
  EXPECT_EQ(PfUserSendCommand(window.window(), kHICommandPaste), noErr);
  EXPECT_EQ(EditWindow::Text(window.field()),
            "a\xC3\xA9"
            "b");
  // Command-V pastes as well; other Command keys don't edit.
  PfUserPressKey(window.window(), 'v', cmdKey);
  // If Command-X fell through to typing, an "x" would appear in the text checked next. That text
  // is two pastes in a row, the second at the caret the first left at its end.
  PfUserPressKey(window.window(), 'x', cmdKey);
  EXPECT_EQ(EditWindow::Text(window.field()),
            "a\xC3\xA9"
            "ba\xC3\xA9"
            "b");
}

TEST(ToolkitScrap, Flavors_SizeAndBoundedCopy) {
  ScrapRef scrap = nullptr;
  ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
  ClearCurrentScrap();
  SInt32 size = 0;
  EXPECT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size), noTypeErr);
  ASSERT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, 5, "hello"), noErr);
  ASSERT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size), noErr);
  EXPECT_EQ(size, 5);
  // Filled with '#' so that a byte written beyond the requested length would show.
  char buffer[4] = {'#', '#', '#', '#'};
  // The size goes in as the room offered and comes back as the bytes copied: 3 of the 5 in
  // "hello", with no terminator added, which is why the string below is built with its length.
  size = 3;
  ASSERT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeText, &size, buffer), noErr);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(std::string(buffer, 4), "hel#");
  EXPECT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, -1, "x"), paramErr);
  EXPECT_EQ(GetScrapFlavorSize(nullptr, kScrapFlavorTypeText, &size), noScrapErr);
  ClearCurrentScrap();
  // Clearing empties the scrap but leaves the reference usable: the error is that the flavor is
  // absent, not that there is no scrap.
  EXPECT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size), noTypeErr);
}

TEST(ToolkitEditText, UserActions_RefusedWithoutReachableFocus) {
  EditWindow window;
  // The byte 0xFF can't occur in UTF-8. The field still has the focus here, so the refusal is due
  // to the text alone.
  EXPECT_EQ(PfUserTypeText(window.window(), "\xFF"), paramErr);
  SetControlVisibility(window.field(), false, false);
  EXPECT_EQ(PfUserFocusControl(window.field()), errControlHidden);
  // The focus is taken away explicitly, so the three refusals below come from there being no
  // focused field, whatever hiding the field did to it.
  SetKeyboardFocus(window.window(), nullptr, 0);
  EXPECT_EQ(PfUserTypeText(window.window(), "a"), errItemNotFound);
  EXPECT_EQ(PfUserPressKey(window.window(), 'a', 0), errItemNotFound);
  EXPECT_EQ(PfUserInlineInput(window.window(), "a", smRoman, langEnglish), errItemNotFound);
  EXPECT_EQ(PfUserFocusControl(nullptr), kPfInvalidReferenceErr);
}

}  // namespace

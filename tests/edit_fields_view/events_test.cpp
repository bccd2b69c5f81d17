// Edit field event handling, driven the way a person drives the view: keys typed and pressed,
// pastes, focus changes and inline input through the toolkit, judged by the installed handler.
#include "../profile_settings/profile_settings_view.h"

namespace {

using view_test::DrawCounter;
using view_test::Entry;
using view_test::ProfileSettingsView;

// A view in editing mode 1 whose file name field holds a unique valid name with the accept
// control off: the control turns on exactly when a duplicate check on the present text runs.
class JudgedView : public ProfileSettingsView {
 public:
  // NEW.ICC differs from the one entry, A.ICC, and fits the 8.3 rule, so a check on it has no
  // reason to leave accept off. A test that puts its own text into the file name field needs a
  // text with these two properties too, or the signal is lost. Accept is disabled last, so that
  // nothing done while setting up counts.
  JudgedView() : ProfileSettingsView({Entry("A.ICC", "Alpha", 6)}, 1) {
    SetText(fileField(), "NEW.ICC");
    DisableControl(accept());
  }
  // The signal can't tell one check from several and stays on once it is given, which is why the
  // tables build a new view for each row.
  bool duplicateCheckRan() const { return IsControlEnabled(accept()); }
};

// The size is passed along with the bytes, so a zero byte inside the text reaches the clipboard
// like any other.
void vPutOnClipboard(const std::string& bytes) {
  ScrapRef scrap = nullptr;
  GetCurrentScrap(&scrap);
  ClearCurrentScrap();
  PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, SInt32(bytes.size()), bytes.data());
}

// A raw key or key-text event for direct calls of the handler.
EventRef MyRawKey(UInt8 code, UInt32 modifiers, UInt32 kind = kEventRawKeyDown) {
  // The caller owns the returned event and has to release it. The same goes for the two helpers
  // below.
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassKeyboard, kind, 0, 0, &event);
  // The character code is a single byte, so these events carry a Mac character and not Unicode.
  SetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, 1, &code);
  SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  return event;
}
EventRef MyTextEvent(UInt32 kind, const std::u16string& text) {
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassTextInput, kind, 0, 0, &event);
  // The size is in bytes, without a terminator: u"AB" is sent as 4.
  SetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText,
                    UInt32(text.size() * sizeof(char16_t)), text.data());
  return event;
}
// fixLength is in bytes like the text size, so 4 fixes the whole of u"AB", and 0 means that the
// text is still being composed.
EventRef MyInlineUpdate(const std::u16string& text, SInt32 fixLength, ScriptCode script,
                        SInt16 language) {
  EventRef event = MyTextEvent(kEventTextInputUpdateActiveInputArea, text);
  const ScriptLanguageRecord writing{script, language};
  SetEventParameter(event, kEventParamTextInputSendFixLen, typeLongInteger, sizeof fixLength,
                    &fixLength);
  SetEventParameter(event, kEventParamTextInputSendSLRec, typeIntlWritingCode, sizeof writing,
                    &writing);
  return event;
}

// A selection of -1 puts the caret after the text. A name may have 30 characters: one more is
// refused, but with 0..2 selected the result has 30 - 2 + 1 = 29 and the key passes. The last
// column shows a difference to keep: a character refused by the filter still leads to the
// duplicate check, while one refused for length doesn't.
TEST(EditFieldKeys, ProfileName_TypedCharactersJudgedByFilterAndLength) {
  const std::string full(30, 'a');
  const struct {
    std::string initial;
    int start, end;
    const char* typed;
    std::string expected;
    bool duplicateCheck;
  } cases[] = {
      {"", -1, -1, "A", "A", false},
      {"AB", -1, -1, "\xC3\x85", "AB", true},       // Mac Roman 0x81: refused
      {"AB", -1, -1, "\xC3\xA9", "AB", true},       // 0x8E
      {"", -1, -1, "\xC3\x84", "\xC3\x84", false},  // 0x80 is the filter's one high byte
      {"x", -1, -1, "~ ", "x~ ", false},
      {full, -1, -1, "b", full, false},
      {full, 0, 2, "b", "b" + full.substr(2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    JudgedView view;
    view.Prepare(view.nameField(), c.initial, c.start, c.end);
    // Typing reports noErr for refused characters as well, so the text has to be compared to see
    // what was taken.
    ASSERT_EQ(PfUserTypeText(view.window(), c.typed), noErr);
    EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), c.expected);
    EXPECT_EQ(view.duplicateCheckRan(), c.duplicateCheck);
  }
}

TEST(EditFieldKeys, JapaneseScript_MultiByteKeyTextNeverEntersATypedField) {
  // The system script outlives the view, so it is put back to Roman at the end; other tests here
  // rely on Mac Roman bytes.
  ASSERT_EQ(PfSetSystemScript(smJapanese), noErr);
  {
    // The inner block ends the view's life before the script changes back.
    JudgedView view;
    view.Prepare(view.nameField(), "ab");
    ASSERT_EQ(PfUserTypeText(view.window(),
                             "\xE6\x97\xA5"
                             "c"),
              noErr);
    // The three-byte character is dropped and the c typed after it goes in: one refused character
    // doesn't stop the rest of the typed text.
    EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "abc");
    EXPECT_TRUE(view.duplicateCheckRan());
  }
  PfSetSystemScript(smRoman);
}

// These two are stopped for both fields without a duplicate check, unlike a character that the
// filter refuses. The signal is read once after the loop and so covers both fields.
TEST(EditFieldKeys, ReturnAndBackslash_NeverReachEitherField) {
  JudgedView view;
  for (ControlRef field : {view.nameField(), view.fileField()}) {
    view.Prepare(field, "AB");
    EXPECT_EQ(PfUserPressKey(view.window(), kReturnCharCode, 0), noErr);
    EXPECT_EQ(PfUserTypeText(view.window(), "\\"), noErr);
    EXPECT_EQ(ProfileSettingsView::Text(field), "AB");
  }
  EXPECT_FALSE(view.duplicateCheckRan());
}

// The caret starts at 2, after "AB". Left moves it to 1 and up to 0, while right and Escape leave
// it at 2. The keys act alike in both fields, but only the file name field follows them with a
// duplicate check, even when the text stays the same.
TEST(EditFieldKeys, NavigationKeys_PassAndInTheFileNameRunTheDuplicateCheck) {
  const struct {
    UInt8 key;
    std::pair<int, int> selection;
  } cases[] = {{kLeftArrowCharCode, {1, 1}},
               {kRightArrowCharCode, {2, 2}},
               {kUpArrowCharCode, {0, 0}},
               {kEscapeCharCode, {2, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.key));
    // Two views are needed for each key, because a check run for one field would hide whether the
    // other ran one.
    JudgedView name;
    name.Prepare(name.nameField(), "AB");
    PfUserPressKey(name.window(), c.key, 0);
    EXPECT_EQ(ProfileSettingsView::Selection(name.nameField()), c.selection);
    EXPECT_FALSE(name.duplicateCheckRan());

    JudgedView file;
    file.Prepare(file.fileField(), "AB");
    PfUserPressKey(file.window(), c.key, 0);
    EXPECT_EQ(ProfileSettingsView::Selection(file.fileField()), c.selection);
    EXPECT_TRUE(file.duplicateCheckRan());
  }
}

// Focus tracking keeps the control and its ID together, so both are checked after the first Tab.
// Shift-Tab goes back, and the unchanged text shows that neither key was entered as a character.
TEST(EditFieldKeys, Tab_MovesTheFocusToTheOtherField) {
  JudgedView view;
  view.Prepare(view.nameField(), "AB");
  PfUserPressKey(view.window(), kTabCharCode, 0);
  EXPECT_EQ(view.custom()->editFieldState.focusedEditField, view.fileField());
  EXPECT_EQ(view.custom()->editFieldState.focusedEditFieldID, 2031);
  PfUserPressKey(view.window(), kTabCharCode, shiftKey);
  EXPECT_EQ(view.custom()->editFieldState.focusedEditField, view.nameField());
  EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "AB");
}

TEST(EditFieldKeys, HomeEndAndPageKeys_RefusedByBothFilters) {
  for (const bool fileName : {false, true}) {
    SCOPED_TRACE(fileName ? "file name" : "profile name");
    JudgedView view;
    ControlRef field = fileName ? view.fileField() : view.nameField();
    view.Prepare(field, "AB");
    // Taken by the handler (0); a key the field's editing saw would move the caret.
    EXPECT_EQ(PfUserPressKey(view.window(), kHomeCharCode, 0), noErr);
    EXPECT_EQ(ProfileSettingsView::Selection(field), std::make_pair(2, 2));
    // The caret goes to the start before End is pressed; at the end of the text, a key that got
    // through would have nothing to move.
    ProfileSettingsView::SetText(field, "AB", 0, 0);
    EXPECT_EQ(PfUserPressKey(view.window(), kEndCharCode, 0), noErr);
    EXPECT_EQ(ProfileSettingsView::Selection(field), std::make_pair(0, 0));
    EXPECT_EQ(PfUserPressKey(view.window(), kPageUpCharCode, 0), noErr);
    EXPECT_EQ(PfUserPressKey(view.window(), kPageDownCharCode, 0), noErr);
    // Escape passes and the field's editing ignores it.
    EXPECT_EQ(PfUserPressKey(view.window(), kEscapeCharCode, 0), eventNotHandledErr);
  }
}

// Each character is judged by the name it would produce. After eight bytes only a period may
// follow, and a second period is refused wherever it is put. D typed at 3 in ABC.TXT gives
// ABCD.TXT, because the part before the period still has room.
TEST(EditFieldKeys, FileName_TypingKeepsThe83Shape) {
  const struct {
    const char* initial;
    int caret;
    const char* typed;
    const char* expected;
  } cases[] = {
      {"ABCDEFGH", -1, "X", "ABCDEFGH"},
      {"ABCDEFGH", -1, ".", "ABCDEFGH."},
      {"ABCDEFGH.TX", -1, "T", "ABCDEFGH.TXT"},
      {"ABCDEFGH.TXT", -1, "T", "ABCDEFGH.TXT"},
      {"AB.C", -1, ".", "AB.C"},
      {"", -1, ".", "."},
      {"ABC.TXT", 3, "D", "ABCD.TXT"},
      {"ABCDEFGH.TXT", 0, ".", "ABCDEFGH.TXT"},
      {"A", -1, " +\\\xC3\xA9", "A"},
      {"AB", -1, "TT", "ABTT"},
      {"ABCDEFGH.TX", -1, "TT", "ABCDEFGH.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.initial) + " + " + c.typed);
    JudgedView view;
    view.Prepare(view.fileField(), c.initial, c.caret, c.caret);
    // Typed text is judged one character at a time: of TT after ABCDEFGH.TX, the first T fills the
    // extension and the second is refused.
    ASSERT_EQ(PfUserTypeText(view.window(), c.typed), noErr);
    EXPECT_EQ(ProfileSettingsView::Text(view.fileField()), c.expected);
  }
}

// Removing characters can break the rule too. Taking the period out of ABCDEFGH.I would leave
// ABCDEFGHI, nine bytes without a period, so backspace, delete and deleting the selected period
// are all refused. In AB.C the selection 1..3 may go, since AC is short enough.
TEST(EditFieldKeys, FileName_BackspaceAndDeleteJudgedOnTheWouldBeName) {
  const struct {
    const char* initial;
    int start, end;
    UInt8 key;
    const char* expected;
  } cases[] = {
      {"AB", 0, 0, kBackspaceCharCode, "AB"},
      {"AB", 2, 2, kDeleteCharCode, "AB"},
      {"AB", 2, 2, kBackspaceCharCode, "A"},
      {"AB", 0, 0, kDeleteCharCode, "B"},
      {"AB.C", 1, 3, kBackspaceCharCode, "AC"},
      {"", 0, 0, kBackspaceCharCode, ""},
      // Removing the period would leave nine bytes without one.
      {"ABCDEFGH.I", 9, 9, kBackspaceCharCode, "ABCDEFGH.I"},
      {"ABCDEFGH.I", 8, 8, kDeleteCharCode, "ABCDEFGH.I"},
      {"ABCDEFGH.I", 8, 9, kDeleteCharCode, "ABCDEFGH.I"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.initial) + " key " + std::to_string(c.key));
    JudgedView view;
    view.Prepare(view.fileField(), c.initial, c.start, c.end);
    // The key's result isn't compared, because the rows mix keys that are taken with keys that
    // pass; the text decides.
    PfUserPressKey(view.window(), c.key, 0);
    EXPECT_EQ(ProfileSettingsView::Text(view.fileField()), c.expected);
  }
}

// A paste is judged as a whole and is not shortened to fit. 15 + 20 = 35 characters are too many
// for a profile name, but over a selection of five it is 15 - 5 + 20 = 30 and fits. In a file name
// the text behind the caret counts too: X.Y inside AB gives AX.YB, while X.YZW would leave YZWB,
// four bytes, as the extension.
TEST(EditFieldPaste, PastesJudgedByLengthAndShape) {
  const std::string fifteen(15, 'p'), twenty(20, 'q');
  const struct {
    bool fileName;
    std::string initial;
    int start, end;
    std::string pasted;
    std::string expected;
  } cases[] = {
      {false, fifteen, -1, -1, twenty, fifteen},
      {false, fifteen, 0, 5, twenty, twenty + std::string(10, 'p')},
      {false, "", -1, -1, std::string(30, 'r'), std::string(30, 'r')},
      {true, "", -1, -1, "ABC.DEFG", ""},
      {true, "", -1, -1, "ABC.DEF", "ABC.DEF"},
      {true, "AB", 1, 1, "X.Y", "AX.YB"},
      {true, "AB", 1, 1, "X.YZW", "AB"},
      {true, "AB", 2, 2, ".C", "AB.C"},
      {true, "", -1, -1, "A B.C", "AB.C"},  // the space goes when the field validates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pasted);
    JudgedView view;
    ControlRef field = c.fileName ? view.fileField() : view.nameField();
    view.Prepare(field, c.initial, c.start, c.end);
    PfUserPaste(view.window(), c.pasted.c_str());
    EXPECT_EQ(ProfileSettingsView::Text(field), c.expected);
  }
}

// The paste first gives "xab\tcdy" with the caret at 6. Validation then takes out the tab in front
// of the caret, so the caret has to go back to 5 to stay between d and y.
TEST(EditFieldPaste, TabInPastedText_ValidationRemovesItAndMovesCaretLeft) {
  JudgedView view;
  view.Prepare(view.nameField(), "xy", 1, 1);
  PfUserPaste(view.window(), "ab\tcd");
  EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "xabcdy");
  EXPECT_EQ(ProfileSettingsView::Selection(view.nameField()), std::make_pair(5, 5));
}

// The clipboard may hold more than the judgement's 255-byte buffer, and a zero byte would end
// the judged copy early while the field takes the whole text: both are refused.
TEST(EditFieldPaste, ClipboardBeyondItsBufferOrWithZeroByte_Refused) {
  const struct {
    bool fileName;
    std::string bytes;
  } cases[] = {
      {false, std::string(1000, 'a')},
      {false, std::string(255, 'a')},
      {true, std::string(300, 'A')},
      {true, std::string("A\0BCDEFGHIJKLMNOPQRSTUVWXYZ", 27)},
  };
  // In the last row the size of 27 is given because the literal would otherwise end at its zero
  // byte. A judgement that stopped there would see only "A" and let the other 26 bytes in.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    JudgedView view;
    ControlRef field = c.fileName ? view.fileField() : view.nameField();
    view.Prepare(field, "");
    vPutOnClipboard(c.bytes);
    // The paste is sent as a command with the clipboard already filled, since a C string handed to
    // the paste helper would end at the zero byte. noErr means that the handler took the command,
    // so the field's own paste didn't run.
    EXPECT_EQ(PfUserSendCommand(view.window(), kHICommandPaste), noErr);
    EXPECT_EQ(ProfileSettingsView::Text(field), "");
  }
}

// Command-V arrives twice, as a raw key and then as key text. The raw key is judged against the
// clipboard, and if it is allowed, pasteKeyPending lets the key text that follows pass. The flag
// must be back at 0 afterwards, or the next typed character would get in unjudged.
TEST(EditFieldPaste, CommandV_AllowedPasteLetsItsKeyTextThroughOnce) {
  JudgedView view;
  view.Prepare(view.nameField(), "ab");
  vPutOnClipboard("CD");
  PfUserPressKey(view.window(), 'v', cmdKey);
  EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "abCD");
  EXPECT_EQ(view.custom()->editState.pasteKeyPending, 0);

  // A refused paste takes the key itself: nothing is pasted and nothing stays pending.
  vPutOnClipboard(std::string(29, 'z'));
  // The field holds 4 characters and 29 more would make 33, over the limit of 30. noErr shows that
  // the raw key was consumed.
  EXPECT_EQ(PfUserPressKey(view.window(), 'v', cmdKey), noErr);
  EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "abCD");
  EXPECT_EQ(view.custom()->editState.pasteKeyPending, 0);
}

// Only Command-V pastes: the raw-key judgement knows no other paste key, so Command with a
// capital V (Shift held) must not paste past it.
TEST(EditFieldPaste, CommandCapitalV_PastesNothing) {
  JudgedView view;
  // 28 and 20 characters exceed 30, so a paste that went round the judgement would show as a
  // longer text.
  view.Prepare(view.nameField(), std::string(28, 'a'));
  vPutOnClipboard(std::string(20, 'z'));
  // Both ways to get a capital V are tried, with the Shift bit set and without it, because the
  // character code alone must be enough to keep it from pasting.
  for (UInt32 modifiers : {UInt32(cmdKey), UInt32(cmdKey | shiftKey)}) {
    SCOPED_TRACE(modifiers);
    PfUserPressKey(view.window(), 'V', modifiers);
    EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), std::string(28, 'a'));
  }
}

// The handler is called directly, so the state between the raw key and its key text can be seen.
// The same event goes in twice: the first time the pending flag lets it pass, the second time it
// is refused because the flag is spent.
TEST(EditFieldPaste, PendingPaste_PassesExactlyTheNextKeyTextUnjudged) {
  JudgedView view;
  view.Prepare(view.nameField(), "ab");
  vPutOnClipboard("x");
  EventRef commandV = MyRawKey('v', cmdKey);
  EXPECT_EQ(oEditTextEventHandler(nullptr, commandV, view.custom()), eventNotHandledErr);
  EXPECT_EQ(view.custom()->editState.pasteKeyPending, 1);
  // U+00C5 is a character that the profile name filter refuses, so only the pending flag can
  // explain that it passes.
  EventRef refused = MyTextEvent(kEventTextInputUnicodeForKeyEvent, u"\u00C5");
  EXPECT_EQ(oEditTextEventHandler(nullptr, refused, view.custom()), eventNotHandledErr);
  EXPECT_EQ(view.custom()->editState.pasteKeyPending, 0);
  EXPECT_EQ(oEditTextEventHandler(nullptr, refused, view.custom()), noErr);
  ReleaseEvent(refused);
  ReleaseEvent(commandV);
}

// Composed text is judged after the field has taken it, and what doesn't belong is then removed.
// With 28 characters present there is room for 30 - 28 = 2, so XYZ leaves XY. With one present, 29
// of the 300 stay. Unlike a paste, composed text is shortened and not refused as a whole.
TEST(EditFieldInline, FixedText_ValidatedAgainstFilterAndRoomLeftAtCommit) {
  const struct {
    std::string initial;
    std::string composed;
    std::string expected;
  } cases[] = {
      {std::string(28, 'a'), "XYZ", std::string(28, 'a') + "XY"},
      {"", "a\tb", "ab"},
      {"q", "\xC3\xA9t", "qt"},  // a single byte of the script that the filter refuses
      // The room comes from the whole text, also beyond the 255 bytes of a byte read.
      {"a", std::string(300, 'B'), "a" + std::string(29, 'B')},
      // Only what the field took is judged: the tab it stripped leaves the older e-acute alone.
      {"Caf\xC3\xA9", "\tX", "Caf\xC3\xA9X"},
      // Text with a character the script lacks is not taken in, and nothing older is judged.
      {"Caf\xC3\xA9", "X\xF0\x9F\x99\x82", "Caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.composed);
    JudgedView view;
    view.Prepare(view.nameField(), c.initial);
    PfUserInlineInput(view.window(), c.composed.c_str(), smRoman, langEnglish);
    EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), c.expected);
    // The selection counts characters, so the expected caret comes from the string's length and
    // not from its UTF-8 bytes: "Caf\xC3\xA9X" has six bytes but a length of 5.
    CFStringRef expected =
        CFStringCreateWithCString(nullptr, c.expected.c_str(), kCFStringEncodingUTF8);
    const int length = int(CFStringGetLength(expected));
    CFRelease(expected);
    EXPECT_EQ(ProfileSettingsView::Selection(view.nameField()), std::make_pair(length, length));
    // The commit has to clear both values. A fixed length left over would make the next
    // composition judge the wrong stretch of text.
    const EditFieldState& state = view.custom()->editFieldState;
    EXPECT_EQ(state.inlineFixLength, 0);
    EXPECT_EQ(state.inlineUpdateCount, 0);
  }
}

// A lone backslash that arrives as Japanese inline input is put through the field's filter like a
// typed character. The file name refuses it and runs the duplicate check, while the profile name
// takes it, although a backslash from the keyboard is stopped there.
TEST(EditFieldInline, JapaneseBackslash_JudgedAsTypedKey) {
  JudgedView view;
  view.Prepare(view.fileField(), "AB");
  PfUserInlineInput(view.window(), "\\", smJapanese, langJapanese);
  EXPECT_EQ(ProfileSettingsView::Text(view.fileField()), "AB");
  EXPECT_TRUE(view.duplicateCheckRan());

  // The view is used again, and accept is already on from the first part, so only the text is
  // checked here.
  view.Prepare(view.nameField(), "AB");
  PfUserInlineInput(view.window(), "\\", smJapanese, langJapanese);
  EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "AB\\");
}

TEST(EditFieldInline, Updates_RecordFixedTextAndCount) {
  JudgedView view;
  view.Prepare(view.fileField(), "");
  // A reference and not a copy, so the checks below see what the handler has just written.
  EditFieldState& state = view.custom()->editFieldState;
  // With no fixed text the update isn't counted. That matters because a count above zero changes
  // how a later backslash is treated.
  EventRef unfixed = MyInlineUpdate(u"AB", 0, smRoman, langEnglish);
  EXPECT_EQ(oEditTextEventHandler(nullptr, unfixed, view.custom()), eventNotHandledErr);
  EXPECT_EQ(state.inlineUpdateCount, 0);
  EventRef fixed = MyInlineUpdate(u"AB", 4, smJapanese, langJapanese);
  EXPECT_EQ(oEditTextEventHandler(nullptr, fixed, view.custom()), eventNotHandledErr);
  // The fixed length is kept in bytes of UTF-16, 4 for AB, while inlineTextSize is 2 for the same
  // text. The two can't be used for each other.
  EXPECT_EQ(state.inlineFixLength, 4);
  EXPECT_EQ(state.inlineTextSize, 2);
  EXPECT_EQ(state.inlineScript, smJapanese);
  EXPECT_EQ(state.inlineUpdateCount, 1);
  // Once an update is counted, a backslash is composed text like any other.
  EventRef backslash = MyInlineUpdate(u"\\", 2, smJapanese, langJapanese);
  EXPECT_EQ(oEditTextEventHandler(nullptr, backslash, view.custom()), eventNotHandledErr);
  EXPECT_EQ(state.inlineUpdateCount, 2);
  // The fixed length is replaced by each update and not added up: it is 2 here, not 4 + 2. Only
  // the count grows.
  EXPECT_EQ(state.inlineFixLength, 2);
  for (EventRef event : {unfixed, fixed, backslash}) ReleaseEvent(event);
}

// When the focus moves, the field that loses it is validated and then the record changes to the
// new one. The profile name loses its tab but keeps its quote, because validation follows the
// rules of the field concerned.
TEST(EditFieldFocus, FocusTracking_LosingFieldIsValidated) {
  JudgedView view;
  const EditFieldState& state = view.custom()->editFieldState;
  EXPECT_EQ(state.focusedEditField, nullptr);
  ASSERT_EQ(PfUserFocusControl(view.nameField()), eventNotHandledErr);
  EXPECT_EQ(state.focusedEditField, view.nameField());
  EXPECT_EQ(state.focusedEditFieldID, 2030);
  // The text is set directly and not typed, which is how the tab gets into the field without being
  // judged.
  ProfileSettingsView::SetText(view.nameField(), "a\tb\"c");
  ASSERT_EQ(PfUserFocusControl(view.fileField()), eventNotHandledErr);
  EXPECT_EQ(state.focusedEditField, view.fileField());
  EXPECT_EQ(state.focusedEditFieldID, 2031);
  EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "ab\"c");
}

// An event without a part doesn't say where the focus goes. The field on record is validated all
// the same, losing the quote that a file name may not hold, and it stays the focused one.
TEST(EditFieldFocus, SetFocusWithoutPart_ValidatesTheFocusedField) {
  JudgedView view;
  view.Prepare(view.fileField(), "A\"B");
  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassControl, kEventControlSetFocusPart, 0, 0, &event);
  ControlRef field = view.fileField();
  // Only the control is attached; the part parameter is left out on purpose, as its absence is the
  // case under test.
  SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof field, &field);
  EXPECT_EQ(SendEventToEventTarget(event, GetControlEventTarget(field)), eventNotHandledErr);
  ReleaseEvent(event);
  EXPECT_EQ(ProfileSettingsView::Text(view.fileField()), "AB");
  EXPECT_EQ(view.custom()->editFieldState.focusedEditField, view.fileField());
}

TEST(EditFieldFocus, Deactivate_RedrawsOnlyTheFocusedField) {
  JudgedView view;
  view.Prepare(view.nameField(), "ab");
  // The counters start after Prepare, so draws caused by setting the text or the focus aren't
  // counted.
  DrawCounter name(view.nameField()), file(view.fileField());
  ASSERT_EQ(PfUserDeactivateWindow(view.window()), noErr);
  EXPECT_EQ(name.count(), 1);
  EXPECT_EQ(file.count(), 0);
}

// The rows share one view and depend on their order: the inline update has to come before the
// inline end that resets its count, and the focus row comes after the rows that need the profile
// name focused. noErr marks events that the handler consumes, and eventNotHandledErr those it
// leaves to the control.
TEST(EditFieldDispatch, EachEventOfTheTable_ReachesItsJudgement) {
  JudgedView view;
  view.Prepare(view.nameField(), "ab");
  // Forty bytes are more than a profile name may hold, so the paste row has to end in a refusal.
  vPutOnClipboard(std::string(40, 'c'));
  ControlRef file = view.fileField();
  const ControlPartCode part = kControlEditTextPart;
  HICommand paste{0, kHICommandPaste, {0, 0}};
  struct Row {
    const char* name;
    EventRef event;
    OSStatus expected;
  };
  // These events name the file name field while the profile name has the focus, so the focus row
  // leads to a visible change.
  auto control = [&](UInt32 kind) {
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassControl, kind, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof file, &file);
    SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
    return e;
  };
  EventRef command = nullptr;
  CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &command);
  SetEventParameter(command, kEventParamDirectObject, typeHICommand, sizeof paste, &paste);
  EventRef other = nullptr;
  CreateEvent(nullptr, kEventClassWindow, 1, 0, 0, &other);
  const Row rows[] = {
      {"raw key down: Return", MyRawKey(kReturnCharCode, 0), noErr},
      {"raw key repeat: backslash", MyRawKey('\\', 0, kEventRawKeyRepeat), noErr},
      {"paste command: 40 bytes", command, noErr},
      {"key text: refused byte", MyTextEvent(kEventTextInputUnicodeForKeyEvent, u"\u00C5"), noErr},
      {"inline update", MyInlineUpdate(u"x", 2, smRoman, langEnglish), eventNotHandledErr},
      {"inline end", MyTextEvent(kEventTextInputEndInlineInput, u""), eventNotHandledErr},
      {"get selected text", MyTextEvent(kEventTextInputGetSelectedText, u""), eventNotHandledErr},
      {"unicode text", MyTextEvent(kEventTextInputUnicodeText, u"x"), eventNotHandledErr},
      {"deactivate", control(kEventControlDeactivate), eventNotHandledErr},
      {"set focus part", control(kEventControlSetFocusPart), eventNotHandledErr},
      {"other class", other, eventNotHandledErr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The handler is called without the toolkit around it, so the result is its own answer and not
    // that of the control's editing.
    EXPECT_EQ(oEditTextEventHandler(nullptr, row.event, view.custom()), row.expected);
    ReleaseEvent(row.event);
  }
  // Inline update counted, inline end reset it, set focus moved the focus.
  EXPECT_EQ(view.custom()->editFieldState.inlineUpdateCount, 0);
  EXPECT_EQ(view.custom()->editFieldState.focusedEditField, file);
  // The handler only judges. With no control behind these calls, even the events it lets through
  // leave the text as it was.
  EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "ab");
}

// Both fields share one validator function, so it has to work out for itself which field it was
// given.
TEST(EditFieldDispatch, HandlerIsInstalledForTheTenEvents_AndFieldsGetTheValidator) {
  ProfileSettingsView view({});
  for (ControlRef field : {view.nameField(), view.fileField()}) {
    ControlEditTextValidationUPP validator = nullptr;
    GetControlData(field, 0, kControlEditTextValidationProcTag, sizeof validator, &validator,
                   nullptr);
    EXPECT_EQ(validator, &vEditTextValidator);
  }
  // Events outside the table never reach the handler: a Return key up would be consumed
  // otherwise, as its key down is.
  PfUserFocusControl(view.nameField());
  // Both events go through the control's event target, because the list of events given at
  // installation is what is tested; a direct call would go past it.
  EventRef down = MyRawKey(kReturnCharCode, 0);
  // Kind 3 is the raw key-up event. It differs from the first event only in its kind.
  EventRef up = MyRawKey(kReturnCharCode, 0, 3);
  EXPECT_EQ(SendEventToEventTarget(up, GetControlEventTarget(view.nameField())),
            eventNotHandledErr);
  // The key down with the same code is consumed, which shows that the handler is installed and
  // that the key up passed because of its kind.
  EXPECT_EQ(SendEventToEventTarget(down, GetControlEventTarget(view.nameField())), noErr);
  ReleaseEvent(up);
  ReleaseEvent(down);
  vInstallEditCtrlEventHandler(nullptr, view.custom());  // a missing field gets nothing
}

// The limit counts UTF-8 bytes and not characters: 130 e-acutes and a tab are only 131 characters
// but 261 bytes. Validating a cut copy and writing it back would lose the end of the text, so
// nothing is changed.
TEST(EditFieldValidator, TextBeyond255Bytes_IsLeftAlone) {
  ProfileSettingsView view({});
  std::string text;
  for (int i = 0; i < 130; ++i) text += "\xC3\xA9";  // 260 bytes of UTF-8
  text += "\t";
  ProfileSettingsView::SetText(view.nameField(), text);
  // The tab would be removed from a shorter text, so finding it still there shows that the
  // validator left the field alone.
  vEditTextValidator(view.nameField());
  EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), text);
}

}  // namespace

// Edit field access: text as bytes and as strings, password text, settings, selection, and the
// two operations on the selected text.
#include <functional>

#include "../profile_settings/profile_settings_view.h"

namespace {

using view_test::DrawCounter;
using view_test::ProfileSettingsView;

// Each call lacks one pointer, the field or an output, and has sound values for the rest, so the
// -50 can only come from the null. The setters with a draw flag pass true, which makes a stray
// redraw show up in the count.
TEST(EditFieldAccess, MissingFieldOrOutput_Returns50AndCallsNothing) {
  ProfileSettingsView view({});
  ControlRef field = view.nameField();
  // Byte 0 holds the length and the text follows it: 3, then "abc". The same layout is used for
  // the byte texts passed to the setters below.
  UInt8 bytes[256] = {3, 'a', 'b', 'c'};
  CFStringRef text = nullptr;
  SInt16 start = 0;
  UInt32 length = 0;
  const std::vector<std::pair<const char*, std::function<OSStatus()>>> calls = {
      {"GetEditTextText field", [&] { return GetEditTextText(nullptr, bytes); }},
      {"GetEditTextText out", [&] { return GetEditTextText(field, nullptr); }},
      {"GetEditTextCFString field", [&] { return GetEditTextCFString(nullptr, &text); }},
      {"GetEditTextCFString out", [&] { return GetEditTextCFString(field, nullptr); }},
      {"GetEditTextPasswordCFString", [&] { return GetEditTextPasswordCFString(field, nullptr); }},
      {"SetEditTextText", [&] { return SetEditTextText(nullptr, bytes, true); }},
      {"SetEditTextCFString", [&] { return SetEditTextCFString(nullptr, CFSTR("x"), true); }},
      {"SetEditTextPasswordText", [&] { return SetEditTextPasswordText(nullptr, bytes, true); }},
      {"SetEditTextPasswordCFString",
       [&] { return SetEditTextPasswordCFString(nullptr, CFSTR("x"), true); }},
      {"SetEditTextSingleLine", [&] { return SetEditTextSingleLine(nullptr, true); }},
      {"SetEditTextKeyScriptBehavior", [&] { return SetEditTextKeyScriptBehavior(nullptr, 0); }},
      {"GetEditTextSelection end", [&] { return GetEditTextSelection(field, &start, nullptr); }},
      {"SetEditTextSelection", [&] { return SetEditTextSelection(nullptr, 0, 0); }},
      {"GetEditTextCurSelText", [&] { return GetEditTextCurSelText(field, nullptr); }},
      {"GetEditTextTextLength", [&] { return GetEditTextTextLength(field, nullptr); }},
      {"GetEditTextCurSelTextLength",
       [&] { return GetEditTextCurSelTextLength(nullptr, &length); }},
      {"ReplaceEditTextCurSelText", [&] { return ReplaceEditTextCurSelText(nullptr, bytes); }},
  };
  // One counter spans the whole loop, so the zero checked after it covers all the calls together.
  DrawCounter draws(field);
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), -50);
  }
  EXPECT_EQ(draws.count(), 0);
  // The field began empty. Text here would mean that a refused call had stored something before it
  // returned.
  EXPECT_EQ(ProfileSettingsView::Text(field), "");
}

// A byte text has one length byte, so it can't describe more than 255 bytes, and the read cuts
// there. The two length calls answer in 32 bits and report the full sizes. Code that works out the
// room left must use those and not bytes[0].
TEST(EditFieldAccess, TextOf300Bytes_ReadsAsItsFirst255_LengthsCountItWhole) {
  ProfileSettingsView view({});
  ControlRef field = view.nameField();
  // The b's start right after byte 255, so a read that went too far or started too late would show
  // a "b". The selection 10..290 spans 280 characters and crosses the cut.
  ProfileSettingsView::SetText(field, std::string(255, 'a') + std::string(45, 'b'), 10, 290);
  // 256 bytes take the length byte and 255 characters; the one extra byte is a guard against a
  // write past them.
  UInt8 bytes[257] = {};
  bytes[256] = 0x5A;  // past the buffer: must stay
  ASSERT_EQ(GetEditTextText(field, bytes), noErr);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 1), 255), std::string(255, 'a'));
  EXPECT_EQ(bytes[256], 0x5A);

  // What the room left in a field is computed from: the whole text and the whole selection.
  UInt32 length = 0;
  ASSERT_EQ(GetEditTextTextLength(field, &length), noErr);
  EXPECT_EQ(length, 300u);
  ASSERT_EQ(GetEditTextCurSelTextLength(field, &length), noErr);
  EXPECT_EQ(length, 280u);
  EXPECT_EQ(ProfileSettingsView::Selection(field), std::make_pair(10, 290));
  EXPECT_EQ(ProfileSettingsView::Text(field).size(), 300u);
  // With start equal to end nothing is selected. Length is set to 7 first, so the 0 must be
  // written by the call and can't be left over from before.
  SetEditTextSelection(field, 4, 4);
  length = 7;
  ASSERT_EQ(GetEditTextCurSelTextLength(field, &length), noErr);
  EXPECT_EQ(length, 0u);
}

// 0x8E is e-acute in Mac Roman and becomes the two UTF-8 bytes C3 A9 in the field. Reading back
// gives one byte for it again, so the length byte is still 3.
TEST(EditFieldAccess, TextAsBytes_IsTheSystemScript) {
  ProfileSettingsView view({});
  const UInt8 macRoman[] = {3, 'a', 0x8E, 'z'};  // a, e-acute, z
  ASSERT_EQ(SetEditTextText(view.nameField(), macRoman, false), noErr);
  EXPECT_EQ(ProfileSettingsView::Text(view.nameField()), "a\xC3\xA9z");
  UInt8 back[256] = {};
  ASSERT_EQ(GetEditTextText(view.nameField(), back), noErr);
  // Four bytes are compared, the length byte and three characters, so a wrong length fails as
  // well.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 4),
            std::string(reinterpret_cast<const char*>(macRoman), 4));
}

// Reading the selected text must leave no trace in the field, so text and selection are checked
// again after the read. The last row has its start beyond its end: 4..2 reads as empty, and the
// selection is still reported as 4..2, not put in order.
TEST(EditFieldAccess, CurSelText_ReadsSelectionAndRestoresTextAndSelection) {
  ProfileSettingsView view({});
  ControlRef field = view.nameField();
  const struct {
    int start, end;
    const char* selected;
  } cases[] = {{2, 4, "cd"}, {3, 3, ""}, {0, 6, "abcdef"}, {4, 2, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    ProfileSettingsView::SetText(field, "abcdef", c.start, c.end);
    // The buffer starts with a length of 9, so the rows with nothing selected pass only if the
    // call writes a zero length.
    UInt8 out[256] = {9, 'x'};
    ASSERT_EQ(GetEditTextCurSelText(field, out), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), out[0]), c.selected);
    EXPECT_EQ(ProfileSettingsView::Text(field), "abcdef");
    EXPECT_EQ(ProfileSettingsView::Selection(field), std::make_pair(c.start, c.end));
  }
}

// The caret lands at the start of the selection plus the number of characters inserted. Replacing
// 1..3 with XYZ gives "aXYZdef" and 1 + 3 = 4. The e-acute put over 2..5 gives 2 + 1 = 3, although
// it takes two bytes in UTF-8, so the caret counts characters and not bytes.
TEST(EditFieldAccess, ReplaceCurSelText_InsertsBytesAndPutsCaretAfterThem) {
  ProfileSettingsView view({});
  ControlRef field = view.nameField();
  const UInt8 xyz[] = {3, 'X', 'Y', 'Z'};
  const UInt8 accented[] = {1, 0x8E};
  const struct {
    int start, end;
    const UInt8* bytes;
    const char* text;
    int caret;
  } cases[] = {{1, 3, xyz, "aXYZdef", 4},
               {6, 6, xyz, "abcdefXYZ", 9},
               {0, 0, xyz, "XYZabcdef", 3},
               {2, 5, accented,
                "ab\xC3\xA9"
                "f",
                3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Text and selection are set anew for each row because the previous replacement changed both.
    ProfileSettingsView::SetText(field, "abcdef", c.start, c.end);
    ASSERT_EQ(ReplaceEditTextCurSelText(field, c.bytes), noErr);
    EXPECT_EQ(ProfileSettingsView::Text(field), c.text);
    EXPECT_EQ(ProfileSettingsView::Selection(field), std::make_pair(c.caret, c.caret));
  }
}

// The number in each row is how many draws the call may cause. Setters with a draw flag follow it.
// Setting the selection has no flag and draws once, while the single-line and key-script settings
// draw nothing.
TEST(EditFieldAccess, Redraws_FollowTheDrawFlagAndSuccess) {
  ProfileSettingsView view({});
  ControlRef field = view.nameField();
  const UInt8 bytes[] = {2, 'o', 'k'};
  const std::vector<std::tuple<const char*, std::function<OSStatus()>, int>> calls = {
      {"SetEditTextText draw", [&] { return SetEditTextText(field, bytes, true); }, 1},
      {"SetEditTextText quiet", [&] { return SetEditTextText(field, bytes, false); }, 0},
      {"SetEditTextCFString draw", [&] { return SetEditTextCFString(field, CFSTR("ok"), true); },
       1},
      {"SetEditTextPasswordText draw", [&] { return SetEditTextPasswordText(field, bytes, true); },
       1},
      {"SetEditTextPasswordCFString quiet",
       [&] { return SetEditTextPasswordCFString(field, CFSTR("pw"), false); }, 0},
      {"SetEditTextSelection", [&] { return SetEditTextSelection(field, 0, 1); }, 1},
      {"SetEditTextSingleLine", [&] { return SetEditTextSingleLine(field, true); }, 0},
      {"SetEditTextKeyScriptBehavior",
       [&] { return SetEditTextKeyScriptBehavior(field, kControlKeyScriptBehaviorPrefersRoman); },
       0},
  };
  for (const auto& [name, call, expected] : calls) {
    SCOPED_TRACE(name);
    // A new counter for each row starts at zero, so the draws of one setter don't add to the next.
    DrawCounter draws(field);
    EXPECT_EQ(call(), noErr);
    EXPECT_EQ(draws.count(), expected);
  }
  // A failing setter draws nothing: a push button holds no text.
  ControlRef button = view.accept();
  DrawCounter draws(button);
  // The draw flag is true here, so the zero count shows that the draw depends on the setter's
  // success and not on the flag alone.
  EXPECT_EQ(SetEditTextText(button, bytes, true), errDataNotSupported);
  EXPECT_EQ(SetEditTextSelection(button, 0, 0), errDataNotSupported);
  EXPECT_EQ(draws.count(), 0);
}

// The password is kept apart from the visible text: after it is set and read back, the field's
// text is still empty. Its bytes are converted like ordinary text, so 0x8E comes back as e-acute.
TEST(EditFieldAccess, PasswordAndSettings_ReachTheirTags) {
  ProfileSettingsView view({});
  ControlRef field = view.nameField();
  const UInt8 secret[] = {3, 'p', 0x8E, 'w'};
  ASSERT_EQ(SetEditTextPasswordText(field, secret, false), noErr);
  CFStringRef password = nullptr;
  ASSERT_EQ(GetEditTextPasswordCFString(field, &password), noErr);
  EXPECT_EQ(view_test::Utf8(password), "p\xC3\xA9w");
  // The string handed out belongs to the caller, who has to release it.
  CFRelease(password);
  EXPECT_EQ(ProfileSettingsView::Text(field), "");

  ASSERT_EQ(SetEditTextSingleLine(field, false), noErr);
  ASSERT_EQ(SetEditTextKeyScriptBehavior(field, kControlKeyScriptBehaviorRequiresRoman), noErr);
  // Both variables start with values other than the expected ones, so a read that wrote nothing
  // would fail.
  Boolean singleLine = 1;
  SInt32 behavior = 0;
  // The settings are read straight from the control's tags, which proves that the setters wrote to
  // the tag meant and with the matching data size.
  GetControlData(field, 0, kControlEditTextSingleLineTag, sizeof singleLine, &singleLine, nullptr);
  GetControlData(field, 0, kControlEditTextKeyScriptBehaviorTag, sizeof behavior, &behavior,
                 nullptr);
  EXPECT_EQ(singleLine, 0);
  EXPECT_EQ(behavior, kControlKeyScriptBehaviorRequiresRoman);
}

}  // namespace

// Edit-text controls of the toolkit: their data tags, the key, text-input, focus and paste
// events they take, their standard editing, the system script their byte text is kept in, and
// the user actions that type, press keys, paste, focus and compose inline text.
#pragma once

#include "platform/TextServices.h"
#include "platform/Toolkit.h"

// ---------------------------------------------------------------------------------------------
// The control
// ---------------------------------------------------------------------------------------------

// A single-line Unicode edit-text control (PfCreateControl and the nib kind "editText").
constexpr OSType kControlKindEditUnicodeText = PfFourCC("eutx");
// The part a focused edit-text control reports; the focus parts of the set-focus event.
constexpr ControlPartCode kControlEditTextPart = 5;
constexpr ControlPartCode kControlFocusNoPart = 0;
constexpr ControlPartCode kControlFocusNextPart = -1;
constexpr ControlPartCode kControlFocusPrevPart = -2;

// Control data tags of an edit-text control (part 0).
// "text": the text as bytes of the system script (get: up to the buffer's size, with the full
//         size in actualSize; set: size bytes). Characters the system script lacks read as '?'.
// "cfst": the text as a CFStringRef (get: a new string the caller releases; set: copied).
// "pass": the hidden text of a password field as bytes; "pwcf": the same as a CFStringRef.
// "sglc": single-line setting, one Boolean byte. "kscr": key-script behaviour, SInt32.
// "sele": the selection, a ControlEditTextSelectionRec in UTF-16 units, clamped to the text.
// "vali": the validation procedure, a ControlEditTextValidationUPP (null removes it).
constexpr ResType kControlEditTextTextTag = PfFourCC("text");
constexpr ResType kControlEditTextCFStringTag = PfFourCC("cfst");
constexpr ResType kControlEditTextPasswordTag = PfFourCC("pass");
constexpr ResType kControlEditTextPasswordCFStringTag = PfFourCC("pwcf");
constexpr ResType kControlEditTextSingleLineTag = PfFourCC("sglc");
constexpr ResType kControlEditTextKeyScriptBehaviorTag = PfFourCC("kscr");
constexpr ResType kControlEditTextSelectionTag = PfFourCC("sele");
constexpr ResType kControlEditTextValidationProcTag = PfFourCC("vali");

// Key-script behaviours ("kscr").
constexpr SInt32 kControlKeyScriptBehaviorAllowAnyScript = PfFourCC("any ");
constexpr SInt32 kControlKeyScriptBehaviorPrefersRoman = PfFourCC("prmn");
constexpr SInt32 kControlKeyScriptBehaviorRequiresRoman = PfFourCC("rrmn");

struct ControlEditTextSelectionRec {
  SInt16 selStart;
  SInt16 selEnd;
};

// Runs after every change that editing (typing, keys, pastes, inline input) makes to the text;
// setting the text through control data does not run it.
using ControlEditTextValidationProcPtr = void (*)(ControlRef control);
using ControlEditTextValidationUPP = ControlEditTextValidationProcPtr;
ControlEditTextValidationUPP NewControlEditTextValidationUPP(
    ControlEditTextValidationProcPtr userRoutine);
void DisposeControlEditTextValidationUPP(ControlEditTextValidationUPP upp);

// ---------------------------------------------------------------------------------------------
// The system script: the byte encoding of "text" data, key character codes, "TEXT" on the
// clipboard and the script of inline input. Roman (Mac Roman) unless set to Japanese (CP932).
// ---------------------------------------------------------------------------------------------

// paramErr for a script other than smRoman and smJapanese.
OSStatus PfSetSystemScript(ScriptCode script);
ScriptCode PfGetSystemScript();
// The byte encoding of the system script.
CFStringEncoding PfSystemScriptEncoding();
// The system script of the user's locale: smJapanese when the user's most preferred language
// (CFLocaleCopyPreferredLanguages) is Japanese ("ja", "ja-JP"), else smRoman. What a program
// sets with PfSetSystemScript unless told otherwise.
ScriptCode PfUserSystemScript();

// ---------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------

// Raw keys: the character code (typeChar, 1 byte of the system script; 0 for a character it
// lacks), the modifiers (typeUInt32) and the key's Unicode text (typeUnicodeText).
constexpr UInt32 kEventClassKeyboard = PfFourCC("keyb");
constexpr UInt32 kEventRawKeyDown = 1;
constexpr UInt32 kEventRawKeyRepeat = 2;
constexpr EventParamName kEventParamKeyMacCharCodes = PfFourCC("kchr");
constexpr EventParamName kEventParamKeyModifiers = PfFourCC("kmod");
constexpr EventParamName kEventParamKeyUnicodes = PfFourCC("kuni");

// Modifier bits.
constexpr UInt32 cmdKey = 0x0100;
constexpr UInt32 shiftKey = 0x0200;
constexpr UInt32 optionKey = 0x0800;
constexpr UInt32 controlKey = 0x1000;

// Text input. Kind 2 carries the key's text ('tstx' as typeUnicodeText; asked for as typeChar
// it is coerced to bytes of the system script) and the raw key event ('tske', typeEventRef).
// Kind 1 carries the text of the input method's active area ('tstx'), its fixed length in bytes
// of UTF-16 text ('tsfx', typeLongInteger) and its script and language ('tssl',
// typeIntlWritingCode, a ScriptLanguageRecord). Kind 5 ends inline input.
constexpr UInt32 kEventClassTextInput = PfFourCC("text");
constexpr UInt32 kEventTextInputUpdateActiveInputArea = 1;
constexpr UInt32 kEventTextInputUnicodeForKeyEvent = 2;
constexpr UInt32 kEventTextInputEndInlineInput = 5;
constexpr UInt32 kEventTextInputGetSelectedText = 6;
constexpr UInt32 kEventTextInputUnicodeText = 7;
constexpr EventParamName kEventParamTextInputSendText = PfFourCC("tstx");
constexpr EventParamName kEventParamTextInputSendKeyboardEvent = PfFourCC("tske");
constexpr EventParamName kEventParamTextInputSendFixLen = PfFourCC("tsfx");
constexpr EventParamName kEventParamTextInputSendSLRec = PfFourCC("tssl");

// Focus and activation of controls: the set-focus event carries the control (direct object)
// and the part that is to take the focus ('cprt', typeControlPartCode).
constexpr UInt32 kEventControlSetFocusPart = 7;
constexpr UInt32 kEventControlDeactivate = 10;
constexpr EventParamName kEventParamControlPart = PfFourCC("cprt");

// The paste command, and Select All, which selects the focused field's whole text.
constexpr UInt32 kHICommandPaste = PfFourCC("past");
constexpr UInt32 kHICommandSelectAll = PfFourCC("sall");

constexpr EventParamType typeChar = PfFourCC("TEXT");
constexpr EventParamType typeUnicodeText = PfFourCC("utxt");
constexpr EventParamType typeUInt32 = PfFourCC("magn");
constexpr EventParamType typeLongInteger = PfFourCC("long");
constexpr EventParamType typeSInt16 = PfFourCC("shor");
constexpr EventParamType typeControlPartCode = PfFourCC("cprt");
constexpr EventParamType typeIntlWritingCode = PfFourCC("intl");
constexpr EventParamType typeEventRef = PfFourCC("evrf");

// Character codes of the editing and navigation keys.
constexpr UInt8 kHomeCharCode = 1;
constexpr UInt8 kEnterCharCode = 3;
constexpr UInt8 kEndCharCode = 4;
constexpr UInt8 kHelpCharCode = 5;
constexpr UInt8 kBackspaceCharCode = 8;
constexpr UInt8 kTabCharCode = 9;
constexpr UInt8 kPageUpCharCode = 11;
constexpr UInt8 kPageDownCharCode = 12;
constexpr UInt8 kReturnCharCode = 13;
constexpr UInt8 kFunctionKeyCharCode = 16;
constexpr UInt8 kEscapeCharCode = 27;
constexpr UInt8 kLeftArrowCharCode = 28;
constexpr UInt8 kRightArrowCharCode = 29;
constexpr UInt8 kUpArrowCharCode = 30;
constexpr UInt8 kDownArrowCharCode = 31;
constexpr UInt8 kDeleteCharCode = 127;

// ---------------------------------------------------------------------------------------------
// User actions on edit-text controls. Each returns the status of the first event's routing
// (eventNotHandledErr when the standard handling ran), or a refusal: errControlDisabled,
// errControlHidden, kPfInvalidReferenceErr for a control outside any window.
// ---------------------------------------------------------------------------------------------

// A click into the control: the window's focus moves to it; the set-focus events go to the
// control losing the focus (part 0) and to the one gaining it (kControlEditTextPart).
OSStatus PfUserFocusControl(ControlRef control);
// Types the UTF-8 text into the window's focused control, one character at a time: a raw key
// down, then (unless a handler took it) the key's text event, then the standard editing.
// paramErr for text that is not UTF-8; errItemNotFound when no control has the focus.
OSStatus PfUserTypeText(WindowRef window, const char* utf8);
// Presses one key (a character code of the system script) with modifiers in the focused
// control: Backspace, Delete, the arrows, Home, End, Return, Tab, Escape, Command-V, ... The
// standard editing moves the caret with the arrows (Command with Left or Right: to the start or
// end, as Up and Down do), and Shift extends the selection from its anchor instead. Tab and
// Shift-Tab move the focus to the next (previous) edit field; past the last (first) one the
// focus leaves the fields and the key stays unhandled, for the host's own keyboard navigation.
OSStatus PfUserPressKey(WindowRef window, UInt8 charCode, UInt32 modifiers);
// The end of the control's selection where the caret stands: selEnd, or selStart after Shift
// moved it before the anchor.
OSStatus PfGetEditTextCaret(ControlRef control, SInt16* caret);
// Puts the UTF-8 text on the clipboard (as "TEXT" of the system script and as "utxt"), then
// sends the paste command from the focused control. paramErr for text that is not UTF-8.
OSStatus PfUserPaste(WindowRef window, const char* utf8);
// Composes the UTF-8 text with the input method: one update of the active input area whose
// text is entirely fixed, in the given script and language, then the end of inline input.
OSStatus PfUserInlineInput(WindowRef window, const char* utf8, ScriptCode script, SInt16 language);
// The window is deactivated: every control in it gets a deactivate event.
OSStatus PfUserDeactivateWindow(WindowRef window);

// Text entry fields: the edit-field table and character filters, field access, event handling,
// the 8.3 file-name rule and the duplicate checks.
#pragma once

#include "platform/EditText.h"
#include "platform/Platform.h"
#include "platform/TextServices.h"
#include "plugin/plugin.h"

// ---- Edit field table ----

// Control IDs of the two edit fields of the profile settings view.
constexpr SInt32 kProfileNameFieldID = 2030;
constexpr SInt32 kFileNameFieldID = 2031;

// Edit field types; any other value is unrestricted text.
constexpr SInt32 kEditTypeAscii = 1;
constexpr SInt32 kEditTypeAlphaNumeric = 2;
constexpr SInt32 kEditTypeNumeric = 3;
constexpr SInt32 kEditTypeFileName = 4;

// Length-prefixed byte strings live in buffers of this size: a length byte and 255 bytes.
constexpr int kPascalStringBytes = 256;

// One edit field: a controlID of 0 or less ends the table.
struct EditInfo {
  SInt32 controlID;
  SInt32 type;
  SInt32 maxLength;  // bytes
  SInt32 reserved;   // 256 in the field rows, read by nothing
};
extern const EditInfo myEditInfTable[3];

// Row index of the field in myEditInfTable, or -1 when the table doesn't list it.
int GetEditInfoTableIndex(SInt32 controlID);
// The field's type, or -1 for a field the table doesn't list.
SInt32 GetEditTextType(SInt32 controlID);
// The field's maximum length in bytes, or 0 for a field the table doesn't list.
SInt32 GetEditTextMaxLength(SInt32 controlID);

// ---- Character filters ----

// True when the character code may stand in the field.
using KeyFilter = Boolean (*)(SInt32 ch);

Boolean AsciiKeyFilter(SInt32 ch);
Boolean AlphaNumericKeyFilter(SInt32 ch);
Boolean NumericKeyFilter(SInt32 ch);
Boolean FileNameFilter(SInt32 ch);
Boolean WideCharKeyFilter(SInt32 ch);
// Editing and navigation keys; selected by no field type.
Boolean SpecialKeyFilter(SInt32 ch);

// The filter of the field's type (WideCharKeyFilter for an unlisted field).
KeyFilter GetFilterEditTextInputKey(SInt32 controlID);
// The field filter's verdict on one byte, handed over signed (0x80..0xFF as -128..-1).
Boolean FilterEditTextInputKey(SInt32 controlID, char byte);

// Copies the length-prefixed string src into dst (256 bytes) and returns dst.
UInt8* CopyPascalString(UInt8* dst, const UInt8* src);

// Removes the single-byte characters that filter refuses from the length-prefixed string
// (bytes of multi-byte characters of the script pass unjudged), cuts it to limit bytes without
// leaving a broken character at its end, and returns true when the string changed. A missing
// or empty string is unchanged; a limit of 0 or below empties the string.
Boolean ValidateString(UInt8* string, ScriptCode script, SInt32 limit, KeyFilter filter);

// ---- File-name rule ----

// 1 when name (NUL-terminated) follows the 8.3 file-name rule, 0 otherwise (also when empty).
Boolean bJudgement8point3Format(const char* name);

// ---- Edit field access ----

OSStatus GetEditTextText(ControlRef field, UInt8* text);
// The byte length of the field's whole text, also beyond the 255 bytes that GetEditTextText
// reads.
OSStatus GetEditTextTextLength(ControlRef field, UInt32* length);
OSStatus GetEditTextCFString(ControlRef field, CFStringRef* text);
OSStatus GetEditTextPasswordCFString(ControlRef field, CFStringRef* text);
OSStatus SetEditTextText(ControlRef field, const UInt8* text, Boolean draw);
OSStatus SetEditTextCFString(ControlRef field, CFStringRef text, Boolean draw);
OSStatus SetEditTextPasswordText(ControlRef field, const UInt8* text, Boolean draw);
OSStatus SetEditTextPasswordCFString(ControlRef field, CFStringRef text, Boolean draw);
OSStatus SetEditTextSingleLine(ControlRef field, Boolean singleLine);
OSStatus SetEditTextKeyScriptBehavior(ControlRef field, SInt32 behavior);
OSStatus GetEditTextSelection(ControlRef field, SInt16* start, SInt16* end);
OSStatus SetEditTextSelection(ControlRef field, SInt16 start, SInt16 end);
// The selected text as bytes into the 256-byte buffer; the field's text and selection are
// restored afterwards.
OSStatus GetEditTextCurSelText(ControlRef field, UInt8* text);
// The byte length of the whole selected text (0 without a selection); the field is restored.
OSStatus GetEditTextCurSelTextLength(ControlRef field, UInt32* length);
// Replaces the selection with the bytes and puts the caret after them.
OSStatus ReplaceEditTextCurSelText(ControlRef field, const UInt8* text);

// ---- Event handling ----

// Why the latest judged change of a field was refused (EditFieldState.lastRefusal); an allowed
// change clears it.
constexpr SInt32 kEditRefusalNone = 0;
constexpr SInt32 kEditRefusedCharacter = 1;  // a character the field's filter refuses
constexpr SInt32 kEditRefusedFull = 2;       // the field would hold more than its maximum
constexpr SInt32 kEditRefusedShape = 3;      // the file name would lose its 8.3 shape
// What the latest duplicate check found of the file name (EditFieldState.fileNameVerdict).
constexpr SInt32 kEditFileNameAccepted = 0;
constexpr SInt32 kEditFileNameDuplicate = 1;  // another entry at the location has it
constexpr SInt32 kEditFileNameNot83 = 2;      // it breaks the 8.3 rule (or is empty)

// The events the edit-field handler takes, in order.
constexpr int kEditCtrlEventCount = 10;
extern const EventTypeSpec editCtrlSpec[kEditCtrlEventCount];

// Installs the handler on the field for editCtrlSpec with userData (the custom context) and
// makes vEditTextValidator its validation procedure; a missing field gets nothing.
void vInstallEditCtrlEventHandler(ControlRef field, void* userData);
// 0 when the event is consumed, -9874 when the field's standard handling is to go on.
OSStatus oEditTextEventHandler(EventHandlerCallRef callRef, EventRef event, void* userData);
OSStatus oUnicodeForKeyEvent(EventRef event, ControlRef field, CustomContext* custom);
OSStatus oHandleEditCommandPasteEvent(CustomContext* custom);
// Strips from the field's text what its filter refuses.
void vEditTextValidator(ControlRef field);
// True when the file name that typing keyText (NUL-terminated) or pasting pasted into text (a
// length-prefixed string) would leave keeps the 8.3 shape.
Boolean bFilterTypeDetail(CustomContext* custom, Boolean checkDuplicates, const UInt8* text,
                          const char* keyText);
Boolean bFilterTypeDetailWithPaste(CustomContext* custom, const UInt8* text, const char* pasted);

// ---- Duplicate checks ----

// True when another entry at the chosen location has the file name field's name (also when
// the edit mode is 0 or the text can't be converted, which change nothing); enables the accept
// control only for a unique name that follows the 8.3 rule.
Boolean bProfileAndLocationDuplexOnEditText(CustomContext* custom);
// The same for a would-be file name (NUL-terminated).
Boolean bProfileAndLocationDuplexOnEditTextWithInput(CustomContext* custom, const char* name);

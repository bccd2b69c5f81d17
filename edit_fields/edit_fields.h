// Text entry fields: the edit-field table and character filters, field access, event handling,
// the 8.3 file-name rule and the duplicate checks.
#pragma once

#include "platform/Platform.h"
#include "platform/TextServices.h"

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

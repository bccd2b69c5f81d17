// Edit-text controls inside the toolkit: the record behind one control, and the text helpers
// that the control data, the standard editing and the user actions share.
#pragma once

#include <string>

#include "platform/EditText.h"
#include "toolkit_internal.h"

struct PfEditTextData : PfControlKindData {
  std::u16string text;
  std::u16string password;
  SInt16 selStart = 0;
  SInt16 selEnd = 0;
  bool caretAtStart = false;  // Shift moved the caret before the selection's anchor
  bool singleLine = true;
  SInt32 keyScript = kControlKeyScriptBehaviorAllowAnyScript;
  ControlEditTextValidationUPP validator = nullptr;
  // The text's bytes in the system script as they were last read, in textBytesEncoding;
  // kCFStringEncodingInvalidId while the text changed since. Handlers read a field's bytes and
  // their length several times for each key, and the text changes far less often.
  std::string textBytes;
  CFStringEncoding textBytesEncoding = kCFStringEncodingInvalidId;
};

// The record of a live edit-text control, made on first use; null for any other control.
PfEditTextData* PfEditTextOf(PfControlObject* control);

// UTF-16 text of a string; empty for null.
std::u16string PfUnitsOf(CFStringRef str);
// A new string of the units.
CFStringRef PfStringOf(const std::u16string& units);
// The units as bytes of the system script, characters it lacks as '?'.
std::string PfSystemBytesOf(const std::u16string& units);
// True when every character of the units has a form in the system script.
bool bPfSystemScriptHolds(const std::u16string& units);
// The bytes of the system script as units; false when they are not valid in it.
bool bPfUnitsFromSystemBytes(const UInt8* bytes, size_t size, std::u16string& units);
// UTF-8 as units; false for bytes that are not UTF-8.
bool bPfUnitsFromUTF8(const char* utf8, std::u16string& units);

// Replaces the selection with the units, leaves the caret after them and runs the validation
// procedure when the text changed; text with a character the system script lacks, or that would
// make the text longer than a selection can count, is not taken in.
void vPfEditTextInsert(PfControlObject* control, const std::u16string& units);
// Runs the control's validation procedure, if it has one.
void vPfEditTextValidate(PfControlObject* control);

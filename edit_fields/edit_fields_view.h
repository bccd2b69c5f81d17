// Text entry fields of the profile settings view: access to an edit field's text and
// selection, the event handling that judges keys, pastes and inline input, and the duplicate
// checks of the file name.
#pragma once

#include "edit_fields/edit_fields.h"
#include "platform/EditText.h"
#include "plugin/plugin.h"

// ---- Edit field access ----

OSStatus GetEditTextText(ControlRef field, UInt8* text);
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
// Replaces the selection with the bytes and puts the caret after them.
OSStatus ReplaceEditTextCurSelText(ControlRef field, const UInt8* text);

// ---- Event handling ----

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

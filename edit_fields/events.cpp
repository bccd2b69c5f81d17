// Edit field event handling: judges key presses, pastes and inline input before the edit field
// applies them, tracks the focused field, and strips refused characters after a change.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "edit_fields/edit_fields.h"
#include "platform/Scrap.h"
#include "profile_settings/profile_settings.h"

const EventTypeSpec editCtrlSpec[kEditCtrlEventCount] = {
    {kEventClassKeyboard, kEventRawKeyDown},
    {kEventClassKeyboard, kEventRawKeyRepeat},
    {kEventClassCommand, kEventCommandProcess},
    {kEventClassControl, kEventControlSetFocusPart},
    {kEventClassTextInput, kEventTextInputEndInlineInput},
    {kEventClassTextInput, kEventTextInputUpdateActiveInputArea},
    {kEventClassTextInput, kEventTextInputUnicodeForKeyEvent},
    {kEventClassControl, kEventControlDeactivate},
    {kEventClassTextInput, kEventTextInputGetSelectedText},
    {kEventClassTextInput, kEventTextInputUnicodeText},
};

namespace {

constexpr OSStatus kConsumed = noErr;
constexpr OSStatus kPass = kStatusEventNotHandled;

constexpr char kTraceControl[] = "[CUS] kEventClassControl <Enter>";
constexpr char kTraceCommand[] = "[CUS] kEventClassCommand <Enter>";
constexpr char kTraceKeyboard[] = "[CUS] kEventClassKeyboard <Enter>";
constexpr char kTraceTextInput[] = "[CUS] kEventClassTextInput <Enter>";
constexpr char kTraceDefault[] = "[CUS] default Event  <Enter>";

constexpr UInt8 kPasteKeyCharacter = 'v';
constexpr UInt8 kBackslash = 92;
constexpr UInt8 kPeriod = '.';
// No key adds to a text of this many bytes or more.
constexpr UInt8 kRawKeyFullLength = 254;

// Buffers of the event texts and of the would-be file name. A text read into one of them
// keeps at least one zero byte after it, since it is used as a NUL-terminated string.
constexpr UInt32 kKeyTextBytes = 256;
constexpr UInt32 kWouldBeBytes = 255;
constexpr UInt32 kWouldBeTextLimit = kWouldBeBytes - 1;

// The two units of a character beyond the 16-bit range.
constexpr UniChar kHighSurrogateFirst = 0xD800;
constexpr UniChar kHighSurrogateLast = 0xDBFF;
constexpr UniChar kLowSurrogateFirst = 0xDC00;
constexpr UniChar kLowSurrogateLast = 0xDFFF;

// Shape of an 8.3 name while it is typed.
constexpr size_t kBaseNameBytes = 8;
constexpr size_t kExtensionBytes = 3;

// A change refused for reason: the event is consumed and the reason kept for the view.
OSStatus MyRefuse(CustomContext* custom, SInt32 reason) {
  custom->editFieldState.lastRefusal = reason;
  return kConsumed;
}

// A change allowed: the field's standard handling goes on, and no refusal stands.
OSStatus MyAllow(CustomContext* custom) {
  custom->editFieldState.lastRefusal = kEditRefusalNone;
  return kPass;
}

// The edit field's control ID number; 0 when it has none.
SInt32 iMyFieldID(ControlRef field) {
  ControlID id{};
  if (GetControlID(field, &id) != noErr) return 0;
  return id.id;
}

// The byte length of the field's whole text; 0 on failure.
UInt32 iMyTextLength(ControlRef field) {
  UInt32 length = 0;
  return GetEditTextTextLength(field, &length) == noErr ? length : 0;
}

// The byte length of the field's whole selected text; 0 without a selection or on failure.
UInt32 iMySelectedLength(ControlRef field) {
  UInt32 length = 0;
  return GetEditTextCurSelTextLength(field, &length) == noErr ? length : 0;
}

// The field's text length in UTF-16 units; 0 when it can't be read.
SInt32 iMyUnitLength(ControlRef field) {
  CFStringRef text = nullptr;
  if (GetEditTextCFString(field, &text) != noErr || text == nullptr) return 0;
  const SInt32 length = SInt32(CFStringGetLength(text));
  CFRelease(text);
  return length;
}

bool bMyIsHighSurrogate(UniChar unit) {
  return unit >= kHighSurrogateFirst && unit <= kHighSurrogateLast;
}
bool bMyIsLowSurrogate(UniChar unit) {
  return unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast;
}

// The offset itself, or the one after the character that it would split (between the two
// units of a surrogate pair).
SInt16 iMyPastSplitCharacter(ControlRef field, SInt16 offset) {
  CFStringRef text = nullptr;
  if (offset <= 0 || GetEditTextCFString(field, &text) != noErr || text == nullptr) return offset;
  const CFIndex length = CFStringGetLength(text);
  const bool splits = offset < length &&
                      bMyIsHighSurrogate(CFStringGetCharacterAtIndex(text, offset - 1)) &&
                      bMyIsLowSurrogate(CFStringGetCharacterAtIndex(text, offset));
  CFRelease(text);
  return splits ? SInt16(offset + 1) : offset;
}

// The 8.3 shape while typing: at most one period, at most 8 bytes before it and 3 after it.
bool bMyKeepsTypingShape(const char* text) {
  const size_t length = std::strlen(text);
  if (length == 0) return true;
  const char* period = static_cast<const char*>(std::memchr(text, kPeriod, length));
  if (period == nullptr) return length <= kBaseNameBytes;
  if (std::memchr(period + 1, kPeriod, length - size_t(period - text) - 1) != nullptr) {
    return false;
  }
  const size_t base = size_t(period - text);
  return base <= kBaseNameBytes && length - base - 1 <= kExtensionBytes;
}

// What an edit of the file name is: a key (Backspace, Delete, or a byte to insert) or a paste.
struct WouldBeEdit {
  bool paste;
  UInt8 key;
  const char* pasted;
};

// Builds in wouldBe (kWouldBeBytes, zero-filled) the file name that the edit leaves of text
// (n bytes, selection s..e, already within 0..n); false when it wouldn't fit.
bool bMyBuildWouldBe(const UInt8* text, UInt32 n, UInt32 s, UInt32 e, const WouldBeEdit& edit,
                     char* wouldBe) {
  const char* insert = "";
  size_t insertLength = 0;
  char key[2] = {char(edit.key), 0};
  UInt32 cutStart = s, cutEnd = e;
  if (edit.paste) {
    insert = edit.pasted;
    insertLength = std::strlen(insert);
  } else if (edit.key == kBackspaceCharCode) {
    if (s == e) cutStart = s > 0 ? s - 1 : s;
  } else if (edit.key == kDeleteCharCode) {
    if (s == e) cutEnd = e < n ? e + 1 : e;
  } else {
    insert = key;
    insertLength = 1;
  }
  if (n - (cutEnd - cutStart) + insertLength > kWouldBeTextLimit) return false;
  size_t at = 0;
  std::memcpy(wouldBe, text, cutStart);
  at += cutStart;
  std::memcpy(wouldBe + at, insert, insertLength);
  at += insertLength;
  std::memcpy(wouldBe + at, text + cutEnd, n - cutEnd);
  return true;
}

// Judges the would-be file name of an edit of the field's text (length-prefixed) and, when
// asked, runs the duplicate check on it; false when the shape breaks or the text can't be read.
Boolean bMyJudgeWouldBe(CustomContext* custom, bool checkDuplicates, const UInt8* text,
                        const WouldBeEdit& edit) {
  if (custom == nullptr || text == nullptr) return false;
  UInt8 current[kWouldBeBytes] = {};
  const UInt32 n = text[0];
  if (n > kWouldBeTextLimit) return false;
  std::memcpy(current, text + 1, n);

  SInt16 selStart = 0, selEnd = 0;
  if (GetEditTextSelection(custom->profileSettingsControls[kPSFileNameField], &selStart, &selEnd) !=
      noErr) {
    return false;
  }
  if (selStart > selEnd) return false;
  // The selection counts UTF-16 units; a file name holds one byte per unit, and a selection
  // beyond the bytes must not reach past them.
  const UInt32 s = UInt32(std::clamp<SInt32>(selStart, 0, SInt32(n)));
  const UInt32 e = UInt32(std::clamp<SInt32>(selEnd, 0, SInt32(n)));

  char wouldBe[kWouldBeBytes] = {};
  if (!bMyBuildWouldBe(current, n, s, e, edit, wouldBe)) return false;
  if (!bMyKeepsTypingShape(wouldBe)) return false;
  if (checkDuplicates) bProfileAndLocationDuplexOnEditTextWithInput(custom, wouldBe);
  return true;
}

// Reads the event's text as bytes of the system script into a zero-filled buffer of
// kKeyTextBytes, keeping its last byte zero; the text's full size, or 0 when it can't be read.
UInt32 iMyReadEventText(EventRef event, UInt8* buffer) {
  UInt32 size = 0;
  if (GetEventParameter(event, kEventParamTextInputSendText, typeChar, nullptr, kKeyTextBytes - 1,
                        &size, buffer) != noErr) {
    return 0;
  }
  return size;
}

// Set-focus and deactivate events: which edit field holds the focus.
OSStatus oMyControlEvent(EventRef event, ControlRef field, CustomContext* custom) {
  EditFieldState& state = custom->editFieldState;
  switch (GetEventKind(event)) {
    case kEventControlSetFocusPart: {
      ControlRef control = nullptr;
      ControlPartCode part = 0;
      if (GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control,
                            nullptr, &control) != noErr ||
          GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr,
                            sizeof part, nullptr, &part) != noErr) {
        vEditTextValidator(field);
        return kPass;
      }
      const bool losing = part == kControlFocusNoPart || part == kControlFocusNextPart ||
                          part == kControlFocusPrevPart;
      if (losing && control == state.focusedEditField) {
        state.focusedEditField = nullptr;
        state.focusedEditFieldID = 0;
        vEditTextValidator(field);
        return kPass;
      }
      state.focusedEditField = control;
      state.focusedEditFieldID = iMyFieldID(control);
      return kPass;
    }
    case kEventControlDeactivate: {
      ControlRef control = nullptr;
      if (GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control,
                            nullptr, &control) == noErr &&
          control != nullptr && control == state.focusedEditField) {
        Draw1Control(control);
      }
      return kPass;
    }
    default:
      return kPass;
  }
}

// Raw key down and repeat: Command-V asks the paste judgement; Return and backslash never
// reach the field; a nearly full field takes no key.
OSStatus oMyRawKeyEvent(EventRef event, ControlRef field, CustomContext* custom) {
  UInt8 character = 0;
  UInt32 modifiers = 0;
  GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof character, nullptr,
                    &character);
  GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr,
                    &modifiers);
  if ((modifiers & cmdKey) != 0 && character == kPasteKeyCharacter) {
    const OSStatus answer = oHandleEditCommandPasteEvent(custom);
    if (answer == kPass) custom->editState.pasteKeyPending = 1;
    return answer;
  }
  if (character == kBackslash) return MyRefuse(custom, kEditRefusedCharacter);
  if (character == kReturnCharCode) return kConsumed;
  UInt8 text[kPascalStringBytes] = {};
  if (GetEditTextText(field, text) == noErr && text[0] >= kRawKeyFullLength) return kConsumed;
  return kPass;
}

// Update of the active input area (inline input): records the fixed text that the field is
// about to take in, or judges a Japanese backslash as a typed key.
OSStatus oMyInlineUpdate(EventRef event, ControlRef field, CustomContext* custom) {
  EditFieldState& state = custom->editFieldState;
  SInt32 fixLength = 0;
  if (GetEventParameter(event, kEventParamTextInputSendFixLen, typeLongInteger, nullptr,
                        sizeof fixLength, nullptr, &fixLength) != noErr ||
      fixLength == 0) {
    return kPass;
  }
  ScriptLanguageRecord writing{};
  GetEventParameter(event, kEventParamTextInputSendSLRec, typeIntlWritingCode, nullptr,
                    sizeof writing, nullptr, &writing);
  UInt8 text[kKeyTextBytes] = {};
  const UInt32 size = iMyReadEventText(event, text);

  if (state.inlineUpdateCount == 0 && size != 0 && writing.fScript == smJapanese &&
      writing.fLanguage == langJapanese && text[0] == kBackslash) {
    const OSStatus answer = oUnicodeForKeyEvent(event, field, custom);
    state.inlineFixLength = 0;
    state.inlineTextSize = 0;
    state.inlineScript = 0;
    return answer;
  }
  state.inlineFixLength = fixLength;
  state.inlineTextSize = SInt32(size);
  state.inlineScript = writing.fScript;
  state.inlineUpdateCount += 1;
  SInt16 start = 0, end = 0;
  GetEditTextSelection(field, &start, &end);
  state.inlineKeptLength = iMyUnitLength(field) - std::abs(SInt32(end) - SInt32(start));
  return kPass;
}

// The fixed text that the field took in at the last update, selected and validated against
// the field's filter and the room that the rest of its whole text leaves. Only what the field
// took is judged: it may have refused the text, and its validation procedure may have stripped
// part of it; the text it held before stays as it was.
void vMyValidateTakenText(ControlRef field, const EditFieldState& state) {
  const SInt32 id = iMyFieldID(field);
  SInt16 start = 0, end = 0;
  if (GetEditTextSelection(field, &start, &end) != noErr) return;
  const SInt32 taken =
      std::min(state.inlineFixLength / 2, iMyUnitLength(field) - state.inlineKeptLength);
  if (taken <= 0) return;
  start = iMyPastSplitCharacter(field, SInt16(std::max<SInt32>(0, end - taken)));
  if (start >= end) return;
  SetEditTextSelection(field, start, end);
  UInt8 selected[kPascalStringBytes] = {};
  GetEditTextCurSelText(field, selected);
  const SInt32 rest = SInt32(iMyTextLength(field)) - SInt32(iMySelectedLength(field));
  ValidateString(selected, ScriptCode(state.inlineScript), GetEditTextMaxLength(id) - rest,
                 GetFilterEditTextInputKey(id));
  ReplaceEditTextCurSelText(field, selected);
}

// End of inline input: the fixed text is validated, and the record returns to idle.
OSStatus oMyInlineEnd(ControlRef field, CustomContext* custom) {
  EditFieldState& state = custom->editFieldState;
  if (state.inlineFixLength > 0) vMyValidateTakenText(field, state);
  state.inlineFixLength = 0;
  state.inlineTextSize = 0;
  state.inlineScript = 0;
  state.inlineUpdateCount = 0;
  state.inlineKeptLength = 0;
  return kPass;
}

OSStatus oMyCommandEvent(EventRef event, CustomContext* custom) {
  HICommand command{};
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command,
                        nullptr, &command) != noErr) {
    return kPass;
  }
  if (command.commandID != kHICommandPaste) return kPass;
  return oHandleEditCommandPasteEvent(custom);
}

OSStatus oMyTextInputEvent(EventRef event, ControlRef field, CustomContext* custom) {
  switch (GetEventKind(event)) {
    case kEventTextInputUnicodeForKeyEvent:
      return oUnicodeForKeyEvent(event, field, custom);
    case kEventTextInputUpdateActiveInputArea:
      return oMyInlineUpdate(event, field, custom);
    case kEventTextInputEndInlineInput:
      return oMyInlineEnd(field, custom);
    default:
      return kPass;
  }
}

}  // namespace

void vInstallEditCtrlEventHandler(ControlRef field, void* userData) {
  if (field == nullptr) return;
  InstallEventHandler(GetControlEventTarget(field), NewEventHandlerUPP(oEditTextEventHandler),
                      kEditCtrlEventCount, editCtrlSpec, userData, nullptr);
  const ControlEditTextValidationUPP validator =
      NewControlEditTextValidationUPP(vEditTextValidator);
  SetControlData(field, kControlEntireControl, kControlEditTextValidationProcTag, sizeof validator,
                 &validator);
}

OSStatus oEditTextEventHandler(EventHandlerCallRef callRef, EventRef event, void* userData) {
  (void)callRef;
  auto* custom = static_cast<CustomContext*>(userData);
  const UInt32 eventClass = GetEventClass(event);
  if (custom == nullptr) return kPass;
  ControlRef field = custom->editFieldState.focusedEditField;
  switch (eventClass) {
    case kEventClassControl:
      MyDebugMessage(kTraceControl, 0);
      return oMyControlEvent(event, field, custom);
    case kEventClassCommand:
      MyDebugMessage(kTraceCommand, 0);
      return oMyCommandEvent(event, custom);
    case kEventClassKeyboard:
      MyDebugMessage(kTraceKeyboard, 0);
      return oMyRawKeyEvent(event, field, custom);
    case kEventClassTextInput:
      MyDebugMessage(kTraceTextInput, 0);
      return oMyTextInputEvent(event, field, custom);
    default:
      MyDebugMessage(kTraceDefault, SInt32(eventClass));
      return kPass;
  }
}

OSStatus oUnicodeForKeyEvent(EventRef event, ControlRef field, CustomContext* custom) {
  if (custom == nullptr) return kPass;
  if (custom->editState.pasteKeyPending == 1) {
    custom->editState.pasteKeyPending = 0;
    return kPass;
  }
  custom->editState.pasteKeyPending = 0;

  const SInt32 id = iMyFieldID(field);
  const SInt32 type = GetEditTextType(id);
  UInt8 keyText[kKeyTextBytes] = {};
  const UInt32 n = iMyReadEventText(event, keyText);
  if (n == 0) return kPass;
  const char* key = reinterpret_cast<const char*>(keyText);

  if (n == 1) {
    const UInt8 k = keyText[0];
    if (SpecialKeyFilter(SInt8(k))) {
      const bool deletes = k == kBackspaceCharCode || k == kDeleteCharCode;
      if (type != kEditTypeFileName) return deletes ? MyAllow(custom) : kPass;
      if (deletes) {
        UInt8 text[kPascalStringBytes] = {};
        if (GetEditTextText(field, text) != noErr || text[0] == 0) return MyAllow(custom);
        return bFilterTypeDetail(custom, true, text, key) ? MyAllow(custom)
                                                          : MyRefuse(custom, kEditRefusedShape);
      }
      bProfileAndLocationDuplexOnEditText(custom);
      return kPass;
    }
    if (!FilterEditTextInputKey(id, char(k))) {
      bProfileAndLocationDuplexOnEditText(custom);
      return MyRefuse(custom, kEditRefusedCharacter);
    }
  } else if (type >= kEditTypeAscii && type <= kEditTypeFileName) {
    // Multi-byte key text never enters a typed field.
    bProfileAndLocationDuplexOnEditText(custom);
    return MyRefuse(custom, kEditRefusedCharacter);
  }

  const UInt32 wouldBeLength =
      UInt32(SInt32(iMyTextLength(field)) - SInt32(iMySelectedLength(field)) + SInt32(n));
  const bool allowed = UInt32(GetEditTextMaxLength(id)) >= wouldBeLength;
  if (!allowed) return MyRefuse(custom, kEditRefusedFull);
  if (type != kEditTypeFileName) return MyAllow(custom);
  // Only the file name's shape is judged on the field's text.
  UInt8 text[kPascalStringBytes] = {};
  GetEditTextText(field, text);
  return bFilterTypeDetail(custom, true, text, key) ? MyAllow(custom)
                                                    : MyRefuse(custom, kEditRefusedShape);
}

OSStatus oHandleEditCommandPasteEvent(CustomContext* custom) {
  if (custom == nullptr) return kConsumed;
  ControlRef field = custom->editFieldState.focusedEditField;
  const SInt32 id = custom->editFieldState.focusedEditFieldID;

  ScrapRef scrap = nullptr;
  if (GetCurrentScrap(&scrap) != noErr) return kConsumed;
  SInt32 size = 0;
  if (GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size) != noErr) return kPass;
  // The judgement works on a NUL-terminated copy in a 255-byte buffer; a longer text fits no
  // field and is refused rather than cut.
  if (size < 0 || size >= SInt32(kWouldBeBytes)) return MyRefuse(custom, kEditRefusedFull);
  char pasted[kWouldBeBytes] = {};
  SInt32 read = size;
  GetScrapFlavorData(scrap, kScrapFlavorTypeText, &read, pasted);

  UInt8 text[kPascalStringBytes] = {};
  if (GetEditTextText(field, text) != noErr) return kConsumed;
  const SInt32 selected = SInt32(iMySelectedLength(field));

  if (GetEditTextType(id) != kEditTypeFileName) {
    return SInt32(iMyTextLength(field)) - selected + size > GetEditTextMaxLength(id)
               ? MyRefuse(custom, kEditRefusedFull)
               : MyAllow(custom);
  }
  // The file name is judged up to the text's first zero byte; the field would take all of it.
  if (std::strlen(pasted) != size_t(size)) return MyRefuse(custom, kEditRefusedCharacter);
  return bFilterTypeDetailWithPaste(custom, text, pasted) ? MyAllow(custom)
                                                          : MyRefuse(custom, kEditRefusedShape);
}

void vEditTextValidator(ControlRef field) {
  const SInt32 id = iMyFieldID(field);
  CFStringRef text = nullptr;
  if (GetEditTextCFString(field, &text) != noErr || text == nullptr) return;

  const CFIndex oldLength = CFStringGetLength(text);
  UInt8 utf8[kPascalStringBytes] = {};
  CFIndex used = 0;
  const CFIndex converted = CFStringGetBytes(text, CFRangeMake(0, oldLength), kCFStringEncodingUTF8,
                                             0, false, utf8 + 1, kPascalStringBytes - 1, &used);
  utf8[0] = UInt8(used);
  if (converted != oldLength || !ValidateString(utf8, smUnicodeScript, kPascalStringBytes - 1,
                                                GetFilterEditTextInputKey(id))) {
    CFRelease(text);
    return;
  }
  SInt16 start = 0, end = 0;
  GetEditTextSelection(field, &start, &end);
  CFRelease(text);
  // What the filter stripped (after a paste or inline input) was refused.
  if (CustomContext* custom = MyCurrentCustomContext())
    custom->editFieldState.lastRefusal = kEditRefusedCharacter;

  CFStringRef filtered =
      CFStringCreateWithBytes(nullptr, utf8 + 1, utf8[0], kCFStringEncodingUTF8, false);
  if (filtered == nullptr) return;
  SetEditTextCFString(field, filtered, true);
  const CFIndex newLength = CFStringGetLength(filtered);
  CFRelease(filtered);
  const SInt16 caret = SInt16(start + newLength - oldLength);
  SetEditTextSelection(field, caret, caret);
  Draw1Control(field);
}

Boolean bFilterTypeDetail(CustomContext* custom, Boolean checkDuplicates, const UInt8* text,
                          const char* keyText) {
  if (keyText == nullptr) return false;
  return bMyJudgeWouldBe(custom, checkDuplicates, text,
                         WouldBeEdit{false, UInt8(keyText[0]), nullptr});
}

Boolean bFilterTypeDetailWithPaste(CustomContext* custom, const UInt8* text, const char* pasted) {
  if (pasted == nullptr) return false;
  return bMyJudgeWouldBe(custom, true, text, WouldBeEdit{true, 0, pasted});
}

// Edit-text controls and their events: the system script, the standard editing of keys, key
// text, pastes and inline input that no handler took, focus moves, and the user actions that
// type, press keys, paste, compose and focus.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core_internal.h"
#include "platform/Scrap.h"
#include "toolkit_edit_internal.h"

namespace {

ScriptCode gSystemScript = smRoman;

constexpr char16_t kHighSurrogateFirst = 0xD800;
constexpr char16_t kHighSurrogateLast = 0xDBFF;
constexpr char16_t kLowSurrogateFirst = 0xDC00;
constexpr char16_t kLowSurrogateLast = 0xDFFF;
constexpr char16_t kCarriageReturn = u'\r';

bool bIsHigh(char16_t u) {
  return u >= kHighSurrogateFirst && u <= kHighSurrogateLast;
}
bool bIsLow(char16_t u) {
  return u >= kLowSurrogateFirst && u <= kLowSurrogateLast;
}

PfControlObject* MyControl(ControlRef ref) {
  return PfToolkitAs<PfControlObject>(ref, kPfTypeControl);
}
PfWindowObject* MyWindow(WindowRef ref) {
  return PfToolkitAs<PfWindowObject>(ref, kPfTypeWindow);
}

// The units of a parameter held as typeUnicodeText; empty when the event lacks it.
std::u16string MyUnicodeParameter(EventRef event, EventParamName name) {
  UInt32 size = 0;
  if (GetEventParameter(event, name, typeUnicodeText, nullptr, 0, &size, nullptr) != noErr)
    return std::u16string();
  std::u16string units(size / sizeof(char16_t), u'\0');
  GetEventParameter(event, name, typeUnicodeText, nullptr, UInt32(units.size() * sizeof(char16_t)),
                    nullptr, units.data());
  return units;
}

void vSetUnicodeParameter(EventRef event, EventParamName name, const std::u16string& units) {
  SetEventParameter(event, name, typeUnicodeText, UInt32(units.size() * sizeof(char16_t)),
                    units.data());
}

// The character's one byte in the system script; 0 when the script lacks it or needs more.
UInt8 MyCharCode(const std::u16string& units) {
  UInt8 bytes[4] = {};
  CFIndex used = 0;
  const CFIndex converted = PfEncodeUnits(units.data(), units.size(), PfSystemScriptEncoding(), 0,
                                          false, bytes, sizeof bytes, &used);
  return converted == CFIndex(units.size()) && used == 1 ? bytes[0] : 0;
}

// Routes a new event built by fill from target; its status.
template <typename Fill>
OSStatus MySend(PfEventTargetObject* target, UInt32 eventClass, UInt32 eventKind, Fill fill) {
  EventRef event = nullptr;
  CreateEvent(nullptr, eventClass, eventKind, 0, 0, &event);
  fill(event);
  const OSStatus status = SendEventToEventTarget(event, target);
  ReleaseEvent(event);
  return status;
}

OSStatus MySendFocusPart(PfControlObject* control, ControlPartCode part) {
  return MySend(control, kEventClassControl, kEventControlSetFocusPart, [&](EventRef event) {
    ControlRef direct = control;
    SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof direct, &direct);
    SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
  });
}

// Moves the window's focus to control (null: nowhere): the losing control is told first.
OSStatus MyMoveFocus(PfWindowObject* window, PfControlObject* control) {
  PfControlObject* losing = window->focus;
  if (losing == control) return noErr;
  if (losing != nullptr) MySendFocusPart(losing, kControlFocusNoPart);
  if (!bToolkitIsLive(window)) return kPfInvalidReferenceErr;
  window->focus = control;
  vPfNotifyWindow(kPfChangeFocus, window, control);
  return control != nullptr ? MySendFocusPart(control, kControlEditTextPart) : noErr;
}

// The edit-text controls of the tree in depth-first embedding order that a person can reach.
void vCollectEditFields(PfControlObject* control, std::vector<PfControlObject*>& fields) {
  for (PfControlObject* child : control->children) {
    if (child->kind == kControlKindEditUnicodeText && PfCheckReachable(child) == noErr)
      fields.push_back(child);
    vCollectEditFields(child, fields);
  }
}

// Tab and Shift-Tab: the focus goes to the next (previous) edit field. Past the last (first)
// field it leaves the fields, and the key is left unhandled: the host's keyboard navigation
// takes the focus on to its other controls, so that no person is kept inside the fields.
OSStatus MyAdvanceFocus(PfControlObject* from, bool backwards) {
  PfWindowObject* window = from->window;
  if (window == nullptr || window->root == nullptr) return eventNotHandledErr;
  std::vector<PfControlObject*> fields;
  vCollectEditFields(window->root, fields);
  size_t at = 0;
  while (at < fields.size() && fields[at] != from) ++at;
  const bool last = at == fields.size() || (backwards ? at == 0 : at + 1 == fields.size());
  if (last) {
    MyMoveFocus(window, nullptr);
    return eventNotHandledErr;
  }
  MyMoveFocus(window, fields[backwards ? at - 1 : at + 1]);
  return noErr;
}

// Backspace and Delete: the selection goes, or one character before (after) the caret.
void vDeleteKey(PfControlObject* control, PfEditTextData* edit, bool forward) {
  size_t from = size_t(std::min(edit->selStart, edit->selEnd));
  size_t to = size_t(std::max(edit->selStart, edit->selEnd));
  if (from == to) {
    if (forward) {
      if (to >= edit->text.size()) return;
      to += (bIsHigh(edit->text[to]) && to + 1 < edit->text.size() && bIsLow(edit->text[to + 1]))
                ? 2
                : 1;
    } else {
      if (from == 0) return;
      from -= (from >= 2 && bIsLow(edit->text[from - 1]) && bIsHigh(edit->text[from - 2])) ? 2 : 1;
    }
  }
  edit->selStart = SInt16(from);
  edit->selEnd = SInt16(to);
  vPfEditTextInsert(control, std::u16string());
}

// The offset one character before (after) at, never splitting a surrogate pair.
SInt16 iStepCharacter(const std::u16string& text, SInt16 at, bool forward) {
  const SInt16 end = SInt16(std::min<size_t>(text.size(), 0x7FFF));
  if (forward) {
    if (at >= end) return end;
    const bool pair = at + 1 < end && bIsHigh(text[size_t(at)]) && bIsLow(text[size_t(at) + 1]);
    return SInt16(at + (pair ? 2 : 1));
  }
  if (at <= 0) return 0;
  const bool pair = at >= 2 && bIsLow(text[size_t(at) - 1]) && bIsHigh(text[size_t(at) - 2]);
  return SInt16(at - (pair ? 2 : 1));
}

// Arrows, Home and End move the caret; Command with Left or Right goes to the start or the
// end. Without Shift a selection collapses toward the arrow; with Shift the caret moves from
// where it stands and the selection runs from its anchor to the caret.
void vMoveCaret(PfControlObject* control, PfEditTextData* edit, UInt8 key, UInt32 modifiers) {
  const SInt16 from = std::min(edit->selStart, edit->selEnd);
  const SInt16 to = std::max(edit->selStart, edit->selEnd);
  const SInt16 end = SInt16(std::min<size_t>(edit->text.size(), 0x7FFF));
  const bool extend = (modifiers & shiftKey) != 0;
  const bool whole = (modifiers & cmdKey) != 0;
  const SInt16 caret = edit->caretAtStart ? from : to;
  const SInt16 anchor = edit->caretAtStart ? to : from;
  SInt16 moved = caret;
  switch (key) {
    case kLeftArrowCharCode:
      moved = whole               ? 0
              : extend || from == to ? iStepCharacter(edit->text, extend ? caret : from, false)
                                     : from;
      break;
    case kRightArrowCharCode:
      moved = whole               ? end
              : extend || from == to ? iStepCharacter(edit->text, extend ? caret : to, true)
                                     : to;
      break;
    case kUpArrowCharCode:
    case kHomeCharCode:
      moved = 0;
      break;
    default:
      moved = end;
      break;
  }
  const SInt16 start = extend ? std::min(anchor, moved) : moved;
  const SInt16 stop = extend ? std::max(anchor, moved) : moved;
  const bool atStart = extend && moved < anchor;
  if (edit->selStart == start && edit->selEnd == stop && edit->caretAtStart == atStart) return;
  edit->selStart = start;
  edit->selEnd = stop;
  edit->caretAtStart = atStart;
  vPfNotifyControl(kPfChangeEditSelection, control);
}

// Select All: the whole text, the caret at its end.
void vSelectAll(PfControlObject* control, PfEditTextData* edit) {
  const SInt16 end = SInt16(std::min<size_t>(edit->text.size(), 0x7FFF));
  if (edit->selStart == 0 && edit->selEnd == end && !edit->caretAtStart) return;
  edit->selStart = 0;
  edit->selEnd = end;
  edit->caretAtStart = false;
  vPfNotifyControl(kPfChangeEditSelection, control);
}

// Pastes the clipboard's "TEXT" at the selection; nothing without that flavour. Only the
// system script's text is pasted, so that what a paste judgement measured is what arrives.
bool bPasteText(PfControlObject* control) {
  ScrapRef scrap = nullptr;
  SInt32 size = 0;
  if (GetCurrentScrap(&scrap) != noErr ||
      GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size) != noErr) {
    return false;
  }
  std::string bytes(size_t(size), '\0');
  if (GetScrapFlavorData(scrap, kScrapFlavorTypeText, &size, bytes.data()) != noErr) return false;
  std::u16string units;
  if (!bPfUnitsFromSystemBytes(reinterpret_cast<const UInt8*>(bytes.data()), size_t(size), units))
    return false;
  vPfEditTextInsert(control, units);
  return true;
}

// The text of a key that no handler took.
OSStatus MyStandardKeyText(PfControlObject* control, PfEditTextData* edit, EventRef event) {
  EventRef rawKey = nullptr;
  UInt32 modifiers = 0;
  if (GetEventParameter(event, kEventParamTextInputSendKeyboardEvent, typeEventRef, nullptr,
                        sizeof rawKey, nullptr, &rawKey) == noErr) {
    GetEventParameter(rawKey, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers,
                      nullptr, &modifiers);
  }
  const std::u16string text = MyUnicodeParameter(event, kEventParamTextInputSendText);
  if (text.empty()) return eventNotHandledErr;
  const bool arrow = text.size() == 1 && (text[0] == kLeftArrowCharCode ||
                                          text[0] == kRightArrowCharCode);
  if ((modifiers & cmdKey) != 0 && !arrow) {
    // Command-V is the paste key, Command with an arrow moves to an end; Command with any
    // other character, a capital V included, edits nothing.
    if (text != u"v") return eventNotHandledErr;
    return bPasteText(control) ? noErr : eventNotHandledErr;
  }
  const char16_t unit = text[0];
  if (text.size() > 1 || (unit >= 0x20 && unit != kDeleteCharCode)) {
    vPfEditTextInsert(control, text);
    return noErr;
  }
  switch (UInt8(unit)) {
    case kBackspaceCharCode:
      vDeleteKey(control, edit, false);
      return noErr;
    case kDeleteCharCode:
      vDeleteKey(control, edit, true);
      return noErr;
    case kLeftArrowCharCode:
    case kRightArrowCharCode:
    case kUpArrowCharCode:
    case kDownArrowCharCode:
    case kHomeCharCode:
    case kEndCharCode:
      vMoveCaret(control, edit, UInt8(unit), modifiers);
      return noErr;
    case kTabCharCode:
      return MyAdvanceFocus(control, (modifiers & shiftKey) != 0);
    case kReturnCharCode:
      if (edit->singleLine) return eventNotHandledErr;
      vPfEditTextInsert(control, std::u16string(1, kCarriageReturn));
      return noErr;
    default:
      // Escape, Enter, Help, Page Up, Page Down and other control codes don't edit a field.
      return eventNotHandledErr;
  }
}

// An inline-input update that no handler took: the fixed part of the text is taken in; the
// rest stays with the input method until it is fixed.
OSStatus MyStandardInlineUpdate(PfControlObject* control, EventRef event) {
  SInt32 fixLength = 0;
  GetEventParameter(event, kEventParamTextInputSendFixLen, typeLongInteger, nullptr,
                    sizeof fixLength, nullptr, &fixLength);
  const std::u16string text = MyUnicodeParameter(event, kEventParamTextInputSendText);
  const size_t fixed = std::min<size_t>(text.size(), size_t(std::max<SInt32>(fixLength, 0)) / 2);
  if (fixed == 0) return noErr;
  vPfEditTextInsert(control, text.substr(0, fixed));
  return noErr;
}

// A raw key that no handler took becomes the text-input event for the key, from the same
// target.
OSStatus MyStandardRawKey(PfEventHandlerCallObject& call) {
  EventRef rawKey = call.event;
  std::u16string text = MyUnicodeParameter(rawKey, kEventParamKeyUnicodes);
  if (text.empty()) {
    UInt8 code = 0;
    GetEventParameter(rawKey, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof code, nullptr,
                      &code);
    if (!bPfUnitsFromSystemBytes(&code, 1, text)) return eventNotHandledErr;
  }
  return MySend(call.origin, kEventClassTextInput, kEventTextInputUnicodeForKeyEvent,
                [&](EventRef event) {
                  vSetUnicodeParameter(event, kEventParamTextInputSendText, text);
                  SetEventParameter(event, kEventParamTextInputSendKeyboardEvent, typeEventRef,
                                    sizeof rawKey, &rawKey);
                });
}

// Sends a raw key for the character from the window's focus.
OSStatus MySendRawKey(PfWindowObject* window, UInt8 charCode, UInt32 modifiers,
                      const std::u16string& units) {
  PfControlObject* focus = window->focus;
  if (focus == nullptr) return errItemNotFound;
  return MySend(focus, kEventClassKeyboard, kEventRawKeyDown, [&](EventRef event) {
    SetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, sizeof charCode, &charCode);
    SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
    vSetUnicodeParameter(event, kEventParamKeyUnicodes, units);
  });
}

}  // namespace

// ---- System script ----

OSStatus PfSetSystemScript(ScriptCode script) {
  if (script != smRoman && script != smJapanese) return paramErr;
  gSystemScript = script;
  return noErr;
}

ScriptCode PfGetSystemScript() {
  return gSystemScript;
}

CFStringEncoding PfSystemScriptEncoding() {
  return gSystemScript == smJapanese ? kCFStringEncodingMacJapanese : kCFStringEncodingMacRoman;
}

OSStatus GetTextServiceLanguage(ScriptLanguageRecord* language) {
  if (language == nullptr) return paramErr;
  language->fScript = gSystemScript;
  language->fLanguage = gSystemScript == smJapanese ? langJapanese : langEnglish;
  return noErr;
}

// ---- Hooks of the event system ----

bool bPfCoerceEventParameter(const PfEventParameter& parameter, EventParamType desiredType,
                             UInt32 bufferSize, EventParamType* outActualType,
                             UInt32* outActualSize, void* outData) {
  if (parameter.type != typeUnicodeText || desiredType != typeChar) return false;
  std::u16string units(parameter.bytes.size() / sizeof(char16_t), u'\0');
  if (!units.empty()) std::memcpy(units.data(), parameter.bytes.data(), units.size() * 2);
  // Text with a character the system script lacks has no byte form.
  if (!bPfSystemScriptHolds(units)) return false;
  const std::string bytes = PfSystemBytesOf(units);
  if (outActualType != nullptr) *outActualType = typeChar;
  if (outActualSize != nullptr) *outActualSize = UInt32(bytes.size());
  if (outData != nullptr && !bytes.empty())
    std::memcpy(outData, bytes.data(), std::min<size_t>(bufferSize, bytes.size()));
  return true;
}

bool bPfEditTextStandardHandling(PfEventHandlerCallObject& call, OSStatus* status) {
  const UInt32 eventClass = call.event->eventClass;
  const UInt32 eventKind = call.event->eventKind;
  if (eventClass == kEventClassKeyboard &&
      (eventKind == kEventRawKeyDown || eventKind == kEventRawKeyRepeat)) {
    *status = MyStandardRawKey(call);
    return true;
  }
  PfControlObject* control = PfToolkitAs<PfControlObject>(call.origin, kPfTypeControl);
  PfEditTextData* edit = PfEditTextOf(control);
  if (edit == nullptr) return false;
  if (eventClass == kEventClassTextInput && eventKind == kEventTextInputUnicodeForKeyEvent) {
    *status = MyStandardKeyText(control, edit, call.event);
    return true;
  }
  if (eventClass == kEventClassTextInput && eventKind == kEventTextInputUpdateActiveInputArea) {
    *status = MyStandardInlineUpdate(control, call.event);
    return true;
  }
  if (eventClass == kEventClassCommand && eventKind == kEventCommandProcess) {
    HICommand command{};
    if (GetEventParameter(call.event, kEventParamDirectObject, typeHICommand, nullptr,
                          sizeof command, nullptr, &command) != noErr ||
        (command.commandID != kHICommandPaste && command.commandID != kHICommandSelectAll)) {
      return false;
    }
    if (command.commandID == kHICommandSelectAll) {
      vSelectAll(control, edit);
      *status = noErr;
      return true;
    }
    *status = bPasteText(control) ? noErr : eventNotHandledErr;
    return true;
  }
  return false;
}

// ---- User actions ----

OSStatus PfUserFocusControl(ControlRef ref) {
  PfControlObject* control = MyControl(ref);
  if (control == nullptr) return kPfInvalidReferenceErr;
  const OSStatus reachable = PfCheckReachable(control);
  if (reachable != noErr) return reachable;
  return MyMoveFocus(control->window, control);
}

OSStatus PfUserTypeText(WindowRef ref, const char* utf8) {
  PfWindowObject* window = MyWindow(ref);
  if (window == nullptr) return kPfInvalidReferenceErr;
  std::u16string units;
  if (!bPfUnitsFromUTF8(utf8, units)) return paramErr;
  if (window->focus == nullptr) return errItemNotFound;
  for (size_t i = 0; i < units.size();) {
    const size_t length =
        (bIsHigh(units[i]) && i + 1 < units.size() && bIsLow(units[i + 1])) ? 2 : 1;
    const std::u16string character = units.substr(i, length);
    i += length;
    // A handler may move the focus (or dispose the window) while the text is typed.
    if (!bToolkitIsLive(window)) return kPfInvalidReferenceErr;
    const OSStatus status = MySendRawKey(window, MyCharCode(character), 0, character);
    if (status == errItemNotFound) return status;
  }
  return noErr;
}

OSStatus PfUserPressKey(WindowRef ref, UInt8 charCode, UInt32 modifiers) {
  PfWindowObject* window = MyWindow(ref);
  if (window == nullptr) return kPfInvalidReferenceErr;
  std::u16string units;
  if (!bPfUnitsFromSystemBytes(&charCode, 1, units)) units.clear();
  return MySendRawKey(window, charCode, modifiers, units);
}

OSStatus PfUserPaste(WindowRef ref, const char* utf8) {
  PfWindowObject* window = MyWindow(ref);
  if (window == nullptr) return kPfInvalidReferenceErr;
  std::u16string units;
  if (!bPfUnitsFromUTF8(utf8, units)) return paramErr;
  ScrapRef scrap = nullptr;
  GetCurrentScrap(&scrap);
  ClearCurrentScrap();
  const std::string bytes = PfSystemBytesOf(units);
  PutScrapFlavor(scrap, kScrapFlavorTypeText, kScrapFlavorMaskNone, SInt32(bytes.size()),
                 bytes.data());
  PutScrapFlavor(scrap, kScrapFlavorTypeUnicode, kScrapFlavorMaskNone,
                 SInt32(units.size() * sizeof(char16_t)), units.data());
  return PfUserSendCommand(ref, kHICommandPaste);
}

OSStatus PfUserInlineInput(WindowRef ref, const char* utf8, ScriptCode script, SInt16 language) {
  PfWindowObject* window = MyWindow(ref);
  if (window == nullptr) return kPfInvalidReferenceErr;
  std::u16string units;
  if (!bPfUnitsFromUTF8(utf8, units)) return paramErr;
  PfControlObject* focus = window->focus;
  if (focus == nullptr) return errItemNotFound;
  CFRetain(focus);
  const OSStatus status =
      MySend(focus, kEventClassTextInput, kEventTextInputUpdateActiveInputArea, [&](EventRef e) {
        const SInt32 fixLength = SInt32(units.size() * sizeof(char16_t));
        const ScriptLanguageRecord writing{script, language};
        vSetUnicodeParameter(e, kEventParamTextInputSendText, units);
        SetEventParameter(e, kEventParamTextInputSendFixLen, typeLongInteger, sizeof fixLength,
                          &fixLength);
        SetEventParameter(e, kEventParamTextInputSendSLRec, typeIntlWritingCode, sizeof writing,
                          &writing);
      });
  if (bToolkitIsLive(focus))
    MySend(focus, kEventClassTextInput, kEventTextInputEndInlineInput, [](EventRef) {});
  CFRelease(focus);
  return status;
}

OSStatus PfUserDeactivateWindow(WindowRef ref) {
  PfWindowObject* window = MyWindow(ref);
  if (window == nullptr || window->root == nullptr) return kPfInvalidReferenceErr;
  std::vector<PfControlObject*> controls;
  std::vector<PfControlObject*> pending{window->root};
  while (!pending.empty()) {
    PfControlObject* control = pending.back();
    pending.pop_back();
    if (control != window->root) controls.push_back(control);
    for (auto it = control->children.rbegin(); it != control->children.rend(); ++it)
      pending.push_back(*it);
  }
  for (PfControlObject* control : controls) CFRetain(control);
  for (PfControlObject* control : controls)
    if (bToolkitIsLive(control)) PfSendControlEvent(control, kEventControlDeactivate);
  for (PfControlObject* control : controls) CFRelease(control);
  return noErr;
}

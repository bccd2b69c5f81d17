// Edit field access: the text, password text, selection and settings of an edit-text control,
// and reading and replacing its selected text.
#include <memory>
#include <type_traits>

#include "edit_fields/edit_fields.h"

namespace {

constexpr UInt32 kMaxTextBytes = 255;

using CFStringOwner = CFPtr<CFStringRef>;

// Redraws the field after a successful data call, when asked to.
OSStatus MyDrawAfter(ControlRef field, OSStatus status, bool draw) {
  if (status == noErr && draw) Draw1Control(field);
  return status;
}

// Sets a length-prefixed byte string under tag; -50 without a field or a string.
OSStatus MySetBytes(ControlRef field, ResType tag, const UInt8* text, Boolean draw) {
  if (field == nullptr || text == nullptr) return kStatusMissingArgument;
  return MyDrawAfter(field, SetControlData(field, kControlEntireControl, tag, text[0], text + 1),
                     draw);
}

// Sets a string reference under tag; -50 without a field.
OSStatus MySetString(ControlRef field, ResType tag, CFStringRef text, Boolean draw) {
  if (field == nullptr) return kStatusMissingArgument;
  return MyDrawAfter(field, SetControlData(field, kControlEntireControl, tag, sizeof text, &text),
                     draw);
}

// Reads a new string reference under tag; -50 without a field or an output.
OSStatus MyGetString(ControlRef field, ResType tag, CFStringRef* text) {
  if (field == nullptr || text == nullptr) return kStatusMissingArgument;
  return GetControlData(field, kControlEntireControl, tag, sizeof *text, text, nullptr);
}

// Runs read while the field holds only its selected text, then restores the text and the
// selection: the field converts only its whole text. With nothing selected read doesn't run.
template <typename Read>
OSStatus MyReadSelectionAsText(ControlRef field, Read read) {
  SInt16 start = 0, end = 0;
  OSStatus status = GetEditTextSelection(field, &start, &end);
  if (status != noErr) return status;
  if (start >= end) return noErr;

  CFStringRef fullText = nullptr;
  status = GetEditTextCFString(field, &fullText);
  if (status != noErr) return status;
  CFStringOwner full(fullText);
  {
    CFStringOwner selected(
        CFStringCreateWithSubstring(nullptr, full.get(), CFRangeMake(start, end - start)));
    SetEditTextCFString(field, selected.get(), true);
  }
  const OSStatus readStatus = read();
  SetEditTextCFString(field, full.get(), true);
  SetEditTextSelection(field, start, end);
  return readStatus;
}

}  // namespace

OSStatus GetEditTextText(ControlRef field, UInt8* text) {
  if (field == nullptr || text == nullptr) return kStatusMissingArgument;
  UInt32 actual = 0;
  const OSStatus status = GetControlData(field, kControlEntireControl, kControlEditTextTextTag,
                                         kMaxTextBytes, text + 1, &actual);
  // A longer text is cut to what the length byte can say.
  if (status == noErr) text[0] = UInt8(actual > kMaxTextBytes ? kMaxTextBytes : actual);
  return status;
}

OSStatus GetEditTextCFString(ControlRef field, CFStringRef* text) {
  return MyGetString(field, kControlEditTextCFStringTag, text);
}

OSStatus GetEditTextPasswordCFString(ControlRef field, CFStringRef* text) {
  return MyGetString(field, kControlEditTextPasswordCFStringTag, text);
}

OSStatus SetEditTextText(ControlRef field, const UInt8* text, Boolean draw) {
  return MySetBytes(field, kControlEditTextTextTag, text, draw);
}

OSStatus SetEditTextCFString(ControlRef field, CFStringRef text, Boolean draw) {
  return MySetString(field, kControlEditTextCFStringTag, text, draw);
}

OSStatus SetEditTextPasswordText(ControlRef field, const UInt8* text, Boolean draw) {
  return MySetBytes(field, kControlEditTextPasswordTag, text, draw);
}

OSStatus SetEditTextPasswordCFString(ControlRef field, CFStringRef text, Boolean draw) {
  return MySetString(field, kControlEditTextPasswordCFStringTag, text, draw);
}

OSStatus SetEditTextSingleLine(ControlRef field, Boolean singleLine) {
  if (field == nullptr) return kStatusMissingArgument;
  return SetControlData(field, kControlEntireControl, kControlEditTextSingleLineTag,
                        sizeof singleLine, &singleLine);
}

OSStatus SetEditTextKeyScriptBehavior(ControlRef field, SInt32 behavior) {
  if (field == nullptr) return kStatusMissingArgument;
  return SetControlData(field, kControlEntireControl, kControlEditTextKeyScriptBehaviorTag,
                        sizeof behavior, &behavior);
}

OSStatus GetEditTextSelection(ControlRef field, SInt16* start, SInt16* end) {
  if (field == nullptr || start == nullptr || end == nullptr) return kStatusMissingArgument;
  ControlEditTextSelectionRec selection{};
  const OSStatus status = GetControlData(field, kControlEntireControl, kControlEditTextSelectionTag,
                                         sizeof selection, &selection, nullptr);
  if (status != noErr) return status;
  *start = selection.selStart;
  *end = selection.selEnd;
  return noErr;
}

OSStatus SetEditTextSelection(ControlRef field, SInt16 start, SInt16 end) {
  if (field == nullptr) return kStatusMissingArgument;
  const ControlEditTextSelectionRec selection{start, end};
  return MyDrawAfter(field,
                     SetControlData(field, kControlEntireControl, kControlEditTextSelectionTag,
                                    sizeof selection, &selection),
                     true);
}

OSStatus GetEditTextTextLength(ControlRef field, UInt32* length) {
  if (field == nullptr || length == nullptr) return kStatusMissingArgument;
  UInt32 actual = 0;
  const OSStatus status =
      GetControlData(field, kControlEntireControl, kControlEditTextTextTag, 0, nullptr, &actual);
  if (status == noErr) *length = actual;
  return status;
}

OSStatus GetEditTextCurSelText(ControlRef field, UInt8* text) {
  if (field == nullptr || text == nullptr) return kStatusMissingArgument;
  text[0] = 0;
  return MyReadSelectionAsText(field, [&] { return GetEditTextText(field, text); });
}

OSStatus GetEditTextCurSelTextLength(ControlRef field, UInt32* length) {
  if (field == nullptr || length == nullptr) return kStatusMissingArgument;
  *length = 0;
  return MyReadSelectionAsText(field, [&] { return GetEditTextTextLength(field, length); });
}

OSStatus ReplaceEditTextCurSelText(ControlRef field, const UInt8* text) {
  if (field == nullptr || text == nullptr) return kStatusMissingArgument;
  SInt16 start = 0, end = 0;
  OSStatus status = GetEditTextSelection(field, &start, &end);
  if (status != noErr) return status;
  CFStringRef fullText = nullptr;
  status = GetEditTextCFString(field, &fullText);
  if (status != noErr) return status;
  CFStringOwner full(fullText);

  const CFIndex length = CFStringGetLength(full.get());
  CFStringOwner before(CFStringCreateWithSubstring(nullptr, full.get(), CFRangeMake(0, start)));
  CFStringOwner after(
      CFStringCreateWithSubstring(nullptr, full.get(), CFRangeMake(end, length - end)));

  // The field converts the bytes from its encoding; reading them back gives the inserted text.
  // Bytes the field refuses insert nothing, rather than the old text read back.
  CFStringRef insertedText = nullptr;
  if (SetEditTextText(field, text, true) == noErr) GetEditTextCFString(field, &insertedText);
  CFStringOwner inserted(insertedText);

  const CFMutableStringRef joined = CFStringCreateMutable(nullptr, 0);
  CFStringOwner joinedOwner(joined);
  if (before != nullptr) CFStringAppend(joined, before.get());
  if (inserted != nullptr) CFStringAppend(joined, inserted.get());
  if (after != nullptr) CFStringAppend(joined, after.get());
  SetEditTextCFString(field, joined, true);

  const CFIndex caret = CFStringGetLength(before.get()) + CFStringGetLength(inserted.get());
  SetEditTextSelection(field, SInt16(caret), SInt16(caret));
  return noErr;
}

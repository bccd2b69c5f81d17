// Edit-text controls: their text kept as UTF-16, its byte form in the system script, the
// selection, the settings and the validation procedure, reached through control data.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core_internal.h"
#include "toolkit_edit_internal.h"

namespace {

constexpr UInt8 kLossByte = '?';

// The offset within the text, moved back to the start of a character it would split (between
// the two units of a surrogate pair).
SInt16 iCharacterOffset(const std::u16string& text, SInt16 offset) {
  const SInt32 length = SInt32(std::min<size_t>(text.size(), 0x7FFF));
  const SInt32 at = std::clamp<SInt32>(offset, 0, length);
  const bool splits = at > 0 && at < length && text[size_t(at) - 1] >= 0xD800 &&
                      text[size_t(at) - 1] <= 0xDBFF && text[size_t(at)] >= 0xDC00 &&
                      text[size_t(at)] <= 0xDFFF;
  return SInt16(splits ? at - 1 : at);
}

// Puts start and end within the text and on character boundaries; a selection may stay
// reversed, as it was set.
void vClampSelection(PfEditTextData* edit) {
  edit->selStart = iCharacterOffset(edit->text, edit->selStart);
  edit->selEnd = iCharacterOffset(edit->text, edit->selEnd);
}

// The text's bytes in the system script, converted again only after the text or the script
// changed.
const std::string& MyTextBytes(PfEditTextData* edit) {
  const CFStringEncoding encoding = PfSystemScriptEncoding();
  if (edit->textBytesEncoding != encoding) {
    edit->textBytes = PfSystemBytesOf(edit->text);
    edit->textBytesEncoding = encoding;
  }
  return edit->textBytes;
}

// New text from the program: the caret goes to its end.
void vReplaceAll(PfEditTextData* edit, std::u16string units) {
  edit->text = std::move(units);
  edit->textBytesEncoding = kCFStringEncodingInvalidId;
  edit->selStart = edit->selEnd = SInt16(std::min<size_t>(edit->text.size(), 0x7FFF));
  edit->caretAtStart = false;
}

// Copies bytes out as control data does: as many as the buffer holds, the full size reported.
OSStatus MyGiveBytes(const void* bytes, size_t size, UInt32 bufferSize, void* buffer,
                     UInt32* actualSize) {
  if (actualSize != nullptr) *actualSize = UInt32(size);
  if (buffer != nullptr && size > 0) std::memcpy(buffer, bytes, std::min<size_t>(size, bufferSize));
  return noErr;
}

// A fixed-size value of control data; paramErr when the size doesn't match.
template <typename T>
OSStatus MyTakeValue(UInt32 size, const void* data, T& out) {
  if (size != sizeof(T) || data == nullptr) return paramErr;
  std::memcpy(&out, data, sizeof(T));
  return noErr;
}

template <typename T>
OSStatus MyGiveValue(const T& value, UInt32 bufferSize, void* buffer, UInt32* actualSize) {
  if (actualSize != nullptr) *actualSize = sizeof(T);
  if (buffer == nullptr) return noErr;
  if (bufferSize < sizeof(T)) return paramErr;
  std::memcpy(buffer, &value, sizeof(T));
  return noErr;
}

// A string reference given as control data: copied into units.
OSStatus MyTakeString(UInt32 size, const void* data, std::u16string& units) {
  CFStringRef str = nullptr;
  if (MyTakeValue(size, data, str) != noErr || str == nullptr ||
      CFGetTypeID(str) != CFStringGetTypeID()) {
    return paramErr;
  }
  units = PfUnitsOf(str);
  return noErr;
}

OSStatus MyTakeBytes(UInt32 size, const void* data, std::u16string& units) {
  if (size > 0 && data == nullptr) return paramErr;
  return bPfUnitsFromSystemBytes(static_cast<const UInt8*>(data), size, units) ? noErr : paramErr;
}

// A new string of the units as control data; the caller releases it.
OSStatus MyGiveString(const std::u16string& units, UInt32 bufferSize, void* buffer,
                      UInt32* actualSize) {
  if (actualSize != nullptr) *actualSize = sizeof(CFStringRef);
  if (buffer == nullptr) return noErr;
  if (bufferSize < sizeof(CFStringRef)) return paramErr;
  CFStringRef str = PfStringOf(units);
  if (str == nullptr) return memFullErr;
  std::memcpy(buffer, &str, sizeof str);
  return noErr;
}

// The bytes of enc as units; false, with units as they were, when they don't decode.
bool MyUnitsFromBytes(const UInt8* bytes, size_t size, CFStringEncoding enc,
                      std::u16string& units) {
  if (bytes == nullptr && size > 0) return false;
  std::u16string decoded;
  if (!PfDecodeBytes(bytes, size, enc, false, decoded)) return false;
  units = std::move(decoded);
  return true;
}

}  // namespace

// ---- Text helpers ----

std::u16string PfUnitsOf(CFStringRef str) {
  const CFIndex length = CFStringGetLength(str);
  std::u16string units(size_t(std::max<CFIndex>(length, 0)), u'\0');
  if (length > 0) {
    CFStringGetCharacters(str, CFRangeMake(0, length), reinterpret_cast<UniChar*>(units.data()));
  }
  return units;
}

CFStringRef PfStringOf(const std::u16string& units) {
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(units.data()),
                                      CFIndex(units.size()));
}

std::string PfSystemBytesOf(const std::u16string& units) {
  if (units.empty()) return std::string();
  // One pass into a buffer that holds the longest form; a lacking character takes one byte.
  const CFIndex length = CFIndex(units.size());
  std::string bytes(
      size_t(std::max<CFIndex>(CFStringGetMaximumSizeForEncoding(length, PfSystemScriptEncoding()),
                               length)),
      '\0');
  CFIndex used = 0;
  PfEncodeUnits(units.data(), units.size(), PfSystemScriptEncoding(), kLossByte, false,
                reinterpret_cast<UInt8*>(bytes.data()), CFIndex(bytes.size()), &used);
  bytes.resize(size_t(used));
  return bytes;
}

bool bPfSystemScriptHolds(const std::u16string& units) {
  CFIndex used = 0;
  return PfEncodeUnits(units.data(), units.size(), PfSystemScriptEncoding(), 0, false, nullptr, 0,
                       &used) == CFIndex(units.size());
}

bool bPfUnitsFromSystemBytes(const UInt8* bytes, size_t size, std::u16string& units) {
  return MyUnitsFromBytes(bytes, size, PfSystemScriptEncoding(), units);
}

bool bPfUnitsFromUTF8(const char* utf8, std::u16string& units) {
  if (utf8 == nullptr) return false;
  return MyUnitsFromBytes(reinterpret_cast<const UInt8*>(utf8), std::strlen(utf8),
                          kCFStringEncodingUTF8, units);
}

// ---- The record ----

PfEditTextData* PfEditTextOf(PfControlObject* control) {
  if (control == nullptr || control->kind != kControlKindEditUnicodeText) return nullptr;
  if (control->kindData == nullptr) control->kindData = std::make_unique<PfEditTextData>();
  return static_cast<PfEditTextData*>(control->kindData.get());
}

void vPfEditTextValidate(PfControlObject* control) {
  PfEditTextData* edit = PfEditTextOf(control);
  if (edit == nullptr || edit->validator == nullptr) return;
  // The procedure may dispose the window; the control stays readable while it runs.
  CFRetain(control);
  edit->validator(control);
  CFRelease(control);
}

void vPfEditTextInsert(PfControlObject* control, const std::u16string& units) {
  PfEditTextData* edit = PfEditTextOf(control);
  if (edit == nullptr) return;
  vClampSelection(edit);
  const size_t from = size_t(std::min(edit->selStart, edit->selEnd));
  const size_t to = size_t(std::max(edit->selStart, edit->selEnd));
  if (from == to && units.empty()) return;
  // The field's text must have a byte form: a character the system script lacks is refused.
  if (!bPfSystemScriptHolds(units)) return;
  // The selection counts in 16 bits; text that would not fit there is not taken in.
  if (edit->text.size() - (to - from) + units.size() > 0x7FFF) return;
  edit->text.replace(from, to - from, units);
  edit->textBytesEncoding = kCFStringEncodingInvalidId;
  edit->selStart = edit->selEnd = SInt16(from + units.size());
  edit->caretAtStart = false;
  vPfNotifyControl(kPfChangeEditText, control);
  vPfEditTextValidate(control);
}

// ---- Control data ----

bool bPfEditTextSetData(PfControlObject* control, ControlPartCode part, ResType tag, UInt32 size,
                        const void* data, OSStatus* status) {
  PfEditTextData* edit = PfEditTextOf(control);
  if (edit == nullptr) return false;
  if (part != kControlEntireControl) {
    *status = errDataNotSupported;
    return true;
  }
  std::u16string units;
  switch (tag) {
    case kControlEditTextTextTag:
    case kControlEditTextCFStringTag:
      *status = tag == kControlEditTextTextTag ? MyTakeBytes(size, data, units)
                                               : MyTakeString(size, data, units);
      if (*status == noErr) {
        vReplaceAll(edit, std::move(units));
        vPfNotifyControl(kPfChangeEditText, control);
      }
      return true;
    case kControlEditTextPasswordTag:
    case kControlEditTextPasswordCFStringTag:
      *status = tag == kControlEditTextPasswordTag ? MyTakeBytes(size, data, units)
                                                   : MyTakeString(size, data, units);
      if (*status == noErr) edit->password = std::move(units);
      return true;
    case kControlEditTextSingleLineTag: {
      Boolean singleLine = 0;
      *status = MyTakeValue(size, data, singleLine);
      if (*status == noErr) edit->singleLine = singleLine != 0;
      return true;
    }
    case kControlEditTextKeyScriptBehaviorTag:
      *status = MyTakeValue(size, data, edit->keyScript);
      return true;
    case kControlEditTextSelectionTag: {
      ControlEditTextSelectionRec selection{};
      *status = MyTakeValue(size, data, selection);
      if (*status == noErr) {
        edit->selStart = selection.selStart;
        edit->selEnd = selection.selEnd;
        edit->caretAtStart = false;
        vClampSelection(edit);
        vPfNotifyControl(kPfChangeEditSelection, control);
      }
      return true;
    }
    case kControlEditTextValidationProcTag:
      *status = MyTakeValue(size, data, edit->validator);
      return true;
    default:
      *status = errDataNotSupported;
      return true;
  }
}

bool bPfEditTextGetData(PfControlObject* control, ControlPartCode part, ResType tag,
                        UInt32 bufferSize, void* buffer, UInt32* actualSize, OSStatus* status) {
  PfEditTextData* edit = PfEditTextOf(control);
  if (edit == nullptr) return false;
  if (part != kControlEntireControl) {
    *status = errDataNotSupported;
    return true;
  }
  switch (tag) {
    case kControlEditTextTextTag: {
      const std::string& bytes = MyTextBytes(edit);
      *status = MyGiveBytes(bytes.data(), bytes.size(), bufferSize, buffer, actualSize);
      return true;
    }
    case kControlEditTextPasswordTag: {
      const std::string bytes = PfSystemBytesOf(edit->password);
      *status = MyGiveBytes(bytes.data(), bytes.size(), bufferSize, buffer, actualSize);
      return true;
    }
    case kControlEditTextCFStringTag:
      *status = MyGiveString(edit->text, bufferSize, buffer, actualSize);
      return true;
    case kControlEditTextPasswordCFStringTag:
      *status = MyGiveString(edit->password, bufferSize, buffer, actualSize);
      return true;
    case kControlEditTextSingleLineTag:
      *status = MyGiveValue(Boolean(edit->singleLine ? 1 : 0), bufferSize, buffer, actualSize);
      return true;
    case kControlEditTextKeyScriptBehaviorTag:
      *status = MyGiveValue(edit->keyScript, bufferSize, buffer, actualSize);
      return true;
    case kControlEditTextSelectionTag:
      vClampSelection(edit);
      *status = MyGiveValue(ControlEditTextSelectionRec{edit->selStart, edit->selEnd}, bufferSize,
                            buffer, actualSize);
      return true;
    case kControlEditTextValidationProcTag:
      *status = MyGiveValue(edit->validator, bufferSize, buffer, actualSize);
      return true;
    default:
      *status = errDataNotSupported;
      return true;
  }
}

OSStatus PfGetEditTextCaret(ControlRef ref, SInt16* caret) {
  PfEditTextData* edit = PfEditTextOf(PfToolkitAs<PfControlObject>(ref, kPfTypeControl));
  if (edit == nullptr || caret == nullptr) return paramErr;
  vClampSelection(edit);
  *caret = edit->caretAtStart ? std::min(edit->selStart, edit->selEnd)
                              : std::max(edit->selStart, edit->selEnd);
  return noErr;
}

ControlEditTextValidationUPP NewControlEditTextValidationUPP(
    ControlEditTextValidationProcPtr userRoutine) {
  return userRoutine;
}

void DisposeControlEditTextValidationUPP(ControlEditTextValidationUPP) {}

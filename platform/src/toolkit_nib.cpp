// Window definitions: Contents/Resources/<name>.nib of a bundle, an XML property list.
//
//   <dict>
//     windows   dict: window name -> window
//   window:
//     bounds    array of 4 integers: top, left, bottom, right of the content (required)
//     title     string (optional)
//     controls  array of control (optional)
//   Every title, static text, popup item and column title is shown in the user's language when
//   the bundle's strings table named after the window definition (<lproj>/<name>.strings)
//   translates it (see PfNibTexts).
//   control:
//     kind      string: userPane | popupButton | checkBox | pushButton | staticText |
//               editText | dataBrowser (required)
//     signature string of 4 characters (optional, default 0)
//     id        integer (optional, default 0)
//     bounds    array of 4 integers in window-content coordinates (required)
//     title     string; a static text's text (optional)
//     items     array of strings, the menu of a popupButton (popups only)
//     value, minimum, maximum   integers (optional). Defaults: popupButton 1..item count with
//               value 1 when it has items (else 1..0, value 0); checkBox 0..1, value 0;
//               the other kinds 0..0, value 0. The value is clamped into the range.
//     command   string of 4 characters, the command a pushButton sends (push buttons only)
//     enabled, visible   booleans (optional, default true)
//     controls  array of control embedded in this one (userPane only)
//     Keys of one kind only (a dataBrowser's columns and view style) are read by that kind's
//     own code, see bPfReadKindNibKeys.
//
// Anything else about the shape (a wrong type, an unknown kind, a key on a kind that can't have
// it, nesting deeper than kMaxNibDepth) makes the window malformed; keys not listed are ignored.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "core_bundle.h"
#include "toolkit_internal.h"

namespace {

constexpr char kNibType[] = "nib";
constexpr char kWindowsKey[] = "windows";
constexpr char kBoundsKey[] = "bounds";
constexpr char kTitleKey[] = "title";
constexpr char kControlsKey[] = "controls";
constexpr char kKindKey[] = "kind";
constexpr char kSignatureKey[] = "signature";
constexpr char kIDKey[] = "id";
constexpr char kItemsKey[] = "items";
constexpr char kValueKey[] = "value";
constexpr char kMinimumKey[] = "minimum";
constexpr char kMaximumKey[] = "maximum";
constexpr char kCommandKey[] = "command";
constexpr char kEnabledKey[] = "enabled";
constexpr char kVisibleKey[] = "visible";

// Deeper embedding than any real layout needs; the limit keeps a hostile file from exhausting
// the stack.
constexpr int kMaxNibDepth = 32;

// The value under key, null when absent.
CFTypeRef MyValue(CFDictionaryRef dict, const char* key) {
  return CFDictionaryGetValue(dict, PfConstantString(key));
}

bool bIsType(CFTypeRef value, CFTypeID type) {
  return value != nullptr && CFGetTypeID(value) == type;
}

// An integer within lo..hi; false for other types, reals and values out of range.
bool bReadInteger(CFTypeRef value, SInt64 lo, SInt64 hi, SInt64& out) {
  if (!bIsType(value, CFNumberGetTypeID())) return false;
  auto number = static_cast<CFNumberRef>(value);
  if (CFNumberIsFloatType(number) || !CFNumberGetValue(number, kCFNumberSInt64Type, &out))
    return false;
  return out >= lo && out <= hi;
}

bool bReadInt32(CFTypeRef value, SInt32& out) {
  SInt64 v = 0;
  if (!bReadInteger(value, INT32_MIN, INT32_MAX, v)) return false;
  out = SInt32(v);
  return true;
}

// Four 16-bit integers: top, left, bottom, right.
bool bReadRect(CFTypeRef value, Rect& out) {
  if (!bIsType(value, CFArrayGetTypeID())) return false;
  auto array = static_cast<CFArrayRef>(value);
  if (CFArrayGetCount(array) != 4) return false;
  SInt64 v[4] = {};
  for (CFIndex k = 0; k < 4; ++k)
    if (!bReadInteger(CFArrayGetValueAtIndex(array, k), INT16_MIN, INT16_MAX, v[k])) return false;
  out = Rect{SInt16(v[0]), SInt16(v[1]), SInt16(v[2]), SInt16(v[3])};
  return true;
}

bool bReadBoolean(CFTypeRef value, bool& out) {
  if (!bIsType(value, CFBooleanGetTypeID())) return false;
  out = CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
  return true;
}

// The control kind whose window-definition name is the string, or null.
const PfControlKindRow* MyKindNamed(CFTypeRef value) {
  std::string name;
  if (!bIsType(value, CFStringGetTypeID()) || !bToolkitUTF8(static_cast<CFStringRef>(value), name))
    return nullptr;
  for (const PfControlKindRow& row : kPfControlKinds)
    if (name == row.nibName) return &row;
  return nullptr;
}

OSStatus MyBuildControls(PfWindowObject* window, PfControlObject* container, CFTypeRef list,
                         const PfNibTexts& texts, int depth);

// Reads an optional integer under key into out; false when present but not an integer.
bool bReadOptionalInt32(CFDictionaryRef desc, const char* key, SInt32& out) {
  CFTypeRef value = MyValue(desc, key);
  return value == nullptr || bReadInt32(value, out);
}

bool bReadOptionalBoolean(CFDictionaryRef desc, const char* key, bool& out) {
  CFTypeRef value = MyValue(desc, key);
  return value == nullptr || bReadBoolean(value, out);
}

// Fills a popup's menu from the items array; false when an item is not a string.
bool bReadItems(PfControlObject* control, CFTypeRef value, const PfNibTexts& texts) {
  if (!bIsType(value, CFArrayGetTypeID())) return false;
  auto items = static_cast<CFArrayRef>(value);
  for (CFIndex k = 0; k < CFArrayGetCount(items); ++k) {
    CFTypeRef item = CFArrayGetValueAtIndex(items, k);
    if (!bIsType(item, CFStringGetTypeID())) return false;
    const CFPtr<CFStringRef> shown(texts.copy(static_cast<CFStringRef>(item)));
    if (AppendMenuItemTextWithCFString(control->menu, shown.get(), 0, 0, nullptr) != noErr)
      return false;
  }
  return true;
}

// Builds one control from its description into container (the window owns what was built so
// far, so a failure leaves nothing that DisposeWindow won't free); errNibMalformed when the
// description breaks the format.
OSStatus MyBuildControl(PfWindowObject* window, PfControlObject* container, CFTypeRef value,
                        const PfNibTexts& texts, int depth) {
  if (!bIsType(value, CFDictionaryGetTypeID())) return errNibMalformed;
  auto desc = static_cast<CFDictionaryRef>(value);
  const PfControlKindRow* row = MyKindNamed(MyValue(desc, kKindKey));
  Rect bounds{};
  if (row == nullptr || !bReadRect(MyValue(desc, kBoundsKey), bounds)) return errNibMalformed;
  ControlID id{0, 0};
  CFTypeRef signature = MyValue(desc, kSignatureKey);
  if (signature != nullptr && !PfReadFourCC(signature, id.signature)) return errNibMalformed;
  if (!bReadOptionalInt32(desc, kIDKey, id.id)) return errNibMalformed;
  CFTypeRef title = MyValue(desc, kTitleKey);
  if (title != nullptr && !bIsType(title, CFStringGetTypeID())) return errNibMalformed;

  const CFPtr<CFStringRef> shownTitle(texts.copy(static_cast<CFStringRef>(title)));
  PfControlObject* control = PfNewControl(window, container, row->kind, id, bounds, shownTitle.get());
  if (CFTypeRef items = MyValue(desc, kItemsKey)) {
    if (control->menu == nullptr || !bReadItems(control, items, texts)) return errNibMalformed;
    control->maximum = SInt32(control->menu->items.size());
    if (control->maximum > 0) control->value = 1;
  }
  if (CFTypeRef command = MyValue(desc, kCommandKey)) {
    if (row->kind != kControlKindPushButton || !PfReadFourCC(command, control->commandID))
      return errNibMalformed;
  }
  if (!bReadOptionalInt32(desc, kMinimumKey, control->minimum) ||
      !bReadOptionalInt32(desc, kMaximumKey, control->maximum) ||
      !bReadOptionalInt32(desc, kValueKey, control->value) ||
      !bReadOptionalBoolean(desc, kEnabledKey, control->enabled) ||
      !bReadOptionalBoolean(desc, kVisibleKey, control->visible))
    return errNibMalformed;
  vClampControlValue(control);
  if (!bPfReadKindNibKeys(control, desc, texts)) return errNibMalformed;
  vPfAnnounceControl(control);
  if (CFTypeRef children = MyValue(desc, kControlsKey)) {
    if (!row->isContainer) return errNibMalformed;
    return MyBuildControls(window, control, children, texts, depth + 1);
  }
  return noErr;
}

// Builds every control of the array into container, in order.
OSStatus MyBuildControls(PfWindowObject* window, PfControlObject* container, CFTypeRef list,
                         const PfNibTexts& texts, int depth) {
  if (depth > kMaxNibDepth || !bIsType(list, CFArrayGetTypeID())) return errNibMalformed;
  auto array = static_cast<CFArrayRef>(list);
  for (CFIndex k = 0; k < CFArrayGetCount(array); ++k) {
    const OSStatus status =
        MyBuildControl(window, container, CFArrayGetValueAtIndex(array, k), texts, depth);
    if (status != noErr) return status;
  }
  return noErr;
}

// The nib file's parsed content when it is a dictionary with a "windows" dictionary, else null;
// a file above the window-definition size limit is not parsed and reads as malformed.
CFPtr<CFDictionaryRef> MyReadNibFile(const std::string& path, OSStatus& status) {
  OSStatus readStatus = noErr;
  CFPtr<CFDataRef> data(
      PfDataCreateWithContentsOfFile(path.c_str(), kPfWindowDefinitionSizeLimit, &readStatus));
  if (data == nullptr) {
    status = readStatus == kPfFileTooLargeErr ? errNibMalformed : errNibNotFound;
    return nullptr;
  }
  CFPtr<CFTypeRef> plist(
      PfPropertyListCreateFromResourceData(data.get(), kCFPropertyListImmutable, nullptr));
  if (!bIsType(plist.get(), CFDictionaryGetTypeID()) ||
      !bIsType(MyValue(static_cast<CFDictionaryRef>(plist.get()), kWindowsKey),
               CFDictionaryGetTypeID())) {
    status = errNibMalformed;
    return nullptr;
  }
  status = noErr;
  return CFPtr<CFDictionaryRef>(static_cast<CFDictionaryRef>(plist.release()));
}

}  // namespace

CFStringRef PfNibTexts::copy(CFStringRef text) const {
  if (text == nullptr) return nullptr;
  if (bundle == nullptr || table == nullptr || CFStringGetLength(text) == 0)
    return CFStringCreateCopy(nullptr, text);
  return CFBundleCopyLocalizedString(bundle, text, text, table);
}

// A code of exactly four printable ASCII characters.
bool PfReadFourCC(CFTypeRef value, OSType& out) {
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return false;
  auto str = static_cast<CFStringRef>(value);
  if (CFStringGetLength(str) != 4) return false;
  out = 0;
  for (CFIndex k = 0; k < 4; ++k) {
    const UniChar c = CFStringGetCharacterAtIndex(str, k);
    if (c < 0x20 || c > 0x7E) return false;
    out = (out << 8) | OSType(c);
  }
  return true;
}

// Opens Contents/Resources/<nibName>.nib of the bundle; errNibNotFound when the file is missing
// or unreadable, errNibMalformed when it is not a window-definition property list.
OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName,
                                        IBNibRef* outNibRef) {
  if (outNibRef != nullptr) *outNibRef = nullptr;
  if (bundle == nullptr || nibName == nullptr || outNibRef == nullptr) return paramErr;
  CFPtr<CFURLRef> url(
      CFBundleCopyResourceURL(bundle, nibName, PfConstantString(kNibType), nullptr));
  if (url == nullptr) return errNibNotFound;
  CFPtr<CFStringRef> pathString(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle));
  std::string path;
  if (!bToolkitUTF8(pathString.get(), path)) return errNibNotFound;
  OSStatus status = noErr;
  CFTypeRef windows = PfBundleCopyResource(bundle, path, [&path, &status]() -> CFTypeRef {
    CFPtr<CFDictionaryRef> content = MyReadNibFile(path, status);
    return content ? CFRetain(MyValue(content.get(), kWindowsKey)) : nullptr;
  });
  if (windows == nullptr) return status;
  auto* nib = new PfNibObject();
  nib->windows = static_cast<CFDictionaryRef>(windows);
  nib->bundle = static_cast<CFBundleRef>(const_cast<void*>(CFRetain(bundle)));
  bToolkitUTF8(nibName, nib->name);
  *outNibRef = nib;
  return noErr;
}

void DisposeNibReference(IBNibRef ref) {
  PfNibObject* nib = PfToolkitAs<PfNibObject>(ref, kPfTypeNib);
  if (nib == nullptr) return;
  nib->vRetire();
  CFRelease(nib);
}

// A new window from the definition named windowName; errItemNotFound when the nib lacks it,
// errNibMalformed (and no window) when its description breaks the format.
OSStatus CreateWindowFromNib(IBNibRef ref, CFStringRef windowName, WindowRef* outWindow) {
  if (outWindow != nullptr) *outWindow = nullptr;
  const PfNibObject* nib = PfToolkitAs<PfNibObject>(ref, kPfTypeNib);
  if (nib == nullptr) return kPfInvalidReferenceErr;
  if (windowName == nullptr || outWindow == nullptr) return paramErr;
  CFTypeRef value = CFDictionaryGetValue(nib->windows, windowName);
  if (value == nullptr) return errItemNotFound;
  if (!bIsType(value, CFDictionaryGetTypeID())) return errNibMalformed;
  auto desc = static_cast<CFDictionaryRef>(value);
  Rect content{};
  CFTypeRef title = MyValue(desc, kTitleKey);
  // A headless toolkit shows no title bar, so the title is only checked.
  if (!bReadRect(MyValue(desc, kBoundsKey), content) ||
      (title != nullptr && !bIsType(title, CFStringGetTypeID())))
    return errNibMalformed;
  WindowRef window = nullptr;
  const OSStatus created =
      CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window);
  if (created != noErr) return created;
  if (CFTypeRef controls = MyValue(desc, kControlsKey)) {
    const CFPtr<CFStringRef> table(
        CFStringCreateWithCString(nullptr, nib->name.c_str(), kCFStringEncodingUTF8));
    const PfNibTexts texts{nib->bundle, table.get()};
    const OSStatus status = MyBuildControls(window, window->root, controls, texts, 1);
    if (status != noErr) {
      DisposeWindow(window);
      return status;
    }
  }
  *outWindow = window;
  return noErr;
}

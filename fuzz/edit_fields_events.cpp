// Plays random sequences of up to kMostActions actions of a person into the two edit fields of
// the profile settings view: typed characters, keys with modifiers, pastes (also of clipboards
// the host never makes), focus changes, selections and inline input in both scripts, also
// compositions far longer than a field. No action of a person leaves a field longer than its
// maximum, or longer than it already was, or with half a character. The view is built once per
// process and put back into its first state after each input: what the toolkit reports changed,
// and the state outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "edit_fields/edit_fields.h"
#include "platform/Scrap.h"
#include "platform/ToolkitObserver.h"
#include "profile_settings/profile_settings.h"

namespace {

// Characters a person may type or paste: ASCII, what the filters refuse, multi-byte text and
// the characters the handler treats specially.
constexpr const char* kAlphabet[] = {
    "A",
    "z",
    "0",
    ".",
    ".",
    "~",
    " ",
    "\\",
    "\"",
    "+",
    "\t",
    "\r",
    "\x01",
    "\x7F",
    "\xC3\xA9",
    "\xC3\x85",
    "\xC3\x84",
    "\xE6\x97\xA5",
    "\xEF\xBD\xA1",
    "\xF0\x9F\x99\x82",
};
constexpr size_t kAlphabetSize = sizeof kAlphabet / sizeof kAlphabet[0];

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string text(size_t most) {
    std::string out;
    const size_t count = byte() % (most + 1);
    for (size_t i = 0; i < count && !empty(); ++i) out += kAlphabet[byte() % kAlphabetSize];
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The view's controls in their elements, as the view's opener builds them.
struct View {
  View() {
    const Rect content{0, 0, 400, 520};
    CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &content, &window);
    extension.customContext = MyCreateCustomContext();
    custom = extension.customContext;
    globalContext = &extension;
    const Rect bounds{10, 10, 30, 200};
    for (int element : {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 15}) {
      const ControlID id{kPaneCreator, 2040 + element};
      PfCreateControl(window, nullptr, kControlKindPushButton, &id, &bounds, CFSTR("b"),
                      &custom->profileSettingsControls[element]);
    }
    const ControlID locationID{kPaneCreator, 2044};
    ControlRef location = nullptr;
    PfCreateControl(window, nullptr, kControlKindPopupButton, &locationID, &bounds, CFSTR(""),
                    &location);
    AppendMenuItemTextWithCFString(GetControlPopupMenuHandle(location), CFSTR("Disk"), 0, 0,
                                   nullptr);
    AppendMenuItemTextWithCFString(GetControlPopupMenuHandle(location), CFSTR("Card"), 0, 0,
                                   nullptr);
    SetControl32BitMaximum(location, 2);
    SetControl32BitValue(location, 1);
    custom->profileSettingsControls[kPSLocationControl] = location;
    const ControlID nameID{kPaneCreator, kProfileNameFieldID};
    const ControlID fileID{kPaneCreator, kFileNameFieldID};
    PfCreateControl(window, nullptr, kControlKindEditUnicodeText, &nameID, &bounds, nullptr,
                    &custom->profileSettingsControls[kPSProfileNameField]);
    PfCreateControl(window, nullptr, kControlKindEditUnicodeText, &fileID, &bounds, nullptr,
                    &custom->profileSettingsControls[kPSFileNameField]);
    const ControlID browserID{kPaneCreator, 2056};
    ControlRef browser = nullptr;
    PfCreateControl(window, nullptr, kControlKindDataBrowser, &browserID, &bounds, nullptr,
                    &browser);
    for (DataBrowserPropertyID property :
         {kPropertyFileName, kPropertyProfileName, kPropertyLocation})
      PfAddDataBrowserColumn(browser, property, kDataBrowserTextType, 0, nullptr);
    PfAddDataBrowserColumn(browser, kPropertyInMenu, kDataBrowserCheckboxType, 0, nullptr);
    PfAddDataBrowserColumn(browser, kPropertyDeviceIcon, kDataBrowserIconType, 0, nullptr);
    custom->profileSettingsControls[kPSProfileListBrowser] = browser;

    std::memset(&PlistCurrentForDataBrowser, 0, sizeof PlistCurrentForDataBrowser);
    const char* names[] = {"PROF1.ICC", "DEV.ICC", "CARD.ICC", "BAD NAME"};
    for (int i = 0; i < 4; ++i) {
      ProfileRecord& record = PlistCurrentForDataBrowser.profiles[i];
      record.InMenu = i + 2;
      std::strncpy(record.FileName, names[i], sizeof record.FileName - 1);
      std::strncpy(record.ProfileName, names[i], sizeof record.ProfileName - 1);
      record.Location = i == 2 ? 5 : 4;
    }
    PlistCurrentForDataBrowser.iNum = 4;
    InstallDataBrowserCallbacks(browser);
    vInstallEditCtrlEventHandler(field(0), custom);
    vInstallEditCtrlEventHandler(field(1), custom);
    vProfileSettingsRefreshDataBrawser();

    // What every input starts from.
    firstList = PlistCurrentForDataBrowser;
    for (int element = 0; element < kProfileSettingsControlCount; ++element) {
      ControlRef control = custom->profileSettingsControls[element];
      firstEnabled[element] = control != nullptr && IsControlEnabled(control);
    }
    GetDataBrowserItemCount(browser, kDataBrowserNoItem, false, kDataBrowserItemAnyState,
                            &itemCount);
    PfAddToolkitObserver(vNoteChange, &changed, &observer);
  }

  // What an input changed of the toolkit's state, as the toolkit reports it.
  struct Changed {
    bool focus = false;
    bool fields = false;  // a field's text or selection
    bool browserSelection = false;
    bool browserCells = false;  // a cell served anew (maybe from a changed list) or the rows
    bool enabled = false;
    bool value = false;
  };
  static void vNoteChange(const PfToolkitChangeRecord* change, void* userData) {
    Changed& changed = *static_cast<Changed*>(userData);
    switch (change->change) {
      case kPfChangeFocus:
        changed.focus = true;
        break;
      case kPfChangeEditText:
      case kPfChangeEditSelection:
        changed.fields = true;
        break;
      case kPfChangeBrowserSelection:
        changed.browserSelection = true;
        break;
      case kPfChangeBrowserCell:
      case kPfChangeBrowserRows:
        changed.browserCells = true;
        break;
      case kPfChangeControlEnabled:
        changed.enabled = true;
        break;
      case kPfChangeControlValue:
        changed.value = true;
        break;
      default:
        break;
    }
  }

  // Puts the view back into its first state: the list, the handler's state and an empty
  // clipboard always; of the toolkit's state what changed since the last reset (the focus, the
  // fields' text, the browser's selection and rows, the enabled states, the location). Putting
  // back one part may change another (losing the focus validates the field), so the parts go in
  // this order and what they change is forgotten only at the end.
  void vReset() {
    globalContext = &extension;
    if (changed.focus) SetKeyboardFocus(window, nullptr, kControlFocusNoPart);
    ClearCurrentScrap();
    PlistCurrentForDataBrowser = firstList;
    ControlRef browser = custom->profileSettingsControls[kPSProfileListBrowser];
    if (changed.browserSelection)
      SetDataBrowserSelectedItems(browser, 0, nullptr, kDataBrowserItemsAssign);
    if (changed.browserCells) {
      for (DataBrowserItemID item = 1; item <= itemCount; ++item)
        UpdateDataBrowserItems(browser, kDataBrowserNoItem, 1, &item, kDataBrowserItemNoProperty,
                               kDataBrowserItemNoProperty);
    }
    if (changed.fields) vProfileSettingsClearEditText();
    if (changed.enabled) {
      for (int element = 0; element < kProfileSettingsControlCount; ++element) {
        ControlRef control = custom->profileSettingsControls[element];
        if (control == nullptr) continue;
        if (firstEnabled[element]) {
          EnableControl(control);
        } else {
          DisableControl(control);
        }
      }
    }
    if (changed.value) SetControl32BitValue(custom->profileSettingsControls[kPSLocationControl], 1);
    custom->editFieldState = {};
    custom->editState.pasteKeyPending = 0;
    custom->editState.selectedItemID = 0;
    custom->editState.profileEditMode = 0;
    changed = Changed{};
  }

  ControlRef field(int which) const {
    return custom->profileSettingsControls[which == 0 ? kPSProfileNameField : kPSFileNameField];
  }

  WindowRef window = nullptr;
  ExtensionContext extension{};
  CustomContext* custom = nullptr;
  ProfileList firstList{};
  bool firstEnabled[kProfileSettingsControlCount] = {};
  ItemCount itemCount = 0;
  Changed changed;
  PfToolkitObserverRef observer = nullptr;
};

// The field's length in bytes of the system script, as the handler measures it.
UInt32 iLength(ControlRef field) {
  UInt32 size = 0;
  GetControlData(field, 0, kControlEditTextTextTag, 0, nullptr, &size);
  return size;
}

// True when the field's text holds a unit of a surrogate pair without the other.
bool bSplitsCharacter(ControlRef field) {
  CFStringRef text = nullptr;
  if (GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr) != noErr ||
      text == nullptr) {
    return false;
  }
  // One buffer for every check of the process: the check runs twice after every action.
  static std::u16string units;
  units.assign(size_t(CFStringGetLength(text)), u'\0');
  CFStringGetCharacters(text, CFRangeMake(0, CFIndex(units.size())),
                        reinterpret_cast<UniChar*>(units.data()));
  bool split = false;
  for (size_t i = 0; i < units.size() && !split; ++i) {
    const UniChar unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const UniChar next = i + 1 < units.size() ? units[i + 1] : 0;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        ++i;
      } else {
        split = true;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      split = true;
    }
  }
  CFRelease(text);
  return split;
}

// Checks both fields after an action of a person against their lengths before it (updated to
// the lengths after it): within the maximum or no longer than before, and no half characters.
void vCheckFields(const View& view, UInt32 (&lengths)[2], bool byPerson) {
  for (int which = 0; which < 2; ++which) {
    const UInt32 before = lengths[which];
    lengths[which] = iLength(view.field(which));
    if (!byPerson) continue;
    const UInt32 limit =
        UInt32(GetEditTextMaxLength(which == 0 ? kProfileNameFieldID : kFileNameFieldID));
    if (lengths[which] > limit && lengths[which] > before) std::abort();
    if (bSplitsCharacter(view.field(which))) std::abort();
  }
}

// The most actions one input plays. Sixteen reach as many edges as sixty-four did in the same
// CPU time (a field fills in one composition or paste) at more than twice the inputs a second;
// longer inputs reached higher hit counts of the same edges, not more edges.
constexpr int kMostActions = 16;

// A composition: up to four characters, then a byte that may append one character repeated up
// to several hundred times, far beyond what a field or a byte read holds. A byte below
// kFirstRepeatByte (also the zero past the input's end) appends nothing.
constexpr uint8_t kFirstRepeatByte = 200;
std::string MyComposition(Input& input) {
  std::string out = input.text(4);
  const uint8_t repeat = input.byte();
  if (repeat < kFirstRepeatByte) return out;
  const char* character = kAlphabet[repeat % kAlphabetSize];
  out.reserve(out.size() + std::strlen(character) * size_t(repeat - kFirstRepeatByte + 1) * 12);
  for (int i = 0; i < (repeat - kFirstRepeatByte + 1) * 12; ++i) out += character;
  return out;
}

void vPutRawClipboard(Input& input) {
  ScrapRef scrap = nullptr;
  GetCurrentScrap(&scrap);
  ClearCurrentScrap();
  if (input.byte() % 4 == 0) return;  // no "TEXT" at all
  std::string bytes(size_t(input.byte()) * (input.byte() % 3 + 1), '\0');
  for (char& b : bytes) b = char(input.byte());
  PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, SInt32(bytes.size()), bytes.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  PfSetSystemScript(input.byte() % 5 == 0 ? smJapanese : smRoman);
  // Built once and lives as long as the process; each input leaves it in its first state.
  static View* const shared = new View();
  View& view = *shared;
  view.custom->editState.profileEditMode = input.byte() % 3;
  UInt32 lengths[2] = {0, 0};  // the fields start empty
  for (int steps = 0; steps < kMostActions && !input.empty(); ++steps) {
    const uint8_t op = input.byte();
    switch (op % 10) {
      case 0:
      case 1:
        PfUserTypeText(view.window, input.text(6).c_str());
        break;
      case 2: {
        const uint8_t flags = input.byte();
        const UInt32 modifiers = ((flags & 1) ? cmdKey : 0) | ((flags & 2) ? shiftKey : 0);
        PfUserPressKey(view.window, input.byte(), modifiers);
        break;
      }
      case 3:
        PfUserPaste(view.window, input.text(input.byte() % 2 ? 40 : 8).c_str());
        break;
      case 4:
        vPutRawClipboard(input);
        if (input.byte() % 2) {
          PfUserPressKey(view.window, 'v', cmdKey);
        } else {
          PfUserSendCommand(view.window, kHICommandPaste);
        }
        break;
      case 5: {
        const uint8_t which = input.byte() % 4;
        if (which < 2) {
          PfUserFocusControl(view.field(which));
        } else if (which == 2) {
          PfUserPressKey(view.window, kTabCharCode, 0);
        } else {
          PfUserDeactivateWindow(view.window);
        }
        break;
      }
      case 6: {
        const bool japanese = input.byte() % 2;
        PfUserInlineInput(view.window, MyComposition(input).c_str(),
                          japanese ? smJapanese : smRoman, japanese ? langJapanese : langEnglish);
        break;
      }
      case 7: {
        ControlRef field = view.field(input.byte() % 2);
        const SInt16 start = SInt16(input.byte() % 40), end = SInt16(input.byte() % 40);
        SetEditTextSelection(field, start, end);
        break;
      }
      case 8: {
        ControlRef browser = view.custom->profileSettingsControls[kPSProfileListBrowser];
        const DataBrowserItemID item = input.byte() % 6;
        if (input.byte() % 2) {
          PfUserSelectBrowserRow(browser, item);
        } else {
          PfUserClickBrowserCheckBox(browser, item, kPropertyInMenu);
        }
        break;
      }
      default:
        PfUserChoosePopupItem(view.custom->profileSettingsControls[kPSLocationControl],
                              input.byte() % 3);
        break;
    }
    // Rows put their entry's names into the fields from the program; every other action is
    // the person's and stays within the fields' lengths.
    vCheckFields(view, lengths, op % 10 != 8);
  }
  // Put back at once what the input made (the fields' text, the clipboard, the selection), so
  // that each input frees what it allocated: libFuzzer runs a leak check again for every input
  // that ends with more allocations than it freed.
  view.vReset();
  PfSetSystemScript(smRoman);
  return 0;
}

// colorpane profiles: the host opens the bundle's profile settings view the way the printer
// software's profile manager does (window definition, controls in their elements, the current
// list from the profile store or from the latest device query, the browser callbacks and both
// edit-field handlers, a refresh), plays the user's actions through the toolkit and reports
// the view.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/bundle_strings.h"
#include "host/host.h"
#include "host/profile_settings_mode.h"
#include "platform/DataBrowser.h"
#include "platform/EditText.h"
#include "platform/Scrap.h"
#include "profile_settings/profile_settings.h"

namespace {

// Turns the command line into a ViewOptions holding a list of ViewSteps, plays the steps on one
// ProfileSettingsHost and prints what the view then holds. Each --do action is parsed before the
// bundle is loaded, so a malformed one ends the run with nothing played. MyPlay carries out a step
// through a toolkit call, an opener call or a direct write to the view's state, and files the
// status in results_. MyReport joins those statuses with the rows, the fields and the current list
// in one JSON value, and both output forms are made from that value. The host is driven in the
// order load, fill, open, play, report.
constexpr char kUsage[] =
    "usage: colorpane profiles [options]\n"
    "  --bundle DIR           the bundle to load (default: the one beside the host, built or "
    "installed)\n"
    "  --source store|device  where the listed entries come from (default: store)\n"
    "  --list rgb|sim|dst     which list of the store or of the merge (default: rgb)\n"
    "  --device-uri URI       the printer queried for --source device\n"
    "  --ppd FILE             the printer's PPD for --source device (default: the sample)\n"
    "  --edit-mode N          the view's editing mode (default 0)\n"
    "  --system-script roman|japanese   the system script (default: the locale's; japanese for\n"
    "                                   a Japanese locale, else roman)\n"
    "  --do ACTION            a user action, repeatable, played in order:\n"
    "      select:ITEM          click row ITEM of the list\n"
    "      check:ITEM           click the check box of row ITEM\n"
    "      focus:FIELD          click into the field: name or file\n"
    "      type:TEXT            type TEXT into the focused field\n"
    "      key:KEY              press a key: backspace delete left right up down home end\n"
    "                           pageup pagedown return enter tab shift-tab escape cmd-v, or a\n"
    "                           character code\n"
    "      paste:TEXT           put TEXT on the clipboard and paste it into the focused field\n"
    "      inline:TEXT          compose TEXT with the input method (inline-ja: Japanese)\n"
    "      location:N           choose item N of the location control (1 Disk, 2 Card)\n"
    "      mode:N               set the editing mode\n"
    "      edit-part:on|off     enable or disable the edit part\n"
    "      selection-part:off   disable the selection part\n"
    "      refresh              refresh the list\n"
    "      deactivate           deactivate the window\n"
    "      click:BUTTON         click a button: add, edit, delete, ok (keeps the edit area and\n"
    "                           writes the list to the profile store), cancel\n"
    "  --json                 the report as one JSON object\n"
    "  --help                 this text\n"
    "TEXT takes the escapes \\t, \\n, \\\\ and \\xHH.\n";

// ---- Options ----

enum class ViewAction {
  kSelect,
  kCheck,
  kFocus,
  kType,
  kKey,
  kPaste,
  // kInline and kInlineJapanese differ only in the script and language that MyPlay passes with the
  // composed text.
  kInline,
  kInlineJapanese,
  kLocation,
  kMode,
  kEditPart,
  kSelectionPart,
  kRefresh,
  kDeactivate,
  kClick
};

// One parsed --do action. The meaning of number depends on kind: a row item, an element of the
// view, a character code, a popup item or an editing mode. For example, key:shift-tab gives number
// kTabCharCode with modifiers shiftKey. The member kind has no default, so a step may be read only
// after bParseStep has accepted it.
struct ViewStep {
  std::string text;  // as given
  ViewAction kind;
  SInt32 number = 0;
  // For type, paste, inline and inline-ja this is the text with its escapes undone; for the other
  // kinds it is what followed the colon, unchanged.
  std::string argument;
  UInt32 modifiers = 0;
};

// The run's settings. bundleDir and ppdPath start empty and get their defaults at the top of
// bParseViewOptions; the other members have theirs here.
struct ViewOptions {
  std::string bundleDir;
  std::string source = "store";
  std::string list = "rgb";
  // Optional, so that a URI that was not given can be told from an empty one; --source device is
  // refused only in the first case.
  std::optional<std::string> deviceURI;
  std::string ppdPath;
  SInt32 editMode = 0;
  ScriptCode script = PfUserSystemScript();  // the user locale's, unless --system-script says
  std::vector<ViewStep> steps;
  bool json = false;
  bool help = false;
};

// takesArgument says whether a colon has to follow the name. An argument may still be empty after
// its colon, as in type: with nothing behind it.
struct NamedAction {
  const char* name;
  ViewAction kind;
  bool takesArgument;
};
// A new action needs a row here, a case in MyPlay and, when its argument has a limited form, a
// case in bParseStep, whose default branch accepts the argument unchecked.
constexpr NamedAction cstViewActions[] = {
    {"select", ViewAction::kSelect, true},
    {"check", ViewAction::kCheck, true},
    {"focus", ViewAction::kFocus, true},
    {"type", ViewAction::kType, true},
    {"key", ViewAction::kKey, true},
    {"paste", ViewAction::kPaste, true},
    {"inline", ViewAction::kInline, true},
    {"inline-ja", ViewAction::kInlineJapanese, true},
    {"location", ViewAction::kLocation, true},
    {"mode", ViewAction::kMode, true},
    {"edit-part", ViewAction::kEditPart, true},
    {"selection-part", ViewAction::kSelectionPart, true},
    {"refresh", ViewAction::kRefresh, false},
    {"deactivate", ViewAction::kDeactivate, false},
    {"click", ViewAction::kClick, true},
};

struct NamedButton {
  const char* name;
  int element;
};
// The user's words for the buttons don't all match the element constants: edit clicks
// kPSSelectedItemControl and delete clicks kPSHostEntryControl. bParseStep stores the element, so
// MyPlay never sees the word.
constexpr NamedButton cstButtonNames[] = {
    {"add", kPSAddButton},        {"edit", kPSSelectedItemControl},
    {"delete", kPSHostEntryControl}, {"ok", kPSAcceptControl},
    {"cancel", kPSCancelButton},
};

struct NamedKey {
  const char* name;
  UInt8 code;
  UInt32 modifiers;
};
// An entry is a character code with its modifiers, so tab and shift-tab share a code and differ in
// shiftKey alone. The entry cmd-v sends just the keystroke, whereas paste:TEXT brings its own text
// along.
constexpr NamedKey cstKeyNames[] = {
    {"backspace", kBackspaceCharCode, 0},
    {"delete", kDeleteCharCode, 0},
    {"left", kLeftArrowCharCode, 0},
    {"right", kRightArrowCharCode, 0},
    {"up", kUpArrowCharCode, 0},
    {"down", kDownArrowCharCode, 0},
    {"home", kHomeCharCode, 0},
    {"end", kEndCharCode, 0},
    {"pageup", kPageUpCharCode, 0},
    {"pagedown", kPageDownCharCode, 0},
    {"return", kReturnCharCode, 0},
    {"enter", kEnterCharCode, 0},
    {"tab", kTabCharCode, 0},
    {"shift-tab", kTabCharCode, shiftKey},
    {"escape", kEscapeCharCode, 0},
    {"cmd-v", 'v', cmdKey},
};

struct NamedList {
  const char* name;
  int typeCode;
};
// Serves both the check of --list and the lookup in MyListTypeCode, so a name added here is
// accepted and mapped at once; the usage text and the error message spell the names out
// separately.
constexpr NamedList cstListNames[] = {{"rgb", kStoreRGB}, {"sim", kStoreSIM}, {"dst", kStoreDST}};

// A whole decimal number within min..max; false otherwise.
bool bParseNumber(const std::string& text, long min, long max, SInt32* out) {
  // For an empty string strtol returns 0 with end on the terminator, which would pass the test
  // below as a valid 0.
  if (text.empty()) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The end pointer has to reach the terminator, so 12a is refused although strtol reads 12 from
  // it. The limits are inclusive: with 0 to 255, 255 passes and 256 does not. On failure *out
  // keeps its former value.
  if (*end != '\0' || value < min || value > max) return false;
  *out = SInt32(value);
  return true;
}

// Undoes the escapes of TEXT; false for a malformed escape.
bool bUnescape(const std::string& text, std::string* out) {
  // The output is emptied before the input is read, so text and *out must be different strings.
  // After a failure *out holds whatever was converted up to the bad escape.
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out->push_back(text[i]);
      continue;
    }
    // Steps from the backslash to the character that names the escape; a backslash at the very end
    // has none and is malformed.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 't':
        out->push_back('\t');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case '\\':
        out->push_back('\\');
        break;
      case 'x': {
        // Both digits must lie inside the text. For \x41 the size is 4 and i is 1, so i + 2 is 3
        // and passes; for \x4 the size is 3 and the test fails.
        if (i + 2 >= text.size()) return false;
        const std::string hex = text.substr(i + 1, 2);
        char* end = nullptr;
        const long value = std::strtol(hex.c_str(), &end, 16);
        if (hex.size() != 2 || *end != '\0') return false;
        // Adds one raw byte, not a code point: a character outside ASCII takes one escape for each
        // of its UTF-8 bytes, such as \xC3\xA9 for é.
        out->push_back(char(value));
        // Skips the two digits; the loop's own increment then moves past the second one.
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// One --do ACTION; false with a message for a malformed one.
bool bParseStep(const std::string& text, ViewStep* step, std::string* error) {
  const size_t colon = text.find(':');
  // Only the first colon separates, so type:a:b is the action type with the argument a:b. Without
  // a colon, substr gets npos as its length and the whole text is the name.
  const std::string name = text.substr(0, colon);
  const std::string argument = colon == std::string::npos ? "" : text.substr(colon + 1);
  const NamedAction* action = nullptr;
  for (const NamedAction& candidate : cstViewActions)
    if (name == candidate.name) action = &candidate;
  // The presence of the colon itself is compared, so select without a colon and refresh: with one
  // are both refused, while an empty argument goes on to the checks below.
  if (action == nullptr || action->takesArgument != (colon != std::string::npos)) {
    *error = "unknown or malformed action: " + text;
    return false;
  }
  step->text = text;
  step->kind = action->kind;
  step->argument = argument;
  bool ok = true;
  switch (action->kind) {
    case ViewAction::kSelect:
    case ViewAction::kCheck:
      // The upper limit is 268435455, which fits SInt32, so the cast to UInt32 in MyPlay keeps the
      // value. Whether the list has such an item shows only when the step is played.
      ok = bParseNumber(argument, 0, 0xFFFFFFFL, &step->number);
      break;
    case ViewAction::kLocation:
      ok = bParseNumber(argument, 0, 100, &step->number);
      break;
    case ViewAction::kMode:
      ok = bParseNumber(argument, -2147483647L, 2147483647L, &step->number);
      break;
    case ViewAction::kFocus:
      ok = argument == "name" || argument == "file";
      break;
    case ViewAction::kEditPart:
      ok = argument == "on" || argument == "off";
      break;
    case ViewAction::kSelectionPart:
      // There is no on form, since MyPlay can only disable this part.
      ok = argument == "off";
      break;
    case ViewAction::kClick:
      // Starts as a failure that only a match in the table can clear, so an unknown button name is
      // malformed.
      ok = false;
      for (const NamedButton& button : cstButtonNames) {
        if (argument == button.name) {
          step->number = button.element;
          ok = true;
        }
      }
      break;
    case ViewAction::kKey: {
      ok = false;
      for (const NamedKey& key : cstKeyNames) {
        if (argument == key.name) {
          step->number = key.code;
          step->modifiers = key.modifiers;
          ok = true;
        }
      }
      // Names are tried first, then a decimal character code: key:65 sends code 65. A bare letter
      // such as key:a is no number and is refused.
      if (!ok) ok = bParseNumber(argument, 0, 255, &step->number);
      break;
    }
    case ViewAction::kType:
    case ViewAction::kPaste:
    case ViewAction::kInline:
    case ViewAction::kInlineJapanese:
      // The source is the local copy, not step->argument, because bUnescape empties its output
      // before it reads.
      ok = bUnescape(argument, &step->argument);
      break;
    // The actions that take no argument end here; the colon test above has already refused one
    // given to them.
    default:
      break;
  }
  if (!ok) *error = "malformed action: " + text;
  return ok;
}

// Reads from argv[1] on and stops at the first error, with its message in *error. The flags are
// handled before the test for a value, so they never swallow the next word; each remaining option
// takes exactly one. When an option other than --do is repeated, the last value counts.
bool bParseViewOptions(int argc, char** argv, ViewOptions* options, std::string* error) {
  // The defaults go in before the loop so that --bundle and --ppd can replace them.
  options->bundleDir = MyDefaultBundleDir();
  options->ppdPath = MyDefaultSamplePPD();
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--json") {
      options->json = true;
      continue;
    }
    if (option == "--help") {
      options->help = true;
      continue;
    }
    // What gets this far is no flag and needs a following word. As the last word, an option with
    // leading dashes is reported as lacking its value, anything else as an unknown argument.
    if (i + 1 >= argc) {
      *error =
          option.rfind("--", 0) == 0 ? "missing value for " + option : "unknown argument " + option;
      return false;
    }
    const std::string value = argv[++i];
    if (option == "--bundle") {
      options->bundleDir = value;
    } else if (option == "--source") {
      if (value != "store" && value != "device") {
        *error = "--source takes store or device";
        return false;
      }
      options->source = value;
    } else if (option == "--list") {
      bool known = false;
      for (const NamedList& list : cstListNames) known = known || value == list.name;
      if (!known) {
        *error = "--list takes rgb, sim or dst";
        return false;
      }
      options->list = value;
    } else if (option == "--device-uri") {
      options->deviceURI = value;
    } else if (option == "--ppd") {
      options->ppdPath = value;
    } else if (option == "--edit-mode") {
      if (!bParseNumber(value, -2147483647L, 2147483647L, &options->editMode)) {
        *error = "--edit-mode takes a number";
        return false;
      }
    } else if (option == "--system-script") {
      if (value != "roman" && value != "japanese") {
        *error = "--system-script takes roman or japanese";
        return false;
      }
      options->script = value == "roman" ? smRoman : smJapanese;
    } else if (option == "--do") {
      ViewStep step;
      // bParseStep has already filled *error, so the failure is passed on as it is.
      if (!bParseStep(value, &step, error)) return false;
      options->steps.push_back(step);
    } else {
      *error = "unknown option " + option;
      return false;
    }
  }
  // Tested after the loop, so --source and --device-uri may come in either order.
  // MyFillCurrentList relies on this test when it dereferences deviceURI.
  if (options->source == "device" && !options->deviceURI) {
    *error = "--source device needs --device-uri";
    return false;
  }
  return true;
}

// Option parsing admits only names from the table, so the final return is a fallback that a parsed
// --list value doesn't reach.
int MyListTypeCode(const std::string& name) {
  for (const NamedList& list : cstListNames)
    if (name == list.name) return list.typeCode;
  return kStoreRGB;
}

// Messages go to stderr, which leaves stdout to the report or the help text.
void vPrintError(const std::string& message) {
  vWriteText(stderr, "colorpane: " + message + "\n");
}

// ---- The view ----

// How the view ended, as the report names it: "ok", "cancel", or null while it is open.
HostJson MyEndName(ProfileViewEnd end) {
  switch (end) {
    case ProfileViewEnd::kAccepted:
      return "ok";
    case ProfileViewEnd::kCancelled:
      return "cancel";
    default:
      return nullptr;
  }
}

// Drives one ProfileSettingsView and remembers what became of each step. The caller loads the
// bundle, fills the list, opens the view, plays the steps and then asks for the report. The
// describing methods are const and read the view as the last step left it, so a report made
// earlier would show an intermediate state.
class ProfileSettingsHost {
 public:
  // Loads the bundle's executable and finds its opener interface; false with a message.
  bool bLoadBundle(const std::string& bundleDir);
  // Fills the current list from the chosen source; the source's status (the store reader's
  // 0 or -1; for the device the walk's exit value, or -1 when no merge ran).
  int MyFillCurrentList(const ViewOptions& options);
  // Opens the view as its opener does; false with a message.
  bool bOpenView(SInt32 editMode);
  OSStatus MyPlay(const ViewStep& step);
  HostJson MyReport(const ViewOptions& options, int sourceStatus) const;
  // The message of a write of the store that failed; empty when none failed.
  const std::string& writeError() const { return view_.writeError(); }
  std::string MyRenderText(const HostJson& report) const;

 private:
  ControlRef MyElement(int element) const { return view_.element(element); }
  HostJson MyDescribeField(ControlRef field) const;
  HostJson MyDescribeRows() const;
  HostJson MyDescribeCurrentList() const;

  ProfileSettingsView view_;
  // One pair for each played step, in playing order: the action as the user wrote it and its final
  // status. MyReport lists them as the actions.
  std::vector<std::pair<std::string, OSStatus>> results_;
};

bool ProfileSettingsHost::bLoadBundle(const std::string& bundleDir) {
  std::string error;
  if (view_.bLoadBundle(bundleDir, &error)) return true;
  vPrintError(error);
  return false;
}

// A source other than store is taken as the device, which needs options.deviceURI to be set. The
// returned status does not stop the run: the caller opens the view all the same and puts the
// status in the report.
int ProfileSettingsHost::MyFillCurrentList(const ViewOptions& options) {
  const int typeCode = MyListTypeCode(options.list);
  if (options.source == "store") return view_.MyFillFromStore(typeCode);
  return view_.MyFillFromDevice(options.ppdPath, *options.deviceURI, typeCode);
}

// The view supplies the message and this method prints it, so the caller only has to choose the
// exit code.
bool ProfileSettingsHost::bOpenView(SInt32 editMode) {
  std::string error;
  if (view_.bOpen(editMode, &error)) return true;
  vPrintError(error);
  return false;
}

// Carries out one step in two stages: first the action itself, then, for the kinds that can change
// the edit area, the view's follow-up. Actions that go through the opener or write the state
// directly yield no status and count as noErr. The result is both stored and returned; the caller
// ignores the return value and goes on with the next step.
OSStatus ProfileSettingsHost::MyPlay(const ViewStep& step) {
  WindowRef window = view_.window();
  OSStatus status = noErr;
  switch (step.kind) {
    case ViewAction::kSelect:
      status = PfUserSelectBrowserRow(MyElement(kPSProfileListBrowser), UInt32(step.number));
      break;
    case ViewAction::kCheck:
      status = PfUserClickBrowserCheckBox(MyElement(kPSProfileListBrowser), UInt32(step.number),
                                          kPropertyInMenu);
      break;
    case ViewAction::kFocus:
      // The parser lets only name and file through, so anything but name is the file field.
      status = PfUserFocusControl(
          MyElement(step.argument == "name" ? kPSProfileNameField : kPSFileNameField));
      break;
    case ViewAction::kType:
      status = PfUserTypeText(window, step.argument.c_str());
      break;
    case ViewAction::kKey:
      status = PfUserPressKey(window, UInt8(step.number), step.modifiers);
      break;
    case ViewAction::kPaste:
      status = PfUserPaste(window, step.argument.c_str());
      break;
    case ViewAction::kInline:
      status = PfUserInlineInput(window, step.argument.c_str(), smRoman, langEnglish);
      break;
    case ViewAction::kInlineJapanese:
      status = PfUserInlineInput(window, step.argument.c_str(), smJapanese, langJapanese);
      break;
    case ViewAction::kLocation:
      status = PfUserChoosePopupItem(MyElement(kPSLocationControl), step.number);
      break;
    case ViewAction::kMode:
      // Writes the mode straight into the view's state, with no refresh or other call after it; an
      // action that should show its effect on the list has to follow as a step of its own.
      view_.custom()->editState.profileEditMode = step.number;
      break;
    case ViewAction::kEditPart:
      if (step.argument == "on") {
        view_.opener()->enableEditPart();
      } else {
        view_.opener()->disableEditPart();
      }
      break;
    case ViewAction::kSelectionPart:
      view_.opener()->disableSelectionPart();
      break;
    case ViewAction::kRefresh:
      view_.opener()->refreshDataBrowser();
      break;
    case ViewAction::kDeactivate:
      status = PfUserDeactivateWindow(window);
      break;
    case ViewAction::kClick:
      // Once OK or Cancel ended the view, its window takes no more clicks.
      status = view_.end() != ProfileViewEnd::kOpen ? errControlHidden
                                                   : PfUserClickControl(MyElement(step.number));
      break;
  }
  // Typing, keys, pasting, composing and choosing a location can all alter what is being edited,
  // so the view is told after each of them, even when the status is an error. A new action that
  // edits a field or the location belongs in this list.
  switch (step.kind) {
    case ViewAction::kType:
    case ViewAction::kKey:
    case ViewAction::kPaste:
    case ViewAction::kInline:
    case ViewAction::kInlineJapanese:
    case ViewAction::kLocation:
      view_.vAfterEdit();
      break;
    default:
      break;
  }
  // An event that no handler claimed was still carried out, by the toolkit's standard handling.
  if (status == eventNotHandledErr) status = noErr;
  // Stored after eventNotHandledErr has become noErr, so the report shows such a step as done.
  results_.emplace_back(step.text, status);
  return status;
}

// Reads a field through three separate requests: its string, the size of its text data and its
// selection. The text and selection start out empty or zero, so a request that fails without
// writing anything leaves those defaults in the report.
HostJson ProfileSettingsHost::MyDescribeField(ControlRef field) const {
  CFStringRef text = nullptr;
  std::string utf8;
  if (GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr) == noErr) {
    utf8 = MyUTF8FromCFString(text);
    // The string handed out under this tag belongs to the caller, so it is released once converted
    // to UTF-8.
    CFRelease(text);
  }
  UInt32 bytes = 0;
  // With no buffer given, this asks only for the size of the data under the text tag. The result
  // is reported apart from the UTF-8 text, whose length may differ.
  GetControlData(field, 0, kControlEditTextTextTag, 0, nullptr, &bytes);
  ControlEditTextSelectionRec selection{};
  GetControlData(field, 0, kControlEditTextSelectionTag, sizeof selection, &selection, nullptr);
  // The two selection numbers in braces become a JSON array, which MyRenderText reads by index;
  // pairs that begin with a string, as in the outer braces, become an object.
  return HostJson{{"text", utf8},
                  {"bytes", bytes},
                  {"selection", {selection.selStart, selection.selEnd}},
                  {"enabled", bool(IsControlEnabled(field))}};
}

// Walks the list by row number and fetches the cells of each row from the browser, so the result
// shows what the list displays, while MyDescribeCurrentList shows the records behind it.
HostJson ProfileSettingsHost::MyDescribeRows() const {
  ControlRef browser = MyElement(kPSProfileListBrowser);
  HostJson rows = HostJson::array();
  DataBrowserItemID item = 0;
  // Captures item by reference: each call reads the row that the loop below has reached, so it
  // must not run before PfGetDataBrowserItemAtRow has set item. A cell without text gives null,
  // which differs from an empty string.
  auto text = [&](DataBrowserPropertyID property) {
    PfDataBrowserCell cell{};
    PfFetchDataBrowserCell(browser, item, property, &cell);
    return cell.hasText ? HostJson(MyUTF8FromCFString(cell.text)) : HostJson(nullptr);
  };
  // There is no row count to ask for first; the walk ends at the first row number that has no
  // item, and an empty list gives an empty array.
  for (ItemCount row = 0; PfGetDataBrowserItemAtRow(browser, row, &item) == noErr; ++row) {
    // Fresh cells for each row, so that nothing carries over from the row before. The check box
    // becomes true only for kThemeButtonOn, false for another button value and null when the cell
    // has none.
    PfDataBrowserCell check{}, icon{};
    PfFetchDataBrowserCell(browser, item, kPropertyInMenu, &check);
    PfFetchDataBrowserCell(browser, item, kPropertyDeviceIcon, &icon);
    rows.push_back(
        HostJson{{"item", item},
                 {"fileName", text(kPropertyFileName)},
                 {"profileName", text(kPropertyProfileName)},
                 {"location", text(kPropertyLocation)},
                 {"checkBox", check.hasButtonValue ? HostJson(check.buttonValue == kThemeButtonOn)
                                                   : HostJson(nullptr)},
                 {"deviceIcon", icon.hasIcon && icon.icon != nullptr
                                    ? HostJson(MyFourCCText(PfGetIconType(icon.icon)))
                                    : HostJson(nullptr)},
                 {"selected", bool(IsDataBrowserItemSelected(browser, item))}});
  }
  return rows;
}

// Lists the records of the opener's current list whose InMenu is not 0, each with its slot. If
// only slots 0 and 3 qualify, the array has two entries with slot 0 and slot 3. The opener's
// currentList must point to a list by this time.
HostJson ProfileSettingsHost::MyDescribeCurrentList() const {
  const ProfileList* list = view_.opener()->currentList;
  HostJson entries = HostJson::array();
  for (int slot = 0; slot < kProfileListSlots; ++slot) {
    const ProfileRecord& record = list->profiles[slot];
    if (record.InMenu == 0) continue;
    entries.push_back(HostJson{
        {"slot", slot},
        {"IndexOnDevice", record.IndexOnDevice},
        {"InMenu", record.InMenu},
        {"ProfileClass", record.ProfileClass},
        {"FileName", std::string(record.FileName, strnlen(record.FileName, kProfileNameBytes))},
        {"ProfileName",
         std::string(record.ProfileName, strnlen(record.ProfileName, kProfileNameBytes))},
        {"Location", record.Location},
        {"ProfileAvailability", record.ProfileAvailability}});
  }
  // iNum is passed on as the list stores it, not counted from the entries gathered here.
  return HostJson{{"iNum", list->iNum}, {"entries", entries}};
}

// Gathers the whole outcome in one value. MyRenderText finds its data by these member names, so
// renaming one here means changing it there too. The language, the system script, the current
// list, the store's status and the fields' byte sizes appear only in the JSON output.
HostJson ProfileSettingsHost::MyReport(const ViewOptions& options, int sourceStatus) const {
  HostJson actions = HostJson::array();
  for (const auto& [text, status] : results_)
    actions.push_back(HostJson{{"action", text}, {"status", status}});
  HostJson elements = HostJson::array();
  for (const ProfileSettingsElement& element : kProfileSettingsElements) {
    CFStringRef title = nullptr;
    CopyControlTitleAsCFString(MyElement(element.element), &title);
    // The copied title is held to the end of the pass, so it outlives its conversion to UTF-8
    // below.
    const CFOwner<CFStringRef> ownTitle = MyAdopt(title);
    elements.push_back(HostJson{{"element", element.element},
                                {"id", element.controlID},
                                {"name", element.name},
                                {"title", MyUTF8FromCFString(title)},
                                {"enabled", bool(IsControlEnabled(MyElement(element.element)))}});
  }
  // Compared below with the two edit fields to name the focused one; any other value, including
  // none, is reported as null.
  const ControlRef focus = view_.custom()->editFieldState.focusedEditField;
  return HostJson{{"source", options.source},
                  {"list", options.list},
                  {"language", MyBundleLanguage(options.bundleDir)},
                  {"systemScript", PfGetSystemScript() == smJapanese ? "japanese" : "roman"},
                  {"sourceStatus", sourceStatus},
                  {"editMode", view_.custom()->editState.profileEditMode},
                  {"actions", actions},
                  {"rows", MyDescribeRows()},
                  {"selectedItemID", view_.custom()->editState.selectedItemID},
                  {"fields",
                   {{"profileName", MyDescribeField(MyElement(kPSProfileNameField))},
                    {"fileName", MyDescribeField(MyElement(kPSFileNameField))}}},
                  {"focus", focus == MyElement(kPSProfileNameField) ? HostJson("profileName")
                            : focus == MyElement(kPSFileNameField)  ? HostJson("fileName")
                                                                    : HostJson(nullptr)},
                  {"location", GetControl32BitValue(MyElement(kPSLocationControl))},
                  {"accept", bool(IsControlEnabled(MyElement(kPSAcceptControl)))},
                  {"elements", elements},
                  {"current", MyDescribeCurrentList()},
                  {"end", MyEndName(view_.end())},
                  {"store",
                   {{"status", view_.writeStatus()},
                    {"message", view_.writeError().empty() ? HostJson(nullptr)
                                                           : HostJson(view_.writeError())}}}};
}

// Takes only null, a boolean or a string, the forms MyDescribeRows gives these cells; a number
// would make the string conversion throw. Strings pass through MyShownText, so a line break in a
// name can't split the table row.
std::string MyCell(const HostJson& value) {
  if (value.is_null()) return "-";
  if (value.is_boolean()) return value.get<bool>() ? "[x]" : "[ ]";
  return MyShownText(value.get<std::string>());
}

// Works from the JSON value alone and reads nothing from the view, so the text can't differ from
// what --json would have shown for the same run.
std::string ProfileSettingsHost::MyRenderText(const HostJson& report) const {
  ReportText out;
  out << "Profile Settings (" << report["source"].get<std::string>() << ", "
      << report["list"].get<std::string>() << " list, status " << report["sourceStatus"]
      << ", editing mode " << report["editMode"] << ")\n";
  char line[256];
  std::snprintf(line, sizeof line, "   %-4s %-12s %-31s %-6s %-7s %s\n", "item", "file name",
                "profile name", "where", "menu", "device");
  out << line;
  for (const HostJson& row : report["rows"]) {
    std::snprintf(line, sizeof line, "%s %-4u %-12s %-31s %-6s %-7s %s\n",
                  row["selected"].get<bool>() ? ">" : " ", row["item"].get<unsigned>(),
                  MyCell(row["fileName"]).c_str(), MyCell(row["profileName"]).c_str(),
                  MyCell(row["location"]).c_str(), MyCell(row["checkBox"]).c_str(),
                  MyCell(row["deviceIcon"]).c_str());
    out << line;
  }
  if (report["rows"].empty()) out << "   (no profiles)\n";
  out << "Selected item: " << report["selectedItemID"] << "\n";
  // The same names serve as keys in fields and as values of focus, which is how the focused field
  // gets its mark; a null focus matches neither.
  for (const char* name : {"profileName", "fileName"}) {
    const HostJson& field = report["fields"][name];
    out << (std::string(name) == "profileName" ? "Profile name: [" : "File name:    [")
        << MyShownText(field["text"].get<std::string>()) << "]  selection " << field["selection"][0]
        << ".." << field["selection"][1] << (field["enabled"].get<bool>() ? "" : "  (disabled)")
        << (report["focus"] == name ? "  (focus)" : "") << "\n";
  }
  out << "Location: " << (report["location"] == 2 ? "Card" : "Disk") << "\n";
  out << "Accept (OK): " << (report["accept"].get<bool>() ? "enabled" : "disabled") << "\n";
  out << "Disabled:";
  bool any = false;
  // Names only the disabled elements; any remembers whether there was one, so that the line ends
  // in none when all are enabled.
  for (const HostJson& element : report["elements"]) {
    if (element["enabled"].get<bool>()) continue;
    out << " " << element["name"].get<std::string>();
    any = true;
  }
  out << (any ? "\n" : " none\n");
  for (const HostJson& action : report["actions"])
    out << "Action " << action["action"].get<std::string>() << ": " << action["status"] << "\n";
  if (report["end"] == "ok") out << "Ended with OK: the list was written to the profile store\n";
  if (report["end"] == "cancel") out << "Ended with Cancel: nothing was kept\n";
  return out.str();
}

}  // namespace

// Runs the whole mode and returns the exit code. A usage error ends it before any setup; a bundle
// that doesn't load or a view that doesn't open ends it without a report. A bad source status or a
// refused action changes only the report, not the exit code.
int MyRunProfileSettingsMode(int argc, char** argv) {
  // 1. Options.
  ViewOptions options;
  std::string error;
  if (!bParseViewOptions(argc, argv, &options, &error)) {
    vPrintError(error);
    vWriteText(stderr, "Try 'colorpane profiles --help'.\n");
    return kExitUsage;
  }
  // Help is served only after the whole command line has been parsed, so a malformed option beside
  // --help still gives the usage error.
  if (options.help) {
    vWriteText(stdout, kUsage);
    return kExitOK;
  }
  // Set before the bundle is loaded and the view opened, so both run under the chosen script;
  // MyReport later reads it back with PfGetSystemScript.
  PfSetSystemScript(options.script);

  // 2. The bundle, the entries and the view, as the view's opener sets them up.
  ProfileSettingsHost host;
  if (!host.bLoadBundle(options.bundleDir)) return kExitUnreadableInput;
  const int sourceStatus = host.MyFillCurrentList(options);
  if (!host.bOpenView(options.editMode)) return kExitUnreadableInput;

  // 3. The user's actions in order; a refused action is reported, not fatal.
  for (const ViewStep& step : options.steps) host.MyPlay(step);

  // 4. The report; a store that OK could not write is an output that can't be written.
  const HostJson report = host.MyReport(options, sourceStatus);
  if (options.json) {
    vWriteJsonReport(report);
  } else {
    vWriteText(stdout, host.MyRenderText(report));
  }
  // Tested after the report is written, so a failed write of the store still leaves the full
  // report on stdout, with the message on stderr and a failing exit code.
  if (!host.writeError().empty()) {
    vPrintError(host.writeError());
    return kExitUnreadableInput;
  }
  return kExitOK;
}

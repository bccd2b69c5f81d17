// Command-line options of the host and the user actions that --do names.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/host.h"
#include "pane/pane.h"

namespace {

// What a job may ask for: more is a typing error, not a print run.
constexpr long kMostCopies = 9999;

// One row pairs a typed name with the code that PfFourCC packs for it. The array has room for four
// characters and the terminating NUL, so shorter codes are padded with blanks, as in "ok  ", and a
// longer literal does not compile.
struct CommandName {
  const char* name;
  const char code[5];
};

// The dialog commands by the names a user types; any other four characters pass as they are.
constexpr CommandName cstCommandNames[] = {
    {"ok", "ok  "},   {"cancel", "not!"}, {"print", "prnt"}, {"preview", "prvw"},
    {"save", "prsv"}, {"fax", "pfax"},    {"help", "help"},
};

// Nothing ties this text to the parser: an option, action or command name added to the code below
// has to be added here by hand.
constexpr char kUsage[] =
    "usage: colorpane [options]\n"
    "  --bundle DIR           the bundle to load (default: the one beside the host, built or "
    "installed)\n"
    "  --ppd FILE             the printer's PPD (default: the sample Z881 PPD)\n"
    "  --device-uri URI       the printer's device URI; its host is queried over SNMP\n"
    "  --ticket FILE          the print settings ticket to start from (XML property list)\n"
    "  --ticket-out FILE      where to write the ticket after the pane-to-ticket sync\n"
    "  --system-version HEX   what the system version query answers (e.g. 0x1020)\n"
    "  --printer DEST         a CUPS queue (NAME or NAME/INSTANCE) instead of --ppd and\n"
    "                         --device-uri: its PPD, its device URI and the saved options\n"
    "  --save                 save the pane's options for the queue, as lpoptions does\n"
    "  --print FILE           print FILE on the queue with the pane's options\n"
    "  --copies N             copies of --print (default 1)\n"
    "  --title TEXT           the job's title for --print (default: the file name)\n"
    "  --list-printers        list the queues of the CUPS server (with --json as JSON)\n"
    "  --do ACTION            a user action, repeatable, played in order after initialise:\n"
    "      click:CONTROL        click a check box or button\n"
    "      choose:CONTROL=N     choose item N of a popup\n"
    "      command:CODE         ok, cancel, print, preview, save, fax, help, or four characters\n"
    "      redraw               redraw the pane\n"
    "      reopen               hide and show the pane\n"
    "      sync-from-ticket     sync the ticket to the pane\n"
    "  --json                 the report as one JSON object\n"
    "  --help                 this text\n"
    "  --version              the version of the build\n"
    "CONTROL is a control ID (1011) or a pane control name (EconoModeCheckBox).\n";

// Whole-string decimal or hexadecimal number within [minimum, maximum]; false otherwise.
bool bParseNumber(std::string_view text, int base, long minimum, long maximum, long* value) {
  if (text.empty()) return false;
  // strtol reads up to a NUL, which a view doesn't guarantee: in "choose:1011=2" the control's
  // view ends at the '='. The copy ends where the view does.
  const std::string copy(text);
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
  // refuse a good number.
  errno = 0;
  const long parsed = std::strtol(copy.c_str(), &end, base);
  // Refuses overflow, text without digits and trailing characters: "12x" stops at the x. Leading
  // blanks and a sign pass, because strtol takes them.
  if (errno != 0 || end == copy.c_str() || *end != '\0') return false;
  // The callers' INT32 bounds are tested on the long, so their later casts to SInt32 lose nothing.
  if (parsed < minimum || parsed > maximum) return false;
  *value = parsed;
  return true;
}

// Control ID for a number or for the first control-table row with that name; false when it is
// neither.
bool bResolveControl(std::string_view text, SInt32* controlID) {
  long number = 0;
  // A number is taken as an ID without a look at the control table, so an ID that no control has
  // still parses here.
  if (bParseNumber(text, 10, INT32_MIN, INT32_MAX, &number)) {
    *controlID = SInt32(number);
    return true;
  }
  const std::string name(text);
  // A name has to pass this lookup and also match a table row below, since the row is what
  // supplies the ID. The comparison is exact, including case.
  if (MyFindSlotByName(name.c_str()) < 0) return false;
  // The walk has no count to go by and stops only at the row of kind kCtrlKindEndOfTable, which
  // has to stay last in the table.
  for (const CtrlTableRow* row = gCtrlTable; row->kind != kCtrlKindEndOfTable; ++row) {
    if (name == row->name) {
      *controlID = row->controlID;
      return true;
    }
  }
  return false;
}

// Four-character command code for a command name or four literal characters; false otherwise.
bool bResolveCommand(std::string_view text, UInt32* command) {
  // Names go before literal codes because some are four characters long themselves: "save" has to
  // give 'prsv', not the code 'save'.
  for (const CommandName& entry : cstCommandNames) {
    if (text == entry.name) {
      *command = PfFourCC(entry.code);
      return true;
    }
  }
  // Counts bytes, not characters. The first byte becomes the most significant, so "prnt" gives
  // 0x70726E74; the UInt8 casts keep a byte above 0x7F from spreading its sign bit over the
  // others.
  if (text.size() != 4) return false;
  *command = (UInt32(UInt8(text[0])) << 24) | (UInt32(UInt8(text[1])) << 16) |
             (UInt32(UInt8(text[2])) << 8) | UInt32(UInt8(text[3]));
  return true;
}

// One --do argument as an action; false with a message for a malformed one.
bool bParseAction(const std::string& text, DialogAction* action, std::string* error) {
  action->text = text;
  // Without a colon the verb is the whole text. The argument needs its own test for that case:
  // npos + 1 wraps to 0 and would make the whole text the argument as well.
  const std::size_t colon = text.find(':');
  const std::string_view verb = std::string_view(text).substr(0, colon);
  const std::string_view rest =
      colon == std::string::npos ? std::string_view() : std::string_view(text).substr(colon + 1);
  // Kept apart from an empty argument: "redraw:" has a colon and is refused as malformed, while
  // "click:" gets as far as the control lookup with an empty name.
  const bool hasArgument = colon != std::string::npos;

  if (!hasArgument && verb == "redraw") {
    action->kind = ActionKind::kRedraw;
    return true;
  }
  if (!hasArgument && verb == "reopen") {
    action->kind = ActionKind::kReopen;
    return true;
  }
  if (!hasArgument && verb == "sync-from-ticket") {
    action->kind = ActionKind::kSyncFromTicket;
    return true;
  }
  if (hasArgument && verb == "click") {
    action->kind = ActionKind::kClick;
    if (bResolveControl(rest, &action->controlID)) return true;
    *error = "unknown control '" + std::string(rest) + "' in action '" + text + "'";
    return false;
  }
  if (hasArgument && verb == "choose") {
    action->kind = ActionKind::kChoose;
    // For "choose:1011=2" the argument is "1011=2": the last '=' is at 4, the control is "1011"
    // and the item 2.
    const std::size_t equals = rest.rfind('=');
    long item = 0;
    // The npos test has to come first; without it "choose:1011" would read 1011 as the item too.
    // The item's range isn't checked against the popup, so zero and negative numbers pass.
    if (equals == std::string_view::npos ||
        !bParseNumber(rest.substr(equals + 1), 10, INT32_MIN, INT32_MAX, &item)) {
      *error = "action '" + text + "' needs the form choose:CONTROL=N";
      return false;
    }
    action->item = SInt32(item);
    if (bResolveControl(rest.substr(0, equals), &action->controlID)) return true;
    *error =
        "unknown control '" + std::string(rest.substr(0, equals)) + "' in action '" + text + "'";
    return false;
  }
  if (hasArgument && verb == "command") {
    action->kind = ActionKind::kCommand;
    if (bResolveCommand(rest, &action->command)) return true;
    *error = "unknown command '" + std::string(rest) +
             "' (ok, cancel, print, preview, save, fax, help, or four characters)";
    return false;
  }
  *error = "malformed action '" + text + "'";
  // Reached by an unknown verb, by a verb that lacks its argument, such as "click", and by one
  // given an argument it doesn't take.
  return false;
}

// A job's title as the server keeps it: an IPP name, at most 255 bytes of UTF-8 text without
// control characters. The server stores any other title as "Untitled" or empty.
constexpr std::size_t kMostTitleBytes = 255;

// True when UTF-8 text holds a C0 control, DEL or a C1 control (U+0080 to U+009F, C2 80 to
// C2 9F).
bool bHasControlCharacter(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20, so
    // accented text would be refused.
    const auto byte = static_cast<unsigned char>(text[i]);
    // Relies on valid UTF-8, where the byte after C2 is at least 0x80, so only the upper bound is
    // tested: C2 85 is a control, C2 A0 is not.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) return true;
  }
  return false;
}

// A --title that the server carries as it is; false with what is wrong with it.
bool bCheckJobTitle(const std::string& title, std::string* error) {
  const char* wrong = nullptr;
  // The UTF-8 test goes first because the control character test depends on it. The length is in
  // bytes: 128 two-byte letters make 256 and are refused.
  if (MyCreateString(title) == nullptr) {
    wrong = "is not UTF-8 text";
  } else if (title.size() > kMostTitleBytes) {
    wrong = "is longer than 255 bytes";
  } else if (bHasControlCharacter(title)) {
    wrong = "holds control characters";
  }
  if (wrong == nullptr) return true;
  *error = std::string("--title ") + wrong +
           ": a job's title is at most 255 bytes of UTF-8 text without control characters";
  return false;
}

// A --printer name that the user's saved options can hold; false with the platform's reason.
bool bCheckDestinationName(const std::string& text, std::string* error) {
  const CFOwner<CFStringRef> name = MyCreateString(text);
  if (name == nullptr) {
    *error = "option --printer needs a queue name in UTF-8 (NAME or NAME/INSTANCE)";
    return false;
  }
  // The copied message is owned by a temporary that lasts to the end of the statement, long enough
  // for its text to be converted and escaped.
  if (PfCheckDestinationName(name.get()) == noErr) return true;
  *error = "option --printer: " + MyShownText(MyUTF8FromCFString(
                                      MyAdopt(PfCopyPrintingErrorMessage()).get()));
  return false;
}

// The combinations of options that a run can't carry out; false with a message.
bool bCheckHostOptions(const HostOptions& options, std::string* error) {
  // Tests ppdGiven, not ppdPath, which holds the default even when no --ppd was given.
  if (options.listPrinters &&
      (options.printer || options.ppdGiven || options.deviceURI || options.ticketPath ||
       options.ticketOutPath || options.save || options.printFile || !options.actions.empty())) {
    *error = "--list-printers takes no other option than --json";
    return false;
  }
  if (options.printer && (options.ppdGiven || options.deviceURI)) {
    *error =
        "--printer names the queue whose PPD and device URI are used: it can't be combined "
        "with --ppd or --device-uri";
    return false;
  }
  // When both options are present the message names --save alone; the next check favours --copies
  // over --title in the same way.
  if (!options.printer && (options.save || options.printFile)) {
    *error = std::string(options.save ? "--save" : "--print") + " needs --printer NAME";
    return false;
  }
  if (!options.printFile && (options.copies || options.title)) {
    *error = std::string(options.copies ? "--copies" : "--title") + " needs --print FILE";
    return false;
  }
  return true;
}

}  // namespace

// Reads argv into options; false with a message for an unknown option, a missing value or a
// malformed action.
bool MyParseHostOptions(int argc, char** argv, HostOptions* options, std::string* error) {
  // Set before the loop so that --bundle and --ppd can overwrite them.
  options->bundleDir = MyDefaultBundleDir();
  options->ppdPath = MyDefaultSamplePPD();

  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::optional<std::string> inlineValue;
    // Only arguments that start with "--" are split, and at the first '=', so "--do=choose:1011=2"
    // keeps "choose:1011=2" whole. The value is taken before resize cuts it off the name.
    if (const std::size_t equals = name.find('=');
        name.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = name.substr(equals + 1);
      name.resize(equals);
    }
    // A flag added to this test also needs its own branch in the chain below, whose last branch
    // sets help for any name it doesn't list.
    if (name == "--json" || name == "--help" || name == "-h" || name == "--version" ||
        name == "--save" || name == "--list-printers") {
      // Tests for presence, not content, so "--json=" is refused too.
      if (inlineValue) {
        *error = "option " + name + " takes no value";
        return false;
      }
      (name == "--json"            ? options->json
       : name == "--version"       ? options->version
       : name == "--save"          ? options->save
       : name == "--list-printers" ? options->listPrinters
                                   : options->help) = true;
      continue;
    }
    // A name added here also needs a branch below; without one its value would be parsed as a --do
    // action.
    const bool takesValue = name == "--bundle" || name == "--ppd" || name == "--device-uri" ||
                            name == "--ticket" || name == "--ticket-out" ||
                            name == "--system-version" || name == "--do" || name == "--printer" ||
                            name == "--print" || name == "--copies" || name == "--title";
    if (!takesValue) {
      *error = "unknown option '" + std::string(argv[i]) + "'";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        *error = "option " + name + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like: "--title --json" makes "--json" the
      // title. Advancing i keeps the loop from reading it again as an option.
      inlineValue = argv[++i];
    }
    const std::string& value = *inlineValue;
    if (name == "--ticket-out" && value.empty()) {
      *error = "option --ticket-out needs a file name, not an empty one";
      return false;
    }
    if (name == "--bundle") {
      options->bundleDir = value;
    } else if (name == "--ppd") {
      options->ppdPath = value;
      // Marks a PPD named by the user, even one with the same path as the default, for the checks
      // on combined options.
      options->ppdGiven = true;
    } else if (name == "--printer") {
      if (!bCheckDestinationName(value, error)) return false;
      options->printer = value;
    } else if (name == "--print") {
      options->printFile = value;
    } else if (name == "--copies") {
      long copies = 0;
      if (!bParseNumber(value, 10, 1, kMostCopies, &copies)) {
        *error = "--copies needs a number from 1 to " + std::to_string(kMostCopies) + ", not '" +
                 value + "'";
        return false;
      }
      options->copies = copies;
    } else if (name == "--title") {
      if (!bCheckJobTitle(value, error)) return false;
      options->title = value;
    } else if (name == "--device-uri") {
      options->deviceURI = value;
    } else if (name == "--ticket") {
      options->ticketPath = value;
    } else if (name == "--ticket-out") {
      options->ticketOutPath = value;
    } else if (name == "--system-version") {
      long version = 0;
      // Base 16 makes the 0x prefix optional: "0x1020" and "1020" both give 4128.
      if (!bParseNumber(value, 16, INT32_MIN, INT32_MAX, &version)) {
        *error = "--system-version needs a hexadecimal number such as 0x1020, not '" + value + "'";
        return false;
      }
      options->systemVersion = SInt32(version);
    } else {
      // Only --do is left here. Actions add up in argument order, while a repeated option of
      // another kind keeps its last value.
      DialogAction action;
      if (!bParseAction(value, &action, error)) return false;
      options->actions.push_back(action);
    }
  }
  // Runs after the whole of argv is read, so the order of options doesn't matter. On failure
  // options stays partly or wholly filled.
  return bCheckHostOptions(*options, error);
}

// The text is a constant that lasts as long as the process; the caller has nothing to free.
const char* MyHostUsage() {
  return kUsage;
}

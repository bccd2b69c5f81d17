// The host's report: the pane's controls, the summary, the ticket and the printer's profiles, as
// JSON and as the text a person reads.
#include <locale.h>
#include <pwd.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "pane/pane.h"
#include "profiles/profiles.h"

namespace {

constexpr OSType kPaneSignature = PfFourCC("qvco");
constexpr SInt32 kContainerID = 1000;
constexpr char kContainerName[] = "container";
constexpr char kTicketModelTypeKey[] = "Model Type";
constexpr char kStoreSuffix[] = ".profile.plist";
constexpr char kStoreFolder[] = "Library/Preferences/";

struct KindName {
  OSType kind;
  const char* name;
};
constexpr KindName cstKindNames[] = {
    {kControlKindPopupButton, "popup"},     {kControlKindCheckBox, "checkbox"},
    {kControlKindUserPane, "pane"},         {kControlKindPushButton, "button"},
    {kControlKindStaticText, "statictext"},
};

// Lists of the profile report, in the order in which they are printed.
constexpr const char* cstProfileLists[] = {"spool", "rgb", "sim", "dst"};
constexpr const char* cstProfileColumns[] = {"slot",         "IndexOnDevice",      "InMenu",
                                             "ProfileClass", "FileName",           "ProfileName",
                                             "Location",     "ProfileAvailability"};

ControlRef MyFindControl(WindowRef window, SInt32 id) {
  const ControlID controlID{kPaneSignature, id};
  ControlRef control = nullptr;
  if (GetControlByID(window, &controlID, &control) != noErr) return nullptr;
  return control;
}

// Name of the first control-table row for slot.
std::string MyNameOfSlot(SInt32 slot) {
  if (slot == kSlotContainer) return kContainerName;
  for (const CtrlTableRow* row = gCtrlTable; row->kind != kCtrlKindEndOfTable; ++row) {
    if (row->slot == slot) return row->name;
  }
  return "";
}

std::string MyKindName(ControlRef control) {
  ControlKind kind{};
  if (GetControlKind(control, &kind) != noErr) return "";
  for (const KindName& entry : cstKindNames) {
    if (entry.kind == kind.kind) return entry.name;
  }
  return MyFourCCText(kind.kind);
}

std::string MyControlTitle(ControlRef control) {
  CFStringRef title = nullptr;
  if (CopyControlTitleAsCFString(control, &title) != noErr) return "";
  const CFOwner<CFStringRef> owner = MyAdopt(title);
  return MyUTF8FromCFString(title);
}

// A static text shows its string rather than a title; the toolkit hands out a new string.
std::string MyStaticText(ControlRef control) {
  CFStringRef text = nullptr;
  if (GetControlData(control, kControlEntireControl, kControlStaticTextCFStringTag, sizeof text,
                     &text, nullptr) != noErr ||
      text == nullptr) {
    return MyControlTitle(control);
  }
  const CFOwner<CFStringRef> owner = MyAdopt(text);
  return MyUTF8FromCFString(text);
}

// The text of a menu's item; empty when the menu has no such item.
std::string MyMenuItemText(MenuRef menu, unsigned item) {
  CFStringRef text = nullptr;
  if (CopyMenuItemTextAsCFString(menu, MenuItemIndex(item), &text) != noErr) return "";
  const CFOwner<CFStringRef> owner = MyAdopt(text);
  return MyUTF8FromCFString(text);
}

std::vector<std::string> MyMenuItems(ControlRef control) {
  std::vector<std::string> items;
  MenuRef menu = GetControlPopupMenuHandle(control);
  // The counter is wider than an item number: a full menu ends at 0xFFFF, where a 16-bit
  // counter would wrap to 0 and go round for ever.
  const unsigned count = CountMenuItems(menu);
  for (unsigned item = 1; item <= count; ++item) items.push_back(MyMenuItemText(menu, item));
  return items;
}

HostJson MyDescribeControl(SInt32 slot, ControlRef control) {
  ControlID id{};
  GetControlID(control, &id);
  HostJson items = HostJson::array();
  for (const std::string& item : MyMenuItems(control)) items.push_back(item);
  return HostJson{{"slot", slot},
                  {"id", id.id},
                  {"name", MyNameOfSlot(slot)},
                  {"kind", MyKindName(control)},
                  {"value", GetControl32BitValue(control)},
                  {"min", GetControl32BitMinimum(control)},
                  {"max", GetControl32BitMaximum(control)},
                  {"enabled", bool(IsControlEnabled(control))},
                  {"visible", bool(IsControlVisible(control))},
                  {"title", MyControlTitle(control)},
                  {"items", items}};
}

// The store's path in the home directory of the real user from the password database, as the
// pane makes it; null when the pane can't make it.
HostJson MyStorePath() {
  const passwd* entry = getpwuid(getuid());
  if (entry == nullptr || entry->pw_dir == nullptr) return nullptr;
  std::string home = entry->pw_dir;
  // The pane makes the path with a separator after any home and fails when it does not fit its
  // buffer; the separator is left out here after a home that ends in one.
  const std::size_t paneLength = home.size() + 1 + std::strlen(kStoreFolder) +
                                 std::strlen(QV_PROFILE_STORE_IDENTIFIER) +
                                 std::strlen(kStoreSuffix);
  if (paneLength >= kProfileStorePathBytes) return nullptr;
  if (!home.empty() && home.back() != '/') home += '/';
  return home + kStoreFolder + QV_PROFILE_STORE_IDENTIFIER + kStoreSuffix;
}

// ---- Text rendering ----

std::string MyJsonText(const HostJson& value) {
  if (value.is_null()) return "-";
  if (value.is_string()) return MyShownText(value.get<std::string>());
  return value.dump();
}

void vCollectSubControls(ControlRef parent, std::vector<ControlRef>* out) {
  UInt16 count = 0;
  if (CountSubControls(parent, &count) != noErr) return;
  for (unsigned i = 1; i <= count; ++i) {  // wider than the count, as for menu items
    ControlRef child = nullptr;
    if (GetIndexedSubControl(parent, UInt16(i), &child) != noErr || child == nullptr) continue;
    out->push_back(child);
    vCollectSubControls(child, out);
  }
}

// One line of the pane for a control: a popup with its chosen item, a check box ticked or not,
// a static text as a heading.
std::string MyControlLine(ControlRef control) {
  ControlKind kind{};
  GetControlKind(control, &kind);
  std::string line;
  if (kind.kind == kControlKindStaticText) {
    line = "\n  " + MyShownText(MyStaticText(control));
  } else if (kind.kind == kControlKindCheckBox) {
    line = std::string("    [") + (GetControl32BitValue(control) != 0 ? "x" : " ") + "] " +
           MyShownText(MyControlTitle(control));
  } else if (kind.kind == kControlKindPopupButton) {
    // Only the chosen item is drawn: no other item's text is converted.
    MenuRef menu = GetControlPopupMenuHandle(control);
    const SInt32 value = GetControl32BitValue(control);
    const std::string chosen =
        value >= 1 && unsigned(value) <= CountMenuItems(menu) ? MyMenuItemText(menu, unsigned(value))
                                                               : "";
    line = "    " + MyShownText(MyControlTitle(control)) + "  [ " + MyShownText(chosen) + " v ]";
  } else if (kind.kind == kControlKindPushButton) {
    line = "    ( " + MyShownText(MyControlTitle(control)) + " )";
  } else {
    return "";
  }
  if (!IsControlEnabled(control)) line += "  (disabled)";
  return line + "\n";
}

// The next character of UTF-8 text at i as a code point, i moved past it; a byte that starts
// no valid sequence is taken alone, as U+FFFD.
char32_t MyNextCodePoint(const std::string& text, std::size_t* i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(*i);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4
                             : lead >= 0xE0                ? 3
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                                                           : 0;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  bool valid = length != 0 && *i + length <= text.size();
  for (std::size_t k = 1; valid && k < length; ++k) {
    valid = (byte(*i + k) & 0xC0) == 0x80;
    code = (code << 6) | (byte(*i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) &&
          !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
  *i += valid ? length : 1;
  return valid ? code : U'\uFFFD';
}

// How many terminal columns UTF-8 text takes: wide characters two, combining marks none, as
// wcwidth says in a UTF-8 locale; every other character one.
std::size_t MyDisplayWidth(const std::string& text) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
  const locale_t previous = utf8 != locale_t(nullptr) ? uselocale(utf8) : locale_t(nullptr);
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t code = MyNextCodePoint(text, &i);
    const int columns = code < 0x80 || utf8 == locale_t(nullptr) ? 1 : wcwidth(wchar_t(code));
    width += columns < 0 ? 1 : std::size_t(columns);
  }
  if (previous != locale_t(nullptr)) uselocale(previous);
  return width;
}

void vRenderPane(WindowRef window, const HostReport& report, ReportText& out) {
  const std::string title = MyShownText(report.paneTitle);
  out << title << "\n" << std::string(MyDisplayWidth(title), '=') << "\n";
  std::vector<ControlRef> controls;
  vCollectSubControls(MyFindControl(window, kContainerID), &controls);
  // Reading order: top to bottom, then left to right.
  std::stable_sort(controls.begin(), controls.end(), [](ControlRef a, ControlRef b) {
    Rect ra{}, rb{};
    GetControlBounds(a, &ra);
    GetControlBounds(b, &rb);
    return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
  });
  for (ControlRef control : controls) {
    if (IsControlVisible(control)) out << MyControlLine(control);
  }
}

// Rows as aligned columns, each as wide on the terminal as its widest cell: each line starts
// with indent, columns apart by gap.
void vRenderColumns(const std::vector<std::vector<std::string>>& rows, const std::string& indent,
                    const std::string& gap, ReportText& out) {
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], MyDisplayWidth(row[i]));
    }
  }
  for (const auto& row : rows) {
    std::string line = indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += (i == 0 ? "" : gap) + row[i] + std::string(widths[i] - MyDisplayWidth(row[i]), ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
}

// A profile list as a table with a header row.
void vRenderProfileList(const char* name, const HostJson& list, ReportText& out) {
  if (!list.is_object()) {
    out << "  " << name << ": -\n";
    return;
  }
  out << "  " << name << " (iNum " << MyJsonText(list.value("iNum", HostJson())) << ")\n";
  const HostJson entries = list.value("entries", HostJson::array());
  if (entries.empty()) return;
  std::vector<std::vector<std::string>> rows(1);
  for (const char* column : cstProfileColumns) rows[0].push_back(column);
  for (const HostJson& entry : entries) {
    rows.emplace_back();
    for (const char* column : cstProfileColumns) {
      rows.back().push_back(MyJsonText(entry.value(column, HostJson())));
    }
  }
  vRenderColumns(rows, "    ", " ", out);
}

}  // namespace

std::string MyShownText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // C1 controls are U+0080 to U+009F, two bytes in UTF-8: C2 80 to C2 9F.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    unsigned control = 0x100;  // none
    if (byte < 0x20 || byte == 0x7F) {
      control = byte;
    } else if (c1) {
      control = static_cast<unsigned char>(text[++i]);
    }
    if (byte == '\\') {
      shown += "\\\\";
    } else if (control == '\n') {
      shown += "\\n";
    } else if (control == '\r') {
      shown += "\\r";
    } else if (control == '\t') {
      shown += "\\t";
    } else if (control < 0x100) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", control);
      shown += escape;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

// Four-character code as its four characters.
std::string MyFourCCText(UInt32 code) {
  return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// Any property-list value as JSON; null for a type that has no JSON form.
HostJson MyJsonFromCF(CFTypeRef value) {
  if (value == nullptr) return nullptr;
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) return MyUTF8FromCFString(static_cast<CFStringRef>(value));
  if (type == CFBooleanGetTypeID()) {
    return bool(CFBooleanGetValue(static_cast<CFBooleanRef>(value)));
  }
  if (type == CFNumberGetTypeID()) {
    const CFNumberRef number = static_cast<CFNumberRef>(value);
    if (CFNumberIsFloatType(number)) {
      double real = 0;
      CFNumberGetValue(number, kCFNumberDoubleType, &real);
      return real;
    }
    SInt64 integer = 0;
    CFNumberGetValue(number, kCFNumberSInt64Type, &integer);
    return integer;
  }
  if (type == CFArrayGetTypeID()) {
    const CFArrayRef array = static_cast<CFArrayRef>(value);
    HostJson out = HostJson::array();
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
      out.push_back(MyJsonFromCF(CFArrayGetValueAtIndex(array, i)));
    }
    return out;
  }
  if (type == CFDictionaryGetTypeID()) {
    const CFDictionaryRef dict = static_cast<CFDictionaryRef>(value);
    const CFIndex count = CFDictionaryGetCount(dict);
    const std::size_t size = std::size_t(count);
    std::vector<const void*> keys(size), values(size);
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    HostJson out = HostJson::object();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (CFGetTypeID(keys[i]) != CFStringGetTypeID()) continue;
      out[MyUTF8FromCFString(static_cast<CFStringRef>(keys[i]))] = MyJsonFromCF(values[i]);
    }
    return out;
  }
  return nullptr;
}

// The pane's filled slots in slot order, each found by the ID that embedding takes it under.
HostJson MyDescribeControls(WindowRef window) {
  std::vector<std::pair<SInt32, ControlRef>> filled;
  for (int i = 0; i < gPaneEmbedCount; ++i) {
    const PaneEmbedRow& row = gPaneEmbedTable[i];
    if (row.slot < 0) continue;
    if (ControlRef control = MyFindControl(window, row.controlID)) {
      filled.emplace_back(row.slot, control);
    }
  }
  std::stable_sort(filled.begin(), filled.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  HostJson controls = HostJson::array();
  for (const auto& [slot, control] : filled) controls.push_back(MyDescribeControl(slot, control));
  return controls;
}

// How many controls the parent pane holds, directly and in all; an embedding that ran twice
// shows as a second container.
HostJson MyDescribeParentPane(ControlRef parentPane) {
  UInt16 direct = 0;
  CountSubControls(parentPane, &direct);
  std::vector<ControlRef> all;
  vCollectSubControls(parentPane, &all);
  return HostJson{{"subControls", direct}, {"allControls", all.size()}};
}

// The summary as {"status", "rows"}; null arrays give no rows.
HostJson MyDescribeSummary(OSStatus status, CFArrayRef titles, CFArrayRef values) {
  HostJson rows = HostJson::array();
  const CFIndex count = titles != nullptr && values != nullptr
                            ? std::min(CFArrayGetCount(titles), CFArrayGetCount(values))
                            : 0;
  for (CFIndex i = 0; i < count; ++i) {
    rows.push_back(HostJson{{"title", MyJsonFromCF(CFArrayGetValueAtIndex(titles, i))},
                            {"value", MyJsonFromCF(CFArrayGetValueAtIndex(values, i))}});
  }
  return HostJson{{"status", status}, {"rows", rows}};
}

// The ticket's top level with "Model Type" first (null when absent); values keep their types.
HostJson MyDescribeTicket(PMTicketRef ticket) {
  HostJson out = HostJson{{kTicketModelTypeKey, nullptr}};
  const HostJson all = MyJsonFromCF(PfTicketGetDictionary(ticket));
  if (all.is_object()) {
    for (const auto& [key, value] : all.items()) out[key] = value;
  }
  if (!out.contains("PPD")) out["PPD"] = HostJson::object();
  return out;
}

// The pane's profile report from the session; without one, the report of a dialog in which no
// query ran and nothing was read, with the store's path only when withStorePath (the text
// report shows no store when no query ran, and looking up the user costs a password-database
// read).
HostJson MyDescribeProfiles(PMPrintSession session, bool withStorePath) {
  HostJson out{{"walkExit", nullptr},
               {"store", HostJson{{"path", withStorePath ? MyStorePath() : HostJson(nullptr)},
                                  {"read", nullptr}}},
               {"spool", HostJson{{"iNum", 0}, {"entries", HostJson::array()}}},
               {"rgb", nullptr},
               {"sim", nullptr},
               {"dst", nullptr}};
  CFTypeRef data = nullptr;
  if (PMSessionGetDataFromSession(session, CFSTR(kProfileReportSessionKey), &data) != noErr ||
      data == nullptr || CFGetTypeID(data) != CFDictionaryGetTypeID()) {
    return out;
  }
  const HostJson report = MyJsonFromCF(data);
  for (const auto& [key, value] : report.items()) out[key] = value;
  // A store that was not read has no result, and one whose path can't be made no path: the
  // members are there all the same, as null.
  if (!out["store"].contains("path")) out["store"]["path"] = nullptr;
  if (!out["store"].contains("read")) out["store"]["read"] = nullptr;
  return out;
}

// One row per queue under a header row.
std::string MyRenderPrinterList(const HostJson& report) {
  std::vector<std::vector<std::string>> rows = {
      {"QUEUE", "DEFAULT", "PANE", "MAKE AND MODEL", "DEVICE URI"}};
  for (const HostJson& queue : report["printers"]) {
    std::string name = MyJsonText(queue["name"]);
    if (!queue["instance"].is_null()) name += "/" + MyJsonText(queue["instance"]);
    rows.push_back({name, queue["default"].get<bool>() ? "yes" : "",
                    queue["supported"].get<bool>() ? "supported" : "not supported",
                    MyJsonText(queue["makeAndModel"]), MyJsonText(queue["deviceURI"])});
  }
  ReportText out;
  vRenderColumns(rows, "", "  ", out);
  return out.str();
}

// The pane as a person sees it, then the summary, the ticket, the actions, the job or saved
// options and the profiles.
std::string MyRenderText(WindowRef window, const HostReport& report) {
  ReportText out;
  const HostJson& json = report.json;
  vRenderPane(window, report, out);
  out << "\nLanguage: " << MyJsonText(json["language"]) << "\n";

  out << "\nSummary (status " << json["summary"]["status"].get<long>() << ")\n";
  for (const HostJson& row : json["summary"]["rows"]) {
    const std::string value = MyJsonText(row["value"]);
    out << "  " << MyJsonText(row["title"]) << (value.empty() ? "" : ": " + value) << "\n";
  }

  out << "\nTicket\n  Model Type: " << MyJsonText(json["ticket"]["Model Type"]) << "\n";
  for (const auto& [key, value] : json["ticket"]["PPD"].items()) {
    out << "  " << MyShownText(key) << ": " << MyJsonText(value) << "\n";
  }

  if (!json["actions"].empty()) {
    out << "\nActions\n";
    for (const HostJson& action : json["actions"]) {
      out << "  " << MyJsonText(action["action"]) << ": status " << action["status"].dump() << "\n";
    }
  }
  if (!json["commandsHandledByHost"].empty()) {
    out << "\nCommands handled by the host:";
    for (const HostJson& code : json["commandsHandledByHost"])
      out << " '" << MyJsonText(code) << "'";
    out << "\n";
  }

  for (const char* part : {"job", "saved"}) {
    if (!json.contains(part)) continue;
    const HostJson& done = json[part];
    if (std::string(part) == "job") {
      out << "\nJob " << done["id"].dump() << " on " << MyJsonText(done["printer"]) << "\n";
    } else {
      out << "\nSaved for " << MyJsonText(done["printer"]) << "\n";
    }
    for (const auto& [name, value] : done["options"].items()) {
      out << "  " << name << "=" << MyJsonText(value) << "\n";
    }
  }

  const HostJson& profiles = json["profiles"];
  if (!profiles["walkExit"].is_null()) {
    out << "\nPrinter profiles (walk exit " << MyJsonText(profiles["walkExit"]) << ")\n";
    out << "  store: " << MyJsonText(profiles["store"]["path"]) << " (read "
        << MyJsonText(profiles["store"]["read"]) << ")\n";
    for (const char* list : cstProfileLists) {
      vRenderProfileList(list, profiles.value(list, HostJson()), out);
    }
  }
  return out.str();
}

void vWriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void vWriteJsonReport(const HostJson& report) {
  vWriteText(stdout, report.dump(2, ' ', false, HostJson::error_handler_t::replace) + "\n");
}

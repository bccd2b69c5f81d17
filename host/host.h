// The colorpane host: command-line options and user actions, the dialog it drives through the
// bundle, and the report of what the pane shows.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/dialog_driver.h"
#include "platform/Platform.h"

using HostJson = nlohmann::ordered_json;

// A report's text built up piece by piece: text, whole numbers and JSON values (as their compact
// JSON text). Reports need no other formatting, so the host carries no stream library.
class ReportText {
 public:
  ReportText& operator<<(std::string_view piece) {
    text_.append(piece);
    return *this;
  }
  ReportText& operator<<(long number) { return *this << std::string_view(std::to_string(number)); }
  template <typename Json>
  requires std::is_same_v<Json, HostJson> ReportText& operator<<(const Json& value) {
    return *this << std::string_view(value.dump());
  }
  std::string str() const { return text_; }

 private:
  std::string text_;
};

// Exit values of the host.
constexpr int kExitOK = 0;
constexpr int kExitUnreadableInput = 1;  // a PPD, ticket or bundle that can't be used
constexpr int kExitUsage = 2;            // an unknown option or a malformed action
constexpr int kExitPaneRefused = 3;      // initialise returned non-zero: the pane isn't shown
constexpr int kExitNoServer = 4;         // no CUPS server is reachable
constexpr int kExitNoSuchQueue = 5;      // the server has no such queue
constexpr int kExitQueueWithoutPPD = 6;  // the queue has no PPD (driverless, raw)
constexpr int kExitServerRefused = 7;    // the server refused the job (or another request)

// ---- Where the programs find their files ----

// Directory of the running executable, from /proc so that a moved build still finds its
// neighbours; "." when it can't be read.
std::string MyExecutableDir();
// The bundle beside the executable: the one built beside it in a build tree, else the installed
// one.
std::string MyDefaultBundleDir();
// The sample Z881 PPD, from the same layout as the bundle.
std::string MyDefaultSamplePPD();
// The version the programs were built as ("1.0").
const char* MyProgramVersion();

// Four-character code as its four characters ("ok  ").
std::string MyFourCCText(UInt32 code);
// Text as the text report shows it: control characters (C0, DEL, C1) and the backslash escaped
// as in JSON (\n, \t, \u001b, \\), so that text from a PPD, a ticket, the store or the printer
// can neither break a line of the report nor reach the terminal as a control sequence.
std::string MyShownText(const std::string& text);

// ---- Files ----

// True when path names a regular file of at most sizeLimit bytes that can be opened (nothing
// blocks on a FIFO or device); otherwise a message that names the file and what is wrong.
bool bCheckInputFile(const std::string& path, const char* what, CFIndex sizeLimit);
// The whole file at path as data, under the same checks; null with the message.
CFOwner<CFDataRef> MyReadInputFile(const std::string& path, const char* what, CFIndex sizeLimit);
// Writes data to path (a new file or a regular file the user may write, replaced atomically);
// false with a message that names the file and what is wrong.
bool bWriteHostFile(CFDataRef data, const std::string& path, const char* what);

// ---- Options and actions ----

struct HostOptions {
  std::string bundleDir;
  std::string ppdPath;
  bool ppdGiven = false;
  std::optional<std::string> deviceURI;
  std::optional<std::string> printer;  // a CUPS destination: NAME or NAME/INSTANCE
  bool save = false;
  std::optional<std::string> printFile;
  std::optional<long> copies;
  std::optional<std::string> title;
  bool listPrinters = false;
  std::optional<std::string> ticketPath;
  std::optional<std::string> ticketOutPath;
  std::optional<SInt32> systemVersion;
  std::vector<DialogAction> actions;
  bool json = false;
  bool help = false;
  bool version = false;
};

// Reads argv into options, the bundle and PPD defaulting to those built beside the executable;
// false with a message in error for an unknown option, a missing value or a malformed action.
bool MyParseHostOptions(int argc, char** argv, HostOptions* options, std::string* error);
// The usage text that --help prints.
const char* MyHostUsage();

// ---- Report ----

// What the host gathered from one dialog, ready to print.
struct HostReport {
  std::string paneTitle;
  HostJson json;  // the whole report in its JSON form
};

// Describes the pane's filled slots of the dialog window in slot order.
HostJson MyDescribeControls(WindowRef window);
// How many controls the parent pane holds: {"subControls": directly, "allControls": in all}.
HostJson MyDescribeParentPane(ControlRef parentPane);
// The summary arrays as {"status", "rows"}; null arrays give no rows.
HostJson MyDescribeSummary(OSStatus status, CFArrayRef titles, CFArrayRef values);
// The ticket's top level: "Model Type" (null when absent) and every other entry, "PPD" with it.
HostJson MyDescribeTicket(PMTicketRef ticket);
// The pane's profile report from the session, or the report of a dialog in which no query ran
// (the store's path in it only when withStorePath).
HostJson MyDescribeProfiles(PMPrintSession session, bool withStorePath);
// Any property-list value as JSON: strings, numbers, booleans, arrays, dictionaries; null for
// anything else.
HostJson MyJsonFromCF(CFTypeRef value);

// The --list-printers report ({"printers": [...]}) as a table.
std::string MyRenderPrinterList(const HostJson& report);
// Draws the pane as a person sees it, then the summary, the ticket and the profile tables.
std::string MyRenderText(WindowRef window, const HostReport& report);
// Writes text, every byte of it, to stdout or stderr.
void vWriteText(std::FILE* stream, std::string_view text);
// Writes a JSON report to stdout, indented and ended by a newline; bytes that aren't UTF-8 are
// replaced.
void vWriteJsonReport(const HostJson& report);

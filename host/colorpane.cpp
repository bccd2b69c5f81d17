// colorpane: a print-dialog host that loads the Color Options bundle the way a print dialog does,
// drives one dialog through the pane's entry points, plays user actions through the toolkit and
// reports what the pane shows.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/bundle_strings.h"
#include "host/host.h"
#include "host/profile_settings_mode.h"

namespace {

constexpr char kTicketModelTypeKey[] = "Model Type";
// A leak checker reads what is still allocated when the process ends: there the dialog is given
// up piece by piece; elsewhere the process's end frees it at once.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreeAtExit = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kFreeAtExit = true;
#else
constexpr bool kFreeAtExit = false;
#endif
#else
constexpr bool kFreeAtExit = false;
#endif

void vPrintError(const std::string& message) {
  vWriteText(stderr, "colorpane: " + message + "\n");
}

// Pane to ticket, the summary and the report of the dialog, with the language the bundle's texts
// were shown in. The text report draws the pane from its window, so the description of the
// controls is built for the JSON report alone.
HostReport MyFinish(DialogDriver& dialog, const std::string& language, bool forJson) {
  HostReport report;
  report.paneTitle = MyUTF8FromCFString(dialog.paneTitle());
  const OSStatus sync = dialog.MySyncTicketFromPane();

  CFArrayRef titles = nullptr, values = nullptr;
  const OSStatus summary = dialog.MyCopySummary(&titles, &values);
  const CFOwner<CFArrayRef> ownTitles = MyAdopt(titles), ownValues = MyAdopt(values);

  CFStringRef modelType = nullptr;
  HostJson actions = HostJson::array();
  for (const auto& [text, status] : dialog.actionResults()) {
    actions.push_back(HostJson{{"action", text}, {"status", status}});
  }
  HostJson handled = HostJson::array();
  for (UInt32 code : dialog.hostCommands()) handled.push_back(MyFourCCText(code));
  report.json = HostJson{
      {"initialize", dialog.initializeStatus()},
      {"language", language},
      {"modelType", PMTicketGetCFString(dialog.ticket(), kPMTopLevel, kPMTopLevelIndex,
                                        PfConstantString(kTicketModelTypeKey), &modelType) == noErr
                        ? HostJson(MyUTF8FromCFString(modelType))
                        : HostJson(nullptr)},
      {"sync", sync},
      {"controls", forJson ? MyDescribeControls(dialog.window()) : HostJson(nullptr)},
      {"parentPane", forJson ? MyDescribeParentPane(dialog.parentPane()) : HostJson(nullptr)},
      {"summary", MyDescribeSummary(summary, titles, values)},
      {"ticket", MyDescribeTicket(dialog.ticket())},
      {"actions", actions},
      {"commandsHandledByHost", handled},
      {"profiles", MyDescribeProfiles(dialog.session(), forJson)}};
  return report;
}

// The last component of a path, as a job's default title: what follows the last '/' (nothing
// after a trailing one).
std::string MyFileName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct StatusExit {
  OSStatus status;
  int exitValue;
};
// How a failure of the printing system ends the host; any other failure is unreadable input.
constexpr StatusExit cstPrintingExits[] = {
    {kPfServerUnreachable, kExitNoServer},
    {kPfDestinationNotFound, kExitNoSuchQueue},
    {kPfDestinationNoPPD, kExitQueueWithoutPPD},
    {kPfServerRefused, kExitServerRefused},
};

int MyExitForStatus(OSStatus status) {
  for (const StatusExit& entry : cstPrintingExits) {
    if (entry.status == status) return entry.exitValue;
  }
  return kExitUnreadableInput;
}

// Any regular file can be printed: the server judges its size and type.
constexpr CFIndex kPrintFileSizeLimit = std::numeric_limits<CFIndex>::max();

HostJson MyOptionsJson(const std::vector<std::pair<std::string, std::string>>& options) {
  HostJson json = HostJson::object();
  for (const auto& [name, value] : options) json[name] = value;
  return json;
}

// colorpane --list-printers: the server's queues, whether the pane supports each, the default.
int MyListPrinters(const HostOptions& options) {
  std::vector<DestinationListing> list;
  std::string error;
  OSStatus status = noErr;
  if (!MyListDestinations(&list, &error, &status)) {
    vPrintError(error);
    return MyExitForStatus(status);
  }
  HostJson printers = HostJson::array();
  for (const DestinationListing& queue : list) {
    const auto orNull = [](const std::string& text) {
      return text.empty() ? HostJson(nullptr) : HostJson(text);
    };
    printers.push_back(HostJson{{"name", queue.name},
                                {"instance", orNull(queue.instance)},
                                {"makeAndModel", orNull(queue.makeAndModel)},
                                {"deviceURI", orNull(queue.deviceURI)},
                                {"supported", queue.supported},
                                {"default", queue.isDefault}});
  }
  const HostJson report{{"printers", printers}};
  if (options.json) {
    vWriteJsonReport(report);
  } else {
    vWriteText(stdout, MyRenderPrinterList(report));
  }
  return kExitOK;
}

}  // namespace

int main(int argc, char** argv) {
  // The messages category from the environment, as a program in the user's language sets it:
  // CUPS takes the language of a PPD's translations from it. Only this category, so that the
  // classification of characters and the form of numbers stay the C locale's.
  std::setlocale(LC_MESSAGES, "");
  // The profile settings view has a mode of its own: colorpane profiles [options].
  if (argc > 1 && std::strcmp(argv[1], "profiles") == 0) {
    return MyRunProfileSettingsMode(argc - 1, argv + 1);
  }
  // 1. Options: usage errors end here, before anything is read or created.
  HostOptions options;
  std::string error;
  if (!MyParseHostOptions(argc, argv, &options, &error)) {
    vPrintError(error);
    vWriteText(stderr, "Try 'colorpane --help'.\n");
    return kExitUsage;
  }
  if (options.help) {
    vWriteText(stdout, MyHostUsage());
    return kExitOK;
  }
  if (options.version) {
    vWriteText(stdout, std::string("colorpane ") + MyProgramVersion() + "\n");
    return kExitOK;
  }
  if (options.listPrinters) return MyListPrinters(options);
  // The fields' byte text follows the user's locale, as a dialog of the system would.
  PfSetSystemScript(PfUserSystemScript());

  // 2. Inputs: the PPD, the ticket and the file to print must be readable before any dialog is
  // built. A queue's PPD comes from the server.
  if (!options.printer && !bCheckInputFile(options.ppdPath, "PPD file", kPfPPDSizeLimit)) {
    return kExitUnreadableInput;
  }
  if (options.printFile &&
      !bCheckInputFile(*options.printFile, "file to print", kPrintFileSizeLimit)) {
    return kExitUnreadableInput;
  }
  CFOwner<CFDataRef> ticketXML;
  if (options.ticketPath) {
    ticketXML = MyReadInputFile(*options.ticketPath, "ticket", kPfTicketSizeLimit);
    if (ticketXML == nullptr) return kExitUnreadableInput;
  }
  if (options.systemVersion) PfSetSystemVersion(*options.systemVersion);

  // 3. The dialog: session, window and the pane from the bundle.
  DialogDriver dialog;
  const bool built =
      options.printer
          ? dialog.bBuildSessionFromDestination(*options.printer, ticketXML.get(),
                                                options.ticketPath.value_or(""))
          : dialog.bBuildSessionFromPPD(options.ppdPath, options.deviceURI, ticketXML.get(),
                                        options.ticketPath.value_or(""));
  if (!built) {
    vPrintError(dialog.error());
    return MyExitForStatus(dialog.status());
  }
  if (!dialog.bLoadPane(options.bundleDir)) {
    vPrintError(dialog.error());
    return kExitUnreadableInput;
  }
  const OSStatus initialize = dialog.MyShowPane();
  if (initialize != noErr) {
    const std::string printer = options.printer ? "the queue " + MyShownText(*options.printer)
                                                : "the PPD " + MyShownText(options.ppdPath);
    vPrintError(printer + " is not supported by the Color Options pane (initialise returned " +
                std::to_string(initialize) + ")");
    return kExitPaneRefused;
  }

  // 4. The user's actions, in order; a refused action is reported, not fatal.
  for (const DialogAction& action : options.actions) {
    dialog.MyPlayAction(action);
    if (!dialog.error().empty()) vPrintError(dialog.error());
  }

  // 5. Pane to ticket and summary; then the job, the ticket file and the saved options, each
  // with the pane's choices. A refused job ends the run before anything is written.
  HostReport report = MyFinish(dialog, MyBundleLanguage(options.bundleDir), options.json);
  int exitValue = kExitOK;
  if (options.printFile) {
    const std::string title = options.title.value_or(MyFileName(*options.printFile));
    SubmittedJob job;
    if (!dialog.bPrint(*options.printFile, title,
                       {{"copies", std::to_string(options.copies.value_or(1))}}, &job)) {
      vPrintError(dialog.error());
      return MyExitForStatus(dialog.status());
    }
    report.json["job"] =
        HostJson{{"id", job.id}, {"printer", job.printer}, {"options", MyOptionsJson(job.options)}};
  }
  if (options.ticketOutPath) {
    const CFOwner<CFDataRef> xml = MyAdopt(PfTicketCopyXMLData(dialog.ticket()));
    if (!bWriteHostFile(xml.get(), *options.ticketOutPath, "ticket")) {
      exitValue = kExitUnreadableInput;
    }
  }
  if (options.save) {
    std::vector<std::pair<std::string, std::string>> saved;
    if (dialog.bSaveOptions(&saved)) {
      report.json["saved"] =
          HostJson{{"printer", *options.printer}, {"options", MyOptionsJson(saved)}};
    } else {
      vPrintError(dialog.error());
      exitValue = MyExitForStatus(dialog.status());
    }
  }
  if (options.json) {
    vWriteJsonReport(report.json);
  } else {
    vWriteText(stdout, MyRenderText(dialog.window(), report));
  }
  if (!kFreeAtExit) {
    dialog.vTerminate();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitValue);
  }
  return exitValue;
}

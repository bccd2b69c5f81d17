// colorpane: a print-dialog host that loads the Color Options bundle the way a print dialog does,
// drives one dialog through the pane's entry points, plays user actions through the toolkit and
// reports what the pane shows.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "host/host.h"
#include "host/profile_settings_mode.h"

namespace {

constexpr char kTicketModelTypeKey[] = "Model Type";

void vPrintError(const std::string& message) {
  std::cerr << "colorpane: " << message << "\n";
}

// Pane to ticket, the summary and the whole report of the dialog.
HostReport MyFinish(DialogDriver& dialog) {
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
      {"modelType", PMTicketGetCFString(dialog.ticket(), kPMTopLevel, kPMTopLevelIndex,
                                        PfConstantString(kTicketModelTypeKey), &modelType) == noErr
                        ? HostJson(MyUTF8FromCFString(modelType))
                        : HostJson(nullptr)},
      {"sync", sync},
      {"controls", MyDescribeControls(dialog.window())},
      {"parentPane", MyDescribeParentPane(dialog.parentPane())},
      {"summary", MyDescribeSummary(summary, titles, values)},
      {"ticket", MyDescribeTicket(dialog.ticket())},
      {"actions", actions},
      {"commandsHandledByHost", handled},
      {"profiles", MyDescribeProfiles(dialog.session())}};
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  // The profile settings view has a mode of its own: colorpane profiles [options].
  if (argc > 1 && std::strcmp(argv[1], "profiles") == 0) {
    return MyRunProfileSettingsMode(argc - 1, argv + 1);
  }
  // 1. Options: usage errors end here, before anything is read or created.
  HostOptions options;
  std::string error;
  if (!MyParseHostOptions(argc, argv, &options, &error)) {
    vPrintError(error);
    std::cerr << "Try 'colorpane --help'.\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << MyHostUsage();
    return kExitOK;
  }
  if (options.version) {
    std::cout << "colorpane " << MyProgramVersion() << "\n";
    return kExitOK;
  }

  // 2. Inputs: the PPD and the ticket must be readable before any dialog is built.
  if (!bCheckInputFile(options.ppdPath, "PPD file", kPfPPDSizeLimit)) return kExitUnreadableInput;
  CFOwner<CFDataRef> ticketXML;
  if (options.ticketPath) {
    ticketXML = MyReadInputFile(*options.ticketPath, "ticket", kPfTicketSizeLimit);
    if (ticketXML == nullptr) return kExitUnreadableInput;
  }
  if (options.systemVersion) PfSetSystemVersion(*options.systemVersion);

  // 3. The dialog: session, window and the pane from the bundle.
  DialogDriver dialog;
  if (!dialog.bBuildSessionFromPPD(options.ppdPath, options.deviceURI, ticketXML.get(),
                                   options.ticketPath.value_or(""))) {
    vPrintError(dialog.error());
    return kExitUnreadableInput;
  }
  if (!dialog.bLoadPane(options.bundleDir)) {
    vPrintError(dialog.error());
    return kExitUnreadableInput;
  }
  const OSStatus initialize = dialog.MyShowPane();
  if (initialize != noErr) {
    vPrintError("the printer is not supported by the Color Options pane (initialise returned " +
                std::to_string(initialize) + ")");
    return kExitPaneRefused;
  }

  // 4. The user's actions, in order; a refused action is reported, not fatal.
  for (const DialogAction& action : options.actions) {
    dialog.MyPlayAction(action);
    if (!dialog.error().empty()) vPrintError(dialog.error());
  }

  // 5. Pane to ticket, summary, report.
  const HostReport report = MyFinish(dialog);
  int exitValue = kExitOK;
  if (options.ticketOutPath) {
    const CFOwner<CFDataRef> xml = MyAdopt(PfTicketCopyXMLData(dialog.ticket()));
    if (!bWriteHostFile(xml.get(), *options.ticketOutPath, "ticket")) {
      exitValue = kExitUnreadableInput;
    }
  }
  if (options.json) {
    std::cout << report.json.dump(2, ' ', false, HostJson::error_handler_t::replace) << "\n";
  } else {
    std::cout << MyRenderText(dialog.window(), report);
  }
  return exitValue;
}

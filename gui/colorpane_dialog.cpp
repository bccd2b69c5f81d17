// colorpane-dialog: GTK's print dialog for the CUPS server's queues, with the Color Options pane
// of the selected queue in a tab of its own. Print prints FILE (or a test page) with the pane's
// choices; Cancel prints nothing and changes nothing.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gui/print_dialog.h"
#include "host/host.h"

namespace {

constexpr char kUsage[] =
    "usage: colorpane-dialog [--bundle DIR] [FILE]\n"
    "  GTK's print dialog for the CUPS server's queues, with a \"Color Options\" tab.\n"
    "  FILE       what Print prints (default: a one-page test page)\n"
    "  --bundle DIR  the bundle to load (default: the one beside the program)\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "The server is the one CUPS clients use: CUPS_SERVER, ~/.cups/client.conf, or the local\n"
    "scheduler.\n";

}  // namespace

int main(int argc, char** argv) {
  // 1. Options, before anything is shown.
  std::string bundleDir = MyDefaultBundleDir();
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOK;
    }
    if (arg == "--version") {
      std::printf("colorpane-dialog %s\n", MyProgramVersion());
      return kExitOK;
    }
    if (arg == "--bundle" && i + 1 < argc) {
      bundleDir = argv[++i];
    } else if (arg.rfind("--bundle=", 0) == 0) {
      bundleDir = arg.substr(std::strlen("--bundle="));
    } else if (arg.rfind("-", 0) == 0 || !file.empty()) {
      std::fprintf(stderr,
                   "colorpane-dialog: unknown argument %s\nTry 'colorpane-dialog --help'.\n",
                   arg.c_str());
      return kExitUsage;
    } else {
      file = arg;
    }
  }
  if (!file.empty() &&
      (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR) || access(file.c_str(), R_OK) != 0)) {
    std::fprintf(stderr, "colorpane-dialog: cannot read the file to print %s\n", file.c_str());
    return kExitUnreadableInput;
  }

  // 2. The display.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("colorpane-dialog: cannot open the display\n", stderr);
    return kExitUnreadableInput;
  }

  // 3. The dialog, until the user prints or cancels; everything is released before the end.
  int exitValue = kExitOK;
  {
    ColorPaneDialog dialog(bundleDir, file);
    exitValue = dialog.MyRun();
  }
  return exitValue;
}

// The Color Options tab as an object that the GTK module loads into an application: one entry,
// which attaches the tab to a print dialog with the bundle of this installation.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>

#include "gui/color_options_tab.h"

namespace {

// Relative to this object's folder: an installation keeps the bundle beside it, the build tree
// where the build puts it.
constexpr char kBuildBundleDir[] = "/" QV_BUNDLE_FROM_TAB_OBJECT;
constexpr char kInstalledBundleDir[] = "/ColorOptions.plugin";

bool bIsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string MyBundleDir() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&bIsDirectory), &self) == 0 || self.dli_fname == nullptr)
    return "";
  std::string dir = self.dli_fname;
  dir.erase(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
  if (bIsDirectory(dir + kInstalledBundleDir)) return dir + kInstalledBundleDir;
  return dir + kBuildBundleDir;
}

}  // namespace

// 1 when the tab is attached, 0 when it can't be (said on standard error). No exception leaves.
extern "C" __attribute__((visibility("default"))) int colorpane_tab_attach(
    GtkPrintUnixDialog* dialog) {
  try {
    static const std::string bundleDir = MyBundleDir();
    return ColorOptionsTab::MyAttach(dialog, bundleDir) != nullptr ? 1 : 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "colorpane: no Color Options tab: %s\n", failure.what());
  } catch (...) {
    std::fputs("colorpane: no Color Options tab\n", stderr);
  }
  return 0;
}

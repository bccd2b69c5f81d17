// Where a host program finds the bundle and the samples: beside it as the build tree lays them
// out, or where the installation put them; and the version the programs were built as.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/host.h"

namespace {

// Relative to the executable's directory. The installed paths come from the build's install
// directories, so an installation under any prefix (and any DESTDIR) finds its own files.
constexpr char kBuildBundleDir[] = "/../ColorOptions.plugin";
constexpr char kBuildSamplesDir[] = "/../samples";
constexpr char kInstalledBundleDir[] = "/" QV_INSTALLED_BUNDLE_DIR;
constexpr char kInstalledSamplesDir[] = "/" QV_INSTALLED_SAMPLES_DIR;
constexpr char kSamplePPDName[] = "/TarsenHolmvikZ881.ppd";
constexpr char kVersion[] = QV_VERSION;

bool bIsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True when the executable sits in a build tree: its bundle is built beside it. Looked at once
// per process.
bool bRunsFromBuildTree() {
  static const bool fromBuildTree = bIsDirectory(MyExecutableDir() + kBuildBundleDir);
  return fromBuildTree;
}

std::string MyReadExecutableDir() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  path[length] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  *slash = '\0';
  return path;
}

}  // namespace

// Directory of the running executable, from /proc so that a moved build still finds its
// neighbours; "." when it can't be read. Read once per process: the executable doesn't move
// under a running process.
std::string MyExecutableDir() {
  static const std::string dir = MyReadExecutableDir();
  return dir;
}

// The bundle built beside the executable, else the installed one (also when neither exists, so
// that an installation missing its bundle names the path it looked for).
std::string MyDefaultBundleDir() {
  return MyExecutableDir() + (bRunsFromBuildTree() ? kBuildBundleDir : kInstalledBundleDir);
}

// The sample Z881 PPD of the same layout as the bundle.
std::string MyDefaultSamplePPD() {
  return MyExecutableDir() + (bRunsFromBuildTree() ? kBuildSamplesDir : kInstalledSamplesDir) +
         kSamplePPDName;
}

const char* MyProgramVersion() {
  return kVersion;
}

// Model confirmation: the printer is supported when its PPD file's text names one of the two
// models.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string_view>
#include <vector>

#include "plugin/plugin.h"

namespace {

constexpr char kPPDDescriptionType[] = "PMPPDDescriptionType";
// Searched in this order: a PPD that names both is the first model's.
constexpr const char* kSupportedModels[] = {
    "TARSEN HOLMVIK Z881 PPD",
    "TARSEN HOLMVIK Z551 PPD",
};
constexpr CFIndex kPathCapacity = 100;  // 99 bytes of ASCII and the terminator

using CFURLPtr = CFPtr<CFURLRef>;
using CFStringPtr = CFPtr<CFStringRef>;

// Closes a file descriptor when it goes out of scope.
struct FileCloser {
  void operator()(const int* fd) const { close(*fd); }
};

// Reads the whole file at path into contents; false when it can't be opened, sized or read.
bool performOpen(const char* path, std::vector<char>* contents) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  const std::unique_ptr<const int, FileCloser> closer(&fd);

  struct stat status {};
  if (fstat(fd, &status) != 0 || status.st_size < 0) return false;
  contents->assign(std::size_t(status.st_size), '\0');
  std::size_t done = 0;
  while (done < contents->size()) {
    const ssize_t got = read(fd, contents->data() + done, contents->size() - done);
    if (got < 0) return false;
    if (got == 0) break;  // the file shrank since fstat: keep what is there
    done += std::size_t(got);
  }
  contents->resize(done);
  return true;
}

// The POSIX path of the session's printer PPD in path; false when the printer, its PPD URL or
// an ASCII path of at most 99 bytes can't be had.
bool GetPPDPath(PMPrintSession printSession, char (&path)[kPathCapacity]) {
  PMPrinter printer = nullptr;
  if (PMSessionGetCurrentPrinter(printSession, &printer) != noErr || printer == nullptr) {
    return false;
  }
  CFURLRef url = nullptr;
  if (PMPrinterGetDescriptionURL(printer, PfConstantString(kPPDDescriptionType), &url) != noErr ||
      url == nullptr) {
    return false;
  }
  const CFURLPtr ownedURL(url);
  const CFStringPtr filePath(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
  if (filePath == nullptr) return false;
  return CFStringGetCString(filePath.get(), path, kPathCapacity, kCFStringEncodingASCII);
}

}  // namespace

// 0 with a new model string in modelType when the PPD's text holds a supported model string
// (exact bytes, anywhere); -1 when the printer, its PPD or a model can't be found, -50 without
// an out-parameter.
OSStatus MyPPDModelConfirmation(PMPrintSession printSession, CFStringRef* modelType) {
  if (modelType == nullptr) return kStatusMissingArgument;
  char path[kPathCapacity] = {};
  if (!GetPPDPath(printSession, path)) return kStatusNotSupported;
  std::vector<char> contents;
  if (!performOpen(path, &contents)) return kStatusNotSupported;

  const std::string_view text(contents.data(), contents.size());
  for (const char* model : kSupportedModels) {
    if (text.find(model) == std::string_view::npos) continue;
    CFStringRef found =
        CFStringCreateWithCString(kCFAllocatorDefault, model, kCFStringEncodingASCII);
    if (found == nullptr) return kStatusNotSupported;
    *modelType = found;
    return noErr;
  }
  return kStatusNotSupported;
}

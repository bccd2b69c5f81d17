// Model confirmation: the printer is supported when its PPD file's text names one of the two
// models.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "plugin/plugin.h"

namespace {

constexpr char kPPDDescriptionType[] = "PMPPDDescriptionType";
// Searched in this order: a PPD that names both is the first model's.
constexpr const char* kSupportedModels[] = {
    "TARSEN HOLMVIK Z881 PPD",
    "TARSEN HOLMVIK Z551 PPD",
};

using CFURLPtr = CFPtr<CFURLRef>;

// Bytes of the PPD read at a time; the file is searched as it is read, never copied whole.
constexpr std::size_t kReadChunkBytes = 64 * 1024;
constexpr std::size_t kModelCount = std::size(kSupportedModels);

// Closes a file descriptor when it goes out of scope.
struct FileCloser {
  void operator()(const int* fd) const { close(*fd); }
};

// Which supported model strings the file at path holds, in found; false when it can't be
// opened or read, or isn't a regular file within the PPD size limit. Stops as soon as the first
// model is found, which decides whatever follows.
bool performOpen(const char* path, bool (&found)[kModelCount]) {
  int fd = PfFileOpenForReading(path, kPfPPDSizeLimit, nullptr);
  if (fd < 0) return false;
  const std::unique_ptr<const int, FileCloser> closer(&fd);

  std::size_t longest = 0;
  for (const char* model : kSupportedModels) longest = std::max(longest, std::strlen(model));
  // A chunk is searched with the last longest-1 bytes of the one before, so that a model string
  // split across two reads is found. Only what was read is searched, so the buffer is not
  // cleared first: a small PPD then touches only the pages it fills.
  const auto window = std::make_unique_for_overwrite<char[]>(longest - 1 + kReadChunkBytes);
  std::size_t kept = 0;
  for (;;) {
    const ssize_t got = read(fd, window.get() + kept, kReadChunkBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    const std::string_view text(window.get(), kept + std::size_t(got));
    for (std::size_t m = 0; m < kModelCount; ++m) {
      if (!found[m]) found[m] = text.find(kSupportedModels[m]) != std::string_view::npos;
    }
    if (found[0]) return true;
    kept = std::min(text.size(), longest - 1);
    std::memmove(window.get(), text.data() + text.size() - kept, kept);
  }
}

}  // namespace

bool bGetPrinterPPDPath(PMPrintSession printSession, char (&path)[kPPDPathBytes]) {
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
  return CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), kPPDPathBytes);
}

// 0 with a new model string in modelType when the PPD's text holds a supported model string
// (exact bytes, anywhere); -1 when the printer, its PPD or a model can't be found, -50 without
// an out-parameter.
OSStatus MyPPDModelConfirmation(PMPrintSession printSession, CFStringRef* modelType) {
  if (modelType == nullptr) return kStatusMissingArgument;
  char path[kPPDPathBytes] = {};
  if (!bGetPrinterPPDPath(printSession, path)) return kStatusNotSupported;
  bool found[kModelCount] = {};
  if (!performOpen(path, found)) return kStatusNotSupported;

  for (std::size_t m = 0; m < kModelCount; ++m) {
    if (!found[m]) continue;
    CFStringRef model =
        CFStringCreateWithCString(kCFAllocatorDefault, kSupportedModels[m], kCFStringEncodingASCII);
    if (model == nullptr) return kStatusNotSupported;
    *modelType = model;
    return noErr;
  }
  return kStatusNotSupported;
}

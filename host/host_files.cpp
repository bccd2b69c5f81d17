// The host's files: the PPD and the ticket it reads, and the ticket it writes, each checked and
// refused with a message that names the file and says what is wrong.
#include <unistd.h>

#include "host/host.h"

namespace {

// What a file status means for the user; a size limit is given in MiB, as the README gives it.
std::string MyFileProblem(OSStatus status, CFIndex sizeLimit) {
  std::string problem = PfFileStatusText(status);
  if (status == kPfFileTooLargeErr) {
    problem += " of " + std::to_string(sizeLimit >> 20) + " MiB";
  }
  return problem;
}

void vPrintFileError(const std::string& doing, const std::string& path,
                     const std::string& problem) {
  vWriteText(stderr, "colorpane: " + doing + " " + path + ": " + problem + "\n");
}

}  // namespace

bool bCheckInputFile(const std::string& path, const char* what, CFIndex sizeLimit) {
  OSStatus status = noErr;
  const int fd = PfFileOpenForReading(path.c_str(), sizeLimit, &status);
  if (fd < 0) {
    vPrintFileError(std::string("cannot read the ") + what, path, MyFileProblem(status, sizeLimit));
    return false;
  }
  close(fd);
  return true;
}

CFOwner<CFDataRef> MyReadInputFile(const std::string& path, const char* what, CFIndex sizeLimit) {
  OSStatus status = noErr;
  CFOwner<CFDataRef> data =
      MyAdopt(PfDataCreateWithContentsOfFile(path.c_str(), sizeLimit, &status));
  if (data == nullptr) {
    vPrintFileError(std::string("cannot read the ") + what, path, MyFileProblem(status, sizeLimit));
  }
  return data;
}

bool bWriteHostFile(CFDataRef data, const std::string& path, const char* what) {
  const OSStatus status = data != nullptr ? PfDataWriteToFile(data, path.c_str()) : paramErr;
  if (status == noErr) return true;
  vPrintFileError(
      std::string("cannot write the ") + what + " to", path,
      data == nullptr ? std::string("there is nothing to write") : MyFileProblem(status, 0));
  return false;
}

// Data objects, and reading and writing whole files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core_internal.h"

namespace {

PfDataObject* MyData(CFTypeRef d) {
  return PfObjectAs<PfDataObject>(d, kPfTypeData);
}

// Closes a descriptor on every path out of the file procedures.
struct MyFd {
  int fd = -1;
  ~MyFd() {
    if (fd >= 0) close(fd);
  }
};

// Writes all of length bytes; false with errno set when the descriptor refuses them.
bool MyWriteAll(int fd, const UInt8* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= std::size_t(n);
  }
  return true;
}

}  // namespace

bool PfDataObject::equals(const PfObject& other) const {
  return bytes == static_cast<const PfDataObject&>(other).bytes;
}

CFHashCode PfDataObject::hash() const {
  return PfHashBytes(bytes.data(), bytes.size());
}

CFTypeID CFDataGetTypeID() {
  return kPfTypeData;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
  if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
  return new PfDataObject(std::vector<UInt8>(bytes, bytes + length), false);
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  PfDataObject* d = new PfDataObject({}, true);
  if (capacity > 0) d->bytes.reserve(std::size_t(capacity));
  return d;
}

void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length) {
  PfDataObject* d = MyData(data);
  if (d == nullptr || !d->mutableBytes || bytes == nullptr || length <= 0) return;
  d->bytes.insert(d->bytes.end(), bytes, bytes + length);
}

CFIndex CFDataGetLength(CFDataRef data) {
  const PfDataObject* d = MyData(data);
  return d == nullptr ? 0 : CFIndex(d->bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef data) {
  const PfDataObject* d = MyData(data);
  return d == nullptr ? nullptr : d->bytes.data();
}

namespace {

// PfFileOpenForReading, with the size the file had when it was opened in *size.
int MyOpenForReading(const char* path, CFIndex sizeLimit, OSStatus& result, off_t* size) {
  result = noErr;
  if (path == nullptr || *path == 0 || sizeLimit < 0) {
    result = paramErr;
    return -1;
  }
  // Without O_NONBLOCK, opening a FIFO waits for a writer; the type is then checked on the
  // descriptor itself, so nothing can be swapped in between.
  MyFd file;
  file.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file.fd < 0) {
    result = -errno;
    return -1;
  }
  struct stat st;
  if (fstat(file.fd, &st) != 0) {
    result = -errno;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    result = kPfNotRegularFileErr;
    return -1;
  }
  if (st.st_size > sizeLimit) {
    result = kPfFileTooLargeErr;
    return -1;
  }
  // O_NONBLOCK is the only status flag it was opened with.
  if (fcntl(file.fd, F_SETFL, 0) != 0) {
    result = -errno;
    return -1;
  }
  *size = st.st_size;
  const int fd = file.fd;
  file.fd = -1;
  return fd;
}

}  // namespace

int PfFileOpenForReading(const char* path, CFIndex sizeLimit, OSStatus* status) {
  OSStatus ignored = noErr;
  off_t size = 0;
  return MyOpenForReading(path, sizeLimit, status != nullptr ? *status : ignored, &size);
}

CFDataRef PfDataCreateWithContentsOfFile(const char* path, CFIndex sizeLimit, OSStatus* status) {
  OSStatus ignored = noErr;
  OSStatus& result = status != nullptr ? *status : ignored;
  MyFd file;
  off_t size = 0;
  file.fd = MyOpenForReading(path, sizeLimit, result, &size);
  if (file.fd < 0) return nullptr;
  std::vector<UInt8> bytes;
  bytes.reserve(std::size_t(size));
  UInt8 chunk[65536];
  for (;;) {
    const ssize_t n = read(file.fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = -errno;
      return nullptr;
    }
    if (n == 0) break;
    // The file may have grown since it was measured.
    if (CFIndex(bytes.size()) + n > sizeLimit) {
      result = kPfFileTooLargeErr;
      return nullptr;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return new PfDataObject(std::move(bytes), false);
}

const char* PfFileStatusText(OSStatus status) {
  switch (status) {
    case noErr:
      return "no error";
    case kPfNotRegularFileErr:
      return "not a regular file";
    case kPfFileTooLargeErr:
      return "larger than its size limit";
    case paramErr:
      return "no file name";
    default:
      return status < 0 ? std::strerror(-status) : "unknown error";
  }
}

OSStatus PfDataWriteToFile(CFDataRef data, const char* path) {
  const PfDataObject* d = MyData(data);
  if (d == nullptr || path == nullptr || *path == 0) return paramErr;
  // Only a regular file the user may write is replaced: a FIFO, a device node or a link would
  // otherwise be swapped for a plain file, and a read-only file taken over by whoever writes.
  mode_t mode = 0;
  struct stat st;
  if (lstat(path, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return kPfNotRegularFileErr;
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return -errno;
    // The replacement is a new file: it keeps the permissions but never runs with the owner's
    // or group's rights.
    mode = st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
  } else if (errno == ENOENT) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  } else {
    return -errno;
  }
  // A temporary file beside the target, renamed over it: readers see the old or the new file,
  // never a half-written one, even when the disk fills or the process dies mid-write.
  std::string temp = std::string(path) + ".XXXXXX";
  MyFd file;
  file.fd = mkostemp(temp.data(), O_CLOEXEC);
  if (file.fd < 0) return -errno;
  int failure = 0;
  if (fchmod(file.fd, mode) != 0 || !MyWriteAll(file.fd, d->bytes.data(), d->bytes.size()) ||
      fsync(file.fd) != 0)
    failure = errno;
  if (failure == 0) {
    const int fd = file.fd;
    file.fd = -1;
    if (close(fd) != 0) failure = errno;
  }
  if (failure == 0 && rename(temp.c_str(), path) != 0) failure = errno;
  if (failure != 0) {
    unlink(temp.c_str());
    return -failure;
  }
  return noErr;
}

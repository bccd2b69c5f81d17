// URLs: file URLs from POSIX paths, URLs from text, their scheme, path and authority.
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core_internal.h"

struct PfURLObject : PfObject {
  explicit PfURLObject(std::string t)
      : PfObject(kPfTypeURL), text(std::move(t)), string(PfStringCreateWithUTF8(text)) {}
  ~PfURLObject() override { CFRelease(string); }
  bool equals(const PfObject& other) const override {
    return text == static_cast<const PfURLObject&>(other).text;
  }
  CFHashCode hash() const override { return PfHashBytes(text.data(), text.size()); }

  const std::string text;  // UTF-8, percent escapes kept
  const CFStringRef string;
};

namespace {

constexpr std::string_view kFileScheme = "file";
constexpr std::string_view kLocalHost = "localhost";
// Path bytes that stay as they are in a file URL; everything else is percent-encoded.
constexpr std::string_view kPathSafe = "-._~/!$&'()*+,;=:@";

const PfURLObject* MyURL(CFURLRef url) {
  return PfObjectAs<const PfURLObject>(url, kPfTypeURL);
}

// The scheme's length (without ':'), or 0 when the text starts with no scheme.
std::size_t MySchemeLength(std::string_view text) {
  if (text.empty() || !std::isalpha(UInt8(text[0]))) return 0;
  for (std::size_t k = 1; k < text.size(); ++k) {
    const char c = text[k];
    if (c == ':') return k;
    if (!std::isalnum(UInt8(c)) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

struct MyParts {
  std::string_view scheme;
  bool hasAuthority = false;
  std::string_view authority;
  std::string_view path;  // up to '?' or '#'
};

// Splits "scheme:[//authority]path[?query][#fragment]"; false when there is no scheme.
bool MySplit(std::string_view text, MyParts& parts) {
  const std::size_t schemeLength = MySchemeLength(text);
  if (schemeLength == 0) return false;
  parts.scheme = text.substr(0, schemeLength);
  std::string_view rest = text.substr(schemeLength + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/?#");
    parts.hasAuthority = true;
    parts.authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  parts.path = rest.substr(0, rest.find_first_of("?#"));
  return true;
}

bool MyEqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::tolower(UInt8(a[k])) != std::tolower(UInt8(b[k]))) return false;
  return true;
}

// Percent-encodes the bytes of a path that a URL can't carry as they are.
std::string MyEncodePath(std::string_view path) {
  static constexpr char cstHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const UInt8 c = UInt8(ch);
    if (std::isalnum(c) || kPathSafe.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(cstHex[c >> 4]);
      out.push_back(cstHex[c & 0xF]);
    }
  }
  return out;
}

int MyHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes percent escapes; false on a malformed escape or an encoded NUL.
bool MyDecodePercent(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t k = 0; k < in.size(); ++k) {
    if (in[k] != '%') {
      out.push_back(in[k]);
      continue;
    }
    if (k + 2 >= in.size()) return false;  // escape cut short
    const int hi = MyHexValue(in[k + 1]);
    const int lo = MyHexValue(in[k + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    out.push_back(char(hi * 16 + lo));
    k += 2;
  }
  return true;
}

// A file URL for the bytes of a POSIX path, made absolute against the working directory.
CFURLRef MyCreateFileURL(std::string path, bool isDirectory) {
  if (path.empty()) return nullptr;
  if (path.front() != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return nullptr;
    std::string base(cwd);
    if (base.back() != '/') base.push_back('/');
    path = base + path;
  }
  if (isDirectory && path.back() != '/') path.push_back('/');
  return new PfURLObject("file://" + MyEncodePath(path));
}

// The bytes of a file URL's path on this machine, percent escapes decoded, without a trailing
// slash; false for another scheme, another host's file or an empty path.
bool bMyFileSystemPath(CFURLRef url, std::string& path) {
  const PfURLObject* u = MyURL(url);
  MyParts parts;
  if (u == nullptr || !MySplit(u->text, parts)) return false;
  if (!MyEqualsIgnoringCase(parts.scheme, kFileScheme)) return false;
  // Another host's file is not a path on this machine.
  if (parts.hasAuthority && !parts.authority.empty() &&
      !MyEqualsIgnoringCase(parts.authority, kLocalHost))
    return false;
  if (!MyDecodePercent(parts.path, path) || path.empty()) return false;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return true;
}

}  // namespace

CFTypeID CFURLGetTypeID() {
  return kPfTypeURL;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle style,
                                       Boolean isDirectory) {
  std::string path;
  if (style != kCFURLPOSIXPathStyle || !PfStringToUTF8(filePath, path)) return nullptr;
  return MyCreateFileURL(std::move(path), isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory) {
  if (buffer == nullptr || bufLen < 0) return nullptr;
  return MyCreateFileURL(std::string(reinterpret_cast<const char*>(buffer), std::size_t(bufLen)),
                         isDirectory);
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef urlString, CFURLRef baseURL) {
  std::string text;
  if (!PfStringToUTF8(urlString, text)) return nullptr;
  MyParts parts;
  if (MySplit(text, parts)) return new PfURLObject(text);
  // Without a scheme the text is relative: it needs a base to resolve against.
  const PfURLObject* base = MyURL(baseURL);
  if (base == nullptr || text.empty()) return nullptr;
  MyParts baseParts;
  if (!MySplit(base->text, baseParts)) return nullptr;
  std::string resolved(baseParts.scheme);
  resolved += ':';
  if (baseParts.hasAuthority) {
    resolved += "//";
    resolved += baseParts.authority;
  }
  if (text.front() == '/') {
    resolved += text;
  } else {
    const std::string_view basePath = baseParts.path;
    const std::size_t slash = basePath.rfind('/');
    resolved += slash == std::string_view::npos ? std::string("/")
                                                : std::string(basePath.substr(0, slash + 1));
    resolved += text;
  }
  return new PfURLObject(resolved);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory) {
  const PfURLObject* u = MyURL(url);
  std::string name;
  if (u == nullptr || !PfStringToUTF8(component, name)) return nullptr;
  MyParts parts;
  if (!MySplit(u->text, parts)) return nullptr;
  // The component goes at the end of the path, before any query or fragment.
  const std::size_t pathEnd = std::size_t(parts.path.data() + parts.path.size() - u->text.data());
  std::string text = u->text.substr(0, pathEnd);
  if (text.empty() || text.back() != '/') text.push_back('/');
  text += MyEncodePath(name);
  if (isDirectory && !name.empty() && name.back() != '/') text.push_back('/');
  text += u->text.substr(pathEnd);
  return new PfURLObject(text);
}

CFStringRef CFURLGetString(CFURLRef url) {
  const PfURLObject* u = MyURL(url);
  return u == nullptr ? nullptr : u->string;
}

CFStringRef CFURLCopyScheme(CFURLRef url) {
  const PfURLObject* u = MyURL(url);
  MyParts parts;
  if (u == nullptr || !MySplit(u->text, parts)) return nullptr;
  return PfStringCreateWithUTF8(parts.scheme);
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style) {
  std::string path;
  if (style != kCFURLPOSIXPathStyle || !bMyFileSystemPath(url, path)) return nullptr;
  return PfStringCreateWithUTF8(path);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
  std::string path;
  if (buffer == nullptr || !bMyFileSystemPath(url, path) || maxBufLen < 1 ||
      path.size() >= std::size_t(maxBufLen))
    return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

CFStringRef CFURLCopyNetLocation(CFURLRef url) {
  const PfURLObject* u = MyURL(url);
  MyParts parts;
  if (u == nullptr || !MySplit(u->text, parts) || !parts.hasAuthority) return nullptr;
  std::string_view location = parts.authority;
  // User information ("user:password@") is not part of the location, and never handed on.
  const std::size_t at = location.rfind('@');
  if (at != std::string_view::npos) location.remove_prefix(at + 1);
  if (location.empty()) return nullptr;
  return PfStringCreateWithUTF8(location);
}

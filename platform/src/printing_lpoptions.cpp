// The user's saved options file (lpoptions): one destination's line edited in place, every other
// byte kept, the file replaced atomically under a lock that our saves share.
//
// The file holds lines "Dest NAME[/INSTANCE] OPTIONS" and "Default NAME[/INSTANCE] OPTIONS"
// (the keyword in any case), comments from an unescaped '#' to the end of the line, and any
// other line, which the CUPS library passes over. OPTIONS is what cupsParseOptions reads:
// NAME=VALUE, where VALUE may hold quoted parts ('...', "...") and backslash escapes, or a bare
// NAME (true) or noNAME (false). Names compare without regard to case, and of several lines of
// one destination the later ones win.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "printing_internal.h"

namespace {

constexpr char kUserFolder[] = "/.cups";
constexpr char kFileName[] = "lpoptions";
constexpr char kLockSuffix[] = ".lock";
constexpr char kDestKeyword[] = "Dest";
constexpr char kDefaultKeyword[] = "Default";
constexpr mode_t kUserFolderMode = 0700;
// The user's own file: any size it has is read.
constexpr CFIndex kLpoptionsSizeLimit = std::numeric_limits<CFIndex>::max();
// A chain of symbolic links longer than the kernel follows is a loop.
constexpr int kMostLinks = 40;

bool bIsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char MyLower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool bSameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (MyLower(a[i]) != MyLower(b[i])) return false;
  }
  return true;
}

// One option of a line: its bytes [start, end) and the name it sets.
struct OptionToken {
  std::size_t start;
  std::size_t end;
  std::string_view name;
};

// A destination line: where its options begin and end, and each option.
struct DestLine {
  std::string_view name;
  std::string_view instance;
  bool hasInstance = false;
  std::size_t optionsStart = 0;
  std::size_t contentEnd = 0;  // where a comment or the line's end begins
  std::vector<OptionToken> options;
};

// Where the line's content ends: at the first '#' that no backslash escapes.
std::size_t MyContentEnd(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || line[i - 1] != '\\')) return i;
    if (line[i] == '\n') return i;
  }
  return line.size();
}

// The end of a value that starts at i, read as cupsParseOptions reads it: up to unquoted white
// space, across quoted parts, braces and escapes.
std::size_t MyValueEnd(std::string_view text, std::size_t i) {
  while (i < text.size() && !bIsSpace(text[i])) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
      }
      if (i < text.size()) ++i;
    } else if (c == '{') {
      for (int depth = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
          ++depth;
        } else if (text[i] == '}' && --depth == 0) {
          ++i;
          break;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
          ++i;
        }
      }
    } else {
      for (; i < text.size() && !bIsSpace(text[i]); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
      }
    }
  }
  return i;
}

// The options of text [from, to) as cupsParseOptions divides them.
std::vector<OptionToken> MyOptionTokens(std::string_view line, std::size_t from, std::size_t to) {
  const std::string_view text = line.substr(0, to);
  std::vector<OptionToken> tokens;
  std::size_t i = from;
  while (i < text.size() && bIsSpace(text[i])) ++i;
  while (i < text.size()) {
    const std::size_t start = i;
    while (i < text.size() && !bIsSpace(text[i]) && text[i] != '=') ++i;
    if (i == start) break;  // an empty name ends the options
    std::string_view name = text.substr(start, i - start);
    std::size_t end = i;
    while (i < text.size() && bIsSpace(text[i])) ++i;
    if (i < text.size() && text[i] == '=') {
      end = i = MyValueEnd(text, i + 1);
    } else if (name.size() >= 2 && MyLower(name[0]) == 'n' && MyLower(name[1]) == 'o') {
      name.remove_prefix(2);  // noNAME sets NAME to false
    }
    tokens.push_back({start, end, name});
    while (i < text.size() && bIsSpace(text[i])) ++i;
  }
  return tokens;
}

// The line as a destination line; false for a comment, a blank line or any other line.
bool bParseDestLine(std::string_view line, DestLine* dest) {
  const std::size_t contentEnd = MyContentEnd(line);
  std::size_t i = 0;
  while (i < contentEnd && bIsSpace(line[i])) ++i;
  const std::size_t keywordStart = i;
  while (i < contentEnd && !bIsSpace(line[i])) ++i;
  const std::string_view keyword = line.substr(keywordStart, i - keywordStart);
  if (!bSameIgnoringCase(keyword, kDestKeyword) && !bSameIgnoringCase(keyword, kDefaultKeyword)) {
    return false;
  }
  while (i < contentEnd && bIsSpace(line[i])) ++i;
  const std::size_t nameStart = i;
  while (i < contentEnd && !bIsSpace(line[i])) ++i;
  const std::string_view full = line.substr(nameStart, i - nameStart);
  if (full.empty()) return false;
  const std::size_t slash = full.find('/');
  dest->name = full.substr(0, slash);
  dest->hasInstance = slash != std::string_view::npos;
  dest->instance = dest->hasInstance ? full.substr(slash + 1) : std::string_view();
  dest->optionsStart = i;
  dest->contentEnd = contentEnd;
  dest->options = MyOptionTokens(line, i, contentEnd);
  return true;
}

bool bIsLineOf(const DestLine& line, const std::string& name, const std::string& instance) {
  if (!bSameIgnoringCase(line.name, name)) return false;
  if (instance.empty()) return !line.hasInstance;
  return line.hasInstance && bSameIgnoringCase(line.instance, instance);
}

// NAME=VALUE as the CUPS library writes it: a value with white space, quotes or backslashes in
// double quotes with '\' before '\' and '"'. A '#' is escaped everywhere, since the file's
// reader would take it for a comment.
std::string MyEncodedOption(const std::string& name, const std::string& value) {
  const bool quoted = value.find_first_of(" \t\\'\"") != std::string::npos;
  std::string text = name + "=";
  if (quoted) text += '"';
  for (char c : value) {
    if (c == '#' || (quoted && (c == '\\' || c == '"'))) text += '\\';
    text += c;
  }
  if (quoted) text += '"';
  return text;
}

// The line with each option set: the last option of that name replaced, or the option added
// after the line's last one (before any comment). Bytes that no option of options names stay.
std::string MyEditedLine(const std::string& line, const DestLine& dest,
                         const std::vector<std::pair<std::string, std::string>>& options) {
  struct Edit {
    std::size_t start, end;
    std::string text;
  };
  std::vector<Edit> edits;
  std::string appended;
  for (const auto& [name, value] : options) {
    const OptionToken* last = nullptr;
    for (const OptionToken& token : dest.options) {
      if (bSameIgnoringCase(token.name, name)) last = &token;
    }
    if (last != nullptr) {
      edits.push_back({last->start, last->end, MyEncodedOption(name, value)});
    } else {
      appended += " " + MyEncodedOption(name, value);
    }
  }
  const std::size_t insertAt = dest.options.empty() ? dest.optionsStart : dest.options.back().end;
  std::string edited = line;
  edited.insert(insertAt, appended);
  // From the back, so that the earlier positions still hold; every edit lies before insertAt.
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    edited.replace(edit->start, edit->end - edit->start, edit->text);
  }
  return edited;
}

// The lines of text, each with its newline (the last one may lack it).
std::vector<std::string> MyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    const std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string MyFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that path names once every symbolic link on it is followed (the link's target, in
// its own folder); it need not exist. False with errno for a loop or an unreadable link.
bool bFollowLinks(std::string path, std::string* target) {
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      *target = path;
      return true;
    }
    std::vector<char> buffer(std::size_t(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (length == 0) {
      errno = ENOENT;
      return false;
    }
    if (std::size_t(length) >= buffer.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string link(buffer.data(), std::size_t(length));
    path = link[0] == '/' ? link : MyFolderOf(path) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

// The whole file at path: empty when there is none; false with the reason in *error.
bool bReadLpoptions(const std::string& path, std::string* text, std::string* error) {
  OSStatus status = noErr;
  CFDataRef data = PfDataCreateWithContentsOfFile(path.c_str(), kLpoptionsSizeLimit, &status);
  if (data == nullptr) {
    text->clear();
    if (status == -ENOENT) return true;
    *error = "cannot read " + path + ": " + PfFileStatusText(status);
    return false;
  }
  text->assign(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
               std::size_t(CFDataGetLength(data)));
  CFRelease(data);
  return true;
}

// Replaces the file at path with text at once (the platform writes a new file and renames it
// over the old one); false with the reason in *error.
bool bWriteLpoptions(const std::string& path, const std::string& text, std::string* error) {
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                CFIndex(text.size()));
  const OSStatus status = PfDataWriteToFile(data, path.c_str());
  CFRelease(data);
  if (status == noErr) return true;
  *error = "cannot write " + path + ": " + PfFileStatusText(status);
  return false;
}

// An exclusive lock on the file beside the target that every save takes; released on close.
class SaveLock {
 public:
  explicit SaveLock(const std::string& target) {
    fd_ = open((target + kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      close(fd_);
      fd_ = -1;
      errno = saved;
      return;
    }
  }
  ~SaveLock() {
    if (fd_ >= 0) close(fd_);
  }
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// text with the options set on the destination's line (NAME, or NAME/INSTANCE when instance
// isn't empty), every other byte as it was; a destination without a line gets one at the end,
// an instance made from the queue's own options.
std::string MyEditedText(const std::string& text, const std::string& name,
                         const std::string& instance,
                         const std::vector<std::pair<std::string, std::string>>& options) {
  std::vector<std::string> lines = MyLines(text);
  // The destination's last line decides what a reader sees; the options are set there.
  std::size_t lastLine = lines.size();
  std::string queueOptions;  // the queue's own options, for an instance made now
  for (std::size_t i = 0; i < lines.size(); ++i) {
    DestLine dest;
    if (!bParseDestLine(lines[i], &dest)) continue;
    if (bIsLineOf(dest, name, instance)) lastLine = i;
    if (!instance.empty() && bIsLineOf(dest, name, "")) {
      for (const OptionToken& token : dest.options) {
        queueOptions += " " + lines[i].substr(token.start, token.end - token.start);
      }
    }
  }
  if (lastLine == lines.size()) {
    // A new line: an instance starts from the queue's options, as lpoptions makes one.
    std::string line = std::string(kDestKeyword) + " " + name +
                       (instance.empty() ? "" : "/" + instance) + queueOptions + "\n";
    if (!lines.empty() && lines.back().back() != '\n') lines.back() += '\n';
    lines.push_back(line);
    lastLine = lines.size() - 1;
  }
  DestLine dest;
  bParseDestLine(lines[lastLine], &dest);
  lines[lastLine] = MyEditedLine(lines[lastLine], dest, options);
  std::string edited;
  edited.reserve(text.size() + 256);
  for (const std::string& line : lines) edited += line;
  return edited;
}

}  // namespace

std::string PfLpoptionsPath() {
  const char* home = std::getenv("HOME");
  std::string folder = home != nullptr ? home : "";
  if (folder.empty()) {
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) folder = entry->pw_dir;
  }
  if (folder.empty()) return "";
  return folder + kUserFolder + "/" + kFileName;
}

bool bPfLpoptionsSave(const std::string& path, const std::string& name,
                      const std::string& instance,
                      const std::vector<std::pair<std::string, std::string>>& options,
                      std::string* error) {
  const auto fail = [error](const std::string& what, const std::string& file) {
    *error = what + " " + file + ": " + std::strerror(errno);
    return false;
  };
  const std::string folder = MyFolderOf(path);
  if (mkdir(folder.c_str(), kUserFolderMode) != 0 && errno != EEXIST) {
    return fail("cannot make the folder", folder);
  }
  std::string target;
  if (!bFollowLinks(path, &target)) return fail("cannot follow the link", path);
  const SaveLock lock(target);
  if (!lock.held()) return fail("cannot lock", target + kLockSuffix);

  std::string text;
  return bReadLpoptions(target, &text, error) &&
         bWriteLpoptions(target, MyEditedText(text, name, instance, options), error);
}

// Child processes of the test suites and benchmarks.
#include "child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Runs a program to its end and hands back its exit value and both output streams, and manages the
// environment that children see. RunProgram merges the environment, turns it and the arguments
// into pointer arrays, and lets the child write into two temporary files, which are read and
// removed after it has ended. ProcessEnvironment works on this process's own variables instead;
// MergedEnvironment reads those through environ, so what Set() changes also reaches children
// started before Restore().
extern char** environ;

namespace childproc {
namespace {

bool bIsWrapperEntry(const std::string& entry) {
  // The second prefix has no equals sign, so it covers every variable whose name begins that way.
  return entry.rfind("LD_PRELOAD=", 0) == 0 || entry.rfind("NSS_WRAPPER", 0) == 0;
}

// A new empty file under TMPDIR (or /tmp) for one stream of a child; its path, empty when none
// can be made.
std::string NewCaptureFile() {
  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qv_child_XXXXXX";
  // mkstemp replaces the X characters in path's own buffer, so path holds the real name
  // afterwards.
  const int fd = mkstemp(path.data());
  if (fd < 0) return "";
  // Only the name is needed: the child opens the file again by path.
  close(fd);
  return path;
}

// The whole file, which is then removed.
std::string TakeCaptureFile(const std::string& path) {
  if (path.empty()) return "";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  unlink(path.c_str());
  return text.str();
}

}  // namespace

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& additions,
                                           bool unwrapped) {
  std::vector<std::string> merged(additions);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (unwrapped && bIsWrapperEntry(text)) continue;
    // The name keeps its equals sign, so that an added "PATH=/bin" replaces "PATH=/usr/bin" but
    // leaves "PATHEXT=x" alone.
    const std::string name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& added : additions) replaced |= added.rfind(name, 0) == 0;
    if (!replaced) merged.push_back(text);
  }
  return merged;
}

std::uint16_t FreeLoopbackPort(int type) {
  const int fd = socket(AF_INET, type, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  // Port 0 in the zeroed address makes the system choose a free port, which getsockname then reads
  // back.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

std::vector<char*> ExecVector(std::vector<std::string>& list) {
  std::vector<char*> pointers;
  for (std::string& text : list) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void ProcessEnvironment::Set(const std::string& entry) {
  const std::size_t equals = entry.find('=');
  const std::string name = entry.substr(0, equals);
  bool remembered = false;
  // Only the first Set() of a name records a value; a later one would record what the test itself
  // had set.
  for (const auto& [known, value] : before_) remembered |= known == name;
  if (!remembered) {
    const char* value = std::getenv(name.c_str());
    // nullopt marks a variable that was not set, which Restore() must tell apart from one set to
    // an empty value.
    before_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  setenv(name.c_str(), equals == std::string::npos ? "" : entry.c_str() + equals + 1, 1);
}

void ProcessEnvironment::Restore() {
  for (const auto& [name, value] : before_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // With the list empty, the destructor's Restore() after an explicit one changes nothing.
  before_.clear();
}

ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& additions) {
  ProgramRun run;
  if (argv.empty()) return run;
  std::vector<std::string> args(argv);
  std::vector<std::string> environment = MergedEnvironment(additions);
  std::vector<char*> argPointers = ExecVector(args);
  std::vector<char*> envPointers = ExecVector(environment);
  const std::string outPath = NewCaptureFile();
  const std::string errPath = NewCaptureFile();
  if (outPath.empty() || errPath.empty()) {
    // Run without its output, the program would look as if it had printed nothing.
    const char* tmp = std::getenv("TMPDIR");
    run.err = std::string("cannot make a file for the output of ") + argv[0] +
              " (TMPDIR=" + (tmp != nullptr ? tmp : "") + ")";
    // One of the two files may have been made; taking it removes it, and an empty path is skipped.
    TakeCaptureFile(outPath);
    TakeCaptureFile(errPath);
    return run;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so the message below is made from spawned and not
  // from errno.
  const int spawned =
      posix_spawn(&pid, argPointers[0], &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    run.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
  }
  run.out = TakeCaptureFile(outPath);
  // Appended, because err may already hold the message that the program could not start.
  run.err += TakeCaptureFile(errPath);
  return run;
}

}  // namespace childproc

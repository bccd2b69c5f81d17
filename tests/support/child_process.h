// Child processes of the test suites and benchmarks: programs run with their output collected,
// and the environment they get.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace childproc {

struct ProgramRun {
  int exitCode = -1;  // the exit value, or -1 when the program died from a signal or didn't run
  std::string out;
  std::string err;
};

// The process's environment with the entries of additions ("NAME=value") added, each replacing
// an entry of the same name. Unwrapped: without libnss-wrapper, so that a server started from a
// test looks users up in the real password database, not in a wrapped one the test may run under.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& additions,
                                           bool unwrapped = false);

// Runs argv (argv[0] a path, no shell involved) with the process's environment plus additions,
// standard input from /dev/null, and waits for it; what it printed is collected. When no file
// for the output can be made under TMPDIR the program is not run: exit value -1 and a message.
ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& additions = {});

// A port on 127.0.0.1 that nothing holds at the time of the call, for sockets of type
// (SOCK_STREAM, SOCK_DGRAM); 0 when none can be had.
std::uint16_t FreeLoopbackPort(int type);

// Pointers to the strings of list, null-terminated, for execve; valid while list lives.
std::vector<char*> ExecVector(std::vector<std::string>& list);

// Variables of this process set for a while, for folders and servers that a test removes: each
// variable's value before its first Set() is put back by Restore() or the destructor.
class ProcessEnvironment {
 public:
  ProcessEnvironment() = default;
  ~ProcessEnvironment() { Restore(); }
  ProcessEnvironment(const ProcessEnvironment&) = delete;
  ProcessEnvironment& operator=(const ProcessEnvironment&) = delete;

  // Sets the variable of an entry "NAME=value".
  void Set(const std::string& entry);
  void Restore();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> before_;
};

}  // namespace childproc

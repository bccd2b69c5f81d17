// A private X server for tests: Debian's Xvfb as a child process on a display it picks itself
// (-displayfd), so that concurrent test runs never collide, reachable only through its local
// socket. It is stopped by Stop() or the destructor, and also when the test process dies
// (it gets SIGTERM when its parent goes).
//
//   xtest::XServer x;                 // starts Xvfb, waits until it has picked its display
//   ASSERT_TRUE(x.ready()) << x.log();
//   x.ApplyToProcess();               // DISPLAY=:N and a private, quiet desktop environment
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace xtest {

class XServer {
 public:
  // A screen of width x height at 24 bits.
  explicit XServer(int width = 1024, int height = 768);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ready() const { return ready_; }
  // ":N".
  const std::string& display() const { return display_; }
  // A private folder for the test's home, runtime and configuration folders; removed at Stop().
  const std::string& dir() const { return dir_; }
  // "NAME=value" entries for a GTK client of this server: DISPLAY, and a desktop environment
  // of its own (home, XDG folders, no session bus, no accessibility bus, settings in memory).
  std::vector<std::string> ClientEnvironment() const;
  // Sets the same in this process; the destructor puts back what it replaced. A private CUPS
  // scheduler's client environment, applied after it, gives the process that scheduler's home
  // instead.
  void ApplyToProcess() const;

  void Stop();
  std::string log() const;

 private:
  std::string dir_;
  std::string display_;
  pid_t pid_ = -1;
  bool ready_ = false;
  mutable childproc::ProcessEnvironment applied_;
};

}  // namespace xtest

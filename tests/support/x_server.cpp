// A private Xvfb for tests: started with -displayfd, stopped on every path.
#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace xtest {

namespace {

// Runs one Xvfb per object and learns its display number through a pipe. The constructor makes a
// scratch folder, forks the server and reads the pipe until a newline completes the number; only
// then are ready_ and display_ set. ClientEnvironment() builds its entries from display_ and the
// folder, so it is of use only between a successful start and Stop(). Stop() also deletes the
// server's log, so log() has to be read before it.
constexpr char kXvfb[] = "/usr/bin/Xvfb";
// Xvfb names its display within a few hundred milliseconds; a loaded machine may take longer.
constexpr int kStartMilliseconds = 20000;

}  // namespace

XServer::XServer(int width, int height) {
  char dirTemplate[] = "/tmp/qv-xserver-XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return;
  dir_ = dirTemplate;
  for (const char* sub : {"/home", "/runtime", "/config", "/cache", "/data"}) {
    mkdir((dir_ + sub).c_str(), 0700);
  }
  int fds[2];
  if (pipe(fds) != 0) return;
  // Both strings are built before the fork, so the child allocates nothing; 1024 and 768 give
  // "1024x768x24".
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string log = dir_ + "/xvfb.log";
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The write end must survive exec for -displayfd, as descriptor 3.
    close(fds[0]);
    // If the pipe already sits on 3, dup2 would change nothing and the close would lose it.
    if (fds[1] != 3) {
      dup2(fds[1], 3);
      close(fds[1]);
    }
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    execl(kXvfb, kXvfb, "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
          "-noreset", "-auth", "/dev/null", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's copy closed, read() reports end of file once the child's is gone.
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    return;
  }
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  // Counts passes rather than time: 20000 / 100 allows 200, and a byte that arrives at once uses
  // one too.
  for (int waited = 0; waited < kStartMilliseconds;) {
    const int ready = poll(&pfd, 1, 100);
    waited += 100;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // The child is reaped here, so Stop() must not signal a number that may since belong to
        // another process.
        pid_ = -1;
        break;
      }
      continue;
    }
    char c = 0;
    const ssize_t got = read(fds[0], &c, 1);
    if (got <= 0) break;
    if (c == '\n') {
      // "99" and a newline give ":99"; a bare newline leaves the server not ready.
      ready_ = !number.empty();
      break;
    }
    number.push_back(c);
  }
  close(fds[0]);
  if (ready_) display_ = ":" + number;
}

XServer::~XServer() {
  Stop();
}

std::vector<std::string> XServer::ClientEnvironment() const {
  return {"DISPLAY=" + display_, "HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_ + "/runtime",
          "XDG_CONFIG_HOME=" + dir_ + "/config", "XDG_CACHE_HOME=" + dir_ + "/cache",
          "XDG_DATA_HOME=" + dir_ + "/data",
          // No session bus: nothing is started on the test's behalf, nothing outlives it.
          "DBUS_SESSION_BUS_ADDRESS=disabled:", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
          "GTK_THEME=Adwaita",
          // GTK's own input method: compose sequences and Control-Shift-U code points.
          "GTK_IM_MODULE=gtk-im-context-simple", "GDK_BACKEND=x11"};
}

void XServer::ApplyToProcess() const {
  for (const std::string& entry : ClientEnvironment()) applied_.Set(entry);
}

// Safe to repeat, as the destructor does after an explicit call: pid_ and dir_ are reset. The wait
// comes before the removal so that the server no longer uses the folder.
void XServer::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ready_ = false;
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
  }
}

std::string XServer::log() const {
  std::ifstream in(dir_ + "/xvfb.log");
  std::stringstream text;
  text << in.rdbuf();
  return "Xvfb " + display_ + ": " + text.str();
}

}  // namespace xtest

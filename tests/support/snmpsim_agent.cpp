// Debian's snmpsimd as a child process of a test or benchmark.
#include "snmpsim_agent.h"

#include "child_process.h"
#include "scratch_dir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace snmpsim {
namespace {

constexpr char kAgentProgram[] = "/usr/bin/snmpsimd";
constexpr char kProbeProgram[] = "/usr/bin/snmpget";
constexpr char kProbeOid[] = "1.3.6.1.2.1.1.1.0";
// snmpget's exit values: 0 an answer, 2 an answer with an error status, 1 no answer.
constexpr int kProbeAnswered = 0;
constexpr int kProbeAnsweredWithError = 2;

// Runs a program with its output discarded; its exit value, or -1. Everything the child needs
// is made before the fork: another thread of the test may hold the allocator's lock then.
int RunQuietly(const std::vector<std::string>& args) {
  std::vector<std::string> argList(args);
  std::vector<char*> argv = childproc::ExecVector(argList);
  std::vector<std::string> envList = childproc::MergedEnvironment({}, true);
  std::vector<char*> env = childproc::ExecVector(envList);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The forked child's whole life: it starts the agent and stands guard over it. The agent gives
// up its parent-death signal when it switches to its unprivileged user, so the guard, which
// keeps its own, is the one that goes with the test process, also when that one dies without
// cleaning up, and ends the agent on its way out. The guard ends when the agent does, with its
// exit value. Only calls that are safe after fork in a threaded process.
[[noreturn]] void vRunGuardedAgent(char* const argv[], char* const env[], const char* log) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGCHLD);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1) _exit(0);  // the test process is already gone
  const pid_t agent = fork();
  if (agent == 0) {
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    const int fd = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    execve(argv[0], argv, env);
    _exit(127);
  }
  if (agent < 0) _exit(127);
  for (;;) {
    siginfo_t info{};
    if (sigwaitinfo(&signals, &info) < 0) continue;
    int status = 0;
    if (info.si_signo == SIGTERM) {
      kill(agent, SIGTERM);
      waitpid(agent, &status, 0);
      _exit(0);
    }
    if (waitpid(agent, &status, WNOHANG) == agent) {
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
    }
  }
}

}  // namespace

std::uint16_t FreeUdpPort() {
  return childproc::FreeLoopbackPort(SOCK_DGRAM);
}

Agent::Agent(const std::string& dataDir, std::uint16_t port, const std::string& community)
    : port_(port) {
  char dir[] = "/tmp/qv_snmpsim_XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  dir_ = dir;
  // The agent refuses to serve as root; as the unprivileged user it becomes, it writes its
  // index into the cache and must reach it.
  chmod(dir_.c_str(), 0755);
  const std::string cache = dir_ + "/cache";
  mkdir(cache.c_str(), 0777);
  chmod(cache.c_str(), 0777);

  // As nobody the agent may not reach dataDir (a tree in a folder others can't enter): it
  // serves a copy that every user can read.
  std::string served = dataDir;
  if (geteuid() == 0) {
    served = dir_ + "/data";
    std::error_code failed;
    std::filesystem::create_directory(served, failed);
    for (const auto& entry : std::filesystem::directory_iterator(dataDir, failed)) {
      scratch::vCopyReadableByAll(entry.path(), served + "/" + entry.path().filename().string());
    }
    chmod(served.c_str(), 0755);
  }
  std::vector<std::string> args = {kAgentProgram, "--data-dir=" + served,
                                   "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port),
                                   "--cache-dir=" + cache};
  if (geteuid() == 0) {
    args.push_back("--process-user=nobody");
    args.push_back("--process-group=nogroup");
  }
  std::vector<char*> argv = childproc::ExecVector(args);
  std::vector<std::string> envList = childproc::MergedEnvironment({}, true);
  std::vector<char*> env = childproc::ExecVector(envList);
  const std::string log = dir_ + "/agent.log";

  pid_ = fork();
  if (pid_ == 0) vRunGuardedAgent(argv.data(), env.data(), log.c_str());
  ready_ = pid_ > 0 && bAnswers(community);
}

Agent::~Agent() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
}

std::string Agent::log() const {
  std::ifstream in(dir_ + "/agent.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Agent::bAnswers(const std::string& community) {
  const std::string peer = "127.0.0.1:" + std::to_string(port_);
  for (int attempt = 0; attempt < 60; ++attempt) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;  // it gave up: the log says why
      return false;
    }
    const int probe = RunQuietly(
        {kProbeProgram, "-m", "", "-v1", "-c", community, "-r0", "-t0.2", peer, kProbeOid});
    if (probe == kProbeAnswered || probe == kProbeAnsweredWithError) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

}  // namespace snmpsim

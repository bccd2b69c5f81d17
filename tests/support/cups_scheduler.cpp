// A private CUPS scheduler for tests: cupsd with its own folders on 127.0.0.1.
#include "cups_scheduler.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace cupstest {
namespace {

namespace fs = std::filesystem;

constexpr char kScheduler[] = "/usr/sbin/cupsd";
constexpr char kServerBin[] = "/usr/lib/cups";
constexpr char kBackendName[] = "qvcapture";
// The capturing backend also stands in for the network backend of this scheme in the private
// copy of the server binaries: the pane queries only the hosts of network device URIs.
constexpr char kNetworkBackendName[] = "socket";
constexpr char kNoDevice[] = "file:/dev/null";
constexpr char kFolderParent[] = "/tmp";
constexpr char kFolderPrefix[] = "qv_cupsd_";
constexpr char kOwnerFile[] = "owner";
constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr int kStartPolls = 150;  // fifteen seconds
constexpr int kJobPolls = 200;    // twenty seconds
constexpr int kStopPolls = 100;   // ten seconds, then SIGKILL
// Folders cupsd or its children write, below the scheduler's folder.
constexpr const char* cstFolders[] = {"root", "spool",  "spool/tmp", "cache", "state",
                                      "log",  "client", "home",      "tmp"};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool bWriteFile(const std::string& path, const std::string& text, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  return chmod(path.c_str(), mode) == 0;
}

// The scheduler's main configuration: loopback only, no browsing, no web interface, and no
// authentication for any operation (the queues are the test's own).
std::string SchedulerConf(std::uint16_t port) {
  return "Listen 127.0.0.1:" + std::to_string(port) +
         "\n"
         "LogLevel warn\n"
         "Browsing No\n"
         "BrowseLocalProtocols none\n"
         "WebInterface No\n"
         "DefaultAuthType None\n"
         "<Location />\n"
         "  Order allow,deny\n"
         "  Allow all\n"
         "</Location>\n"
         "<Policy default>\n"
         "  JobPrivateAccess all\n"
         "  JobPrivateValues none\n"
         "  SubscriptionPrivateAccess all\n"
         "  SubscriptionPrivateValues none\n"
         "  <Limit All>\n"
         "    Order deny,allow\n"
         "  </Limit>\n"
         "</Policy>\n";
}

// Where the scheduler keeps and finds everything. As root it runs its children as lp (it
// refuses root); otherwise as the user who starts it.
std::string FilesConf(const std::string& dir) {
  std::string conf;
  if (geteuid() == 0) conf += "User lp\nGroup lp\nSystemGroup root\n";
  conf += "ServerRoot " + dir + "/root\n";
  conf += "ServerBin " + dir + "/bin\n";
  conf += "RequestRoot " + dir + "/spool\n";
  conf += "TempDir " + dir + "/spool/tmp\n";
  conf += "CacheDir " + dir + "/cache\n";
  conf += "StateDir " + dir + "/state\n";
  conf += "DataDir /usr/share/cups\n";
  conf += "ErrorLog " + dir + "/log/error_log\n";
  conf += "AccessLog " + dir + "/log/access_log\n";
  conf += "PageLog " + dir + "/log/page_log\n";
  conf += "Printcap " + dir + "/printcap\n";
  conf += "ServerKeychain " + dir + "/root/ssl\n";
  conf += "FileDevice Yes\n";
  return conf;
}

// The capturing backend: without arguments it lists its device class; with them it writes
// the options argument and the data (from the file argument or standard input), then a marker
// that the job is complete.
std::string CaptureBackend(const std::string& captureDir) {
  return "#!/bin/sh\n"
         "if [ $# -eq 0 ]; then echo 'direct qvcapture \"Unknown\" \"Test capture\"'; exit 0; "
         "fi\n"
         "umask 022\n"
         "out='" +
         captureDir +
         "'/job-$1\n"
         "printf '%s' \"$5\" > \"$out.options\"\n"
         "if [ $# -ge 6 ]; then cat \"$6\" > \"$out.data\"; else cat > \"$out.data\"; fi\n"
         ": > \"$out.done\"\n"
         "exit 0\n";
}

// A client program by name: the administrator's folder first, then the users'.
std::string ClientProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  for (const char* folder : {"/usr/sbin/", "/usr/bin/"}) {
    const std::string path = folder + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return name;
}

bool bAccepts(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The folders of schedulers whose test process died without cleaning up (their scheduler ended
// with it): each names the process that made it, and one whose process is gone is removed.
void vRemoveAbandonedFolders() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kFolderParent, error)) {
    if (entry.path().filename().string().rfind(kFolderPrefix, 0) != 0) continue;
    const std::string owner = ReadWhole(entry.path().string() + "/" + kOwnerFile);
    const int pid = std::atoi(owner.c_str());
    if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
    fs::remove_all(entry.path(), error);
  }
}

}  // namespace

std::uint16_t FreeTcpPort() {
  return childproc::FreeLoopbackPort(SOCK_STREAM);
}

Scheduler::Scheduler() {
  vRemoveAbandonedFolders();
  char dir[] = "/tmp/qv_cupsd_XXXXXX";
  if (mkdtemp(dir) == nullptr) return;
  dir_ = dir;
  bWriteFile(dir_ + "/" + kOwnerFile, std::to_string(getpid()) + "\n", 0644);
  port_ = FreeTcpPort();
  if (port_ == 0 || !bWriteConfiguration()) return;

  std::vector<std::string> args = {kScheduler,           "-f", "-c",
                                   dir_ + "/cupsd.conf", "-s", dir_ + "/cups-files.conf"};
  std::vector<std::string> env = childproc::MergedEnvironment({}, true);
  std::vector<char*> argv = childproc::ExecVector(args);
  std::vector<char*> envp = childproc::ExecVector(env);
  const std::string out = dir_ + "/log/cupsd.out";

  pid_ = fork();
  if (pid_ == 0) {
    // The scheduler goes with its parent, even when that one dies without cleaning up.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ready_ = pid_ > 0 && bWaitUntilAccepting();
}

Scheduler::~Scheduler() {
  Stop();
}

bool Scheduler::bWriteConfiguration() {
  std::error_code error;
  // Filters and backends run as lp: they must reach the folder and its binaries.
  if (chmod(dir_.c_str(), 0755) != 0) return false;
  for (const char* folder : cstFolders) {
    if (!fs::create_directories(dir_ + "/" + folder, error)) return false;
  }
  fs::copy(kServerBin, dir_ + "/bin", fs::copy_options::recursive | fs::copy_options::copy_symlinks,
           error);
  if (error) return false;
  const std::string capture = dir_ + "/capture";
  if (!fs::create_directory(capture, error) || chmod(capture.c_str(), 0777) != 0) return false;
  // The copy of the network backend is replaced, never written through.
  fs::remove(dir_ + "/bin/backend/" + kNetworkBackendName, error);
  return bWriteFile(dir_ + "/cupsd.conf", SchedulerConf(port_), 0644) &&
         bWriteFile(dir_ + "/cups-files.conf", FilesConf(dir_), 0644) &&
         bWriteFile(dir_ + "/bin/backend/" + kBackendName, CaptureBackend(capture), 0755) &&
         bWriteFile(dir_ + "/bin/backend/" + kNetworkBackendName, CaptureBackend(capture), 0755);
}

bool Scheduler::bWaitUntilAccepting() {
  for (int poll = 0; poll < kStartPolls; ++poll) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;  // it gave up: the log says why
      return false;
    }
    if (bAccepts(port_)) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

std::string Scheduler::server() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> Scheduler::ClientEnvironment() const {
  return {"CUPS_SERVER=" + server(), "CUPS_SERVERROOT=" + dir_ + "/client", "HOME=" + home(),
          "TMPDIR=" + tmpDir()};
}

void Scheduler::ApplyToProcess() const {
  for (const std::string& entry : ClientEnvironment()) applied_.Set(entry);
}

childproc::ProgramRun Scheduler::RunClient(const std::vector<std::string>& args) const {
  std::vector<std::string> argv(args);
  if (!argv.empty()) argv[0] = ClientProgram(argv[0]);
  childproc::ProgramRun run = childproc::RunProgram(argv, ClientEnvironment());
  if (run.exitCode != 0) clientLog_ = run.out + run.err;
  return run;
}

std::string Scheduler::CaptureURI(const std::string& host, const std::string& name) {
  // Without a host the URI names no network printer: qvcapture:/NAME.
  if (host.empty()) return std::string(kBackendName) + ":/" + name;
  return std::string(kNetworkBackendName) + "://" + host + "/" + name;
}

bool Scheduler::AddQueue(const std::string& name, const std::string& deviceURI,
                         const std::string& ppd) {
  std::vector<std::string> args = {"lpadmin", "-p", name,
                                   "-E",      "-v", deviceURI.empty() ? kNoDevice : deviceURI};
  if (!ppd.empty()) {
    args.push_back("-P");
    args.push_back(ppd);
  }
  return RunClient(args).exitCode == 0;
}

std::vector<CapturedJob> Scheduler::WaitForJobs(std::size_t count) const {
  const std::string capture = dir_ + "/capture";
  std::vector<CapturedJob> jobs;
  for (int poll = 0; poll < kJobPolls; ++poll) {
    jobs.clear();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(capture, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("job-", 0) != 0 || entry.path().extension() != ".done") continue;
      const std::string stem = capture + "/" + entry.path().stem().string();
      CapturedJob job;
      job.id = std::atoi(name.c_str() + 4);
      job.options = ReadWhole(stem + ".options");
      job.data = ReadWhole(stem + ".data");
      jobs.push_back(job);
    }
    if (jobs.size() >= count) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  std::sort(jobs.begin(), jobs.end(),
            [](const CapturedJob& a, const CapturedJob& b) { return a.id < b.id; });
  return jobs;
}

bool Scheduler::PurgeJobs() {
  if (RunClient({"cancel", "-a", "-x"}).exitCode != 0) return false;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir_ + "/capture", error)) {
    fs::remove(entry.path(), error);
  }
  return !error;
}

void Scheduler::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int poll = 0;
    while (waitpid(pid_, nullptr, WNOHANG) == 0 && poll++ < kStopPolls) {
      std::this_thread::sleep_for(kPollInterval);
    }
    if (poll > kStopPolls) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  ready_ = false;
  if (!dir_.empty()) {
    std::error_code error;
    fs::remove_all(dir_, error);
    dir_.clear();
  }
}

std::string Scheduler::log() const {
  if (dir_.empty()) return clientLog_;
  return ReadWhole(dir_ + "/log/cupsd.out") + ReadWhole(dir_ + "/log/error_log") + clientLog_;
}

}  // namespace cupstest

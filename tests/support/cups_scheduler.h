// A private CUPS scheduler for tests: Debian's cupsd as a child process with its own server
// root, spool, logs, state and cache in a temporary folder, listening on 127.0.0.1 on a free
// port, with a private copy of the server's binaries folder that holds a capturing backend.
// It never reads or writes the machine's own CUPS configuration.
//
// Use from any suite (link qv_cups_scheduler):
//
//   cupstest::Scheduler cups;                    // starts cupsd, waits until it accepts
//   ASSERT_TRUE(cups.ready()) << cups.log();
//   ASSERT_TRUE(cups.AddQueue("Z881", cups.CaptureURI("127.0.0.1", "z881"), ppdPath));
//   ASSERT_TRUE(cups.AddQueue("Driverless", "", ""));          // a queue without a PPD
//   cups.RunClient({"lpadmin", "-p", "Z881", "-o", "QVBrightness=Darker"});
//   RunSomething(env = cups.ClientEnvironment());              // CUPS_SERVER, HOME, ...
//   auto jobs = cups.WaitForJobs(1);                           // what the backend received
//
// ClientEnvironment() gives what a CUPS client of this server needs, as "NAME=value" entries:
// CUPS_SERVER=127.0.0.1:PORT; CUPS_SERVERROOT, an empty private client configuration folder
// (so neither /etc/cups/client.conf nor /etc/cups/lpoptions is read); HOME, a private home whose
// ~/.cups/lpoptions holds the saved options; TMPDIR, a private temporary folder (empty until a
// client leaves a file there). ApplyToProcess() sets the same in the calling process, for a test
// that talks to the server in-process (a GTK print dialog under Xvfb, the CUPS library).
//
// The capturing backend takes device URIs socket://HOST[:PORT]/NAME (it stands in for the
// network backend of that scheme; HOST and PORT play no part in the capture, the pane queries
// HOST over SNMP) and qvcapture:/NAME (no network printer), and writes each job's options
// argument and data into the capture folder.
//
// The scheduler is stopped, and its folder removed, by Stop() or the destructor; it also ends
// when the test process dies without cleaning up (it gets SIGTERM when its parent goes), and
// the next scheduler started on the machine removes the folder it left.
// As root (CI) cupsd runs its filters and backends as lp; the folders they reach are made
// reachable for lp.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

namespace cupstest {

struct CapturedJob {
  int id = 0;
  std::string options;  // the backend's options argument: name=value ... (a true boolean bare)
  std::string data;     // the job's data as the backend received it
};

class Scheduler {
 public:
  // Starts cupsd and waits (about fifteen seconds at most) until it accepts connections.
  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "127.0.0.1:PORT", what CUPS_SERVER names.
  std::string server() const;
  const std::string& dir() const { return dir_; }
  std::string home() const { return dir_ + "/home"; }
  std::string tmpDir() const { return dir_ + "/tmp"; }
  // The PPD the scheduler keeps for a queue and serves to clients; a test may replace it with
  // one that lpadmin would refuse.
  std::string QueuePPDPath(const std::string& queue) const {
    return dir_ + "/root/ppd/" + queue + ".ppd";
  }
  // The client's lpoptions file, as the CUPS library keeps it under home().
  std::string lpoptionsPath() const { return home() + "/.cups/lpoptions"; }

  // "NAME=value" entries for a client of this server (see above).
  std::vector<std::string> ClientEnvironment() const;
  // Sets the client environment in this process. The destructor puts back what it replaced;
  // Stop() leaves it, so that a test can meet the stopped server.
  void ApplyToProcess() const;
  // Runs a CUPS client program ("lpadmin", "lpoptions", "lp", "lpstat", or a path) with the
  // client environment; what it printed and its exit value.
  childproc::ProgramRun RunClient(const std::vector<std::string>& args) const;

  // The device URI of the capturing backend for a queue; an empty host gives qvcapture:/NAME.
  static std::string CaptureURI(const std::string& host, const std::string& name);
  // lpadmin -p NAME -E -v URI [-P PPD]: an enabled queue that accepts jobs. An empty PPD makes a
  // queue without a PPD (what a driverless queue looks like to a client); an empty URI gives it
  // file:/dev/null. False with lpadmin's words in log().
  bool AddQueue(const std::string& name, const std::string& deviceURI, const std::string& ppd);

  // The captured jobs, in job order, once there are at least count (about twenty seconds at
  // most; fewer when they don't come).
  std::vector<CapturedJob> WaitForJobs(std::size_t count) const;
  // Purges every job the scheduler knows, its history included, and the captured ones, for
  // tests that share one scheduler and each count their own jobs. False with cancel's words in
  // log().
  bool PurgeJobs();

  // Ends cupsd and removes its folder; nothing when it has stopped already.
  void Stop();
  // The scheduler's error log and what it and the latest failed client printed.
  std::string log() const;

 private:
  bool bWriteConfiguration();
  bool bWaitUntilAccepting();

  std::string dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
  mutable std::string clientLog_;
  mutable childproc::ProcessEnvironment applied_;
};

// A TCP port on 127.0.0.1 that nothing holds at the time of the call; 0 when none can be had.
std::uint16_t FreeTcpPort();

}  // namespace cupstest

// The private scheduler helper: a test process that dies without cleaning up leaves no
// scheduler running, and its folder goes with the next scheduler; a client run without a place
// for its output says so.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cups_scheduler.h"

namespace {

// True when the process is gone or a zombie that nobody reaped yet.
bool bEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const std::size_t name = text.rfind(')');
  return name == std::string::npos || text.compare(name, 3, ") Z") == 0;
}

}  // namespace

TEST(CupsScheduler, ParentDiesWithoutCleanup_SchedulerEndsFolderRemovedNextTime) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    auto* cups = new cupstest::Scheduler();  // never destroyed: the process aborts
    char line[512];
    const int length = std::snprintf(line, sizeof line, "%d %s\n", cups->ready() ? cups->pid() : -1,
                                     cups->dir().c_str());
    if (write(pipeFds[1], line, std::size_t(length)) != length) _exit(2);
    abort();
  }
  close(pipeFds[1]);
  char line[512] = "";
  const ssize_t got = read(pipeFds[0], line, sizeof line - 1);
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  ASSERT_GT(got, 0);
  int pid = -1;
  char dir[400] = "";
  ASSERT_EQ(std::sscanf(line, "%d %399s", &pid, dir), 2);
  ASSERT_GT(pid, 0) << "the scheduler did not start";

  bool gone = false;
  for (int poll = 0; poll < 100 && !(gone = bEnded(pid)); ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone) << "cupsd " << pid << " still runs";
  if (!gone) kill(pid, SIGKILL);

  // The next scheduler removes the folder that the dead process left (under a parallel run, a
  // scheduler of another test may be the next one).
  cupstest::Scheduler next;
  EXPECT_TRUE(next.ready()) << next.log();
  EXPECT_FALSE(std::filesystem::exists(dir));
  std::error_code error;
  std::filesystem::remove_all(dir, error);
}

// A client run whose output has nowhere to go (TMPDIR names a folder that is gone, as after a
// scheduler whose client environment the process took was stopped) is not run: it would look
// as if the program had printed nothing.
TEST(CupsScheduler, ClientOutputWithoutTemporaryFolder_NotRunAndSaysWhy) {
  childproc::ProcessEnvironment environment;
  environment.Set("TMPDIR=/nonexistent/qv-gone");
  const childproc::ProgramRun run = childproc::RunProgram({"/bin/echo", "printed"});
  environment.Restore();
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("/nonexistent/qv-gone"), std::string::npos) << run.err;
  // With its folder, the same run has its output.
  const childproc::ProgramRun good = childproc::RunProgram({"/bin/echo", "printed"});
  EXPECT_EQ(good.exitCode, 0);
  EXPECT_EQ(good.out, "printed\n");
}

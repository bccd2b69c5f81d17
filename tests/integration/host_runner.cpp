// Runs the built colorpane host as a subprocess and collects what it printed.
#include "host_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TempPath(const char* stem) {
  std::string path = ::testing::TempDir() + stem + "XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return path;
}

}  // namespace

std::string HostPath() {
  return std::string(QV_BUILD_DIR) + "/bin/colorpane";
}

std::string SamplePPD(const std::string& name) {
  return std::string(QV_BUILD_DIR) + "/samples/" + name;
}

std::string TicketFixture(const std::string& name) {
  return std::string(QV_FIXTURES_DIR) + "/tickets/" + name;
}

HostRun RunHost(const std::vector<std::string>& args) {
  const std::string outPath = TempPath("colorpane_out");
  const std::string errPath = TempPath("colorpane_err");
  std::vector<std::string> argvText{HostPath()};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
  HostRun run;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  run.out = ReadWhole(outPath);
  run.err = ReadWhole(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return run;
}

nlohmann::json RunHostJson(const std::vector<std::string>& args) {
  std::vector<std::string> withJson = args;
  withJson.push_back("--json");
  const HostRun run = RunHost(withJson);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << "not JSON:\n" << run.out;
  return report.is_discarded() ? nlohmann::json::object() : report;
}

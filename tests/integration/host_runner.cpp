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

namespace {

// The test's environment with additions; an addition replaces an entry of the same name.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& additions) {
  std::vector<std::string> merged(additions);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& added : additions) replaced |= added.rfind(name, 0) == 0;
    if (!replaced) merged.push_back(text);
  }
  return merged;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns argv with stdout and stderr into the two files (null: inherited) and waits.
int Spawn(std::vector<std::string> argv, const std::vector<std::string>& env, const char* outPath,
          const char* errPath) {
  std::vector<std::string> environment = MergedEnvironment(env);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envPointers = Pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath ? outPath : "/dev/null",
                                   O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath ? errPath : "/dev/null",
                                   O_WRONLY | O_TRUNC, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argvPointers[0], &actions, nullptr, argvPointers.data(),
                                  envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  return Spawn(argv, env, nullptr, nullptr);
}

HostRun RunHost(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv{HostPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, env);
}

HostRun RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const std::string outPath = TempPath("colorpane_out");
  const std::string errPath = TempPath("colorpane_err");
  HostRun run;
  run.exitCode = Spawn(argv, env, outPath.c_str(), errPath.c_str());
  run.out = ReadWhole(outPath);
  run.err = ReadWhole(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return run;
}

nlohmann::json RunHostJson(const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
  std::vector<std::string> withJson = args;
  withJson.push_back("--json");
  const HostRun run = RunHost(withJson, env);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << "not JSON:\n" << run.out;
  return report.is_discarded() ? nlohmann::json::object() : report;
}

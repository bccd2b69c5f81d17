// Runs the built colorpane host as a subprocess and collects what it printed.
#include "host_runner.h"

#include <filesystem>
#include <fstream>

#include "scratch_dir.h"

#include <utility>

#include "child_process.h"

#include <gtest/gtest.h>

// Builds the paths the integration tests use from the compile-time QV_ folders and runs programs
// for them through childproc. RunHostJson calls RunHost, which puts HostPath() first in argv and
// hands over to RunCommand; RunProgram keeps only the exit value. The copy helpers prepare a host
// or bundle folder that a test can run or alter apart from the build tree.
std::string HostPath() {
  return std::string(QV_BUILD_DIR) + "/bin/colorpane";
}

std::string ReadableHostCopy(const std::string& dir) {
  const std::string build = QV_BUILD_DIR;
  std::filesystem::create_directories(dir + "/bin");
  std::filesystem::create_directories(dir + "/lib");
  // Each part keeps its path relative to the build folder, so the copy has the same layout as the
  // original.
  for (const char* part : {"bin/colorpane", "lib/colorpane", "ColorOptions.plugin", "samples"}) {
    scratch::vCopyReadableByAll(build + "/" + part, dir + "/" + part);
  }
  // create_directories obeys the umask, which may shut other users out; 0755 is set outright.
  for (const char* folder : {"bin", "lib"}) {
    std::filesystem::permissions(dir + "/" + folder, std::filesystem::perms(0755));
  }
  return dir + "/bin/colorpane";
}

std::string SamplePPD(const std::string& name) {
  return std::string(QV_BUILD_DIR) + "/samples/" + name;
}

std::string TicketFixture(const std::string& name) {
  return std::string(QV_FIXTURES_DIR) + "/tickets/" + name;
}

void vCopyBundleWithStrings(const std::string& path, const std::string& language,
                            const std::vector<std::pair<std::string, std::string>>& strings) {
  // A recursive copy without an overwrite option fails on files that already exist, so the old
  // tree goes first.
  std::filesystem::remove_all(path);
  std::filesystem::copy(QV_BUNDLE_DIR, path, std::filesystem::copy_options::recursive);
  std::ofstream table(path + "/Contents/Resources/" + language + ".lproj/Localizable.strings");
  table << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  // Keys and texts are written verbatim, so a caller passes them already escaped for XML.
  for (const auto& [key, text] : strings)
    table << "<key>" << key << "</key><string>" << text << "</string>\n";
  table << "</dict>\n</plist>\n";
}

int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  return childproc::RunProgram(argv, env).exitCode;
}

HostRun RunHost(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv{HostPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, env);
}

HostRun RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  childproc::ProgramRun ran = childproc::RunProgram(argv, env);
  return HostRun{ran.exitCode, std::move(ran.out), std::move(ran.err)};
}

nlohmann::json RunHostJson(const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
  std::vector<std::string> withJson = args;
  withJson.push_back("--json");
  const HostRun run = RunHost(withJson, env);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Even with exit value 0, any output on stderr fails the test.
  EXPECT_EQ(run.err, "");
  // With exceptions off, bad JSON gives a discarded value, which is reported below with the output
  // and returned as an empty object.
  const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << "not JSON:\n" << run.out;
  return report.is_discarded() ? nlohmann::json::object() : report;
}

// Runs the built colorpane host as a subprocess and collects what it printed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

struct HostRun {
  int exitCode = -1;  // the exit value, or -1 when the host died from a signal
  std::string out;
  std::string err;
};

// Path of the built host.
std::string HostPath();
// A copy of the built host with its platform layer, bundle and samples in dir (which every user
// must be able to enter), readable by every user: for running the host as another user when the
// build tree lies in a folder that user can't enter. The path of the copied host.
std::string ReadableHostCopy(const std::string& dir);
// Path of a sample PPD copied into the build tree ("TarsenHolmvikZ551.ppd").
std::string SamplePPD(const std::string& name);
// Path of a ticket fixture.
std::string TicketFixture(const std::string& name);
// A copy of the built bundle at path (anything there first is removed) whose strings table
// of language holds only the key and text pairs given; the caller removes it.
void vCopyBundleWithStrings(const std::string& path, const std::string& language,
                            const std::vector<std::pair<std::string, std::string>>& strings);

// Runs the host with args (no shell involved) and waits for it; env entries ("NAME=value") are
// added to the test's own environment.
HostRun RunHost(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// Runs any program (argv[0] a path) like RunHost: what it printed and its exit value.
HostRun RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
// Runs any program with args and env additions; its exit value, or -1.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
// Runs the host with --json added; the report, or a failure that shows what the host printed.
nlohmann::json RunHostJson(const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {});

// Programs run whole by the benchmarks, and what one run costs: its wall time, its CPU time and
// its peak resident memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

// Runs argv with standard output to /dev/null (or into *out); its wall time in seconds, or a
// negative time when it failed. *cpuSeconds, when asked for, receives the user and system time
// of the process and of the processes it waited for.
inline double RunProcess(const std::vector<std::string>& args, std::string* out,
                         double* cpuSeconds = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (out != nullptr && pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out != nullptr) {
    close(pipeFds[1]);
    char buffer[256];
    ssize_t n = 0;
    while (spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
      out->append(buffer, std::size_t(n));
    }
    close(pipeFds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (cpuSeconds != nullptr) {
    *cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

// One run of a program, measured whole; negative values when it failed.
struct ProcessRun {
  double wallSeconds = -1;
  double cpuSeconds = -1;
  long peakKb = -1;
};

// Runs args under /usr/bin/time, which writes the peak resident memory of the run. A process
// started from this one would count this process's memory as its own until it executes the
// program, so the small time program starts it instead. The wall and CPU times include the time
// program's own start, the same for every program measured so.
inline ProcessRun MeasureProcess(const std::vector<std::string>& args) {
  ProcessRun run;
  char path[] = "/tmp/qv_bench_rss.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return run;
  close(fd);
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", path};
  timed.insert(timed.end(), args.begin(), args.end());
  double cpu = -1;
  const double wall = RunProcess(timed, nullptr, &cpu);
  long kb = -1;
  if (FILE* f = std::fopen(path, "r")) {
    if (std::fscanf(f, "%ld", &kb) != 1) kb = -1;
    std::fclose(f);
  }
  unlink(path);
  if (wall < 0) return run;
  run.wallSeconds = wall;
  run.cpuSeconds = cpu;
  run.peakKb = kb;
  return run;
}

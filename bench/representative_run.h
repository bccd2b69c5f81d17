// Which of a benchmark's reported runs stands for it in a ratio: its one run, or with
// --benchmark_repetitions the median of the repetitions (never the mean, deviation or cv).
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

inline bool bIsRepresentativeRun(const benchmark::BenchmarkReporter::Run& run) {
  using Run = benchmark::BenchmarkReporter::Run;
  if (run.error_occurred) return false;
  return run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
}

// A console reporter that hands each benchmark's representative runs to vTake, after printing
// them as usual.
class RepresentativeRunReporter : public benchmark::ConsoleReporter {
 public:
  using benchmark::ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (bIsRepresentativeRun(run)) vTake(run);
    }
  }

 protected:
  virtual void vTake(const Run& run) = 0;
};

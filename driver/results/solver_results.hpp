// A solver job's results as a history: per converged increment its time,
// attempts and iterations (from the .sta) and the total forces printed for
// each node set (the .dat's "total force" tables); as CSV, a plot and a
// summary.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "input/solver_output.hpp"
#include "report/plot.hpp"

namespace viscohyper::driver {

struct JobIncrement {
  int step = 0;
  int increment = 0;
  double time = 0.0;             // total time, as printed in the .dat where it is (7 digits), else the .sta's
  int attempts = 1;              // cut-backs + 1
  int iterations = 0;            // of the converged attempt
  std::vector<int> cut_back_iterations;  // of each attempt that did not converge
  std::vector<std::optional<double>> forces;  // per JobResults::force_columns; empty when not printed
};

struct JobResults {
  std::string job;
  std::vector<std::string> sets;           // of the total force tables, in the order first printed
  std::vector<std::string> force_columns;  // "TOP_fx", "TOP_fy", "TOP_fz", ...
  std::vector<JobIncrement> increments;
  // The last increment tried and not converged when the .sta ends with it:
  // the job stopped there. Empty when every attempt was followed by another.
  std::string stopped;
};

// Joins the two files of one job by step and increment; throws DriverError
// when the .dat prints no total force, or prints an increment the .sta does
// not have (files of different runs).
JobResults job_results(const std::string& job, const std::vector<DatTable>& dat, const std::filesystem::path& dat_file,
                       const std::vector<StaAttempt>& sta);

// time, step, increment, attempts, iterations, then the force columns.
void write_job_csv(std::ostream& out, const JobResults& results);

// Reaction force against time, one line per set and component that carries
// force; and the iterations of each increment, cut-back attempts apart.
Plot job_plot(const JobResults& results);

// A few lines: increments, cut-backs, iterations, and per set the force at
// the end of each step.
std::string job_summary(const JobResults& results);

}  // namespace viscohyper::driver

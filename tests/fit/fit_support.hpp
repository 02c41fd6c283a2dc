// Running the viscohyper program from the fit and doctor tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver_support.hpp"

namespace viscohyper::driver::testing {

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Runs viscohyper with `arguments` in `dir` (its outputs go there), with
// extra environment variables for the child only.
inline ProgramRun run_program(const ScratchDirectory& dir, const std::vector<std::string>& arguments,
                              std::vector<std::pair<std::string, std::string>> environment = {}) {
  std::vector<std::string> argv{VISCOHYPER_CLI};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  platform::ProcessOptions options;
  options.stdout_file = dir.path() / ".stdout";
  options.stderr_file = dir.path() / ".stderr";
  options.environment = std::move(environment);
  const int status = platform::run_process(argv, options);
  ProgramRun run{status, read_file(dir.path() / ".stdout"), read_file(dir.path() / ".stderr")};
  std::filesystem::remove(dir.path() / ".stdout");
  std::filesystem::remove(dir.path() / ".stderr");
  return run;
}

}  // namespace viscohyper::driver::testing

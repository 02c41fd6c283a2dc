// Shared helpers of the driver tests: the material library under test, small
// cases, scratch directories and running the viscohyper program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cases/case.hpp"
#include "classic_slots.hpp"
#include "deck_support.hpp"
#include "host/umat_library.hpp"
#include "platform/platform.hpp"

namespace viscohyper::driver::testing {

// The libviscohyper under test (ctest sets VISCOHYPER_LIBRARY).
inline std::filesystem::path library_file() {
  const char* path = std::getenv("VISCOHYPER_LIBRARY");
  return path ? std::filesystem::path(path) : std::filesystem::path(VISCOHYPER_TEST_LIBRARY);
}

inline const UmatLibrary& material_library() {
  static const UmatLibrary library(library_file());
  return library;
}

// w1_0, w1_1, w1_2, w2_0 of a filled rubber, with the viscous branches and bulk modulus given.
inline Constants rubber(double g1, double g2, double g3, double bulk = 1000.0) {
  return {0.4, -0.04, 0.003, 0.05, g1, g2, g3, 0.1, 1.0, 10.0, bulk};
}

inline Case make_case(const Constants& constants, std::vector<Step> steps) {
  Case c;
  c.source = "test";
  c.title = "test";
  c.material.constants = constants;
  c.material_origin = "test";
  c.steps = std::move(steps);
  return c;
}

inline Step stretch_step(Mode mode, double stretch, double time, int increments,
                         Spacing spacing = Spacing::linear) {
  Step s;
  s.mode = mode;
  s.target = stretch;
  s.time = time;
  s.increments = increments;
  s.spacing = spacing;
  s.line = 1;
  return s;
}

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const auto marker = platform::create_unique_file(std::filesystem::temp_directory_path(), "viscohyper-test-", "");
    std::filesystem::remove(marker);
    path_ = marker;
    std::filesystem::create_directory(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& text) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The message of the DriverError `action` throws, or "(no error)".
inline std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const DriverError& e) {
    return e.what();
  }
  return "(no error)";
}

inline std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the viscohyper program under test with `args`; its output is captured
// outside `dir`, so listings of it show only what the program wrote.
inline Outcome run_viscohyper(const std::vector<std::string>& args, const ScratchDirectory& dir,
                              std::vector<std::pair<std::string, std::string>> environment = {}) {
  static const ScratchDirectory capture;
  (void)dir;
  std::vector<std::string> argv{VISCOHYPER_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessOptions options;
  options.stdout_file = capture.path() / "stdout";
  options.stderr_file = capture.path() / "stderr";
  options.environment = std::move(environment);
  Outcome o;
  o.status = platform::run_process(argv, options);
  o.out = read_file(capture.path() / "stdout");
  o.err = read_file(capture.path() / "stderr");
  return o;
}

}  // namespace viscohyper::driver::testing

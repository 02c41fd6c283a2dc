// A user-material library as a solver sees it: a shared library that exports
// umat_ with the 25-argument CalculiX convention, resolved at run time.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/platform.hpp"
#include "viscohyper/umat.h"

namespace viscohyper::driver {

class UmatLibrary {
 public:
  // Loads the library and resolves umat_; throws DriverError naming the path
  // when either fails.
  explicit UmatLibrary(const std::filesystem::path& path);

  umat_function entry() const { return umat_; }
  const std::filesystem::path& path() const { return library_.path(); }

 private:
  platform::DynamicLibrary library_;
  umat_function umat_ = nullptr;
};

// Where the driver looks for the material library by default: beside the
// executable, then in ../lib (the build tree and the install tree both put
// executables in bin/ and libraries in lib/).
std::vector<std::filesystem::path> default_library_candidates(const std::filesystem::path& executable);

// The first default candidate that exists; throws DriverError listing them
// all when none does.
std::filesystem::path default_library_path();

}  // namespace viscohyper::driver

// A user-material library as a solver sees it: a shared library that exports
// umat_ with the 25-argument CalculiX convention, or with the 37 arguments of
// the Abaqus UMAT convention, resolved at run time.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/platform.hpp"
#include "viscohyper/umat.h"
#define VISCOHYPER_ABAQUS_TYPE_ONLY
#include "viscohyper/abaqus_umat.h"

namespace viscohyper::driver {

// The argument list a library's umat_ is called with. Both export the same
// symbol: only the user says which convention a library follows.
enum class Convention { calculix, abaqus };

class UmatLibrary {
 public:
  // Loads the library and resolves umat_; throws DriverError naming the path
  // when either fails.
  explicit UmatLibrary(const std::filesystem::path& path, Convention convention = Convention::calculix);

  Convention convention() const { return convention_; }
  umat_function entry() const { return umat_; }
  // umat_ with the Abaqus argument list: null unless loaded for that convention.
  abaqus_umat_function abaqus_entry() const { return abaqus_umat_; }
  const std::filesystem::path& path() const { return library_.path(); }

 private:
  platform::DynamicLibrary library_;
  Convention convention_ = Convention::calculix;
  umat_function umat_ = nullptr;
  abaqus_umat_function abaqus_umat_ = nullptr;
};

// Where the driver looks for the material library by default: beside the
// executable, then in ../lib (the build tree and the install tree both put
// executables in bin/ and libraries in lib/).
std::vector<std::filesystem::path> default_library_candidates(const std::filesystem::path& executable);

// The first default candidate that exists; throws DriverError listing them
// all when none does.
std::filesystem::path default_library_path();

// The same for the Abaqus-convention library, libviscohyperabaqus.
std::vector<std::filesystem::path> default_abaqus_library_candidates(const std::filesystem::path& executable);
std::filesystem::path default_library_path(Convention convention);

}  // namespace viscohyper::driver

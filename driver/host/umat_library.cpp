/*
 * Binds a host to a material library at run time. Constructing a UmatLibrary loads the file, looks
 * up umat_ and keeps its address under the function type of the chosen convention, so exactly one
 * of the two entry pointers is set. The path functions serve a user who names no library: they
 * build candidate paths from the place of the running program and take the first that is a regular
 * file.
 */
#include "host/umat_library.hpp"

#include "common/error.hpp"

namespace viscohyper::driver {

UmatLibrary::UmatLibrary(const std::filesystem::path& path, Convention convention)
    : library_(path), convention_(convention) {
  void* address = library_.symbol("umat_");
  if (!address)
    throw DriverError("the library " + path.string() +
                      " does not export umat_ (not a user-material library built for this convention)");
  // dlsym/GetProcAddress hand back an untyped address; the symbol is a C
  // function with exactly the signature of the convention it was built for.
  if (convention == Convention::abaqus)
    abaqus_umat_ = reinterpret_cast<abaqus_umat_function>(address);
  else
    umat_ = reinterpret_cast<umat_function>(address);
}

namespace {

std::vector<std::filesystem::path> library_candidates(const std::filesystem::path& executable, const char* base) {
  const auto directory = executable.parent_path();
  std::vector<std::filesystem::path> candidates;
  // The folder is the outer loop, so every file name is tried in the first folder before any in
  // ../lib. lexically_normal folds the dots by text alone: bin/../lib/x is listed as lib/x,
  // whether or not it exists.
  for (const auto* sub : {"", "../lib"})
    for (const auto& name : platform::built_library_file_names(base))
      candidates.push_back((directory / sub / name).lexically_normal());
  return candidates;
}

}  // namespace

std::vector<std::filesystem::path> default_library_candidates(const std::filesystem::path& executable) {
  return library_candidates(executable, "viscohyper");
}

std::vector<std::filesystem::path> default_abaqus_library_candidates(const std::filesystem::path& executable) {
  return library_candidates(executable, "viscohyperabaqus");
}

std::filesystem::path default_library_path() { return default_library_path(Convention::calculix); }

std::filesystem::path default_library_path(Convention convention) {
  const auto executable = platform::executable_path();
  if (executable.empty())
    throw DriverError("cannot tell where this program is installed; pass --library PATH to the material library");
  const auto candidates = convention == Convention::abaqus ? default_abaqus_library_candidates(executable)
                                                           : default_library_candidates(executable);
  for (const auto& candidate : candidates) {
    // The error_code overload does not throw on a path it cannot query; such a candidate counts as
    // absent and the search moves on.
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  std::string list;
  for (const auto& candidate : candidates) list += (list.empty() ? "" : " or ") + candidate.string();
  throw DriverError("material library not found: looked for " + list + "; build it or pass --library PATH");
}

}  // namespace viscohyper::driver

// How a solver turns a material name into a user-material library: a name
// "@NAME" makes it load lib<NAME>.so (lib<NAME>.dll on Windows) from the
// library search path and call umat_ in it; "@NAME_FUNCTION" calls FUNCTION
// instead, and "@NAME@id" tells apart materials that share a library. A
// name "@ABAQUSNL_NAME..." (finite strain) or "@ABAQUS_NAME..." (small
// strain) loads lib<NAME> alike and calls it with the Abaqus UMAT argument
// list. The solver upper-cases names read from a deck before it looks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/umat_library.hpp"

namespace viscohyper::driver {

// The argument list the solver calls a library with, as the name says.
enum class HostInterface { calculix, abaqus_finite_strain, abaqus_small_strain };

struct HostMaterialName {
  std::string written;       // as given, e.g. "@viscohyper@2"
  HostInterface interface = HostInterface::calculix;  // from an ABAQUSNL_ or ABAQUS_ prefix
  std::string library_base;  // upper-cased NAME, e.g. "VISCOHYPER"
  std::optional<std::string> function;  // upper-cased FUNCTION of @NAME_FUNCTION
  std::optional<std::string> id;        // the id of @NAME@id
  std::string library_file() const;     // lib<NAME>.so or lib<NAME>.dll
  // The convention the driver calls umat_ with to play the solver's call.
  Convention convention() const {
    return interface == HostInterface::calculix ? Convention::calculix : Convention::abaqus;
  }
};

// True for a name that makes the solver load a library (it starts with '@').
bool names_host_library(std::string_view material_name);

// Splits "@NAME[_FUNCTION][@id]"; throws DriverError when the name does not
// start with '@' or has an empty NAME.
HostMaterialName parse_host_material_name(std::string_view material_name);

// One directory the solver's loader searches, and why.
struct SearchPlace {
  std::filesystem::path directory;
  std::string origin;  // "LD_LIBRARY_PATH", "PATH" or "system library directory"
};

// The directories in the order the loader tries them: each entry of
// `search_path` (LD_LIBRARY_PATH; PATH on Windows; an empty entry is the
// current directory), then the system's own library directories.
std::vector<SearchPlace> host_search_places(std::optional<std::string> search_path);

// The same, with the search path read from this process's environment.
std::vector<SearchPlace> host_search_places();

// Name of the search-path variable the solver's loader reads.
std::string_view search_path_variable();

struct ResolvedLibrary {
  std::filesystem::path path;
  SearchPlace place;
};

// The first place holding the library file; throws DriverError naming the
// file and listing every place looked in, when none does.
ResolvedLibrary resolve_host_library(const HostMaterialName& name, const std::vector<SearchPlace>& places);
ResolvedLibrary resolve_host_library(const HostMaterialName& name);

// The symbol the solver resolves for `name`: umat_, or for @NAME_FUNCTION the
// candidates a Fortran-convention loader would try (FUNCTION as written,
// lower case, lower case with a trailing underscore).
std::vector<std::string> host_function_symbols(const HostMaterialName& name);

// The library a solver loads for the material name, for a driver that calls
// umat_ with `convention`: resolves it on the search path; throws DriverError
// when it is not found, when an @NAME_FUNCTION name asks for a routine other
// than umat_, or when the solver would call it with another argument list
// (or through its small-strain Abaqus path, which the driver does not play).
std::filesystem::path library_for_material(std::string_view material_name, Convention convention);

}  // namespace viscohyper::driver

/*
 * Turns a solver material name beginning with '@' into the path of the shared library that the
 * solver would load for it. The name is first split into interface, library, function and id. The
 * search places are then listed in loader order, and the first one holding a regular file of the
 * right name wins. library_for_material runs the whole chain and refuses names the driver cannot
 * play before it touches the file system. Failures are reported as DriverError, and the only
 * outside state is the search-path variable and the directories themselves.
 */
#include "host/library_resolution.hpp"

#include <cstdlib>

#include "common/error.hpp"
#include "common/text.hpp"
#include "platform/platform.hpp"

namespace viscohyper::driver {
namespace {

#ifdef _WIN32
constexpr char PATH_SEPARATOR = ';';
#else
constexpr char PATH_SEPARATOR = ':';
#endif

// The loader's own directories after the search path (ld.so: the multiarch
// and plain lib directories; /usr/local/lib comes from Debian's ld.so.conf).
std::vector<std::filesystem::path> system_library_directories() {
#ifdef _WIN32
  // With no fixed directories here, a Windows search covers the PATH entries alone.
  return {};
#else
  std::vector<std::filesystem::path> directories{"/usr/local/lib"};
#if defined(__x86_64__)
  directories.insert(directories.end(), {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu"});
#elif defined(__aarch64__)
  directories.insert(directories.end(), {"/lib/aarch64-linux-gnu", "/usr/lib/aarch64-linux-gnu"});
#endif
  // Order matters, since the search stops at the first match: a copy in /usr/local/lib or a
  // multiarch directory hides one of the same name here.
  directories.insert(directories.end(), {"/lib64", "/usr/lib64", "/lib", "/usr/lib"});
  return directories;
#endif
}

}  // namespace

std::string HostMaterialName::library_file() const { return platform::shared_library_file_name(library_base); }

bool names_host_library(std::string_view material_name) { return material_name.starts_with('@'); }

// Peels the name from both ends until only the library is left. "@abaqusnl_foo_bar@2" becomes
// "ABAQUSNL_FOO_BAR@2", loses the prefix, gives id "2", then function "BAR", and leaves library
// "FOO".
HostMaterialName parse_host_material_name(std::string_view material_name) {
  if (!names_host_library(material_name))
    throw DriverError("material name " + quoted_text(material_name) +
                      " does not start with '@', so a solver loads no user-material library for it");
  HostMaterialName name;
  name.written = std::string(material_name);
  // Upper-casing before the prefix test makes the prefixes case-insensitive; function and id come
  // out upper-cased too, while `written` keeps the spelling for messages.
  std::string rest = upper(material_name.substr(1));
  // The prefix of the Abaqus paths comes first, before any id or function.
  for (const auto& [prefix, interface] : {std::pair{std::string_view("ABAQUSNL_"), HostInterface::abaqus_finite_strain},
                                          std::pair{std::string_view("ABAQUS_"), HostInterface::abaqus_small_strain}})
    if (rest.starts_with(prefix)) {
      name.interface = interface;
      // Unless the prefix is removed here, the underscore split below would read "ABAQUSNL_FOO" as
      // library ABAQUSNL with function FOO.
      rest.erase(0, prefix.size());
      break;
    }
  // The id goes before the underscore split, so that "@FOO@A_B" has id "A_B" and no function.
  if (const auto at = rest.find('@'); at != std::string::npos) {
    name.id = rest.substr(at + 1);
    rest.erase(at);
  }
  // Splits at the first underscore, so a library name cannot contain one: "FOO_A_B" is library FOO
  // with function "A_B".
  if (const auto underscore = rest.find('_'); underscore != std::string::npos) {
    name.function = rest.substr(underscore + 1);
    rest.erase(underscore);
    if (name.function->empty())
      throw DriverError("material name " + quoted_text(material_name) + " ends its library name with '_' but names no function after it");
  }
  if (rest.empty())
    throw DriverError("material name " + quoted_text(material_name) + " names no library after '@' (expected @NAME)");
  // Directory separators are refused as well, so the result stays a plain file name under each
  // search place.
  for (const char c : rest)
    if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '-' && c != '.')
      throw DriverError("material name " + quoted_text(material_name) + ": the library name " + quoted_text(rest) +
                        " may hold only letters, digits, '-' and '.'");
  name.library_base = std::move(rest);
  return name;
}

std::string_view search_path_variable() {
#ifdef _WIN32
  return "PATH";
#else
  return "LD_LIBRARY_PATH";
#endif
}

// An unset variable (nullopt) adds no entries. On Linux "/a::/b" gives /a, the current directory
// and /b, ahead of the system directories.
std::vector<SearchPlace> host_search_places(std::optional<std::string> search_path) {
  std::vector<SearchPlace> places;
  const std::string origin(search_path_variable());
  if (search_path) {
    std::size_t begin = 0;
    for (;;) {
      const std::size_t end = search_path->find(PATH_SEPARATOR, begin);
      const std::string entry = search_path->substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      // The loader reads an empty entry as the current directory.
      places.push_back({entry.empty() ? std::filesystem::path(".") : std::filesystem::path(entry), origin});
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
  for (auto& directory : system_library_directories()) places.push_back({directory, "system library directory"});
  return places;
}

std::vector<SearchPlace> host_search_places() {
  // The copy into a std::string supplies the terminating null that getenv needs and a string_view
  // does not promise.
  const char* value = std::getenv(std::string(search_path_variable()).c_str());
  return host_search_places(value ? std::optional<std::string>(value) : std::nullopt);
}

ResolvedLibrary resolve_host_library(const HostMaterialName& name, const std::vector<SearchPlace>& places) {
  const std::string file = name.library_file();
  for (const auto& place : places) {
    const auto candidate = place.directory / file;
    std::error_code error;
    // The error_code overload makes a missing or unreadable directory count as no match instead of
    // throwing, and the search goes on.
    if (std::filesystem::is_regular_file(candidate, error)) return {candidate, place};
  }
  const std::string variable(search_path_variable());
  std::string list;
  bool on_search_path = false;
  for (const auto& place : places) {
    list += (list.empty() ? "" : ", ") + place.directory.string();
    // A variable that is set yields at least one place with its name as origin, so finding none in
    // a list from host_search_places means it is unset.
    on_search_path = on_search_path || place.origin == variable;
  }
  throw DriverError("material " + name.written + ": " + file + " not found (the solver upper-cases the name); looked in " +
                    (list.empty() ? "no directory" : list) + (on_search_path ? "" : " (" + variable + " is not set)") +
                    "; put the directory holding " + file + " on " + variable);
}

ResolvedLibrary resolve_host_library(const HostMaterialName& name) {
  return resolve_host_library(name, host_search_places());
}

std::vector<std::string> host_function_symbols(const HostMaterialName& name) {
  if (!name.function) return {"umat_"};
  // The stored function is already upper case: "BAR" gives "BAR", "bar" and "bar_".
  return {*name.function, lower(*name.function), lower(*name.function) + "_"};
}

std::filesystem::path library_for_material(std::string_view material_name, Convention convention) {
  const HostMaterialName name = parse_host_material_name(material_name);
  // Both "@FOO_UMAT" and "@FOO_UMAT_" pass, because the split at the first underscore leaves
  // "UMAT" or "UMAT_".
  if (name.function && lower(*name.function) != "umat" && lower(*name.function) != "umat_")
    throw DriverError("material " + name.written + " asks the solver for the routine " + *name.function +
                      ", but the driver calls umat_; name the material @" +
                      (name.interface == HostInterface::calculix ? "" : "ABAQUSNL_") + name.library_base);
  // Must come before the convention check: convention() maps the small-strain interface to
  // Convention::abaqus too, so such a name would pass that check when the driver uses the Abaqus
  // convention.
  if (name.interface == HostInterface::abaqus_small_strain)
    throw DriverError("material " + name.written + " makes the solver call lib" + name.library_base +
                      " through its small-strain Abaqus path, which the driver does not play; its finite-strain "
                      "path is @ABAQUSNL_" + name.library_base);
  if (name.convention() != convention)
    throw DriverError(
        convention == Convention::calculix
            ? "material " + name.written + " makes the solver call its library with the Abaqus UMAT argument list: "
                                           "add --convention abaqus"
            : "material " + name.written + " makes the solver call its library with its own argument list, not "
                                           "the Abaqus UMAT one: drop --convention abaqus, or name an "
                                           "Abaqus-convention library @ABAQUSNL_NAME");
  return resolve_host_library(name).path;
}

}  // namespace viscohyper::driver

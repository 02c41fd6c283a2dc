/*
 * Decides which material library is loaded and which case is read for a given --material. Names
 * that names_host_library accepts select a library by themselves; other names select a material
 * inside a deck, so they need a case that reads one.
 */
#include "input/material_option.hpp"

#include "common/error.hpp"
#include "common/text.hpp"
#include "host/library_resolution.hpp"
#include "input/case_file.hpp"

namespace viscohyper::driver {

std::filesystem::path material_library(std::string_view material, const std::string& library_option,
                                       Convention convention) {
  if (names_host_library(material)) {
    // Both options would name a library, and neither outranks the other, so the pair is refused.
    if (!library_option.empty())
      throw DriverError("--material " + std::string(material) + " chooses the library the solver loads, and " +
                        "--library " + library_option + " another: give one of them");
    return library_for_material(material, convention);
  }
  return library_option.empty() ? default_library_path(convention) : std::filesystem::path(library_option);
}

Convention material_convention(std::string_view material) {
  return names_host_library(material) ? parse_host_material_name(material).convention() : Convention::calculix;
}

void require_deck_for_name(std::string_view material, std::string_view instead) {
  if (material.empty() || names_host_library(material)) return;
  throw DriverError("--material " + quoted_text(material) +
                    " names a *MATERIAL of a deck, but no deck is read here: " + std::string(instead) +
                    "; give a deck (CASE a .inp file, or a case file with [material] deck = \"file.inp\"), or an "
                    "@NAME for the library a solver loads for it");
}

Case read_case_with_material(const std::string& path, const std::string& material) {
  // The embedded case holds its own constants and reads no deck, so a plain name is refused first;
  // an empty name or a host library name goes on to the default case.
  if (path.empty()) {
    require_deck_for_name(material, "the embedded default case gives its constants");
    return default_case();
  }
  return read_case_file(path, material);
}

}  // namespace viscohyper::driver

// --material NAME, as every command that takes it means it: the deck's
// *MATERIAL NAME, taken as the solver takes it. Its constants and *DEPVAR
// come from the deck where the command reads one (CASE a deck, or a case
// file whose material is deck = "..."), and for a name that starts with '@'
// the library is the one the solver loads for it (host/library_resolution).
// Where no deck is read, only an @NAME means something: its library.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cases/case.hpp"
#include "host/umat_library.hpp"

namespace viscohyper::driver {

// The library a command loads: for an @NAME the one the solver loads for it
// (throws DriverError listing where it looked when it is not there), else
// --library, else the library of the convention beside the program. An
// @NAME and --library both choose it: throws DriverError.
std::filesystem::path material_library(std::string_view material, const std::string& library_option,
                                       Convention convention);

// The argument list the solver calls the library of an @NAME with (the
// Abaqus UMAT one for @ABAQUSNL_NAME); the CalculiX one for any other name:
// for a command without --convention.
Convention material_convention(std::string_view material);

// Throws the error of a plain NAME where the command reads no deck to
// choose it from; `instead` says what gives the constants then ("the
// embedded default case", "--constants", "case.toml gives its constants").
void require_deck_for_name(std::string_view material, std::string_view instead);

// The case CASE names, with --material applied: the deck's *MATERIAL NAME
// where CASE is a deck or a case file naming one (in place of its
// material.name); the embedded default case for an empty path.
Case read_case_with_material(const std::string& path, const std::string& material);

}  // namespace viscohyper::driver

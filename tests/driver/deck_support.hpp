// Decks held in memory for the tests, read as the driver reads a deck file.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.hpp"
#include "input/deck.hpp"
#include "input/user_material.hpp"

namespace viscohyper::driver::testing {

// A deck held in memory; an *INCLUDE in it finds no file.
inline Deck deck_of(const std::string& text, const std::string& name = "model.inp") {
  return parse_deck(text, name, [](const std::filesystem::path& path) -> std::string {
    throw DriverError("no file " + path.string() + " beside a deck held in memory");
  });
}

// The one user material of a deck (or the one named), read as a case reads it.
inline UserMaterial deck_user_material(const std::string& text, const std::string& material = "",
                                       const std::string& name = "model.inp") {
  return read_user_material(choose_material(deck_of(text, name), material, "choose one"));
}

// The constants of a deck's one user material at one temperature.
inline Constants deck_constants(const std::string& text, const std::string& name = "model.inp") {
  return constants_at(deck_user_material(text, "", name), std::nullopt, "give a temperature");
}

}  // namespace viscohyper::driver::testing

// Solver input decks as the solver reads them: keyword lines start with '*'
// and are case-insensitive (blanks inside a keyword do not count), "**"
// starts a comment line, data lines hold comma-separated values, and
// *INCLUDE, INPUT=file reads another file in place of the card (relative to
// the including file, nested to any depth short of a cycle).
//
// The reader keeps every card and every *MATERIAL definition with its cards,
// and where each line stands; what a card means is read elsewhere
// (input/user_material, doctor/model_check).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace viscohyper::driver {

// One file of a deck: the name messages give it and its text.
struct DeckFile {
  std::string name;
  std::string text;
};

// Where a line of a deck stands, apart from the deck's text.
struct DeckPlace {
  std::string file;
  int line = 0;
  std::string where() const;  // "file:line", control characters of the name escaped
};

// A line of a deck file, its text without line end and outer blanks.
struct DeckLine {
  const DeckFile* file = nullptr;
  int number = 0;
  std::string_view text;
  DeckPlace place() const { return {file ? file->name : std::string(), number}; }
  std::string where() const { return place().where(); }
};

// "file:line: what", the form of every message about a deck line.
std::string located(const DeckPlace& place, std::string_view what);
[[noreturn]] void fail_at(const DeckPlace& place, std::string_view what);
inline std::string located(const DeckLine& line, std::string_view what) { return located(line.place(), what); }
[[noreturn]] inline void fail_at(const DeckLine& line, std::string_view what) { fail_at(line.place(), what); }

struct DeckCard {
  std::string keyword;  // upper case without blanks: "USERMATERIAL" for "*User Material"
  std::string written;  // the keyword as written, for messages: "*User Material"
  std::vector<std::pair<std::string, std::string>> parameters;  // upper-case key, value as written
  DeckLine line;                // the keyword line
  std::vector<DeckLine> data;  // its data lines; comment and blank lines left out
  std::optional<std::string> parameter(std::string_view key) const;
};

// The cards of one *MATERIAL: from its card to the next *MATERIAL or *STEP
// (a solver applies a material card to the last *MATERIAL read).
struct DeckMaterial {
  std::string name;  // NAME as written; empty for cards before any *MATERIAL
  DeckLine line;     // of the *MATERIAL card, or of the first card of an unnamed material
  std::vector<DeckCard> cards;
  const DeckCard* card(std::string_view keyword) const;  // the first one, or null
};

struct Deck {
  // The deck and every file it includes, in the order first read; the lines
  // of the materials point into them, so a Deck moves but is not copied.
  std::vector<std::unique_ptr<DeckFile>> files;
  std::vector<DeckMaterial> materials;
  // Every card in the order read, *INCLUDE replaced by what it reads, each
  // with its data lines: the model around the materials (nodes, element
  // sets, sections, steps).
  std::vector<DeckCard> cards;
  const std::string& name() const { return files.front()->name; }
};

// Reads a file for the deck reader: its text, or DriverError("reason").
using DeckFileReader = std::function<std::string(const std::filesystem::path&)>;

// The deck `text`, named `name` in messages, whose includes are resolved
// from the directory of `name` and read with `read`. Throws DriverError
// "file:line: what" for a malformed *INCLUDE, a missing included file or an
// include cycle.
Deck parse_deck(std::string text, const std::string& name, const DeckFileReader& read);

// The deck file at `path`, its includes read from disk.
Deck read_deck(const std::filesystem::path& path);

// Whether a file is a deck rather than a case file, alike in every command:
// by its name (*.inp), or by its text, which for a deck begins (after a
// byte-order mark and blanks) with a keyword or a "**" comment; no TOML
// document can begin with '*'. A file that cannot be read is no deck here:
// the reader it goes to says why.
bool has_deck_extension(const std::filesystem::path& path);
bool is_deck_text(std::string_view text);
bool is_deck_file(const std::filesystem::path& path);

}  // namespace viscohyper::driver

/*
 * Turns the text of a solver deck into a Deck of cards and materials, each line still tied to its
 * file and number. A DeckReader walks a file line by line: keyword lines become cards, and data
 * lines join the card before them. An *INCLUDE reads the named file recursively at that point,
 * with the same deck and material state, so a material opened in an included file stays open after
 * it. Limits on depth, file count and bytes bound the recursion, and failures are thrown as
 * DriverError with the place in the deck.
 */
#include "input/deck.hpp"

#include "common/error.hpp"
#include "common/text.hpp"
#include "input/lines.hpp"
#include "platform/text_file.hpp"

namespace viscohyper::driver {
namespace {

// Deeper than any deck needs; a chain of includes this long is a mistake
// the cycle check cannot see (the same file reached through other names).
constexpr std::size_t MAX_INCLUDE_DEPTH = 32;
// Files read, and their bytes, over all includes: a file included many times
// is read each time, and includes nested a few deep could multiply that
// without end.
constexpr std::size_t MAX_FILES_READ = 10000;
constexpr std::size_t MAX_BYTES_READ = std::size_t{1} << 30;

// Expects a line starting with '*', which substr(1) drops. "*User Material, Constants=5" gives the
// keyword USERMATERIAL and the parameter CONSTANTS with value "5".
DeckCard parse_card(const DeckLine& line) {
  const auto fields = comma_fields(line.text.substr(1), TrailingComma::ends_line);
  DeckCard card;
  card.line = line;
  card.written = "*" + std::string(fields[0]);
  for (const char c : upper(fields[0]))
    if (c != ' ' && c != '\t') card.keyword += c;
  for (std::size_t k = 1; k < fields.size(); ++k) {
    const auto eq = fields[k].find('=');
    std::string key = upper(trim(fields[k].substr(0, eq)));
    // A parameter without '=' keeps its whole field as key and gets an empty value. The npos test
    // matters: npos + 1 wraps to 0 and would return the key as its own value.
    std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(fields[k].substr(eq + 1));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    card.parameters.emplace_back(std::move(key), std::string(value));
  }
  return card;
}

bool opens_unnamed_material(const std::string& keyword) { return keyword == "USERMATERIAL" || keyword == "DEPVAR"; }

// Serves one read, since read() moves the deck out. The DeckFileReader is held by reference and
// must outlive it.
class DeckReader {
 public:
  explicit DeckReader(const DeckFileReader& read) : read_(read) {}

  Deck read(std::string text, const std::string& name) {
    const DeckFile& file = add_file(name, std::move(text));
    read_file(file, std::filesystem::path(name).lexically_normal());
    return std::move(deck_);
  }

 private:
  // Each DeckFile sits on the heap because lines hold views into its text and a pointer to it;
  // both stay valid while the files vector grows during nested includes.
  const DeckFile& add_file(const std::string& name, std::string text) {
    bytes_read_ += text.size();
    deck_.files.push_back(std::make_unique<DeckFile>(DeckFile{name, std::move(text)}));
    return *deck_.files.back();
  }

  void read_file(const DeckFile& file, const std::filesystem::path& path) {
    open_.push_back(path);
    for (const TextLine& text_line : text_lines(file.text)) {
      const DeckLine line{&file, text_line.number, text_line.text};
      if (line.text.empty() || line.text.starts_with(DECK_COMMENT)) continue;
      if (line.text.starts_with('*')) {
        keyword(line, path);
      } else {
        // Data lines before the first card are dropped. The deck and the material hold separate
        // copies of a card, so a line inside a material is added to both.
        if (!deck_.cards.empty()) deck_.cards.back().data.push_back(line);
        if (collecting_) deck_.materials.back().cards.back().data.push_back(line);
      }
    }
    open_.pop_back();
  }

  void keyword(const DeckLine& line, const std::filesystem::path& path) {
    DeckCard card = parse_card(line);
    if (card.keyword == "INCLUDE") {
      // In place of the card: data lines at the start of the included file
      // still belong to the card before it.
      include(card, path);
      return;
    }
    deck_.cards.push_back(card);
    if (card.keyword == "MATERIAL") {
      deck_.materials.push_back({card.parameter("NAME").value_or(""), line, {}});
      in_material_ = true;
      // The new material has no cards yet, so collecting must stop: cards.back() on its empty list
      // would be undefined.
      collecting_ = false;
    } else if (card.keyword == "STEP") {
      // Cards in a step no longer go to the last material.
      in_material_ = collecting_ = false;
    } else if (in_material_ || opens_unnamed_material(card.keyword)) {
      // A material card before any *MATERIAL (a deck fragment) opens an
      // unnamed material.
      if (!in_material_) deck_.materials.push_back({"", line, {}});
      in_material_ = collecting_ = true;
      deck_.materials.back().cards.push_back(std::move(card));
    } else {
      collecting_ = false;
    }
  }

  void include(const DeckCard& card, const std::filesystem::path& including) {
    const auto input = card.parameter("INPUT");
    if (!input || input->empty()) fail_at(card.line, card.written + " needs INPUT=file, the file to read in its place");
    // The path is normalized as text so the cycle check can compare it: from model/main.inp,
    // INPUT=../mat/rubber.inp becomes mat/rubber.inp.
    const std::filesystem::path path = (including.parent_path() / *input).lexically_normal();
    const std::string name = path.string();
    // Only files still being read count, so including one file twice in a row is allowed.
    for (const auto& open : open_)
      if (open == path)
        fail_at(card.line, card.written + ", INPUT=" + printable_text(*input) + ": " + printable_text(name) +
                               " is already being read (an include cycle)");
    // The main deck is in open_ too, which leaves 31 levels of includes below it.
    if (open_.size() >= MAX_INCLUDE_DEPTH)
      fail_at(card.line, card.written + ", INPUT=" + printable_text(*input) + ": includes nested deeper than " +
                             std::to_string(MAX_INCLUDE_DEPTH) + " files");
    if (deck_.files.size() >= MAX_FILES_READ)
      fail_at(card.line, card.written + ", INPUT=" + printable_text(*input) + ": more than " +
                             std::to_string(MAX_FILES_READ) + " files read for one deck");
    std::string text;
    try {
      // Only the read is inside the try: a fault in the included file's own cards keeps its own
      // place instead of this card's.
      text = read_(path);
    } catch (const DriverError& error) {
      fail_at(card.line, card.written + ", INPUT=" + printable_text(*input) + ": " + error.what());
    }
    if (bytes_read_ + text.size() > MAX_BYTES_READ)
      fail_at(card.line, card.written + ", INPUT=" + printable_text(*input) +
                             ": the deck and its includes are larger than 1 GiB");
    read_file(add_file(name, std::move(text)), path);
  }

  const DeckFileReader& read_;
  Deck deck_;
  std::vector<std::filesystem::path> open_;  // the files being read, outermost first
  std::size_t bytes_read_ = 0;
  bool in_material_ = false;  // cards go to the last material
  bool collecting_ = false;   // data lines go to its last card
};

}  // namespace

std::string DeckPlace::where() const { return printable_text(file) + ":" + std::to_string(line); }

std::string located(const DeckPlace& place, std::string_view what) {
  return driver::located(printable_text(place.file), place.line, what);
}

// The message has the file name escaped, while the exception carries it as it stands.
void fail_at(const DeckPlace& place, std::string_view what) {
  throw DriverError(located(place, what), place.file, place.line);
}

// Takes an upper-case key; the first of duplicates wins. A parameter written without a value gives
// an empty string, not nullopt.
std::optional<std::string> DeckCard::parameter(std::string_view key) const {
  for (const auto& [k, v] : parameters)
    if (k == key) return v;
  return std::nullopt;
}

const DeckCard* DeckMaterial::card(std::string_view keyword) const {
  for (const auto& c : cards)
    if (c.keyword == keyword) return &c;
  return nullptr;
}

Deck parse_deck(std::string text, const std::string& name, const DeckFileReader& read) {
  return DeckReader(read).read(std::move(text), name);
}

// The full path serves as the name because includes are resolved from its directory.
Deck read_deck(const std::filesystem::path& path) {
  const DeckFileReader from_disk = [](const std::filesystem::path& file) { return read_text_file(file, "deck"); };
  return parse_deck(read_text_file(path, "deck"), path.string(), from_disk);
}

bool has_deck_extension(const std::filesystem::path& path) { return lower(path.extension().string()) == ".inp"; }

bool is_deck_text(std::string_view text) {
  constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  // The mark is not among the blanks skipped next, so it has to go first.
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  const auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '*';
}

bool is_deck_file(const std::filesystem::path& path) {
  // The name decides before any read, so an .inp path counts as a deck even if it cannot be
  // opened.
  if (has_deck_extension(path)) return true;
  try {
    return is_deck_text(read_text_file(path, "input file"));
  } catch (const DriverError&) {
    return false;
  }
}

}  // namespace viscohyper::driver

/*
 * Reads a TOML document and hands out its values one at a time, each with a check that fails with
 * the source name and a line number. parse_toml scans the characters first, then parses, so a
 * table exists only for text that passed both stages. The TomlInput accessors work on nodes of
 * such a table: each tests the node's type, then the value's range or content, and builds its
 * message with describe_value and line_of. The accessors keep no state beyond the source name, so
 * they can be called in whatever order a reader needs.
 */
#include "input/toml_input.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "input/lines.hpp"

namespace viscohyper::driver {
namespace {

// TOML allows non-ASCII characters only inside strings and comments; any
// other is rejected here, before the parser (see the include above). After a
// line-ending backslash in a multi-line basic string the parser skips
// whitespace, so a non-ASCII character there is rejected too.
void check_characters(std::string_view text, const std::string& source) {
  // One state per lexical context. The scan tracks only where strings and comments begin and end,
  // and leaves judging the syntax to the parser.
  enum class In { value, comment, basic, literal, multiline_basic, multiline_literal } in = In::value;
  int line = 1;
  auto starts = [&](std::size_t i, std::string_view what) { return text.substr(i, what.size()) == what; };
  auto reject = [&](std::size_t i, std::string_view where) {
    // Takes in the UTF-8 continuation bytes (10xxxxxx) after the first byte, four bytes at most,
    // so the message quotes a whole character: for λ, two bytes, end becomes i + 2.
    std::size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 && end < i + 4) ++end;
    fail_at(source, line, "unexpected character " + quoted_text(text.substr(i, end - i)) + " " + std::string(where));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    switch (in) {
      // Three quotes are tested before one; the other way round, """ would be read as an empty
      // string followed by the start of another.
      case In::value:
        if (c == '#') {
          in = In::comment;
        } else if (starts(i, "\"\"\"")) {
          in = In::multiline_basic;
          // Together with the loop's own ++i this steps over all three opening quotes, so none of
          // them can be counted towards the closing ones.
          i += 2;
        } else if (starts(i, "'''")) {
          in = In::multiline_literal;
          i += 2;
        } else if (c == '"') {
          in = In::basic;
        } else if (c == '\'') {
          in = In::literal;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
          reject(i, "outside a string or comment");
        }
        break;
      case In::comment:
        if (c == '\n') in = In::value;
        break;
      case In::basic:
        // An escaped character is skipped so that \" does not end the string. A newline is left
        // for the next pass, which counts it and returns to value state, since a single-line
        // string cannot run past its line.
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ++i;
        else if (c == '"' || c == '\n') in = In::value;
        break;
      case In::literal:
        if (c == '\'' || c == '\n') in = In::value;
        break;
      case In::multiline_basic:
        if (c == '\\') {
          // Looks past trailing blanks for a newline: only if one follows is this a line-ending
          // backslash, otherwise it is an ordinary escape and one character is skipped.
          std::size_t j = i + 1;
          while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r')) ++j;
          if (j < text.size() && text[j] == '\n') {  // line-ending backslash: whitespace is trimmed
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n')) {
              // The main loop never sees the newlines passed here, so they are counted now;
              // otherwise later messages would name too small a line.
              if (text[j] == '\n') ++line;
              ++j;
            }
            if (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x80)
              reject(j, "after a line-ending backslash");
            // The loop's ++i then lands on j, the first character after the trimmed whitespace,
            // which may itself begin the closing quotes.
            i = j - 1;
          } else {
            ++i;
          }
        } else if (starts(i, "\"\"\"")) {
          i += 2;
          while (i + 1 < text.size() && text[i + 1] == '"') ++i;  // up to two quotes may close the string
          in = In::value;
        }
        break;
      case In::multiline_literal:
        // No escapes exist in a literal string, so a backslash needs no case here.
        if (starts(i, "'''")) {
          i += 2;
          while (i + 1 < text.size() && text[i + 1] == '\'') ++i;
          in = In::value;
        }
        break;
    }
  }
}

}  // namespace

// Tries one TOML type after another; as_... returns null for a type that does not match, and what
// remains at the end is a date, a time or both. Arrays recurse into their elements.
std::string describe_value(const toml::node& node) {
  if (const auto* s = node.as_string()) return quoted_text(s->get());
  if (const auto* i = node.as_integer()) return std::to_string(i->get());
  if (const auto* f = node.as_floating_point()) return format_number(f->get());
  if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
  if (const auto* a = node.as_array()) {
    std::string text = "[";
    std::size_t k = 0;
    for (const auto& element : *a) {
      if (k++) text += ", ";
      // k already counts the current element, so twelve are shown: the thirteenth makes k 13, and
      // "..." takes its place.
      if (k > 12) {
        text += "...";
        break;
      }
      text += describe_value(element);
    }
    return text + "]";
  }
  if (node.is_table()) return "a table";
  return "a date or time";
}

int line_of(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

toml::table parse_toml(std::string_view text, const std::string& source) {
  // A byte-order mark is not TOML, but spreadsheet-minded editors write one.
  text = without_byte_order_mark(text);
  check_characters(text, source);
  // Malformed input can make the parser scan a bare value on through quotes
  // ("2"two…λ…"), so the character check cannot see every place where it
  // would classify a non-ASCII character. The document is therefore parsed
  // first with each non-ASCII byte replaced by an ASCII letter (same lines):
  // a structural error is reported from that copy, and the original is only
  // parsed once its structure is known to be sound, with non-ASCII text in
  // strings and comments alone.
  const bool has_non_ascii =
      std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // Errors of both parses arrive in the one handler below. The result of the first parse is
  // dropped, as it serves only to raise a structural error.
  try {
    if (has_non_ascii) {
      std::string ascii(text);
      // One byte becomes one letter, so the copy has the same length and the same line breaks.
      for (char& c : ascii)
        if (static_cast<unsigned char>(c) >= 0x80) c = 'x';
      static_cast<void>(toml::parse(ascii, source));
    }
    return toml::parse(text, source);
  } catch (const toml::parse_error& error) {
    // The parser quotes the character it stopped at, a line break among
    // them; escaped, the message stays on one line.
    std::string what;
    for (const char c : error.description()) {
      if (c == '\n')
        what += "\\n";
      else if (c == '\r')
        what += "\\r";
      else
        what += c;
    }
    fail_at(source, static_cast<int>(error.source().begin.line), what);
  }
}

void allow_keys(const toml::table& table, const std::string& source, std::string_view context,
                std::initializer_list<std::string_view> keys) {
  // toml++ keeps a table sorted by key, so of several unknown keys the first by name is reported,
  // not the first in the document.
  for (const auto& [key, node] : table) {
    bool known = false;
    for (const auto k : keys) known = known || key.str() == k;
    if (known) continue;
    std::string list;
    for (const auto k : keys) list += (list.empty() ? "" : ", ") + std::string(k);
    fail_at(source, static_cast<int>(key.source().begin.line),
            "unknown key " + quoted_text(key.str()) + (context.empty() ? "" : " in " + std::string(context)) +
                " (expected one of: " + list + ")");
  }
}

PronyConvention prony_convention_of(const toml::node& node, const std::string& source) {
  // Null for a value that is not a string, which then ends in the same error as a misspelt word.
  // The comparison is exact, including case.
  const auto* text = node.as_string();
  if (text && text->get() == "long-term") return PronyConvention::long_term;
  if (text && text->get() == "instantaneous") return PronyConvention::instantaneous;
  fail_at(source, line_of(node),
          "prony must be \"long-term\" (g_n relative to the long-term modulus, as umat_ takes them) or "
          "\"instantaneous\" (ḡ_n relative to the instantaneous modulus), got " +
              describe_value(node));
}

std::vector<double> long_term_g(std::vector<double> g, PronyConvention convention, const toml::node& where,
                                const std::string& source) {
  if (convention == PronyConvention::long_term) return g;
  double sum = 0.0;
  std::string terms;
  // Builds the sum and its spelling side by side, "ḡ1 + ḡ2" for two terms, so the message shows
  // what was added.
  for (std::size_t n = 0; n < g.size(); ++n) {
    sum += g[n];
    terms += (n ? " + ḡ" : "ḡ") + std::to_string(n + 1);
  }
  // Written as a negation so that a NaN sum is refused too. An empty list sums to 0 and passes.
  if (!(sum < 1.0))
    fail_at(source, line_of(where),
            "prony = \"instantaneous\": " + terms + " = " + format_number(sum) +
                " must be below 1, or nothing is left of the long-term modulus G∞ = G0 (1 − Σḡ)");
  return long_term_from_instantaneous(g);
}

void TomlInput::fail(const toml::node& node, const std::string& what) const { fail_at(source_, line_of(node), what); }

const toml::table& TomlInput::table_of(const toml::node& node, std::string_view name) const {
  if (const auto* t = node.as_table()) return *t;
  fail(node, std::string(name) + " must be a table, got " + describe_value(node));
}

// The reference points into the table, which must outlive it. A missing key has no line of its
// own, so the error is placed at the table's.
const toml::node& TomlInput::required(const toml::table& table, std::string_view key, const std::string& context,
                                      const std::string& hint) const {
  if (const auto* node = table.get(key)) return *node;
  fail(table, context + ": missing " + quoted_text(key) + " (" + hint + ")");
}

// Whole numbers are accepted as well, so 1 and 1.0 mean the same. TOML can spell inf and nan,
// hence the finite check, on which positive relies too.
double TomlInput::number(const toml::node& node, const std::string& name) const {
  if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
  if (const auto* f = node.as_floating_point()) {
    if (!std::isfinite(f->get())) fail(node, name + " must be a finite number, got " + describe_value(node));
    return f->get();
  }
  fail(node, name + " must be a number, got " + describe_value(node));
}

double TomlInput::positive(const toml::node& node, const std::string& name) const {
  const double value = number(node, name);
  if (!(value > 0.0)) fail(node, name + " must be positive, got " + describe_value(node));
  return value;
}

// Takes TOML integers only: 2.0 is refused. Both bounds are inclusive, and they are compared in 64
// bits before the cast, so the narrowing to int cannot change the value.
int TomlInput::integer(const toml::node& node, const std::string& name, int low, int high) const {
  const auto* i = node.as_integer();
  if (!i) fail(node, name + " must be a whole number, got " + describe_value(node));
  if (i->get() < low || i->get() > high)
    fail(node, name + " must be between " + std::to_string(low) + " and " + std::to_string(high) + ", got " +
                   describe_value(node));
  return static_cast<int>(i->get());
}

// Tabs and line breaks count as control characters here. Bytes from 0x80 up pass, which lets UTF-8
// text through; an empty string passes as well.
std::string TomlInput::text(const toml::node& node, const std::string& name, std::size_t max_length) const {
  const auto* s = node.as_string();
  if (!s) fail(node, name + " must be a string, got " + describe_value(node));
  for (const char c : s->get())
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      fail(node, name + " must not contain control characters, got " + describe_value(node));
  if (s->get().size() > max_length)
    fail(node, name + " is longer than " + std::to_string(max_length) + " characters");
  return s->get();
}

}  // namespace viscohyper::driver

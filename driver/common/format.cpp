/*
 * Turns numbers and text into forms fit for messages and aligned columns. Each function works on
 * its arguments alone and shares no state.
 */
#include "common/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace viscohyper::driver {

std::string format_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same double, 0.1
  // as "0.1", which fits the buffer with room to spare.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string format_significant(double value, int digits) {
  if (!std::isfinite(value)) return format_number(value);
  char buffer[64];
  // Negative zero compares equal to 0.0 and is replaced, so it prints as "0" and not "-0".
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value == 0.0 ? 0.0 : value);
  return buffer;
}

namespace {

std::string escaped(std::string_view text, bool quoted) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control characters; as
    // unsigned they are copied unchanged, while a newline becomes \x0a.
    const auto u = static_cast<unsigned char>(c);
    if (quoted && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string printable_text(std::string_view text) { return escaped(text, false); }

std::string quoted_text(std::string_view text) { return "\"" + escaped(text, true) + "\""; }

std::size_t display_width(std::string_view text) {
  std::size_t characters = 0;
  // Skips UTF-8 continuation bytes, so "λ" counts once for its two bytes.
  for (const unsigned char c : text) characters += (c & 0xC0) != 0x80;
  return characters;
}

std::string pad_to_width(std::string text, std::size_t width) {
  const std::size_t characters = display_width(text);
  if (characters < width) text.append(width - characters, ' ');
  return text;
}

}  // namespace viscohyper::driver

/*
 * Cuts text into trimmed lines, lines into fields, and fields into numbers. The lines and fields
 * are views into the text handed in, so that text has to outlive them. For CSV data the layout
 * comes first: sniff_csv_layout looks at the content lines together, and its separator and decimal
 * mark then go to csv_fields and parse_decimal for each line.
 */
#include "input/lines.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "common/text.hpp"

namespace viscohyper::driver {

std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  return text;
}

std::vector<TextLine> text_lines(std::string_view text) {
  text = without_byte_order_mark(text);
  std::vector<TextLine> lines;
  int number = 0;
  std::size_t begin = 0;
  // The test is <= so that an empty text still gives one blank line, and "a\n" gives two, the
  // second blank. The result therefore has a last element for callers that ask for the final line
  // number.
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back({++number, trim_line(text.substr(begin, end - begin))});
    if (end == text.size()) break;
    begin = end + 1;
  }
  return lines;
}

std::optional<std::string_view> comment_text(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return line.substr(prefix.size());
}

std::vector<std::string_view> comma_fields(std::string_view line, TrailingComma trailing) {
  std::vector<std::string_view> fields;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = line.find(',', begin);
    fields.push_back(trim(line.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin)));
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  // The size test keeps the single empty field of a blank line.
  if (trailing == TrailingComma::ends_line && fields.size() > 1 && fields.back().empty()) fields.pop_back();
  return fields;
}

const char* separator_name(char separator) {
  switch (separator) {
    case ';':
      return "semicolons";
    case '\t':
      return "tabs";
    default:
      return "commas";
  }
}

std::vector<std::string_view> csv_fields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  std::size_t begin = 0;
  bool quoted = false;
  // k runs one past the end so that the last field is closed by the same branch as the others.
  for (std::size_t k = 0; k <= line.size(); ++k) {
    if (k < line.size() && line[k] == '"') quoted = !quoted;
    if (k == line.size() || (!quoted && line[k] == separator)) {
      std::string_view field = trim(line.substr(begin, k - begin));
      if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = trim(field.substr(1, field.size() - 2));
      fields.push_back(field);
      begin = k + 1;
    }
  }
  while (fields.size() > 1 && fields.back().empty()) fields.pop_back();
  return fields;
}

std::optional<double> parse_decimal(std::string_view field, char decimal) {
  if (decimal == '.') return parse_real(field);
  // With a decimal comma a point is refused rather than taken as a thousands mark: "1.234,5" is no
  // number.
  if (field.find('.') != std::string_view::npos) return std::nullopt;
  std::string text(field);
  for (char& c : text)
    if (c == decimal) c = '.';
  return parse_real(text);
}

CsvLayout sniff_csv_layout(const std::vector<std::string_view>& lines) {
  CsvLayout layout;
  std::size_t semicolons = 0, tabs = 0;
  for (const std::string_view line : lines) {
    bool quoted = false, semicolon = false, tab = false;
    for (const char c : line) {
      if (c == '"') quoted = !quoted;
      semicolon = semicolon || (!quoted && c == ';');
      tab = tab || (!quoted && c == '\t');
    }
    // Adds 0 or 1, so lines are counted, not characters.
    semicolons += semicolon;
    tabs += tab;
  }
  // On at least half of the lines: a note in a line of its own has none.
  if (2 * semicolons >= lines.size() && semicolons > 0)
    layout.separator = ';';
  else if (2 * tabs >= lines.size() && tabs > 0)
    layout.separator = '\t';
  // One field settles the decimal mark for the whole file: in "0,5;1,2" the field "0,5" fails as a
  // plain real and parses with its comma as a point.
  for (const std::string_view line : lines)
    for (const std::string_view field : csv_fields(line, layout.separator))
      if (field.find(',') != std::string_view::npos && !parse_real(field) && parse_decimal(field, ','))
        layout.decimal = ',';
  return layout;
}

std::optional<double> parse_real(std::string_view field) {
  // from_chars takes neither a leading '+' nor Fortran's D exponent.
  if (field.starts_with('+')) {
    field.remove_prefix(1);
    // from_chars would accept the minus, and "+-4" would pass as -4.
    if (field.starts_with('+') || field.starts_with('-')) return std::nullopt;
  }
  if (field.empty()) return std::nullopt;
  std::string text(field);
  for (char& c : text)
    if (c == 'd' || c == 'D') c = 'e';
  double value = 0.0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  // from_chars stops quietly at trailing text and accepts inf and nan, so the end position and
  // finiteness are tested too.
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long> parse_count(std::string_view field, long low, long high) {
  const auto value = parse_real(field);
  // The range is tested on the double, before the cast, because casting a value outside long is
  // undefined.
  if (!value || *value != std::floor(*value) || *value < static_cast<double>(low) || *value > static_cast<double>(high))
    return std::nullopt;
  return static_cast<long>(*value);
}

}  // namespace viscohyper::driver

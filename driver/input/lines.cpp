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
  if (trailing == TrailingComma::ends_line && fields.size() > 1 && fields.back().empty()) fields.pop_back();
  return fields;
}

std::optional<double> parse_real(std::string_view field) {
  // from_chars takes neither a leading '+' nor Fortran's D exponent.
  if (field.starts_with('+')) {
    field.remove_prefix(1);
    if (field.starts_with('+') || field.starts_with('-')) return std::nullopt;
  }
  if (field.empty()) return std::nullopt;
  std::string text(field);
  for (char& c : text)
    if (c == 'd' || c == 'D') c = 'e';
  double value = 0.0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long> parse_count(std::string_view field, long low, long high) {
  const auto value = parse_real(field);
  if (!value || *value != std::floor(*value) || *value < static_cast<double>(low) || *value > static_cast<double>(high))
    return std::nullopt;
  return static_cast<long>(*value);
}

}  // namespace viscohyper::driver

// The tokenizer of line-oriented inputs (solver decks, CSV test data): lines
// with their numbers, comma-separated fields and Fortran-style numbers.
//
// One set of rules for every such file: a UTF-8 byte-order mark at the start
// (what spreadsheet programs write for "CSV UTF-8") is dropped; lines end at
// LF, and the CR of a CR-LF line end is dropped with the blanks at either end
// of a line; any other control character stays in the text, and messages
// show it escaped (quoted_text, printable_text in common/error.hpp).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace viscohyper::driver {

inline constexpr std::string_view DECK_COMMENT = "**";  // a comment line of a deck starts with it
inline constexpr std::string_view DATA_COMMENT = "#";   // and one of a CSV data file

// The text after a UTF-8 byte-order mark at its start, or the text itself.
std::string_view without_byte_order_mark(std::string_view text);

struct TextLine {
  int number = 0;         // 1-based
  std::string_view text;  // without its line end and the blanks at either end
};

// Every line of the text, blank ones too.
std::vector<TextLine> text_lines(std::string_view text);

// The text after `prefix` when the line starts with it (a comment line).
std::optional<std::string_view> comment_text(std::string_view line, std::string_view prefix);

enum class TrailingComma {
  empty_field,  // "1,2," is three fields, the last empty (CSV)
  ends_line,    // "1,2," is two fields: a comma may end a data line (decks)
};

// The comma-separated fields of a line, each without blanks at either end.
std::vector<std::string_view> comma_fields(std::string_view line, TrailingComma trailing = TrailingComma::empty_field);

// How a CSV data file writes its rows, as spreadsheets and test machines
// export them: fields separated by commas, semicolons or tabs, numbers with
// a decimal point or (with semicolons or tabs, or quoted) a decimal comma.
struct CsvLayout {
  char separator = ',';
  char decimal = '.';
};

// "commas", "semicolons", "tabs": for messages.
const char* separator_name(char separator);

// The layout the lines (comments and blank lines left out) are written in:
// the separator found outside quotes on most of them, semicolon before tab
// before comma, and a decimal comma when a field is a number only with its
// comma read as the decimal mark.
CsvLayout sniff_csv_layout(const std::vector<std::string_view>& lines);

// The fields of a CSV line, each without blanks at either end and without
// the double quotes around it (a separator inside quotes is text);
// separators that end the line (an export's empty trailing cells) make no
// fields.
std::vector<std::string_view> csv_fields(std::string_view line, char separator);

// parse_real of a field written with `decimal` as its decimal mark.
std::optional<double> parse_decimal(std::string_view field, char decimal);

// A Fortran-style real: 1.5, -2., .5, +4, 1e3, 1.5E-3, 1.0D3, 1.0d-3. Nothing
// else (an empty field, text after the number, inf, nan) is a number.
std::optional<double> parse_real(std::string_view field);

// A whole number where one is meant: written as an integer or as an integral
// real (24, 24., 2.4E1), within [low, high].
std::optional<long> parse_count(std::string_view field, long low, long high);

}  // namespace viscohyper::driver

// Numbers and text formatted for messages, reports and columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace viscohyper::driver {

// Shortest text that reads back as the same double ("1.5", "1e-06", "inf").
std::string format_number(double value);

// Fixed number of significant digits, for summaries meant to be read.
std::string format_significant(double value, int digits = 4);

// With control characters escaped (\x0d), so text from a file shows exactly
// and cannot break a one-line message; quoted_text also quotes it.
std::string printable_text(std::string_view text);
std::string quoted_text(std::string_view text);

// Characters (not bytes) of UTF-8 text, for aligning columns; and the text
// padded with blanks to `width` characters.
std::size_t display_width(std::string_view text);
std::string pad_to_width(std::string text, std::size_t width);

}  // namespace viscohyper::driver

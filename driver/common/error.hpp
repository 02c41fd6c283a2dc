// The one error type of the driver: a formatted one-line message that main
// prints and turns into a non-zero exit status.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace viscohyper::driver {

class DriverError : public std::runtime_error {
 public:
  explicit DriverError(const std::string& message) : std::runtime_error(message) {}
  // A message about a line of a file (fail_at), which keeps the place apart
  // for reports that show it on its own.
  DriverError(const std::string& message, std::string file, int line)
      : std::runtime_error(message), file_(std::move(file)), line_(line) {}
  const std::string& file() const { return file_; }  // empty when the message names no file
  int line() const { return line_; }                 // 0 when it names no line

 private:
  std::string file_;
  int line_ = 0;
};

// "source:line: what", or "source: what" when the line is unknown (0).
std::string located(std::string_view source, int line, std::string_view what);

[[noreturn]] void fail_at(std::string_view source, int line, std::string_view what);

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

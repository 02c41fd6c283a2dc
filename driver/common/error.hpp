// The one error type of the driver: a formatted one-line message that main
// prints and turns into a non-zero exit status.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// The formatting its messages use, in a header of its own; included here for
// the files that take both from this one.
#include "common/format.hpp"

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

}  // namespace viscohyper::driver

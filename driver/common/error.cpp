/*
 * Builds messages that point at a line of a source and throws them as DriverError; a line of zero
 * or below is left out of the text.
 */
#include "common/error.hpp"

namespace viscohyper::driver {

std::string located(std::string_view source, int line, std::string_view what) {
  std::string out(source);
  if (line > 0) out += ":" + std::to_string(line);
  out += ": ";
  out += what;
  return out;
}

void fail_at(std::string_view source, int line, std::string_view what) {
  throw DriverError(located(source, line, what), std::string(source), line);
}

}  // namespace viscohyper::driver

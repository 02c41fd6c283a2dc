#include "platform/text_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/error.hpp"

namespace viscohyper::driver {

std::string read_text_file(const std::filesystem::path& path, std::string_view what) {
  // The path may come from a file (an *INCLUDE, a case's deck): shown escaped.
  const std::string name = "cannot read " + std::string(what) + " " + printable_text(path.string());
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw DriverError(name + ": it is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DriverError(name + ": " + std::strerror(errno));
  // Bounded, so a device such as /dev/zero named by mistake ends in an error
  // instead of reading forever; pipes and process substitution still work.
  constexpr std::size_t MAX_TEXT_FILE_BYTES = std::size_t{256} << 20;
  std::string text;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > MAX_TEXT_FILE_BYTES)
      throw DriverError(name + ": larger than 256 MiB");
  }
  if (in.bad()) throw DriverError(name);
  return text;
}

}  // namespace viscohyper::driver

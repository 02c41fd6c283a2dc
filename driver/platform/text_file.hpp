// Reading a user's text file whole: decks, case files, test data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace viscohyper::driver {

// The file's bytes; throws DriverError naming `what` and the path when it
// cannot be read (missing, a directory, larger than 256 MiB).
std::string read_text_file(const std::filesystem::path& path, std::string_view what);

}  // namespace viscohyper::driver

#include "cases/case_file.hpp"
#include "commands/commands.hpp"
#include "host/umat_library.hpp"

namespace viscohyper::driver {

Case load_case(const std::string& path) { return path.empty() ? default_case() : read_case_file(path); }

std::filesystem::path library_path(const std::string& option) {
  return option.empty() ? default_library_path() : std::filesystem::path(option);
}

}  // namespace viscohyper::driver

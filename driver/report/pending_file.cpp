#include "report/pending_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/error.hpp"
#include "platform/platform.hpp"

namespace viscohyper::driver {

PendingFile::PendingFile(std::filesystem::path target) : target_(std::move(target)) {
  std::error_code error;
  if (std::filesystem::is_directory(target_, error))
    throw DriverError("cannot write " + target_.string() + ": it is a directory");
  try {
    // Same directory as the target, so the final rename stays on one file system.
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, a known
    // false positive) on the "." + std::string form.
    std::string prefix(".");
    prefix += target_.filename().string();
    prefix += ".tmp-";
    temporary_ = platform::create_unique_file(target_.parent_path(), prefix, "");
  } catch (const DriverError& e) {
    const std::string reason = e.what();
    const auto colon = reason.rfind(": ");
    throw DriverError("cannot write " + target_.string() +
                      (colon == std::string::npos ? std::string() : reason.substr(colon)));
  }
}

PendingFile::~PendingFile() {
  if (!committed_ && !temporary_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
  }
}

void PendingFile::write(const std::function<void(std::ostream&)>& write) {
  std::ofstream out(temporary_, std::ios::binary | std::ios::trunc);
  if (!out) throw DriverError("cannot write " + target_.string() + ": " + std::strerror(errno));
  write(out);
  out.close();
  if (!out) throw DriverError("cannot write " + target_.string() + ": the write failed (disk full?)");
}

void PendingFile::commit() {
  std::error_code error;
  std::filesystem::rename(temporary_, target_, error);
  if (error) throw DriverError("cannot write " + target_.string() + ": " + error.message());
  committed_ = true;
}

}  // namespace viscohyper::driver

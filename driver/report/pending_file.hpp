// An output written under a temporary name beside its target and renamed over
// it only when complete, so a failed run never leaves a half-written file.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

namespace viscohyper::driver {

class PendingFile {
 public:
  // Creates the temporary file; throws DriverError naming the target when its
  // directory cannot be written.
  explicit PendingFile(std::filesystem::path target);
  ~PendingFile();  // removes the temporary file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temporary_; }

  // Writes the temporary file through `write`; throws when the stream fails.
  void write(const std::function<void(std::ostream&)>& write);

  // Renames the temporary file to the target.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

}  // namespace viscohyper::driver

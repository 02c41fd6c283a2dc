// An output of a command, written so that a failed run never leaves a
// half-written file and never replaces something that is not a file.
//
// Where the output goes depends on what the name is:
//   - a regular file, or nothing yet: written under a temporary name in the
//     same directory and renamed over it only when complete;
//   - a symbolic link: followed to its final target, which is then replaced
//     in the target's own directory, so the link stays and points to the new
//     contents;
//   - a named pipe (FIFO) or a character device (a terminal, /dev/null):
//     written directly, in order, with no temporary file, since a rename
//     would replace the pipe or device node itself;
//   - "-", or any name that is the program's standard output: standard output.
// Directories, sockets and block devices are refused.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace viscohyper::driver {

// The name that stands for standard output.
inline constexpr const char* STANDARD_OUTPUT_NAME = "-";

class PendingFile {
 public:
  // Resolves the destination and, for a file, creates the temporary file;
  // throws DriverError naming the target when it cannot be written.
  explicit PendingFile(std::filesystem::path target);
  ~PendingFile();  // removes the temporary file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // As the user named it.
  const std::filesystem::path& target() const { return target_; }
  // "out.csv", or "standard output".
  std::string display_name() const;
  bool is_standard_output() const { return kind_ == Kind::standard_output; }

  // A file for a program that writes by name (gnuplot's image): the
  // temporary file beside the target, or for a pipe, device or standard
  // output a scratch file in the temporary directory that commit() copies
  // to the destination.
  const std::filesystem::path& temporary() const;

  // Writes the output through `write`: into the temporary file, or straight
  // to the pipe, device or standard output. Throws when the stream fails.
  void write(const std::function<void(std::ostream&)>& write);

  // Renames the temporary file over the (final) target, or copies the
  // scratch file of temporary() to the pipe, device or standard output.
  void commit();

 private:
  enum class Kind { file, direct, standard_output };

  void write_direct(const std::function<void(std::ostream&)>& write);

  std::filesystem::path target_;
  Kind kind_ = Kind::file;
  std::filesystem::path destination_;  // the final target of links (file), or the path opened (direct)
  mutable std::filesystem::path temporary_;
  bool written_ = false;
  bool committed_ = false;
};

// Throws DriverError when two outputs name the same destination ("--csv and
// --plot name the same file out.csv"); each pair is (option, name).
void require_distinct_outputs(const std::vector<std::pair<std::string, std::string>>& outputs);

// The outputs of one command, staged together: each named by its option, no
// two naming one destination, each a PendingFile until the command commits
// it. The command's text report goes to standard error when one of them is
// standard output.
class StagedOutputs {
 public:
  // Each pair is (option, name); an empty name is an output not asked for.
  // Throws DriverError as require_distinct_outputs and PendingFile do.
  explicit StagedOutputs(const std::vector<std::pair<std::string, std::string>>& named);

  // The output of `option`, or nullptr when it was not asked for.
  PendingFile* operator[](std::string_view option) const;
  // Where the text report goes: standard output unless an output takes it.
  std::ostream& report() const;
  // Commits every output, in the order they were named.
  void commit_all();
  // The outputs asked for, in the order they were named.
  std::vector<PendingFile*> files() const;

 private:
  std::vector<std::pair<std::string, std::unique_ptr<PendingFile>>> files_;
};

}  // namespace viscohyper::driver

#include "report/pending_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "common/error.hpp"
#include "platform/platform.hpp"

namespace viscohyper::driver {
namespace {

namespace fs = std::filesystem;

// As the kernel limits a path's chain of links (ELOOP).
constexpr int MAX_LINK_HOPS = 40;

[[noreturn]] void cannot_write(const fs::path& target, const std::string& reason) {
  throw DriverError("cannot write " + target.string() + ": " + reason);
}

// The last name of a chain of symbolic links: what a write through the link
// reaches. It may not exist yet (a dangling link creates its target).
fs::path final_target(const fs::path& target) {
  fs::path path = target;
  for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
    const fs::path link = fs::read_symlink(path, error);
    if (error) cannot_write(target, error.message());
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  cannot_write(target, "too many levels of symbolic links");
}

std::string describe_type(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "it is a directory";
    case fs::file_type::block:
      return "it is a block device, not a file, pipe or character device";
    case fs::file_type::socket:
      return "it is a socket, not a file, pipe or character device";
    default:
      return "it is neither a file nor a pipe or character device";
  }
}

}  // namespace

PendingFile::PendingFile(fs::path target) : target_(std::move(target)) {
  if (target_.string() == STANDARD_OUTPUT_NAME) {
    kind_ = Kind::standard_output;
    return;
  }
  if (target_.empty()) cannot_write(target_, "no file name");
  std::error_code error;
  const fs::file_status status = fs::status(target_, error);  // through every link
  const fs::file_type type = status.type();
  if (type == fs::file_type::fifo || type == fs::file_type::character || type == fs::file_type::regular) {
    // However it is named (/dev/stdout, /proc/self/fd/1, the file the shell
    // redirected to): writing it elsewhere would cross the summary.
    if (platform::is_standard_output(target_)) {
      kind_ = Kind::standard_output;
      return;
    }
  }
  if (type == fs::file_type::fifo || type == fs::file_type::character) {
    if (!platform::is_writable(target_)) cannot_write(target_, std::strerror(EACCES));
    kind_ = Kind::direct;
    destination_ = target_;
    return;
  }
  if (type != fs::file_type::regular && type != fs::file_type::not_found) cannot_write(target_, describe_type(type));

  kind_ = Kind::file;
  destination_ = final_target(target_);
  try {
    // Same directory as the final target, so the rename stays on one file
    // system and replaces that file rather than the link to it. Appended
    // piece by piece: GCC 12 at -O3 warns (-Wrestrict, a known false
    // positive) on the "." + std::string form.
    std::string prefix(".");
    prefix += destination_.filename().string();
    prefix += ".tmp-";
    temporary_ = platform::create_unique_file(destination_.parent_path(), prefix, "");
  } catch (const DriverError& e) {
    const std::string reason = e.what();
    const auto colon = reason.rfind(": ");
    throw DriverError("cannot write " + target_.string() +
                      (colon == std::string::npos ? std::string() : reason.substr(colon)));
  }
  // A file replaced keeps its permissions, as one written over in place would.
  if (type == fs::file_type::regular) fs::permissions(temporary_, status.permissions(), error);
}

PendingFile::~PendingFile() {
  if (!committed_ && !temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
}

std::string PendingFile::display_name() const {
  return kind_ == Kind::standard_output ? "standard output" : target_.string();
}

const fs::path& PendingFile::temporary() const {
  if (temporary_.empty())
    temporary_ = platform::create_unique_file(fs::temp_directory_path(), "viscohyper-output-", "");
  return temporary_;
}

void PendingFile::write_direct(const std::function<void(std::ostream&)>& write) {
  if (kind_ == Kind::standard_output) {
    platform::use_binary_standard_output();  // the same bytes as a file, images included
    write(std::cout);
    std::cout.flush();
    if (!std::cout) throw DriverError("cannot write to standard output");
    return;
  }
  std::ofstream out(destination_, std::ios::binary);
  if (!out) cannot_write(target_, std::strerror(errno));
  write(out);
  out.close();
  if (!out) cannot_write(target_, "the write failed");
}

void PendingFile::write(const std::function<void(std::ostream&)>& write) {
  written_ = true;
  if (kind_ != Kind::file) return write_direct(write);
  std::ofstream out(temporary_, std::ios::binary | std::ios::trunc);
  if (!out) cannot_write(target_, std::strerror(errno));
  write(out);
  out.close();
  if (!out) cannot_write(target_, "the write failed (disk full?)");
}

void PendingFile::commit() {
  if (kind_ != Kind::file) {
    if (!temporary_.empty()) {
      std::ifstream scratch(temporary_, std::ios::binary);
      write_direct([&](std::ostream& out) { out << scratch.rdbuf(); });
      std::error_code ignored;
      fs::remove(temporary_, ignored);
      temporary_.clear();
    }
    committed_ = true;
    return;
  }
  // Only a regular file is ever replaced: something else put there since the
  // start is left alone.
  std::error_code error;
  const fs::file_type now = fs::symlink_status(destination_, error).type();
  if (now != fs::file_type::regular && now != fs::file_type::not_found) cannot_write(target_, describe_type(now));
  fs::rename(temporary_, destination_, error);
  if (error) cannot_write(target_, error.message());
  committed_ = true;
}

void require_distinct_outputs(const std::vector<std::pair<std::string, std::string>>& outputs) {
  const auto same = [](const std::string& a, const std::string& b) {
    const bool a_out = a == STANDARD_OUTPUT_NAME || platform::is_standard_output(a);
    const bool b_out = b == STANDARD_OUTPUT_NAME || platform::is_standard_output(b);
    if (a_out || b_out) return a_out && b_out;
    if (fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal()) return true;
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;  // one file under two names (a link)
  };
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (same(outputs[i].second, outputs[j].second)) {
        const bool to_stdout = outputs[i].second == STANDARD_OUTPUT_NAME ||
                               platform::is_standard_output(outputs[i].second);
        throw DriverError(outputs[i].first + " and " + outputs[j].first +
                          (to_stdout ? " both write to standard output: give one of them a file name"
                                     : " name the same file " + outputs[i].second));
      }
}

StagedOutputs::StagedOutputs(const std::vector<std::pair<std::string, std::string>>& named) {
  std::vector<std::pair<std::string, std::string>> asked;
  for (const auto& output : named)
    if (!output.second.empty()) asked.push_back(output);
  require_distinct_outputs(asked);
  for (const auto& [option, name] : asked) files_.emplace_back(option, std::make_unique<PendingFile>(name));
}

PendingFile* StagedOutputs::operator[](std::string_view option) const {
  for (const auto& [name, file] : files_)
    if (name == option) return file.get();
  return nullptr;
}

std::ostream& StagedOutputs::report() const {
  for (const auto& output : files_)
    if (output.second->is_standard_output()) return std::cerr;
  return std::cout;
}

void StagedOutputs::commit_all() {
  for (const auto& output : files_) output.second->commit();
}

std::vector<PendingFile*> StagedOutputs::files() const {
  std::vector<PendingFile*> out;
  for (const auto& output : files_) out.push_back(output.second.get());
  return out;
}

}  // namespace viscohyper::driver

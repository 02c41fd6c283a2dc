// The few operating-system services the driver needs, behind one interface:
// loading a shared library, locating the executable, starting a program
// without a shell, creating files exclusively, and terminal detection.
// POSIX and Windows implementations live side by side in platform.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace viscohyper::driver::platform {

// An open shared library (dlopen / LoadLibrary), closed on destruction.
class DynamicLibrary {
 public:
  // Throws DriverError naming the path when the library cannot be loaded.
  explicit DynamicLibrary(const std::filesystem::path& path);
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Address of an exported symbol, or nullptr when the library has none.
  void* symbol(const char* name) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::filesystem::path path_;
};

// File name of a shared library on this platform: "lib<base>.so" or "lib<base>.dll".
std::string shared_library_file_name(std::string_view base);

// Names this project's build gives its own library <base>: "lib<base>.so";
// on Windows "<base>.dll" (as Windows names DLLs), then "lib<base>.dll".
std::vector<std::string> built_library_file_names(std::string_view base);

// The running executable, or an empty path when the system cannot tell.
std::filesystem::path executable_path();

bool stderr_is_terminal();

// True when `path` names the file, pipe or device that is this process's
// standard output (/dev/stdout, /proc/self/fd/1, the file the shell
// redirected it to); always false on Windows.
bool is_standard_output(const std::filesystem::path& path);

// Standard output without newline translation (Windows), for binary output
// such as an image; elsewhere nothing to do.
void use_binary_standard_output();

// Whether this process may open an existing path for writing.
bool is_writable(const std::filesystem::path& path);

// Output is UTF-8 (λ, μ, →): on Windows the console is switched to UTF-8 for
// the run and back at exit; elsewhere nothing to do.
void use_utf8_console();

// First executable named `name` on PATH (on Windows also name.exe).
std::optional<std::filesystem::path> find_program(std::string_view name);

struct ProcessOptions {
  std::optional<std::filesystem::path> stdin_file;   // default: the null device
  std::optional<std::filesystem::path> stdout_file;  // default: inherited
  std::optional<std::filesystem::path> stderr_file;  // default: inherited
  // Variables set (or, with an empty value, removed) in the child's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The child's current directory; default: this process's. The files above
  // are opened before the change, relative to this process's directory.
  std::optional<std::filesystem::path> working_directory;
};

// Runs argv[0] (a path, not searched) with the arguments as given, no shell
// in between, and waits for it. Returns the exit status, 128 + signal when
// killed by a signal. Throws DriverError when the program cannot be started.
int run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Creates a new empty file `<directory>/<prefix><random><suffix>` that did not
// exist before (exclusive create) and returns its path.
std::filesystem::path create_unique_file(const std::filesystem::path& directory, std::string_view prefix,
                                         std::string_view suffix);

}  // namespace viscohyper::driver::platform

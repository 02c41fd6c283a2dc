/*
 * Implements the driver's system services twice, with _WIN32 choosing the Windows or the POSIX
 * body of each. Loading a library, starting a program and creating a file throw DriverError with
 * the system's reason, while the queries answer with false, an empty path or no value. Running a
 * program prepares its arguments, environment and redirections first, then starts it and blocks
 * until it ends. A loaded library's handle has one owner, and moving it leaves null behind so that
 * it is closed once.
 */
#include "platform/platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/error.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace viscohyper::driver::platform {
namespace {

// Builds 12 hex digits from the low 48 bits of one 64-bit draw, lowest digit first: bits ending in
// 2F start the tag with "f2". The engine is per thread, so no lock is needed. A tag can repeat;
// create_unique_file relies on the exclusive create, not on the tag, for uniqueness.
std::string random_tag() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string tag;
  auto bits = engine();
  for (int n = 0; n < 12; ++n, bits >>= 4) tag += DIGITS[bits & 0xF];
  return tag;
}

#ifdef _WIN32
std::string windows_error_text(DWORD code) {
  char* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast of a pointer to a pointer; LocalFree must release it. IGNORE_INSERTS
  // leaves placeholders such as %1 alone, as no arguments are supplied for them.
  const DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text = size && buffer ? std::string(buffer, size) : "error " + std::to_string(code);
  if (buffer) LocalFree(buffer);
  // System messages usually end in a period and a line break, which would break up the sentence
  // the callers build around them.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

// One argument quoted for CommandLineToArgvW / the MSVC runtime.
std::wstring quote_argument(const std::wstring& arg) {
  // An empty argument must still be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are special only in front of a quote, so each run is counted before deciding how
  // to write it. The loop has no end condition because the end of the argument is handled inside,
  // after a possible trailing run.
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Doubling keeps the backslashes literal and the extra one escapes the quote: one backslash
      // before a quote becomes three.
      out.append(backslashes * 2 + 1, L'\\');
      out += L'"';
    } else {
      out.append(backslashes, L'\\');
      out += *it;
    }
  }
  return out + L"\"";
}

// The TRUE in the security attributes makes the handle inheritable, which a child needs to use it
// as a standard stream. Writing truncates an existing file; reading requires one. The caller owns
// the handle and must close it.
HANDLE open_inheritable(const std::filesystem::path& path, bool for_writing) {
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE handle = CreateFileW(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                              for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw DriverError("cannot open " + path.string() + ": " + windows_error_text(GetLastError()));
  return handle;
}
#endif

}  // namespace

// ---------------------------------------------------------------- libraries

#ifdef _WIN32
DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) : path_(path) {
  // An absolute path with the altered search order lets the DLL's own
  // dependencies be found beside it, as a solver loading it would.
  const auto absolute = std::filesystem::absolute(path);
  handle_ = LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!handle_)
    throw DriverError("cannot load the material library " + path.string() + ": " +
                      windows_error_text(GetLastError()));
}
// The handle is null after a move, so only the current owner unloads the library. Addresses
// obtained from symbol() must not be used after that.
DynamicLibrary::~DynamicLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}
void* DynamicLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}
std::string shared_library_file_name(std::string_view base) { return "lib" + std::string(base) + ".dll"; }
std::vector<std::string> built_library_file_names(std::string_view base) {
  return {std::string(base) + ".dll", "lib" + std::string(base) + ".dll"};
}
#else
DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) : path_(path) {
  // A name without a slash would make dlopen search the system paths; the
  // user named a file, so it is always opened as a path.
  const auto absolute = std::filesystem::absolute(path);
  // RTLD_NOW resolves undefined functions at once, so a missing dependency fails here with a
  // reason instead of during a later call. RTLD_LOCAL keeps the library's symbols from resolving
  // references in libraries loaded afterwards.
  handle_ = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    std::string reason = dlerror();
    // dlerror starts with the path it was given; the message names it already.
    const std::string prefix = absolute.string() + ": ";
    if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
    throw DriverError("cannot load the material library " + path.string() + ": " + reason);
  }
}
DynamicLibrary::~DynamicLibrary() {
  if (handle_) dlclose(handle_);
}
void* DynamicLibrary::symbol(const char* name) const {
  // Clears any earlier error, so that a dlerror call after this lookup concerns this lookup only.
  dlerror();
  return dlsym(handle_, name);
}
std::string shared_library_file_name(std::string_view base) { return "lib" + std::string(base) + ".so"; }
std::vector<std::string> built_library_file_names(std::string_view base) {
  return {"lib" + std::string(base) + ".so"};
}
#endif

// Leaves null in the source, whose destructor then closes nothing.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    // Takes over the current handle and closes it at the end of this block, once the new one is in
    // place. The self-assignment test matters: without it the library would be unloaded and the
    // handle lost.
    DynamicLibrary old(std::move(*this));
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

// --------------------------------------------------------------- executable

std::filesystem::path executable_path() {
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off, so the buffer doubles (260,
    // 520, 1040 characters) and the call is repeated. Only a smaller result is the full length.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
#else
  std::error_code error;
  // The error_code form reports a missing or unreadable /proc entry as an empty path instead of
  // throwing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path{} : path;
#endif
}

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

bool is_standard_output(const std::filesystem::path& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  // Device and inode numbers together identify a file whatever name leads to it, and stat follows
  // symbolic links. A path that does not exist yet gives false.
  struct stat named {}, out {};
  if (stat(path.c_str(), &named) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
  return named.st_dev == out.st_dev && named.st_ino == out.st_ino;
#endif
}

void use_binary_standard_output() {
#ifdef _WIN32
  // Text already buffered has to leave under the old mode before the translation is switched off.
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool is_writable(const std::filesystem::path& path) {
#ifdef _WIN32
  return _waccess(path.c_str(), 2) == 0;
#else
  // A path that does not exist gives false, so this cannot tell whether a new file could be
  // created there. access judges by the real user and group ids.
  return access(path.c_str(), W_OK) == 0;
#endif
}

void use_utf8_console() {
#ifdef _WIN32
  // The code page belongs to the console, not the process: restore it so the
  // shell the user returns to keeps its own.
  static const UINT previous = GetConsoleOutputCP();
  if (previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    std::atexit([] { SetConsoleOutputCP(previous); });
#endif
}

// ------------------------------------------------------------------ programs

std::optional<std::filesystem::path> find_program(std::string_view name) {
  // Walks PATH from left to right and returns the first match; an unset PATH finds nothing. On
  // Windows both spellings are tried in one directory before the next, the .exe form first.
  const char* path_variable = std::getenv("PATH");
  if (!path_variable) return std::nullopt;
#ifdef _WIN32
  constexpr char SEPARATOR = ';';
  const std::vector<std::string> candidates{std::string(name) + ".exe", std::string(name)};
#else
  constexpr char SEPARATOR = ':';
  const std::vector<std::string> candidates{std::string(name)};
#endif
  const std::string_view entries(path_variable);
  std::size_t begin = 0;
  // The bound includes the size because a trailing separator leaves one last empty entry: "/a:"
  // gives "/a" and then an empty one, which is skipped. After the last entry begin is size + 1 and
  // the loop ends.
  while (begin <= entries.size()) {
    std::size_t end = entries.find(SEPARATOR, begin);
    if (end == std::string_view::npos) end = entries.size();
    const std::string_view directory = entries.substr(begin, end - begin);
    begin = end + 1;
    if (directory.empty()) continue;  // an empty entry would mean the working directory
    for (const auto& candidate : candidates) {
      const std::filesystem::path path = std::filesystem::path(std::string(directory)) / candidate;
      std::error_code error;
      // The error_code form lets an unreadable or missing PATH directory count as no match instead
      // of ending the search with an exception.
      if (!std::filesystem::is_regular_file(path, error)) continue;
#ifndef _WIN32
      // A regular file without execute permission is passed over, so a later directory can still
      // supply the program.
      if (access(path.c_str(), X_OK) != 0) continue;
#endif
      return path;
    }
  }
  return std::nullopt;
}

#ifdef _WIN32
int run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw DriverError("run_process: no program given");
  // Windows passes a child one command line rather than an argument array, so each argument is
  // quoted in a way the child's runtime splits back into the same strings.
  std::wstring command_line;
  for (const auto& arg : argv) {
    if (!command_line.empty()) command_line += L' ';
    command_line += quote_argument(std::filesystem::path(arg).wstring());
  }

  // Environment block: the current one with the overrides applied.
  std::vector<std::wstring> variables;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a run of null-terminated strings closed by an empty one, so each step skips the
    // text and its terminator.
    for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) variables.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [key, value] : options.environment) {
    const std::wstring wkey = std::filesystem::path(key).wstring() + L"=";
    // Windows variable names ignore case, so the comparison does too. The key includes "=", so
    // overriding PATH leaves PATHEXT alone.
    std::erase_if(variables, [&](const std::wstring& v) { return _wcsnicmp(v.c_str(), wkey.c_str(), wkey.size()) == 0; });
    if (!value.empty()) variables.push_back(wkey + std::filesystem::path(value).wstring());
  }
  std::wstring environment_block;
  for (const auto& v : variables) environment_block += v + L'\0';
  // This extra null, after the one ending the last variable, marks the end of the block.
  environment_block += L'\0';

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Holds only handles opened here. The process's own standard handles, used when no file is
  // given, are never added, so close_all cannot close them.
  std::vector<HANDLE> opened;
  auto close_all = [&] {
    for (HANDLE h : opened) CloseHandle(h);
  };
  try {
    startup.hStdInput = open_inheritable(options.stdin_file.value_or("NUL"), false);
    opened.push_back(startup.hStdInput);
    if (options.stdout_file) {
      startup.hStdOutput = open_inheritable(*options.stdout_file, true);
      opened.push_back(startup.hStdOutput);
    } else {
      startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    }
    if (options.stderr_file) {
      startup.hStdError = open_inheritable(*options.stderr_file, true);
      opened.push_back(startup.hStdError);
    } else {
      startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
  } catch (...) {
    // A later open can fail after earlier ones succeeded; those handles would leak without this.
    close_all();
    throw;
  }

  PROCESS_INFORMATION process{};
  const std::wstring application = std::filesystem::path(argv[0]).wstring();
  const std::wstring directory = options.working_directory ? options.working_directory->wstring() : std::wstring();
  // The application is passed apart from the command line, so argv[0] is used as a path and not
  // searched for. CreateProcessW may write into the command line, which therefore has to be a
  // mutable buffer.
  const BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment_block.data(),
                                      options.working_directory ? directory.c_str() : nullptr, &startup, &process);
  // Saved before close_all, whose CloseHandle calls could replace the last error.
  const DWORD start_error = GetLastError();
  // The child has inherited its own copies by now, so the parent's can be closed whether or not
  // the start succeeded.
  close_all();
  if (!started) throw DriverError("cannot start " + argv[0] + ": " + windows_error_text(start_error));
  WaitForSingleObject(process.hProcess, INFINITE);
  // Stays 1, a failure, if the exit code cannot be read.
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
#else
int run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw DriverError("run_process: no program given");
  std::vector<char*> arguments;
  // The array borrows the strings in argv, which outlive the call. The cast only satisfies the
  // signature; posix_spawn does not modify them.
  for (const auto& arg : argv) arguments.push_back(const_cast<char*>(arg.c_str()));
  arguments.push_back(nullptr);

  std::vector<std::string> variables;
  for (char** p = environ; p && *p; ++p) variables.emplace_back(*p);
  for (const auto& [key, value] : options.environment) {
    const std::string prefix = key + "=";
    // The prefix includes "=", so overriding HOME does not remove HOME2. Any old entry goes before
    // the new one is added, leaving one value per key; an empty value only removes.
    std::erase_if(variables, [&](const std::string& v) { return v.rfind(prefix, 0) == 0; });
    if (!value.empty()) variables.push_back(prefix + value);
  }
  std::vector<char*> environment;
  // These pointers refer into variables, so it must not change between here and the spawn.
  for (auto& v : variables) environment.push_back(v.data());
  environment.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string stdin_path = options.stdin_file ? options.stdin_file->string() : "/dev/null";
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path.c_str(), O_RDONLY, 0);
  // Declared outside the branches so that the names stay alive until posix_spawn has run.
  std::string stdout_path, stderr_path;
  if (options.stdout_file) {
    stdout_path = options.stdout_file->string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  if (options.stderr_file) {
    stderr_path = options.stderr_file->string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  // After the opens, so that the files are named relative to this process's
  // directory, as on Windows.
  const std::string directory = options.working_directory ? options.working_directory->string() : std::string();
  if (options.working_directory) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, which is why the message uses
  // spawn_error. The actions are destroyed before the check so that both outcomes release them.
  const int spawn_error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, arguments.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) throw DriverError("cannot start " + argv[0] + ": " + std::strerror(spawn_error));

  int status = 0;
  // A signal handled in this process can interrupt the wait; EINTR means try again, as the child
  // is still running or not yet collected.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw DriverError("waiting for " + argv[0] + ": " + std::strerror(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell's convention, so a child killed by signal 9 gives 137. A program that itself
  // exits with 137 looks the same.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}
#endif

// --------------------------------------------------------------------- files

std::filesystem::path create_unique_file(const std::filesystem::path& directory, std::string_view prefix,
                                         std::string_view suffix) {
  // An empty directory means the current one; the "." also gives the error messages something to
  // name.
  const std::filesystem::path base = directory.empty() ? std::filesystem::path(".") : directory;
  // Only a name that already exists leads to another attempt with a new tag. Other errors, such as
  // a missing directory, would repeat each time and are thrown at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto path = base / (std::string(prefix) + random_tag() + std::string(suffix));
#ifdef _WIN32
    int fd = -1;
    // _O_EXCL with _O_CREAT makes the existence test and the creation one step, so two processes
    // cannot both claim a name. The descriptor is closed at once: the caller gets a path, reopens
    // it, and is responsible for removing the file.
    const errno_t error = _wsopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYNO,
                                    _S_IREAD | _S_IWRITE);
    if (error == 0) {
      _close(fd);
      return path;
    }
    if (error != EEXIST) throw DriverError("cannot write in " + base.string() + ": " + std::strerror(error));
#else
    // 0666 and the umask, as for any file the user writes (mkstemp would give 0600).
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) throw DriverError("cannot write in " + base.string() + ": " + std::strerror(errno));
#endif
  }
  // Reached only when all 100 names were already taken.
  throw DriverError("cannot create a temporary file in " + base.string());
}

}  // namespace viscohyper::driver::platform

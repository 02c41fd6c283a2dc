// Bad input to `viscohyper run`, beyond the driver's own table of rejected
// runs: each must end with one line on stderr that names the file, the line
// and the offending value, a non-zero exit status, and no output file (nor a
// temporary one) left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Each table entry becomes one test: its texts are written into a fresh work directory, the
// program is spawned as a child process, and its exit status and captured stderr are checked
// against the entry. Two temporary directories serve each test, one for the inputs and the
// requested CSV path, the other for the captured streams. The work directory is listed after the
// inputs are written and again after the child has ended, so a difference comes from the run
// itself. The child inherits this process's environment through environ, which POSIX leaves to the
// program to declare.
extern char** environ;

namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "viscohyper-bad-case-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so pattern must be a writable buffer and holds the
    // real directory name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // Runs also when a fatal assertion returns early from the test. The error_code overload keeps a
  // failed removal from throwing out of a destructor, which would end the process.
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would be a second owner that removes the same directory.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& text) const {
    // Binary mode keeps lone carriage returns as given. The temporary stream closes at the end of
    // the statement, so the file is complete before the child starts.
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order; sorting lets two listings be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

struct Outcome {
  // Stays -1 when the spawn fails; err is then empty, and that is what fails the test.
  int status = -1;
  std::string err;
};

// A file that is missing or empty yields an empty string.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with stdout and stderr captured in files outside `work`.
Outcome run_viscohyper(const std::vector<std::string>& args, const Scratch& capture) {
  std::vector<std::string> argv_text{VISCOHYPER_PROGRAM};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once argv_text is complete, because a later insertion could move the
  // strings and leave them dangling.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = (capture.path() / "stdout").string(), err = (capture.path() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reading stdin gives end of file at once, so the child cannot wait on a terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Outcome o;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by signal maps above the range the test accepts: SIGSEGV (11) gives 139, which its
    // check against 128 catches.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  o.err = read_all(err);
  return o;
}

const std::string MATERIAL = "[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\n";
const std::string RAMP = "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 10\n";
const std::string DECK_MATERIAL = "[material]\ndeck = \"model.inp\"\n";

struct BadInput {
  // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string case_text;  // case.toml (none when empty)
  std::string deck_text;  // model.inp (none when empty)
  std::string case_arg;   // the CASE argument, DIR standing for the work directory
  std::vector<std::string> in_message;  // file:line and the value, DIR as above
};

class BadCaseFile : public testing::TestWithParam<BadInput> {};

TEST_P(BadCaseFile, OneLineErrorNonZeroExitNoOutputFile) {
  const BadInput& c = GetParam();
  const Scratch work, capture;
  if (!c.case_text.empty()) work.write("case.toml", c.case_text);
  if (!c.deck_text.empty()) work.write("model.inp", c.deck_text);
  const auto expand = [&](std::string text) {
    // The search restarts after each replacement until no placeholder is left; text without one,
    // such as /dev/zero, comes back unchanged.
    for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, work.path().string());
    return text;
  };
  const std::vector<std::string> inputs_before = work.entries();
  const Outcome o = run_viscohyper(
      {"run", expand(c.case_arg), "--csv", (work.path() / "out.csv").string(), "--library", VISCOHYPER_LIBRARY_FILE},
      capture);

  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.status < 128, true) << "killed by a signal";
  // Fatal, unlike the checks around it, because back() below is undefined on an empty string.
  ASSERT_FALSE(o.err.empty());
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\r'), 0) << o.err;
  // Together with the count of one above, this puts the only line break at the very end.
  EXPECT_EQ(o.err.back(), '\n') << o.err;
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(o.err.rfind("viscohyper: error: ", 0), 0u) << o.err;
  for (const std::string& fragment : c.in_message)
    EXPECT_NE(o.err.find(expand(fragment)), std::string::npos) << "missing " << expand(fragment) << " in " << o.err;
  // Compares names only, so a vanished input fails as well as an added file.
  EXPECT_EQ(work.entries(), inputs_before) << "an output or temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadCaseFile,
    testing::Values(
        BadInput{"syntax_error", MATERIAL + "[[step]\nmode = \"uniaxial\"\n", "", "DIR/case.toml",
                 {"DIR/case.toml:3: "}},
        // The parser quotes the character it stopped at; here a line break,
        // which must not split the message.
        BadInput{"syntax_error_at_line_end", MATERIAL + "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = i\n",
                 "", "DIR/case.toml", {"DIR/case.toml:6: ", "'i"}},
        BadInput{"ten_constants", "[material]\nconstants = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\n" + RAMP, "",
                 "DIR/case.toml", {"DIR/case.toml:2: ", "got 10 values"}},
        BadInput{"thirteen_constants", "[material]\nconstants = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]\n" + RAMP,
                 "", "DIR/case.toml", {"DIR/case.toml:2: ", "got 13 values"}},
        BadInput{"twelve_constants_whose_n_disagrees",
                 "[material]\nconstants = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]\n" + RAMP, "", "DIR/case.toml",
                 {"DIR/case.toml:2: ", "N (constant 6) = 6 disagrees with the 12 constants given"}},
        BadInput{"ten_state_variables", MATERIAL + "state_variables = 10\n" + RAMP, "", "DIR/case.toml",
                 {"DIR/case.toml:3: ", "got 10"}},
        BadInput{"negative_stretch", MATERIAL + "[[step]]\nmode = \"equibiaxial\"\nstretch = -1.2\ntime = 1\nincrements = 4\n",
                 "", "DIR/case.toml", {"DIR/case.toml:5: ", "-1.2"}},
        BadInput{"deck_without_user_material", DECK_MATERIAL + RAMP,
                 "*MATERIAL, NAME=RUBBER\n*ELASTIC\n 1.0, 0.3\n*DEPVAR\n 24\n", "DIR/case.toml",
                 {"DIR/model.inp", "*USER MATERIAL"}},
        BadInput{"deck_with_ten_constants", DECK_MATERIAL + RAMP,
                 "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=10\n 1, 2, 3, 4, 5, 6, 7, 8,\n 9, 10\n", "DIR/case.toml",
                 {"DIR/model.inp:2: ", "CONSTANTS=10"}},
        BadInput{"deck_with_ten_state_variables", DECK_MATERIAL + RAMP,
                 "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=11\n 0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, "
                 "0.1,\n 1, 10, 1000\n*DEPVAR\n 10\n",
                 "DIR/case.toml", {"DIR/model.inp:6: ", "*DEPVAR 10"}},
        // Old line ends (a lone carriage return) after the card make it one
        // line whose text the message shows: escaped, it stays one line.
        BadInput{"deck_with_carriage_return_line_ends", DECK_MATERIAL + RAMP,
                 "*MATERIAL, NAME=@VISCOHYPER\n*USER MATERIAL, CONSTANTS=11\r 0.4, -0.04, 0.003, 0.02\r", "DIR/case.toml",
                 {"DIR/model.inp:2: ", "CONSTANTS=11\\x0d"}},
        BadInput{"deck_name_with_line_break", "[material]\ndeck = \"model\\n.inp\"\n" + RAMP, "", "DIR/case.toml",
                 {"DIR/case.toml:2: ", "material.deck", "\"model\\x0a.inp\""}},
        BadInput{"deck_missing", DECK_MATERIAL + RAMP, "", "DIR/case.toml", {"DIR/case.toml:2: ", "model.inp"}},
        BadInput{"case_file_is_a_directory", "", "", "DIR", {"DIR", "directory"}},
        // A device that never ends must not be read forever.
        BadInput{"case_file_is_an_endless_device", "", "", "/dev/zero", {"/dev/zero", "larger than"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

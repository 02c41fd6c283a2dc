// The viscohyper program as a user runs it: commands, outputs, and for every
// error a one-line message, a non-zero exit and no output file left behind.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "driver_support.hpp"
#include "input/run_csv.hpp"
#include "report/csv.hpp"

namespace viscohyper::driver {
namespace {

using testing::line_count;
using testing::Outcome;
using testing::read_file;
using testing::run_viscohyper;
using testing::ScratchDirectory;

// Given after --library to name the material library outright. Tests that leave the option out
// depend on the program locating a library by itself, so the two forms cover different lookup
// paths.
std::string library_option() { return testing::library_file().string(); }

// The newline is not part of the result. For text without one, find gives npos and substr then
// returns the whole text, so an empty file yields an empty header rather than an exception.
std::string header_line(const std::string& csv) { return csv.substr(0, csv.find('\n')); }

TEST(Cli, VersionAndHelp) {
  const ScratchDirectory dir;
  const Outcome version = run_viscohyper({"--version"}, dir);
  EXPECT_EQ(version.status, 0);
  // VISCOHYPER_VERSION has to be a string literal, since it is joined to its neighbours at compile
  // time. The comparison is exact: one line, nothing before or after it.
  EXPECT_EQ(version.out, "viscohyper " VISCOHYPER_VERSION "\n");
  // The element type of the list is deduced from its first entry alone, which is why only that one
  // spells out std::vector<std::string>; the bare braces after it are converted to the same type.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"run", "--help"}, {"info", "--help"}}) {
    const Outcome help = run_viscohyper(args, dir);
    EXPECT_EQ(help.status, 0) << args.front();
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << help.out;
  }
  const Outcome run_help = run_viscohyper({"run", "--help"}, dir);
  for (const char* option : {"--csv", "--plot", "--state", "--library"})
    EXPECT_NE(run_help.out.find(option), std::string::npos) << option;
}

// An option common to the commands means the same in each: --json takes a
// file or '-' (standard output) everywhere.
TEST(Cli, JsonOptionIsAFileOrStandardOutputInEveryCommand) {
  const ScratchDirectory dir;
  for (const char* command : {"run", "info", "fit", "doctor", "check"}) {
    const Outcome help = run_viscohyper({command, "--help"}, dir);
    // ASSERT rather than EXPECT: a command whose help fails ends the test here, and the commands
    // after it in the list are not tried.
    ASSERT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find("--json FILE|-"), std::string::npos) << command << ":\n" << help.out;
  }
}

TEST(Cli, DefaultRunFindsTheLibraryBesideItAndSummarises) {
  const ScratchDirectory dir;
  // No --library on purpose: success here shows that the program can find the library without
  // being told where it is.
  const Outcome o = run_viscohyper({"run"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* expected : {"ramp to λ = 1.5", "peak nominal stress P11", "relaxed fraction", "Newton:",
                               "iterations/increment", "libviscohyper"})
    EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\n" << o.out;
  EXPECT_EQ(o.err, "") << "no progress line when stderr is not a terminal";
  // A run that names no output option must leave the scratch directory as empty as it found it.
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Cli, LinearPredictorRunIsSetAgainstTheDefault) {
  const ScratchDirectory dir;
  // The embedded case has 20 + 60 + 20 = 100 increments. With step-start only the first increment
  // of the ramp and of the unloading qualifies, hence 2 of 100; every-increment below must report
  // 100 of 100.
  const Outcome o = run_viscohyper({"run", "--library", library_option(), "--linear-predictor", "step-start"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  // The embedded case's ramp and unloading begin with the call; its hold does not.
  for (const char* expected : {"linear predictor: 2 of 100 increments began with an ielas = 1 call",
                               "the first increment of each step whose strains change", "without it: 2–4 umat_ calls"})
    EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\n" << o.out;
  const Outcome every = run_viscohyper({"run", "--library", library_option(), "--linear-predictor", "every-increment"}, dir);
  ASSERT_EQ(every.status, 0) << every.err;
  EXPECT_NE(every.out.find("100 of 100 increments began"), std::string::npos) << every.out;
  // Without the option the summary must not mention the predictor at all, so the wording checked
  // above comes from the option and not from the default output.
  const Outcome plain = run_viscohyper({"run", "--library", library_option()}, dir);
  EXPECT_EQ(plain.out.find("linear predictor"), std::string::npos) << plain.out;
  // An unknown value has to be refused with a message that names the option, so the user can tell
  // which argument was wrong.
  const Outcome wrong = run_viscohyper({"run", "--linear-predictor", "always"}, dir);
  EXPECT_NE(wrong.status, 0);
  EXPECT_NE(wrong.err.find("--linear-predictor"), std::string::npos) << wrong.err;
}

TEST(Cli, CsvHasExactlyTheDocumentedColumns) {
  const ScratchDirectory dir;
  const auto csv = dir.path() / "run.csv";
  ASSERT_EQ(run_viscohyper({"run", "--csv", csv.string(), "--library", library_option()}, dir).status, 0);
  const std::string text = read_file(csv);
  EXPECT_EQ(header_line(text),
            "time,step,E11,E22,E33,E12,E13,E23,S11,S22,S33,S12,S13,S23,sigma11,sigma22,sigma33,sigma12,sigma13,"
            "sigma23,P11,stretch,J,iterations,residual");
  // 102 lines in all. A changed increment count in the embedded case changes this sum, and also
  // the "of 100 increments" and "101 rows" texts other tests look for.
  EXPECT_EQ(line_count(text), 1u + 1u + 20u + 60u + 20u);  // header, initial state, the three steps
  // The initial state at time 0, then step numbers in order.
  const std::string first_row = text.substr(text.find('\n') + 1, text.find('\n', text.find('\n') + 1) - text.find('\n') - 1);
  // rfind with position 0 matches at the start only, so this is a prefix test. The eight zeros are
  // time, step and the six strains; the closing comma makes sure the eighth field is exactly 0 and
  // not the start of something like 0.5.
  EXPECT_EQ(first_row.rfind("0,0,0,0,0,0,0,0,", 0), 0u) << first_row;

  const auto with_state = dir.path() / "state.csv";
  ASSERT_EQ(run_viscohyper({"run", "--csv", with_state.string(), "--state"}, dir).status, 0);
  const auto columns = csv_columns(true);
  // The header checked above has 25 names, so index 25 is the first state variable and 25 + 24 is
  // the full width.
  EXPECT_EQ(columns.size(), 25u + 24u);
  EXPECT_EQ(columns[25], "sdv1");
  EXPECT_EQ(columns.back(), "sdv24");
  const std::string header = header_line(read_file(with_state));
  EXPECT_NE(header.find(",residual,sdv1,sdv2,"), std::string::npos);
  // Six characters are the length of ",sdv24". Including the comma proves that the last field is
  // that name in full.
  EXPECT_EQ(header.substr(header.size() - 6), ",sdv24");
  // The whole list is compared, so a temporary or partial file left beside the two outputs would
  // fail the test too.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"run.csv", "state.csv"}));
}

// A case with temperatures gains a temperature column before the state
// variables, holding t1l of each increment; the other columns keep their places.
TEST(Cli, CsvOfACaseWithTemperaturesHasTheirColumn) {
  const ScratchDirectory dir;
  // From 20 to 60 in four equal increments is 10 per increment, which gives the five rows 20, 30,
  // 40, 50, 60 expected below, the initial state included.
  const auto toml = dir.write("hot.toml", "initial_temperature = 20\n[material]\n"
                                          "constants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\n"
                                          "[[step]]\nmode = \"uniaxial\"\nstretch = 1.2\ntime = 2\nincrements = 4\n"
                                          "temperature = 60\n");
  const auto csv = dir.path() / "hot.csv";
  ASSERT_EQ(run_viscohyper({"run", toml.string(), "--csv", csv.string(), "--state", "--library", library_option()}, dir)
                .status,
            0);
  const std::string text = read_file(csv);
  const auto columns = csv_columns(true, Convention::calculix, true);
  // The temperature takes index 25, straight after the residual, and pushes sdv1 to 26. Readers
  // that address the first 25 columns by position are not affected.
  EXPECT_EQ(columns[25], "temperature");
  EXPECT_EQ(columns[26], "sdv1");
  EXPECT_NE(header_line(text).find(",residual,temperature,sdv1,"), std::string::npos) << header_line(text);
  std::vector<double> temperatures;
  std::istringstream lines(text);
  std::string line;
  // The header is read and dropped first; std::stod would throw on its column names.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string field;
    // Each getline overwrites field, so after 26 reads, k = 0 to 25, it holds the field at index
    // 25, the temperature.
    for (int k = 0; k <= 25; ++k) std::getline(fields, field, ',');
    temperatures.push_back(std::stod(field));
  }
  EXPECT_EQ(temperatures, (std::vector<double>{20, 30, 40, 50, 60}));

  // The summary and the JSON say what was passed, and that this material
  // (no shift) does nothing with it.
  const Outcome o = run_viscohyper({"run", toml.string(), "--json", "-", "--library", library_option()}, dir);
  // With --json - the JSON has standard output to itself and the readable summary goes to standard
  // error. That is why the summary is searched in err while out is parsed whole.
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("  T         20 at t = 0, 60 at the end of step 1 (linear in time within a step); passed as t1l "
                       "with ithermal = 1 (the material has no temperature shift: they change nothing)"),
            std::string::npos)
      << o.err;
  const auto json = nlohmann::json::parse(o.out);
  // Nested braces whose elements all are pairs led by a string build a JSON object, whereas {60.0}
  // builds an array. It has one entry because the case has one step.
  EXPECT_EQ(json["temperatures"], (nlohmann::json{{"initial", 20.0}, {"step_ends", {60.0}}}));
  const Outcome plain = run_viscohyper({"run", "--json", "-", "--library", library_option()}, dir);
  // Holds for an explicit null and for an absent key alike, because operator[] on a non-const json
  // object inserts null for a key it does not find.
  EXPECT_TRUE(nlohmann::json::parse(plain.out)["temperatures"].is_null());
}

// --state writes every state variable of the layout, not the first 24: a
// shifted material's last two slots are its stored temperature (the flag,
// then the temperature at the end of the last call); the run-CSV reader
// knows the file for one of its own.
TEST(Cli, StateColumnsAreTheLayouts) {
  // One material and the state layout expected of it. columns counts the sdv columns alone,
  // without the fixed columns or the temperature.
  struct LayoutCase {
    const char* name;
    std::string material;
    int columns;
    std::vector<double> last_row_tail;  // the last state variables of the last row; empty: not checked
  };
  std::string ten_branches = "hyperelastic = [0.4, -0.04, 0.003, 0.02]\nbulk = 1000\nbranches = [";
  // The separator goes before each entry but the first, giving ten inline tables with tau from 1
  // to 10 and no trailing comma.
  for (int n = 0; n < 10; ++n) ten_branches += std::string(n ? ", " : "") + "{g = 0.05, tau = " + std::to_string(n + 1) + "}";
  ten_branches += "]\nshift = {law = \"wlf\", t_ref = 20, c1 = 8.86, c2 = 101.6}\n";
  // From two branches to ten the count grows from 18 to 68, by 50: six for each of the eight added
  // branches, and two for the stored temperature of the shifted material.
  const LayoutCase cases[] = {
      {"eleven", "constants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\n", 24, {}},
      {"two_branches", "constants = [0.4, -0.04, 0.003, 0.02, 1000, 2, 0, 0, 0, 0, 0.2, 0.1, 0.15, 1]\n", 18, {}},
      {"ten_shifted", ten_branches, 68, {1.0, 60.0}},
  };
  for (const LayoutCase& c : cases) {
    const ScratchDirectory dir;
    const auto toml = dir.write("case.toml", "initial_temperature = 20\n[material]\n" + c.material +
                                                 "[[step]]\nmode = \"uniaxial\"\nstretch = 1.2\ntime = 2\n"
                                                 "increments = 4\ntemperature = 60\n");
    const auto csv = dir.path() / "case.csv";
    const Outcome o = run_viscohyper({"run", toml.string(), "--csv", csv.string(), "--state", "--library", library_option()}, dir);
    ASSERT_EQ(o.status, 0) << c.name << ": " << o.err;
    const std::string text = read_file(csv);
    const std::string header = header_line(text);
    const std::string last = ",sdv" + std::to_string(c.columns);
    EXPECT_EQ(header.substr(header.size() - last.size()), last) << c.name;
    // These are views into header, not copies, so header must stay alive and unchanged for as long
    // as names is in use.
    std::vector<std::string_view> names;
    // Splits at commas. At the last name find returns npos, which min turns into the header's
    // size, so that name is still taken; at then becomes size + 1 and ends the loop.
    for (std::size_t at = 0; at <= header.size();) {
      const std::size_t end = std::min(header.find(',', at), header.size());
      names.emplace_back(header.data() + at, end - at);
      at = end + 1;
    }
    // (The temperature column is written between; the reader takes a run without it.)
    names.erase(std::find(names.begin(), names.end(), "temperature"));
    EXPECT_TRUE(is_run_csv_header(names)) << c.name;
    // Declared outside the loop and cleared for every line, so that after the loop it holds the
    // fields of the last row, the end of the run.
    std::vector<std::string> row;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      row.clear();
      std::istringstream fields(line);
      std::string field;
      while (std::getline(fields, field, ',')) row.push_back(field);
    }
    // 26 is the 25 fixed columns plus the temperature; for ten_shifted a row has 26 + 68 = 94
    // fields.
    EXPECT_EQ(row.size(), 26u + static_cast<std::size_t>(c.columns)) << c.name;
    // Compares from the end of the row: with 94 fields and a tail of two, fields 92 and 93 must be
    // 1 and 60, the flag and the final temperature. An empty tail skips the loop.
    for (std::size_t k = 0; k < c.last_row_tail.size(); ++k)
      EXPECT_EQ(std::stod(row[row.size() - c.last_row_tail.size() + k]), c.last_row_tail[k]) << c.name << ", " << k;
  }
}

TEST(Cli, EveryExampleRuns) {
  std::vector<std::filesystem::path> examples;
  for (const auto& entry : std::filesystem::directory_iterator(VISCOHYPER_EXAMPLES_DIR))
    if (entry.path().extension() == ".toml") examples.push_back(entry.path());
  // directory_iterator promises no order; sorting makes the examples run in the same order
  // everywhere.
  std::sort(examples.begin(), examples.end());
  // Keeps the test from passing with nothing run, as it would if the directory held no .toml files
  // and the loop below had no work.
  ASSERT_GE(examples.size(), 6u);
  for (const auto& example : examples) {
    const ScratchDirectory dir;
    const auto csv = dir.path() / "out.csv";
    const Outcome o = run_viscohyper({"run", example.string(), "--csv", csv.string(), "--library", library_option()}, dir);
    EXPECT_EQ(o.status, 0) << example << ": " << o.err;
    EXPECT_NE(o.out.find("Newton:"), std::string::npos) << example;
    // More than the header and the initial state: at least one increment must have been written.
    EXPECT_GT(line_count(read_file(csv)), 2u) << example;
    const Outcome info = run_viscohyper({"info", example.string(), "--library", library_option()}, dir);
    EXPECT_EQ(info.status, 0) << example << ": " << info.err;
  }
}

TEST(Cli, PlotsArePngAndSvgFiles) {
  const ScratchDirectory dir;
  const auto png = dir.path() / "run.png";
  const auto svg = dir.path() / "run.svg";
  const Outcome o = run_viscohyper({"run", "--plot", png.string()}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string image = read_file(png);
  // Comes before the signature check so that an empty or cut-off file is reported as such.
  ASSERT_GT(image.size(), 8u);
  // The eight-byte PNG signature, compared as raw bytes. The escape \x89 ends where it should
  // because P is not a hexadecimal digit.
  EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The same option as above; only the file's extension asks for the other format.
  ASSERT_EQ(run_viscohyper({"run", "--plot", svg.string()}, dir).status, 0);
  EXPECT_NE(read_file(svg).find("<svg"), std::string::npos);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"run.png", "run.svg"}));
}

TEST(Cli, InfoExplainsTheConstants) {
  const ScratchDirectory dir;
  const Outcome o = run_viscohyper({"info"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  // The figures belong together: with K = 1000 and μ0 = 0.84, Poisson's ratio (3K − 2μ0) / (2(3K +
  // μ0)) is 2998.32 / 6001.68 = 0.49958. A change to the embedded constants has to be carried
  // through to all of them.
  for (const char* expected : {"μ0 = 2(w1_0 + w2_0) = 0.84 MPa", "K = 1000 MPa", "Poisson's ratio", "0.49958",
                               "1 + Σg = 1.45", "relaxation spectrum", "Drucker", "uniaxial", "equibiaxial", "planar"})
    EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\n" << o.out;
}

// At each temperature asked for: a_T, the relaxation times and G(t)/G∞ at
// the spectrum's times, in the text and the JSON; an unshifted material's
// are the reference ones at every temperature.
TEST(Cli, InfoAtTemperatures) {
  const ScratchDirectory dir;
  // The list starts with a minus sign, so this also checks that a negative temperature is read as
  // the option's value and not as another option.
  const Outcome o = run_viscohyper({"info", "--temperature", "-40,20,80", "--json", "-"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("At temperatures: no temperature shift, a_T = 1 at every temperature"), std::string::npos)
      << o.err;
  const auto json = nlohmann::json::parse(o.out);
  const auto& temperatures = json["temperatures"];
  ASSERT_EQ(temperatures.size(), 3u);
  const auto& reference = json["viscoelasticity"]["relaxation_function"];
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& t = temperatures[k];
    EXPECT_EQ(t["temperature"], (std::array<double, 3>{-40, 20, 80}[k]));
    EXPECT_EQ(t["a_T"], 1.0);
    EXPECT_EQ(t["glassy"], false);
    // Exact equality is intended here and for tau below: a factor a_T of 1 leaves a floating-point
    // number unchanged, so no tolerance is needed.
    EXPECT_EQ(t["relaxation_function"], reference);
    for (std::size_t n = 0; n < 3; ++n) EXPECT_EQ(t["tau"][n], json["viscoelasticity"]["spectrum"][n]["tau"]);
  }
  const Outcome plain = run_viscohyper({"info"}, dir);
  EXPECT_EQ(plain.out.find("At temperatures"), std::string::npos) << "only when asked for";
}

// One way for a run to fail. environment has a default, so rows that need no special variables can
// leave it out.
struct CliError {
  const char* name;
  std::string case_text;            // written to case.toml when not empty
  std::vector<std::string> args;    // after "run"; CASE stands for the case file
  std::string fragment;             // in the one-line message
  std::vector<std::pair<std::string, std::string>> environment{};
};
// GoogleTest finds this overload through the parameter's own namespace, so it must stay beside
// CliError. Failures then show the row's name instead of a dump of the object's bytes.
void PrintTo(const CliError& c, std::ostream* os) { *os << c.name; }

// The leading :: matters: inside this namespace, plain testing names the helpers used at the top,
// not GoogleTest.
class CliRejects : public ::testing::TestWithParam<CliError> {};

TEST_P(CliRejects, WithAMessageANonZeroExitAndNoOutputFile) {
  const CliError& e = GetParam();
  const ScratchDirectory dir;
  const std::string case_file = (dir.path() / "case.toml").string();
  // Rows with an empty case_text get no file, so a row that also names no case runs the embedded
  // one.
  if (!e.case_text.empty()) dir.write("case.toml", e.case_text);
  std::vector<std::string> args{"run"};
  for (const auto& a : e.args) {
    std::string arg = a;
    // Replaces the first occurrence of each token, within a longer argument too: DIR/out.pdf
    // becomes a path in this test's scratch directory, which is not known when the table is
    // written.
    for (const auto& [token, value] : {std::pair<std::string, std::string>{"CASE", case_file},
                                       {"DIR", dir.path().string()}, {"LIB", library_option()}}) {
      const auto at = arg.find(token);
      if (at != std::string::npos) arg.replace(at, token.size(), value);
    }
    args.push_back(arg);
  }
  // Adds whichever of the two outputs the row does not set itself. Every row thus asks for both a
  // CSV and a plot, which gives the check for files left behind something to catch.
  for (const char* output : {"--csv", "--plot"})
    if (std::find(args.begin(), args.end(), output) == args.end()) {
      args.push_back(output);
      args.push_back((dir.path() / (std::string(output) == "--csv" ? "out.csv" : "out.png")).string());
    }
  const Outcome o = run_viscohyper(args, dir, e.environment);
  EXPECT_NE(o.status, 0);
  std::string expected = e.fragment;
  // The message quotes real paths, so the expected fragment needs the same replacement as the
  // arguments before it can be searched for.
  for (const auto& [token, value] :
       {std::pair<std::string, std::string>{"CASE", case_file}, {"DIR", dir.path().string()}}) {
    const auto at = expected.find(token);
    if (at != std::string::npos) expected.replace(at, token.size(), value);
  }
  EXPECT_EQ(o.err.rfind("viscohyper: error: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find(expected), std::string::npos) << o.err;
  EXPECT_EQ(line_count(o.err), 1u) << o.err;
  const auto entries = dir.entries();
  // The case file is the test's own and may remain. entries.back() is evaluated only when the
  // check fails, and then the list is not empty.
  EXPECT_TRUE(entries.empty() || entries == std::vector<std::string>{"case.toml"}) << "left behind: " << entries.back();
}

const std::string MATERIAL = "[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\n";
const std::string RAMP = "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 10\n";

// The last argument turns each row's name into the test's suffix, so names must be unique and
// consist of letters, digits and underscores. Fragments stop short of values that depend on the
// calculation or the system, such as the strain after "E22 = ".
INSTANTIATE_TEST_SUITE_P(
    Errors, CliRejects,
    ::testing::Values(
        CliError{"unknown_key", MATERIAL + RAMP + "strech = 2\n", {"CASE"}, "CASE:8: step 1: unknown key \"strech\""},
        CliError{"wrong_type", MATERIAL + "[[step]]\nmode = \"uniaxial\"\nstretch = \"1.5\"\ntime = 1\nincrements = 1\n",
                 {"CASE"}, "CASE:5: step 1: stretch must be a number, got \"1.5\""},
        CliError{"constant_count", "[material]\nconstants = [1, 2, 3]\n" + RAMP, {"CASE"},
                 "CASE:2: material.constants must be 11 numbers"},
        CliError{"stretch_not_positive", MATERIAL + "[[step]]\nmode = \"uniaxial\"\nstretch = -1\ntime = 1\nincrements = 1\n",
                 {"CASE"}, "CASE:5: step 1: stretch must be > 0, got -1"},
        CliError{"too_few_state_variables", MATERIAL + "state_variables = 6\n" + RAMP, {"CASE"},
                 "CASE:3: material.state_variables must be between 24"},
        CliError{"unreachable_mode_change",
                 MATERIAL + RAMP + "[[step]]\nmode = \"planar\"\nstretch = 1.5\ntime = 1\nincrements = 1\n", {"CASE"},
                 "CASE:8: step 2 (planar) cannot start where the previous step ended: E22 = "},
        CliError{"case_file_missing", "", {"DIR/none.toml"}, "cannot read case file"},
        CliError{"library_missing", "", {"--library", "DIR/libmissing.so"}, "cannot load the material library DIR/libmissing.so: "},
        CliError{"library_without_umat", "", {"--library", VISCOHYPER_NO_UMAT_LIBRARY}, "does not export umat_"},
        CliError{"plot_format", "", {"--plot", "DIR/out.pdf"}, "must end in .png or .svg"},
        CliError{"gnuplot_missing", "", {"--library", "LIB"}, "apt-get install gnuplot-nox", {{"PATH", "/nonexistent"}}},
        CliError{"output_directory_missing", "", {"--csv", "DIR/no/such/dir/out.csv"}, "cannot write DIR/no/such/dir/out.csv"}),
    [](const auto& info) { return std::string(info.param.name); });

// The spy material stiffens its tangent a hundredfold on large increments:
// Newton fails, and past λ ≈ 1.8 the increments to 20 stay out of reach.
const std::string UNREACHABLE = "[material]\nconstants = [1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1]\n"
                                "[[step]]\nmode = \"uniaxial\"\nstretch = 20\ntime = 1\nincrements = 10\n";

TEST(Cli, AStoppedRunWritesItsConvergedIncrementsAndFails) {
  const ScratchDirectory dir;
  const auto case_file = dir.write("case.toml", UNREACHABLE);
  const auto csv = dir.path() / "out.csv";
  const auto png = dir.path() / "out.png";
  const Outcome o = run_viscohyper(
      {"run", case_file.string(), "--csv", csv.string(), "--plot", png.string(), "--library", VISCOHYPER_SPY_LIBRARY},
      dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(line_count(o.err), 1u) << o.err;
  EXPECT_EQ(o.err.rfind("viscohyper: error: " + case_file.string() + ":3: step 1 (uniaxial) stopped at t = ", 0), 0u)
      << o.err;
  const std::string text = read_file(csv);
  const std::size_t rows = line_count(text) - 1;  // the initial state and every converged increment
  // Demands at least two converged increments beside the initial state, so the checks on a partial
  // result have real data to work on.
  ASSERT_GT(rows, 2u);
  // The last row is the time the message names.
  const std::string last_row = text.substr(text.rfind('\n', text.size() - 2) + 1);
  // The row was cut out by searching backwards from before the file's final newline; its first
  // field is the time.
  const std::string last_time = last_row.substr(0, last_row.find(','));
  // rows still includes the initial state, which is not an increment, hence rows - 1 in the
  // message.
  EXPECT_NE(o.err.find("; wrote " + std::to_string(rows - 1) + " converged increments to " + csv.string() +
                       " and their plot to " + png.string() + ", up to t = "),
            std::string::npos)
      << o.err;
  // "t = " occurs twice in the message, first for where the step stopped and last for what was
  // written; rfind picks the last, and + 4 steps over the label. The relative tolerance allows the
  // two to be printed with different numbers of digits.
  EXPECT_NEAR(std::stod(o.err.substr(o.err.rfind("t = ") + 4)), std::stod(last_time), 1e-5 * std::stod(last_time));
  EXPECT_EQ(read_file(png).substr(0, 4), "\x89PNG");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"case.toml", "out.csv", "out.png"}));

  // The same failure with no output asked for: the exit status stays 1, and the message tells the
  // user how to keep the increments that did converge.
  const Outcome bare = run_viscohyper({"run", case_file.string(), "--library", VISCOHYPER_SPY_LIBRARY}, dir);
  EXPECT_EQ(bare.status, 1);
  EXPECT_NE(bare.err.find("stopped at t = "), std::string::npos) << bare.err;
  EXPECT_NE(bare.err.find("--csv FILE or --plot FILE keeps the converged increments"), std::string::npos) << bare.err;
}

TEST(Cli, CsvOnStandardOutputMovesTheSummaryToStandardError) {
  const ScratchDirectory dir;
  const auto file = dir.path() / "run.csv";
  ASSERT_EQ(run_viscohyper({"run", "--csv", file.string()}, dir).status, 0);
  // "-", and standard output under another name (the capture file here).
  for (const std::string name : {"-", "/dev/stdout"}) {
    const Outcome o = run_viscohyper({"run", "--csv", name}, dir);
    ASSERT_EQ(o.status, 0) << name << ": " << o.err;
    // Equality with the file from an ordinary run shows that not one line of the summary slipped
    // into the CSV stream.
    EXPECT_EQ(o.out, read_file(file)) << name;
    EXPECT_NE(o.err.find("peak nominal stress P11"), std::string::npos) << name << ": " << o.err;
    // 101 rows are the initial state and 100 increments; the header is not counted.
    EXPECT_NE(o.err.find("wrote the CSV to standard output (101 rows)"), std::string::npos) << o.err;
  }
  // An output put in place by renaming a finished file over the target would replace this link
  // with a regular file. It must still be a link after the run that wrote to it.
  EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"run.csv"}));
}

// The program's main job needs no arguments: the embedded default case, as
// `viscohyper run` runs it, and nothing written beside it.
TEST(Cli, NoArgumentsRunTheDefaultCase) {
  const ScratchDirectory dir;
  const Outcome bare = run_viscohyper({}, dir);
  const Outcome run = run_viscohyper({"run"}, dir);
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_NE((bare.out + bare.err).find("peak nominal stress P11"), std::string::npos) << bare.out << bare.err;
  // The run time differs between two otherwise equal runs, so it is cut out up to the end of its
  // line before they are compared. If no newline follows, the count is huge and erase simply stops
  // at the end of the text.
  auto without_run_time = [](std::string text) {
    const auto at = text.find("run time ");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    return text;
  };
  EXPECT_EQ(without_run_time(bare.out), without_run_time(run.out));
  EXPECT_TRUE(dir.entries().empty());
}

// Command lines that cannot be parsed: one line, the usage exit status, and
// where to read the options.
constexpr int USAGE_ERROR_EXIT = 2;  // as the README documents it

// The status is what tells these apart from a run that started and failed, which exits with 1, so
// scripts can distinguish a wrong command line from a failed calculation.
TEST(Cli, UsageErrorsAreOneLineWithTheUsageExitStatus) {
  const ScratchDirectory dir;
  // None of the files named here is created, so each complaint has to come from the command line
  // itself before any file is opened. nan reads as a number but is refused as not finite, and 0.5
  // is refused because the bound is exclusive.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"frob"}, "\"frob\" is not a command: run, info, fit, doctor"},
      {{"run", "--state"}, "--state requires --csv (see viscohyper run --help)"},
      {{"run", "--csv"}, "--csv: 1 required FILE missing (see viscohyper run --help)"},
      {{"run", "--frob"}, "--frob (see viscohyper run --help)"},
      {{"info", "a.toml", "b.toml"}, "b.toml (see viscohyper info --help)"},
      {{"info", "--temperature", "20,nan"}, "--temperature: must be finite numbers, got \"nan\""},
      {{"info", "--temperature", "20,hot"}, "--temperature: must be finite numbers, got \"hot\""},
      {{"fit", "data.csv", "--bulk", "-3"}, "--bulk: must be a positive number, got \"-3\" (see viscohyper fit --help)"},
      {{"fit", "data.csv", "--poisson", "0.5"}, "--poisson: must lie between -1 and 0.5 (exclusive), got \"0.5\""},
  };
  for (const auto& [args, fragment] : cases) {
    const Outcome o = run_viscohyper(args, dir);
    EXPECT_EQ(o.status, USAGE_ERROR_EXIT) << fragment;
    EXPECT_EQ(o.err.rfind("viscohyper: error: ", 0), 0u) << o.err;
    // A substring search, so a message may go on after the fragment, as with the pointer to --help
    // that some rows leave out.
    EXPECT_NE(o.err.find(fragment), std::string::npos) << o.err;
    EXPECT_EQ(line_count(o.err), 1u) << o.err;
    EXPECT_EQ(o.out, "");
  }
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace viscohyper::driver

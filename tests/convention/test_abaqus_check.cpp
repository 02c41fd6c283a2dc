// viscohyper check --convention abaqus on the repository's Abaqus-convention
// library and on one library per classic fault, each forwarding to it and
// injecting exactly that fault: the failed rows and the finding that names it.
#include <gtest/gtest.h>

#include <string>

#include "check/abaqus_check.hpp"
#include "check/check_input.hpp"
#include "driver_support.hpp"

namespace viscohyper::driver::testing {
namespace {

// One library and what the check must say of it. An empty failed_row stands for a library that
// must pass, and its finding is then not looked at.
struct FaultCase {
  std::string name;
  std::string library;
  std::string failed_row;  // key of the row that fails, or "" for none
  std::string finding;     // a part of the finding's text
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// messages instead of the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class AbaqusCheck : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AbaqusCheck, FailsExactlyTheRowOfTheFaultAndNamesIt) {
  const FaultCase& c = GetParam();
  const UmatLibrary library(c.library, Convention::abaqus);
  const check::CheckInput input = check::read_check_input({});
  const check::AbaqusCheckReport report = check::run_abaqus_checks(library, input);
  // Comparing the two truth values tests both directions at once: the named row must fail and no
  // other row may. With an empty failed_row, a row that fails breaks the equality. The loop alone
  // would not notice a key that is absent from the report, but the findings required further down
  // would.
  for (const auto& row : report.rows)
    EXPECT_EQ(row.verdict == check::Verdict::fail, row.key == c.failed_row) << row.key << ": " << row.figures;
  if (c.failed_row.empty()) {
    EXPECT_TRUE(report.passed());
    EXPECT_TRUE(report.findings.empty());
    EXPECT_LT(report.worst_tangent_error, 1e-8);  // central differences of the exact tangent
    return;
  }
  // ASSERT stops the test here, as an empty list would make the search below fail with nothing to
  // show.
  ASSERT_FALSE(report.findings.empty());
  std::string all;
  for (const auto& f : report.findings) all += f.text + "\n";
  EXPECT_NE(all.find(c.finding), std::string::npos) << all;
  // One classic error, one finding: no other pattern claims the difference.
  if (c.failed_row == "tangent") {
    // Limited to the tangent row, where several patterns compete to explain one difference; the
    // contract row may have more than one finding.
    EXPECT_EQ(report.findings.size(), 1u) << all;
  }
}

// The failed row is where a fault shows, not always where it is injected. Multiplying STRESS by J
// leaves DDSDDE as it was, so the differences of the stress no longer match it and the tangent row
// fails. The case names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Libraries, AbaqusCheck,
    ::testing::Values(
        FaultCase{"the_material", VISCOHYPER_ABAQUS_TEST_LIBRARY, "", ""},
        FaultCase{"no_jaumann_terms", VISCOHYPER_ABAQUS_FAULT_NO_JAUMANN_TERMS, "tangent",
                  "exactly by a Jacobian without the Jaumann stress terms"},
        FaultCase{"kirchhoff_stress", VISCOHYPER_ABAQUS_FAULT_KIRCHHOFF_STRESS, "tangent",
                  "exactly by the Kirchhoff stress returned as the Cauchy stress (a factor J in STRESS)"},
        FaultCase{"engineering_shear", VISCOHYPER_ABAQUS_FAULT_ENGINEERING_SHEAR, "tangent",
                  "exactly by engineering versus tensor shear (a factor 2 in the shear columns)"},
        FaultCase{"missing_j", VISCOHYPER_ABAQUS_FAULT_MISSING_J, "tangent",
                  "exactly by a missing factor 1/J in DDSDDE"},
        FaultCase{"statev_beyond", VISCOHYPER_ABAQUS_FAULT_STATEV_BEYOND, "contract",
                  "wrote outside STATEV(1..24)"}),
    [](const auto& info) { return info.param.name; });

// A plain TEST can share the name AbaqusCheck with the fixture because the parameterized suite is
// registered as Libraries/AbaqusCheck; GoogleTest rejects one suite with two fixture classes.
TEST(AbaqusCheck, ACutBackRequestIsANoteNotAFailure) {
  const UmatLibrary library(VISCOHYPER_ABAQUS_PNEWDT_LIBRARY, Convention::abaqus);
  const check::AbaqusCheckReport report = check::run_abaqus_checks(library, check::read_check_input({}));
  // Asking for a smaller increment is allowed by the convention, so passed() stays true and the
  // request is reported under notes, apart from the findings.
  EXPECT_TRUE(report.passed());
  ASSERT_FALSE(report.notes.empty());
  EXPECT_NE(report.notes.front().text.find("PNEWDT = 0.5"), std::string::npos);
}

// One run of the program: its arguments, the exact exit status and one fragment of its output.
struct CommandCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string output;  // a part of standard output or standard error
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class AbaqusCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(AbaqusCommands, ExitStatusAndOutput) {
  const ScratchDirectory dir;
  std::vector<std::string> args;
  for (const auto& a : GetParam().args) args.push_back(a == "DIR" ? dir.path().string() : a);
  const Outcome o = run_viscohyper(args, dir);
  EXPECT_EQ(o.status, GetParam().status) << o.out << o.err;
  // The streams are joined, so a case does not say which of them carries its text.
  EXPECT_NE((o.out + o.err).find(GetParam().output), std::string::npos) << o.out << o.err;
}

// The statuses are 0 for success, 1 for a failed check and 2 for a usage error; a run with
// cut-backs still ends with 0. The newline inside the CSV fragments matters:
// "iterations,residual\n" matches only if no column follows residual, which shows that the default
// convention writes no energies.
INSTANTIATE_TEST_SUITE_P(
    Cli, AbaqusCommands,
    ::testing::Values(
        CommandCase{"check_passes_the_material", {"check", "--convention", "abaqus"}, 0, "all 4 checks pass"},
        CommandCase{"check_fails_a_fault",
                    {"check", "--convention", "abaqus", "--library", VISCOHYPER_ABAQUS_FAULT_MISSING_J},
                    1,
                    "1 of 4 checks fail"},
        CommandCase{"run_reports_the_energy_balance", {"run", "--convention", "abaqus"}, 0, "SSE + SCD = "},
        CommandCase{"run_writes_the_energies", {"run", "--convention", "abaqus", "--csv", "-"}, 0,
                    "iterations,residual,SSE,SCD,cutbacks\n0,0,"},
        CommandCase{"run_json_has_the_energy_balance", {"run", "--convention", "abaqus", "--json", "-"}, 0,
                    "\"convention\": \"abaqus\""},
        CommandCase{"run_reports_pnewdt_cutbacks",
                    {"run", "--convention", "abaqus", "--library", VISCOHYPER_ABAQUS_PNEWDT_LIBRARY},
                    0,
                    "cut-backs asked for by umat_ through PNEWDT < 1"},
        CommandCase{"no_predictor_in_this_convention",
                    {"run", "--convention", "abaqus", "--linear-predictor", "step-start"},
                    2,
                    "excludes"},
        CommandCase{"an_unknown_convention", {"run", "--convention", "other"}, 2, "--convention"},
        CommandCase{"calculix_is_the_default_and_has_no_energies", {"run", "--csv", "-"}, 0, "iterations,residual\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace viscohyper::driver::testing

// The check against libraries whose behaviour is known: it passes the
// material, a forwarding recorder and a correct material of another kind,
// and names the fault of each deliberately broken library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "check/check_report.hpp"
#include "check/findings.hpp"
#include "check/library_check.hpp"
#include "driver_support.hpp"
#include "platform/platform.hpp"
#include "recorded_call.h"

namespace viscohyper::driver::check {
namespace {

CheckInput default_input() { return read_check_input({}); }

std::set<std::string> keys_with(const CheckReport& report, Verdict verdict) {
  std::set<std::string> keys;
  for (const auto& row : report.rows)
    if (row.verdict == verdict) keys.insert(row.key);
  return keys;
}

std::string findings_of(const CheckReport& report, const std::string& key) {
  std::string text;
  for (const auto& f : report.findings)
    if (f.check == key) text += f.text + "\n";
  return text;
}

// The JSON's names are part of its schema and never change under one
// version; the table's are for reading.
TEST(LibraryCheck, EachVerdictHasItsTableAndJsonName) {
  struct Case {
    Verdict verdict;
    std::string_view text, json;
  };
  for (const Case& c : {Case{Verdict::pass, "pass", "pass"}, Case{Verdict::note, "note", "note"},
                        Case{Verdict::fail, "FAIL", "fail"}, Case{Verdict::not_run, "not run", "not_run"}}) {
    EXPECT_EQ(verdict_name(c.verdict), c.text);
    EXPECT_EQ(verdict_json_name(c.verdict), c.json);
  }
}

TEST(LibraryCheck, TheMaterialPassesEveryCheckWithMargins) {
  const UmatLibrary library(testing::library_file());
  const CheckReport report = run_checks(library, default_input());
  EXPECT_TRUE(report.passed()) << format_check_report(report);
  EXPECT_EQ(keys_with(report, Verdict::pass).size(), report.rows.size()) << format_check_report(report);
  EXPECT_TRUE(report.findings.empty());
  // Far inside the tolerance: the exact tangent agrees with the differences
  // to what they resolve, and the predictor call returns the start tangent.
  EXPECT_LT(report.tangent.slots[static_cast<std::size_t>(report.tangent.worst_slot())].error, 1e-9);
  EXPECT_LT(report.tangent.worst_resolution, 1e-9);
  EXPECT_FALSE(report.tangent.asymmetric());
  for (const auto& c : report.predictor.cases) EXPECT_LE(c.tangent_error, 1e-12) << c.label;
  // Every deformation, from rest and after a ramp, at three time increments.
  EXPECT_EQ(report.tangent.states.size(), 3 + checked_deformations().size() * 6);
}

TEST(LibraryCheck, TheRecorderForwardingToTheMaterialPasses) {
  // The recorder forwards only once it knows where to; without a buffer it
  // records nothing (so its bookkeeping is not at stake here).
  const platform::DynamicLibrary recorder(VISCOHYPER_RECORDER_LIBRARY);
  const auto begin = reinterpret_cast<vh_recorder_begin_function>(recorder.symbol("vh_recorder_begin"));
  ASSERT_NE(begin, nullptr);
  begin(testing::material_library().entry(), nullptr, 0);
  const UmatLibrary library(VISCOHYPER_RECORDER_LIBRARY);
  const CheckReport report = run_checks(library, default_input());
  EXPECT_TRUE(report.passed()) << format_check_report(report);
}

TEST(LibraryCheck, ACorrectMaterialOfAnotherKindPassesWithItsOwnConstantsAndStateCount) {
  CheckRequest request;
  request.constants = std::vector<double>{10.0, 1.0};  // λ, μ
  request.state_variables = 1;
  const UmatLibrary library(VISCOHYPER_LINEAR_ELASTIC_LIBRARY);
  const CheckReport report = run_checks(library, read_check_input(request));
  EXPECT_TRUE(report.passed()) << format_check_report(report);
  // A linear stress: the differences are exact to rounding.
  EXPECT_LT(report.tangent.slots[static_cast<std::size_t>(report.tangent.worst_slot())].error, 1e-10);
}

// The general layout, w1_0, w1_1, w1_2, w2_0, bulk, N, shift, T_ref, c1, c2,
// then g_n, τ_n per branch, with N branches spread over decades: every check
// passes, and a shifted one is also checked at temperatures held over the
// ramp and changing within the increment.
struct GeneralLayout {
  const char* name;
  int branches;
  int shift;  // 0 none, 1 WLF, 2 Arrhenius
};
void PrintTo(const GeneralLayout& c, std::ostream* os) { *os << c.name; }
class GeneralLayoutCheck : public ::testing::TestWithParam<GeneralLayout> {};

TEST_P(GeneralLayoutCheck, PassesEveryCheckAndShiftedAtTemperatures) {
  const GeneralLayout& c = GetParam();
  // WLF 17.44/51.6, Arrhenius E_a/R = 8000 K in degC; T_ref = 20.
  const double c1 = c.shift == 2 ? 8000.0 : 17.44, c2 = c.shift == 2 ? 273.15 : 51.6;
  std::vector<double> constants{0.4, -0.04, 0.003, 0.02, 1000.0, double(c.branches), double(c.shift), 20.0, c1, c2};
  for (int n = 0; n < c.branches; ++n) {
    constants.push_back(0.3 / c.branches);
    constants.push_back(std::pow(10.0, n - c.branches / 2.0));
  }
  CheckRequest request;
  request.constants = constants;
  request.state_variables = 6 + 6 * c.branches + (c.shift ? 2 : 0);
  const UmatLibrary library(testing::library_file());
  const CheckReport report = run_checks(library, read_check_input(request));
  EXPECT_TRUE(report.passed()) << format_check_report(report);
  std::size_t changing = 0;
  for (const auto& state : report.tangent.states)
    changing += state.label.find("within the increment") != std::string::npos;
  // Three deformations, each at three held temperatures, each also
  // followed by an increment to another temperature.
  const std::size_t at_temperatures = c.shift ? 3 * 3 * 2 : 0;
  EXPECT_EQ(report.tangent.states.size(), 3 + checked_deformations().size() * 6 + at_temperatures);
  EXPECT_EQ(changing, at_temperatures / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, GeneralLayoutCheck,
                         ::testing::Values(GeneralLayout{"one_branch_unshifted", 1, 0},
                                           GeneralLayout{"one_branch_wlf", 1, 1},
                                           GeneralLayout{"ten_branches_arrhenius", 10, 2},
                                           GeneralLayout{"twenty_branches_wlf", 20, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The driver tests' spy is a recorder of host calls, not a conforming
// material: it ignores iint and iel, leaves its call count in SDV1, writes
// stiff on every call and returns a 100 times too stiff tangent after large
// increments. The check names each of those.
TEST(LibraryCheck, TheSpyMaterialsDeliberateDeviationsAreNamed) {
  const UmatLibrary library(VISCOHYPER_SPY_LIBRARY);
  const CheckReport report = run_checks(library, default_input());
  EXPECT_EQ(keys_with(report, Verdict::fail),
            (std::set<std::string>{"tangent", "state_slots", "stress_only", "repeats"}))
      << format_check_report(report);
  EXPECT_EQ(keys_with(report, Verdict::not_run), (std::set<std::string>{"accumulation", "threads"}));
  EXPECT_NE(findings_of(report, "tangent").find("in one increment from rest"), std::string::npos)
      << findings_of(report, "tangent");
  EXPECT_NE(findings_of(report, "state_slots").find("another point's column"), std::string::npos)
      << findings_of(report, "state_slots");
  EXPECT_NE(findings_of(report, "stress_only").find("writes stiff at icmd = 3"), std::string::npos);
  EXPECT_NE(findings_of(report, "repeats").find("state variable 1"), std::string::npos) << findings_of(report, "repeats");
}

// Along a case, the driver's host loop iterates on the library's tangent:
// with one differentiated at constant J, Newton diverges towards a collapsed
// C, and the loop must say so rather than take the diverged iterate (whose
// tangent, and with it the rounding floor of the residual, is astronomical)
// for a converged one.
TEST(LibraryCheck, AlongACaseATangentWithJHeldStopsTheHostLoopAsNotConverged) {
  CheckRequest request;
  request.case_or_deck = VISCOHYPER_EXAMPLES_DIR "/relaxation.toml";
  const UmatLibrary library(VISCOHYPER_FAULT_HELD_JACOBIAN);
  const CheckReport report = run_checks(library, read_check_input(request));
  EXPECT_EQ(keys_with(report, Verdict::fail), (std::set<std::string>{"tangent", "path"}));
  EXPECT_NE(findings_of(report, "path").find("the equilibrium iterations did not converge"), std::string::npos)
      << findings_of(report, "path");
}

// A guard value reaching an output shows what the library read that the host
// did not pass: the material reads 24 state slots. Of too few constants it
// reads none (kode gives their count) and fails visibly instead.
TEST(LibraryCheck, ReadingWhatTheHostDidNotPassIsNamedByTheArray) {
  struct Short {
    std::vector<double> constants;
    int state_variables;
    std::string check, finding;
  };
  const std::vector<double> eleven{0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000};
  const Short cases[] = {
      {{eleven.begin(), eleven.end() - 1}, 24, "reference_state", "the stress is not finite at the reference state"},
      {eleven, 12, "state_slots", "placed outside the point's 12 declared state slots reached stre(1)"},
  };
  const UmatLibrary library(testing::library_file());
  for (const Short& c : cases) {
    CheckRequest request;
    request.constants = c.constants;
    request.state_variables = c.state_variables;
    const CheckReport report = run_checks(library, read_check_input(request));
    EXPECT_FALSE(report.passed());
    EXPECT_NE(findings_of(report, c.check).find(c.finding), std::string::npos) << format_check_report(report);
  }
}

struct FaultCase {
  const char* name;
  const char* library;
  const char* check;  // the one check that fails
  std::vector<std::string> finding;  // fragments of its finding
};

class BrokenLibrary : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BrokenLibrary, FailsWithTheFindingThatNamesItsFault) {
  const FaultCase& fault = GetParam();
  const UmatLibrary library(fault.library);
  const CheckReport report = run_checks(library, default_input());
  const std::string text = format_check_report(report);
  EXPECT_FALSE(report.passed());
  EXPECT_EQ(keys_with(report, Verdict::fail), std::set<std::string>{fault.check}) << text;
  const std::string findings = findings_of(report, fault.check);
  for (const auto& fragment : fault.finding) EXPECT_NE(findings.find(fragment), std::string::npos) << fragment << "\n" << text;
  // Each finding is one line of the report.
  for (const auto& f : report.findings) EXPECT_EQ(f.text.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenLibrary,
    ::testing::Values(
        FaultCase{"wrong_coefficient", VISCOHYPER_FAULT_WRONG_COEFFICIENT, "tangent",
                  {"slot 2 (1122) differs from the finite difference by 0.001 of the largest entry", "Newton will "
                                                                                                     "converge linearly"}},
        FaultCase{"held_jacobian", VISCOHYPER_FAULT_HELD_JACOBIAN, "tangent",
                  {"the tangent is the derivative of the stress with J held fixed", "∂S/∂J ⊗ J C⁻¹ is missing"}},
        FaultCase{"shear_factor", VISCOHYPER_FAULT_SHEAR_FACTOR, "tangent",
                  {"slots 7–10 (column 12: 1112, 2212, 3312, 1212) are half the finite difference",
                   "a factor 2 of the shear strain is missing on column 12"}},
        FaultCase{"slot_25", VISCOHYPER_FAULT_SLOT_25, "state_slots",
                  {"writes xstate beyond the 24 state variables it declares: slot 25 of the point's column",
                   "in 6 of 6 layouts", "another point's history is overwritten"}},
        FaultCase{"xstateini_write", VISCOHYPER_FAULT_XSTATEINI_WRITE, "xstateini",
                  {"writes xstateini (slot 1 of the point's column", "restarts every iteration"}},
        FaultCase{"stiff_at_stress_only", VISCOHYPER_FAULT_STIFF_AT_STRESS_ONLY, "stress_only",
                  {"writes stiff at icmd = 3 (slot 1", "may pass no tangent array"}},
        FaultCase{"static_counter", VISCOHYPER_FAULT_STATIC_COUNTER, "repeats",
                  {"identical calls return different results", "stre(1) (S11:", "static or global variable"}},
        FaultCase{"data_race", VISCOHYPER_FAULT_DATA_RACE, "threads",
                  {"16 threads calling at once for distinct integration points get other results",
                   "shares memory between calls"}},
        FaultCase{"ignores_ielas", VISCOHYPER_FAULT_IGNORES_IELAS, "predictor",
                  {"the library ignores ielas and evaluates the start strain with the trial J",
                   "not positive definite", "take J = √det(I + 2 emec)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The host's observation: with μ = 1.1 and K = 1000, a library that takes J
// from vj on the predictor call returns stiff(10) = −21.96 at E = 0, J = 1.025.
TEST(LibraryCheck, APredictorCallThatIgnoresIelasShowsTheNegativeShearStiffnessTheHostMet) {
  CheckRequest request;
  request.constants = std::vector<double>{0.5, 0, 0, 0.05, 0, 0, 0, 0.1, 1.0, 10.0, 1000.0};
  const UmatLibrary library(VISCOHYPER_FAULT_IGNORES_IELAS);
  const CheckReport report = run_checks(library, read_check_input(request));
  const auto& at_rest = report.predictor.cases.front();
  EXPECT_EQ(at_rest.label, "at rest, trial J = 1.025");
  EXPECT_TRUE(at_rest.ignores_ielas);
  EXPECT_FALSE(at_rest.predictor_definite);
  EXPECT_EQ(at_rest.weakest_diagonal, 9);  // slot 10, 1212
  EXPECT_NEAR(at_rest.weakest_returned, -21.96, 0.005);
  EXPECT_NEAR(at_rest.weakest_expected, 1.1, 1e-12);
  EXPECT_NE(findings_of(report, "predictor").find("slot 10 (1212) = -21.96 where the start state has 1.1"),
            std::string::npos)
      << findings_of(report, "predictor");
}

}  // namespace
}  // namespace viscohyper::driver::check

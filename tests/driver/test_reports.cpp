// The reports of run and info: the JSON carries the facts the text prints,
// at full precision; cycles dissipate what the history says they do; units
// appear only where the case declares them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>

#include "common/error.hpp"
#include "driver_support.hpp"
#include "material/law.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {

using testing::Outcome;
using testing::read_file;
using testing::run_viscohyper;
using testing::ScratchDirectory;

// The examples double as fixtures: tests below expect numbers that come from them, such as the 20
// s and 1 s periods of cyclic.toml, so editing an example can break a test.
const std::filesystem::path EXAMPLES = VISCOHYPER_EXAMPLES_DIR;

// Summary numbers are printed to 4 significant digits.
std::string shown(double value, int digits = 4) { return format_significant(value, digits); }

// A plain substring match can hit anywhere in the text, so callers add units, labels or trailing
// spaces to pin down the number they mean.
bool has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// The CSV as columns of doubles, by name.
std::map<std::string, std::vector<double>> read_columns(const std::filesystem::path& path) {
  // The header gives the names and each cell goes to the column at its position. Commas are split
  // without regard to quotes, no row may have more cells than the header, and std::stod throws on
  // a cell that does not start with a number.
  std::istringstream in(read_file(path));
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::stringstream header(line);
  for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  std::map<std::string, std::vector<double>> columns;
  while (std::getline(in, line)) {
    std::stringstream row(line);
    std::string cell;
    for (std::size_t k = 0; std::getline(row, cell, ','); ++k) columns[names[k]].push_back(std::stod(cell));
  }
  return columns;
}

struct RunOutputs {
  Outcome outcome;
  nlohmann::json json;
  std::map<std::string, std::vector<double>> csv;
};

// The report options are appended after the caller's arguments, so callers must not pass --json or
// --csv themselves. With no arguments the default case runs. File names are fixed, so a second run
// in the same directory overwrites the first. The status check is an EXPECT because a gtest ASSERT
// cannot be used in a function that returns a value; if no JSON was written, the parse throws.
RunOutputs run_with_reports(const std::vector<std::string>& args, const ScratchDirectory& dir) {
  std::vector<std::string> all{"run"};
  all.insert(all.end(), args.begin(), args.end());
  for (const std::string& extra : {std::string("--json"), (dir.path() / "run.json").string(), std::string("--csv"),
                                  (dir.path() / "run.csv").string()})
    all.push_back(extra);
  RunOutputs run;
  run.outcome = run_viscohyper(all, dir);
  EXPECT_EQ(run.outcome.status, 0) << run.outcome.err;
  run.json = nlohmann::json::parse(read_file(dir.path() / "run.json"));
  run.csv = read_columns(dir.path() / "run.csv");
  return run;
}

TEST(RunJson, CarriesTheFactsOfTheSummaryAtFullPrecision) {
  const ScratchDirectory dir;
  const RunOutputs run = run_with_reports({}, dir);
  const nlohmann::json& j = run.json;
  const std::string& summary = run.outcome.out;
  EXPECT_EQ(j["schema_version"], 1);
  EXPECT_EQ(j["command"], "run");
  EXPECT_EQ(j["units"]["stress"], "MPa");
  EXPECT_EQ(j["response"]["stress"], "P11");
  EXPECT_EQ(j["material"]["constants"]["bulk"], 1000.0);
  // This has to be an ASSERT: the steps are indexed below through a const reference, and
  // nlohmann's operator[] does not check bounds there.
  ASSERT_EQ(j["steps"].size(), 3u);

  // Full precision: the last row of the CSV holds the same doubles.
  EXPECT_EQ(j["end"]["stress"].get<double>(), run.csv.at("P11").back());
  // Exact equality is intended. It holds only if both files print enough digits for each double to
  // be read back unchanged.
  EXPECT_EQ(j["end"]["time"].get<double>(), run.csv.at("time").back());
  EXPECT_EQ(j["peak"]["stress"].get<double>(),
            *std::max_element(run.csv.at("P11").begin(), run.csv.at("P11").end()));

  // The summary's numbers, as printed from the same facts.
  EXPECT_TRUE(has(summary, "peak nominal stress P11   " + shown(j["peak"]["stress"]) + " MPa at t = " +
                               shown(j["peak"]["time"]) + " s"))
      << summary;
  const auto& hold = j["steps"][1];
  EXPECT_EQ(hold["hold"], true);
  EXPECT_TRUE(has(summary, "relaxed fraction " + shown(100.0 * hold["relaxation"]["relaxed_fraction"].get<double>(), 3) +
                               " %"))
      << summary;
  // The hold's relaxation is measured from the stress at the end of the ramp before it, so the two
  // entries must be the same number, not merely close.
  EXPECT_EQ(hold["relaxation"]["start"]["stress"], j["steps"][0]["end"]["stress"]);
  for (const auto& step : j["steps"]) {
    EXPECT_EQ(step["increments"]["converged"], step["increments"]["planned"]);
    EXPECT_EQ(step["cutbacks"], 0);
    // The two trailing spaces end the number at its table column, so a longer number that begins
    // with the same digits does not match.
    EXPECT_TRUE(has(summary, shown(step["peak"]["stress"]) + "  ")) << step["number"];
  }
  const auto& newton = j["newton"];
  EXPECT_EQ(newton["increments"], 100);
  // The iterations column counts umat_ calls per row, so its sum must give the total in the JSON.
  // Sums of small whole numbers are exact in doubles, which allows strict equality.
  EXPECT_EQ(newton["umat_calls"].get<double>(),
            std::accumulate(run.csv.at("iterations").begin(), run.csv.at("iterations").end(), 0.0));
  char line[128];
  // The expected line is rebuilt from the JSON numbers and must match the summary byte for byte,
  // including the en dash between the smallest and largest count.
  std::snprintf(line, sizeof line, "Newton: %d–%d umat_ calls per increment (mean %.2f) over 100 increments",
                newton["calls_per_increment"]["min"].get<int>(), newton["calls_per_increment"]["max"].get<int>(),
                newton["calls_per_increment"]["mean"].get<double>());
  EXPECT_TRUE(has(summary, line)) << summary;
  // One residual is recorded per call, so the hardest increment has as many as the largest call
  // count.
  EXPECT_EQ(newton["hardest_increment"]["residuals"].size(), newton["calls_per_increment"]["max"].get<std::size_t>());
}

// Parsing the whole of standard output throws if a single line of the summary is mixed in. The
// empty directory shows that "-" was not taken for a file name.
TEST(RunJson, OnStandardOutputWithTheSummaryOnStandardError) {
  const ScratchDirectory dir;
  const Outcome o = run_viscohyper({"run", (EXAMPLES / "relaxation.toml").string(), "--json", "-"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  const auto j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["title"], "Stress relaxation after a fast stretch to λ = 1.8");
  EXPECT_TRUE(has(o.err, "wrote the JSON report to standard output")) << o.err;
  EXPECT_TRUE(dir.entries().empty());
}

// A closed loop dissipates ∮ P11 dλ1 per unit reference volume in uniaxial
// tension; the report forms ∮ S:dE, which the CSV's P11 and λ1 must match
// to the trapezoidal rule's O(Δλ²) (40 increments of 0.015 per ramp).
constexpr double LOOP_RULE_RTOL = 1e-3;

TEST(Cycles, DissipateTheAreaOfTheirLoop) {
  const ScratchDirectory dir;
  const RunOutputs run = run_with_reports({(EXAMPLES / "cyclic.toml").string()}, dir);
  const auto& cycles = run.json["cycles"];
  ASSERT_EQ(cycles.size(), 4u) << "two slow and two fast loops; the rest between them is no cycle";
  const auto& t = run.csv.at("time");
  const auto& p = run.csv.at("P11");
  const auto& lambda = run.csv.at("stretch");
  for (const auto& cycle : cycles) {
    double area = 0.0;
    // Only intervals lying wholly inside the cycle count. The bounds can be compared exactly
    // because the JSON and the CSV carry the same doubles. Unloading has negative stretch steps,
    // so the sum leaves the enclosed area: 0.015 up at a mean stress of 2 adds 0.030, the same
    // step back at 1.8 takes 0.027, and 0.003 stays as dissipation.
    for (std::size_t i = 1; i < t.size(); ++i)
      if (t[i - 1] >= cycle["start_time"].get<double>() && t[i] <= cycle["end_time"].get<double>())
        area += 0.5 * (p[i - 1] + p[i]) * (lambda[i] - lambda[i - 1]);
    const double dissipated = cycle["dissipated_energy"].get<double>();
    EXPECT_GT(dissipated, 0.0);
    EXPECT_NEAR(dissipated, area, LOOP_RULE_RTOL * area) << cycle["number"];
    EXPECT_TRUE(has(run.outcome.out, shown(cycle["period"]) + " ") && has(run.outcome.out, shown(dissipated)))
        << run.outcome.out;
  }
  // Cycles 0 and 2 are the first slow and the first fast loop, so the comparison after these two
  // sets a 20 s period against a 1 s one.
  EXPECT_DOUBLE_EQ(cycles[0]["period"].get<double>(), 20.0);
  EXPECT_DOUBLE_EQ(cycles[2]["period"].get<double>(), 1.0);
  EXPECT_GT(cycles[2]["dissipated_energy"].get<double>(), cycles[0]["dissipated_energy"].get<double>())
      << "the fast loops are wider";
  EXPECT_TRUE(has(run.outcome.out, "energy dissipated per cycle, ∮ P11 dλ1 per unit reference volume"));
}

// Without viscous branches a loop returns the work it took: what is left is
// the trapezoidal rule's O(Δλ²) on ramps whose points differ (5e-4 of the
// loading work here), against 10 % dissipated by the example's branches.
constexpr double ELASTIC_LOOP_RESIDUE = 2e-3;

TEST(Cycles, AnElasticLoopDissipatesNothing) {
  const ScratchDirectory dir;
  // The three zeros switch the viscous branches off; the bare case in the units test has 0.2, 0.15
  // and 0.1 in their place. The ramps advance by 0.015, 0.02 and 0.005 per increment, so loading
  // and unloading are sampled at different stretches and the trapezoidal sums do not cancel
  // exactly.
  const auto case_file = dir.write(
      "elastic.toml", "[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0, 0, 0, 0.1, 1, 10, 1000]\n"
                      "[[step]]\nmode = \"uniaxial\"\nstretch = 1.6\ntime = 1\nincrements = 40\n"
                      "[[step]]\nmode = \"uniaxial\"\nstretch = 0.8\ntime = 1\nincrements = 40\n"
                      "[[step]]\nmode = \"uniaxial\"\nstretch = 1\ntime = 1\nincrements = 40\n");
  const RunOutputs run = run_with_reports({case_file.string()}, dir);
  ASSERT_EQ(run.json["cycles"].size(), 1u) << "out to 1.6, through 1 to 0.8 and back: one cycle of three steps";
  // Steps are numbered from one and the pair is inclusive. The crossing of stretch 1 on the way to
  // 0.8 must not close the cycle early.
  EXPECT_EQ(run.json["cycles"][0]["steps"], (nlohmann::json{1, 3}));
  double work_in = 0.0;  // loading work of the first ramp
  const auto& p = run.csv.at("P11");
  const auto& lambda = run.csv.at("stretch");
  // Row 0 is the starting state and rows 1 to 40 are the first ramp, so the loop covers exactly
  // the loading part. It relies on one CSV row per increment.
  for (std::size_t i = 1; i <= 40; ++i) work_in += 0.5 * (p[i - 1] + p[i]) * (lambda[i] - lambda[i - 1]);
  // The residue may have either sign, hence the absolute value. It is measured against the loading
  // work because the expected value is zero and offers no scale of its own.
  EXPECT_LT(std::abs(run.json["cycles"][0]["dissipated_energy"].get<double>()), ELASTIC_LOOP_RESIDUE * work_in);
}

TEST(RunSummary, NamesTheLoadsPeakUnderCreep) {
  const ScratchDirectory dir;
  // During the hold the load can exceed its value at the end of the ramp by rounding alone. A bare
  // maximum over the rows could therefore name an arbitrary moment of the hold, while the report
  // has to name the moment the load was reached.
  const RunOutputs run = run_with_reports({(EXAMPLES / "creep.toml").string()}, dir);
  // The load is reached at the end of the 0.1 s ramp and held to rounding.
  EXPECT_DOUBLE_EQ(run.json["peak"]["time"].get<double>(), 0.1);
  EXPECT_TRUE(has(run.outcome.out, "peak nominal stress P11   0.6 MPa at t = 0.1 s")) << run.outcome.out;
  const auto& creep = run.json["steps"][1]["creep"];
  EXPECT_GT(creep["deformation_change"].get<double>(), 0.0);
  EXPECT_EQ(creep["recovery"], false);
  EXPECT_EQ(run.json["steps"][3]["creep"]["recovery"], true);
  // The change agrees with the two stretches printed: 1.3170 less 1.2125 is 0.1045.
  EXPECT_TRUE(has(run.outcome.out, "λ1 crept 1.2125 → 1.317 (+0.1045) over 100 s at P11 = 0.6 MPa")) << run.outcome.out;
}

TEST(RunSummary, APrescribedCaseNeedsNoNewton) {
  const ScratchDirectory dir;
  const RunOutputs run = run_with_reports({(EXAMPLES / "simple_shear.toml").string()}, dir);
  EXPECT_TRUE(has(run.outcome.out, "Newton: none needed, every component prescribed: one umat_ call per increment"))
      << run.outcome.out;
  // With one call per increment the usual wording would print the range "1–1", which would suggest
  // iterations where none took place.
  EXPECT_FALSE(has(run.outcome.out, "1–1")) << run.outcome.out;
  EXPECT_EQ(run.json["newton"]["every_component_prescribed"], true);
  EXPECT_TRUE(run.json["newton"]["hardest_increment"].is_null());
}

// With the predictor call the report sets the run against the same case
// run without it: those numbers are the default run's own.
TEST(RunJson, LinearPredictorAgainstTheDefaultRun) {
  const ScratchDirectory plain_dir, predicted_dir;
  const RunOutputs plain = run_with_reports({}, plain_dir);
  const RunOutputs predicted = run_with_reports({"--linear-predictor", "step-start"}, predicted_dir);
  EXPECT_TRUE(plain.json["linear_predictor"].is_null());
  const auto& p = predicted.json["linear_predictor"];
  EXPECT_EQ(p["when"], "step-start");
  EXPECT_EQ(p["increments"], 2) << "the ramp and the unloading, not the hold";
  // The report makes its own comparison run without the predictor. Its counts must equal those of
  // the separate plain run above, so the predictor must not leak into the comparison.
  EXPECT_EQ(p["without"]["umat_calls"], plain.json["newton"]["umat_calls"]);
  EXPECT_EQ(p["without"]["calls_per_increment"], plain.json["newton"]["calls_per_increment"]);
  EXPECT_TRUE(p["without_stopped"].is_null());
  // Predictor calls have to be counted alike in the JSON total and in the CSV's iterations column,
  // or this sum would not agree.
  EXPECT_EQ(predicted.json["newton"]["umat_calls"].get<double>(),
            std::accumulate(predicted.csv.at("iterations").begin(), predicted.csv.at("iterations").end(), 0.0));
  char line[128];
  std::snprintf(line, sizeof line, "without it: %d–%d umat_ calls per increment (mean %.2f) over 100 increments",
                p["without"]["calls_per_increment"]["min"].get<int>(), p["without"]["calls_per_increment"]["max"].get<int>(),
                p["without"]["calls_per_increment"]["mean"].get<double>());
  EXPECT_TRUE(has(predicted.outcome.out, line)) << predicted.outcome.out;

  // Every component prescribed: still no Newton, whatever the predictor adds.
  const ScratchDirectory shear_dir;
  const RunOutputs shear = run_with_reports({(EXAMPLES / "simple_shear.toml").string(), "--linear-predictor",
                                             "every-increment"}, shear_dir);
  EXPECT_EQ(shear.json["newton"]["every_component_prescribed"], true);
  EXPECT_TRUE(shear.json["newton"]["hardest_increment"].is_null());
  // The two calls are one for the predictor and one for the stress update. A count above one
  // therefore does not mean that Newton iterated, and the hardest increment stays null.
  EXPECT_EQ(shear.json["newton"]["calls_per_increment"]["max"], 2);
  EXPECT_TRUE(has(shear.outcome.out, "one umat_ call per increment besides the predictor calls")) << shear.outcome.out;
}

TEST(Units, NothingClaimsAUnitTheCaseDoesNotDeclare) {
  const ScratchDirectory dir;
  // The case has no units table, which is the whole point: the same material and loading with
  // declared units would print them.
  const auto case_file = dir.write(
      "bare.toml", "[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\n"
                   "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 10\n");
  const RunOutputs run = run_with_reports({case_file.string(), "--plot", (dir.path() / "run.svg").string()}, dir);
  EXPECT_TRUE(run.json["units"]["stress"].is_null());
  EXPECT_TRUE(run.json["units"]["time"].is_null());
  const Outcome info = run_viscohyper({"info", case_file.string()}, dir);
  const std::string svg = read_file(dir.path() / "run.svg");
  // The plot is searched as plain text along with the two reports, which works because the SVG
  // keeps its labels as text. The last check is needed because an empty text would pass the two
  // before it.
  for (const std::string* text : {&run.outcome.out, &info.out, &svg}) {
    EXPECT_FALSE(has(*text, "MPa")) << *text;
    EXPECT_FALSE(has(*text, " s)") || has(*text, "[s]")) << *text;
    EXPECT_TRUE(has(*text, "stress unit of the constants")) << *text;
  }
}

TEST(Units, HintWhenTheShearModulusDoesNotFitTheDeclaredUnit) {
  const ScratchDirectory dir;
  struct Declared {
    const char* unit;
    // The table gives half the modulus, so the limits apply to twice this value: 0.02 MPa means
    // 0.04 and is hinted at, 0.03 means 0.06 and is not. For other units the conversion comes
    // first: 0.004 GPa gives 0.008 GPa, or 8 MPa, which fits.
    double w1_0;  // μ0 = 2 w1_0
    bool hint;
  };
  // A rubber's μ0 lies in about 0.05–50 MPa.
  for (const Declared& d : {Declared{"MPa", 0.4, false}, Declared{"MPa", 2000.0, true}, Declared{"Pa", 0.4, true},
                            Declared{"Pa", 4e5, false}, Declared{"kPa", 400.0, false}, Declared{"GPa", 0.4, true},
                            Declared{"GPa", 2.0, true}, Declared{"GPa", 0.004, false}, Declared{"psi", 100.0, false},
                            Declared{"MPa", 207.5, true}, Declared{"MPa", 12.5, false}, Declared{"MPa", 0.02, true},
                            Declared{"MPa", 0.03, false}, Declared{"furlongs", 1e9, false}}) {
    // A unit that is not recognised has no factor, and without one no hint is possible. That is
    // why furlongs stays silent even with a modulus of 2e9.
    const auto factor = megapascals_per_unit(d.unit);
    const auto hint = factor ? mu0_unit_hint(2.0 * d.w1_0, d.unit, *factor) : std::nullopt;
    EXPECT_EQ(hint.has_value(), d.hint) << d.unit << " " << d.w1_0;
    if (hint) {
      EXPECT_TRUE(has(*hint, "is the stress unit right?")) << *hint;
    }
  }
  const auto case_file =
      dir.write("pa.toml", "[units]\nstress = \"Pa\"\n[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, "
                           "0.1, 1, 10, 1000]\n[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 10\n");
  const RunOutputs run = run_with_reports({case_file.string()}, dir);
  // One pascal is 1e-6 MPa, so 0.84 Pa is the 8.4e-07 MPa shown in brackets. The same note has to
  // reach the run summary, the JSON and the info report.
  EXPECT_TRUE(has(run.outcome.out, "note      μ0 = 0.84 Pa (8.4e-07 MPa) is far below")) << run.outcome.out;
  ASSERT_EQ(run.json["material"]["notes"].size(), 1u);
  const Outcome info = run_viscohyper({"info", case_file.string()}, dir);
  EXPECT_TRUE(has(info.out, "is the stress unit right?")) << info.out;
}

TEST(InfoJson, CarriesTheFactsOfTheTextReport) {
  const ScratchDirectory dir;
  // With the JSON on standard output the text report moves to standard error, so one call yields
  // both forms of the same facts.
  const Outcome o = run_viscohyper({"info", "--json", "-"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  const auto j = nlohmann::json::parse(o.out);
  const std::string& text = o.err;
  EXPECT_EQ(j["schema_version"], 1);
  EXPECT_EQ(j["command"], "info");
  EXPECT_DOUBLE_EQ(j["elasticity"]["initial_shear_modulus"].get<double>(), 0.84);
  // Six digits are asked for because the material is nearly incompressible: a bulk modulus of 1000
  // and a shear modulus of 0.84 give about 0.49958, which four digits would round to 0.4996.
  EXPECT_TRUE(has(text, "ν0 = (3K − 2μ0)/(2(3K + μ0)) = " + shown(j["elasticity"]["poisson_ratio"], 6))) << text;
  EXPECT_TRUE(has(text, "(1 + Σg = " + shown(j["viscoelasticity"]["instantaneous_factor"]) + ")"));
  ASSERT_EQ(j["viscoelasticity"]["spectrum"].size(), 3u);
  EXPECT_EQ(j["viscoelasticity"]["spectrum"][2]["tau"], 10.0);
  ASSERT_EQ(j["stability"]["modes"].size(), 3u);
  // The text's stability table, from the same ranges.
  const auto& equibiaxial = j["stability"]["modes"][1];
  EXPECT_EQ(equibiaxial["mode"], "equibiaxial");
  const auto& instantaneous = equibiaxial["instantaneous"];
  // The lower limit was found inside the scan, while the upper one is only where the scan stops.
  // The text marks the difference with "≤ 10*", so the 10 is not to be read as a computed
  // stability limit.
  EXPECT_FALSE(instantaneous["lower"]["scan_end"].get<bool>());
  EXPECT_TRUE(instantaneous["upper"]["scan_end"].get<bool>());
  EXPECT_TRUE(has(text, shown(instantaneous["lower"]["stretch"]) + " < λ ≤ 10*")) << text;
  EXPECT_EQ(j["stability"]["scan"], (nlohmann::json{0.1, 10.0}));
}

}  // namespace
}  // namespace viscohyper::driver

// Test data as spreadsheets, test machines and analysers write them, each
// slip in a small file of tests/fit/data/, through fit and run --data: read
// for what it is, or refused with one line naming file, line and value, a
// non-zero exit and nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/error.hpp"
#include "input/measurements.hpp"
#include "fit_support.hpp"
#include "input/measured_data.hpp"
#include "input/case_file.hpp"

namespace viscohyper::driver {
namespace {

using testing::read_file;
using testing::run_program;
using testing::ScratchDirectory;

// Ends in a slash because the rows below append bare file names. The same path is spelled out in
// the expected messages, so the program must print it exactly as it was given on the command line.
const std::string DATA = std::string(VISCOHYPER_SOURCE_DIR) + "/tests/fit/data/";
const std::string TRELOAR = std::string(VISCOHYPER_SOURCE_DIR) + "/data/treloar-1944/uniaxial.csv";
const std::string EXAMPLES = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/";
const std::string LIBRARY_OPTION = testing::library_file().string();

// The report's line that starts with `prefix`, or "".
std::string line_of(const std::string& report, const std::string& prefix) {
  // Takes the first match and drops the newline. A missing line gives the same "" as an empty one,
  // so a caller comparing two results must also check that one of them was found.
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(prefix, 0) == 0) return line;
  return "";
}

// The two leading spaces belong to the key: line_of matches only at the very start of a line, so a
// change of the report's indentation must be made here too.
const std::string MU0 = "  initial shear modulus μ0 = ";

// One row of the table below, filled by position, so a new field must go where the existing
// initialisers still line up. `command` stands last with a default, and only the rows for run
// spell it out.
struct Reading {
  const char* name;
  std::vector<std::string> arguments;  // after "fit" (or "run" when `command` says)
  int status;
  std::string same_mu0_as;   // a uniaxial curve whose fit's μ0 line the run must print ("": no check)
  std::string in_report;     // a line of the report ("": none) ...
  // Given without the "viscohyper: error: " prefix and the final newline, which the test adds. It
  // is compared only when `status` is not 0.
  std::string error;         // ... or the whole error line
  const char* command = "fit";
};

class FitReading : public ::testing::TestWithParam<Reading> {};

// Builds one command line from the row, runs the program and then takes one of two paths. An
// expected failure checks the error text and the empty directory and returns; an expected success
// looks for the report line and compares μ0 with a second fit.
TEST_P(FitReading, ReadsWhatTheFileIsOrRefusesIt) {
  const Reading& c = GetParam();
  const ScratchDirectory dir;
  std::vector<std::string> arguments{c.command};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  // Each row asks for an output file, also those that must fail: without one, the empty directory
  // checked below would prove nothing. fit writes TOML and run writes a plot, so name and option
  // both follow the command.
  const std::string output = (dir.path() / (std::string(c.command) == "fit" ? "out.toml" : "out.png")).string();
  arguments.insert(arguments.end(), {std::string(c.command) == "fit" ? "--toml" : "--plot", output, "--library",
                                     LIBRARY_OPTION});
  const auto run = run_program(dir, arguments);
  EXPECT_EQ(run.status, c.status) << run.err;
  // Branches on the expected status, not on the actual one: a run that ends otherwise is still
  // held against what its row expects, which shows more than the status alone.
  if (c.status != 0) {
    // Equality with the whole of stderr, so an extra warning or a second line fails as well.
    EXPECT_EQ(run.err, "viscohyper: error: " + c.error + "\n");
    EXPECT_TRUE(dir.entries().empty()) << "nothing written on failure";
    return;
  }
  // Joins both streams, so a row need not say on which one its line appears.
  const std::string report = run.out + run.err;
  if (!c.in_report.empty()) {
    // The added newline pins the end of the line: "fields separated by tabs" does not match if
    // more text follows on that line.
    EXPECT_NE(report.find(c.in_report + "\n"), std::string::npos) << report;
  }
  if (!c.same_mu0_as.empty()) {
    // The reference fit needs the kind of test declared, hence the header line put before the
    // curve's own text. The file may go into the scratch directory because the check that it is
    // empty has already returned.
    const auto file = dir.write("reference.csv", "# test = uniaxial\n" + read_file(c.same_mu0_as));
    const auto reference = run_program(dir, {"fit", file.string(), "--library", LIBRARY_OPTION});
    ASSERT_EQ(reference.status, 0) << reference.err;
    // Compares printed text, so the two fits must agree to the digits the report shows, not to the
    // last bit.
    EXPECT_EQ(line_of(report, MU0), line_of(reference.out, MU0));
    // Without this, a report that lost its μ0 line in both runs would pass, as "" equals "".
    EXPECT_NE(line_of(report, MU0), "");
  }
}

// Rows naming TRELOAR must give that curve's μ0 however the file writes it, so a misread
// separator, column or unit shows up as another modulus. For example, strain_percent 2 has to
// become λ = 1 + 2/100 = 1.02, while 0.02 under "stretch" lies below 0.05 and is refused. The
// names become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, FitReading,
    ::testing::Values(
        Reading{"SemicolonsAndDecimalCommas", {DATA + "semicolons-decimal-commas.csv"}, 0, TRELOAR,
                "  " + DATA + "semicolons-decimal-commas.csv: fields separated by semicolons, decimal commas", ""},
        Reading{"TabsQuotesTrailingTabsExtraColumns", {DATA + "tabs-quotes-extra-columns.csv"}, 0, TRELOAR,
                "  " + DATA + "tabs-quotes-extra-columns.csv: fields separated by tabs", ""},
        Reading{"ColumnsChosenByNumber", {DATA + "tabs-quotes-extra-columns.csv", "--columns", "2,3"}, 0, TRELOAR, "",
                ""},
        Reading{"ColumnsChosenByName", {DATA + "tabs-quotes-extra-columns.csv", "--columns", "stretch,Nominal stress [MPa]"},
                0, TRELOAR, "", ""},
        Reading{"ColumnThatIsNone",
                {DATA + "tabs-quotes-extra-columns.csv", "--columns", "stretch,stress"}, 1, "", "",
                DATA + "tabs-quotes-extra-columns.csv:3: --columns: no column named \"stress\" (the header names "
                       "\"Force [N]\", \"Stretch\", \"Nominal stress [MPa]\", \"Remark\")"},
        Reading{"StrainPercent", {DATA + "strain-percent.csv"}, 0, TRELOAR,
                "  " + DATA + "strain-percent.csv: the column \"strain_percent\" read as engineering strain in %: λ = 1 + "
                              "ε/100",
                ""},
        Reading{"StretchColumnHoldingStrain", {DATA + "stretch-column-is-strain.csv"}, 1, "", "",
                DATA + "stretch-column-is-strain.csv:4: stretch 0.02 in the column \"stretch\" is no stretch of rubber "
                       "(0.05 to 15): looks like strain, not stretch: name the column strain or strain_percent"},
        Reading{"CreepInEngineeringStrain", {DATA + "creep-engineering-strain.toml"}, 0, "",
                "  " + DATA + "creep-engineering-strain.csv: the column \"eng_strain\" read as engineering strain: λ = 1 + ε",
                ""},
        Reading{"KilopascalsDeclaredMegapascals", {DATA + "uniaxial-kpa.csv", "--stress-unit", "MPa"}, 0, TRELOAR,
                "  " + DATA + "uniaxial-kpa.csv: stresses converted from kPa to MPa (× 0.001)", ""},
        Reading{"UnitCaseOfItsFirstLetterKept", {DATA + "uniaxial-kpa.csv", "--stress-unit", "Mpa"}, 0, TRELOAR,
                "  units: stress in MPa (--stress-unit)", ""},
        Reading{"UnknownDeclaredUnit", {DATA + "uniaxial-kpa.csv", "--stress-unit", "fortnight"}, 1, "", "",
                "--stress-unit: unknown stress unit \"fortnight\" (known: Pa, kPa, MPa, GPa, N/mm², N/mm^2, N/mm2, N/m², "
                "N/m^2, N/m2, psi, ksi, bar, mbar, kgf/cm², kgf/cm^2; the first letter's case tells milli from mega)"},
        Reading{"UnknownUnitInAUnitsRow", {DATA + "unknown-stress-unit.csv"}, 1, "", "",
                DATA + "unknown-stress-unit.csv:3: unknown stress unit \"kips\" under the column \"nominal_stress\" "
                       "(known: Pa, kPa, MPa, GPa, N/mm², N/mm^2, N/mm2, N/m², N/m^2, N/m2, psi, ksi, bar, mbar, "
                       "kgf/cm², kgf/cm^2)"},
        Reading{"UnitsRowWithTemperatureAndSet", {DATA + "dma-units-row-temperature.csv"}, 0, "",
                "  units: stress in MPa (the data's column headers), time in s (dma frequencies in Hz)", ""},
        // An analyser's sweep is shifted to a master curve, not refused.
        Reading{"TemperatureSweepShiftedToAMasterCurve", {DATA + "dma-temperature-sweep.csv"}, 0, "",
                "  dynamic data: 15 points at 3 temperatures", ""},
        Reading{"ShuffledMasterCurveWithOverlaps", {DATA + "dma-master-curve-shuffled.csv"}, 0, "",
                "  " + DATA + "dma-master-curve-shuffled.csv: rows sorted by frequency (the file's order is that of its "
                              "segments)",
                ""},
        Reading{"RunDataInKilopascalsAndMinutes",
                {EXAMPLES + "relaxation.toml", "--data", DATA + "run-data-kpa-minutes.csv"}, 0, "", "", "", "run"},
        Reading{"RunDataWithUnknownUnit", {EXAMPLES + "relaxation.toml", "--data", DATA + "unknown-stress-unit.csv"}, 1,
                "", "",
                DATA + "unknown-stress-unit.csv:3: unknown unit \"kips\" under \"nominal_stress\"", "run"}),
    [](const auto& info) { return std::string(info.param.name); });

// A curve read from a strain column is the one its stretches give; a
// shuffled master curve is its rows sorted, segments and all.
TEST(FitReading, StrainAndShuffledFilesGiveTheCurvesTheyHold) {
  const TestCurve stretch = read_test_curve(DATA + "creep-beyond-tension.csv");
  const TestCurve strain = read_test_curve(DATA + "creep-engineering-strain.csv");
  // Must stop the test on a mismatch, since the loop indexes both curves with one counter.
  ASSERT_EQ(strain.points.size(), stretch.points.size());
  for (std::size_t i = 0; i < strain.points.size(); ++i) {
    EXPECT_EQ(strain.points[i].x, stretch.points[i].x);
    // The times are compared exactly, but the stretch is computed as 1 + ε and may differ from the
    // written one in its last bits.
    EXPECT_NEAR(strain.points[i].measured, stretch.points[i].measured, 1e-12);
  }
  const TestCurve shuffled = read_test_curve(DATA + "dma-master-curve-shuffled.csv");
  // Equal neighbours pass, which overlapping segments need when they share a frequency.
  EXPECT_TRUE(std::is_sorted(shuffled.points.begin(), shuffled.points.end(),
                             [](const DataPoint& a, const DataPoint& b) { return a.x < b.x; }));
  ASSERT_EQ(shuffled.segments.size(), shuffled.points.size());
  // Each row keeps its segment and its line through the sort.
  const std::string text = read_file(DATA + "dma-master-curve-shuffled.csv");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (std::size_t i = 0; i < shuffled.points.size(); ++i) {
    const std::string& line = lines[static_cast<std::size_t>(shuffled.points[i].line - 1)];
    // Relies on the file's layout, with frequency in the first column and the segment as a plain
    // integer in the last. The exact comparison holds because the frequency is read without
    // conversion.
    EXPECT_EQ(std::stod(line.substr(0, line.find(','))), shuffled.points[i].x);
    EXPECT_EQ(line.substr(line.rfind(',') + 1), std::to_string(static_cast<int>(shuffled.segments[i])));
  }
  const TestCurve analyser = read_test_curve(DATA + "dma-units-row-temperature.csv");
  EXPECT_EQ(analyser.temperature_unit, "C");
  // One temperature per point, even though all are the same 23.
  EXPECT_EQ(analyser.temperatures, std::vector<double>(analyser.points.size(), 23.0));
  EXPECT_EQ(analyser.units.stress, "MPa");
}

// The JSON report says what the text one does: the file's units and the conversion.
TEST(FitReading, JsonCarriesTheConversionAndTheNotes) {
  const ScratchDirectory dir;
  // With "--json -" the report goes to stdout, and parsing throws if anything else is printed
  // there.
  const auto run = run_program(dir, {"fit", DATA + "uniaxial-kpa.csv", "--stress-unit", "MPa", "--json", "-",
                                     "--library", LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  // The fit's units are the declared ones, while file_units keeps what the file was written in.
  EXPECT_EQ(j["units"]["stress"], "MPa");
  EXPECT_EQ(j["data"][0]["file_units"]["stress"], "kPa");
  EXPECT_EQ(j["data"][0]["conversion"], "stresses converted from kPa to MPa (× 0.001)");
  const auto strain = run_program(dir, {"fit", DATA + "strain-percent.csv", "--json", "-", "--library", LIBRARY_OPTION});
  ASSERT_EQ(strain.status, 0) << strain.err;
  // Compares the whole array, so an additional note fails too.
  EXPECT_EQ(nlohmann::json::parse(strain.out)["data"][0]["notes"],
            nlohmann::json::array({"the column \"strain_percent\" read as engineering strain in %: λ = 1 + ε/100"}));
}

// run --data of kPa and minutes over an MPa and seconds case: on the case's axes.
TEST(FitReading, RunDataIsConvertedToTheCaseUnits) {
  const Case c = read_case_file(EXAMPLES + "relaxation.toml");
  MeasuredData data = read_measured_data(DATA + "run-data-kpa-minutes.csv");
  // Reading alone converts nothing: the data still carry the file's units here.
  EXPECT_EQ(data.units.stress, "kPa");
  EXPECT_EQ(data.units.time, "min");
  // Must be a copy taken before the conversion, which changes `data` in place; a reference would
  // compare the converted point with itself.
  const auto first = data.points.front();
  convert_to_case_units(c, data);
  // Minutes to seconds and kPa to MPa: a point at 2 min and 500 kPa becomes 120 s and 0.5 MPa.
  EXPECT_DOUBLE_EQ(data.points.front().first, first.first * 60.0);
  EXPECT_DOUBLE_EQ(data.points.front().second, first.second * 1e-3);
}

}  // namespace
}  // namespace viscohyper::driver

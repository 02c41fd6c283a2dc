// The fitted constants as written for the user: the deck fragment reads back
// through the driver's deck reader, and the [material] block through its case
// reader, to the same doubles.
#include <gtest/gtest.h>

#include <cmath>

#include "input/case_file.hpp"
#include "driver_support.hpp"
#include "fit/fit_report.hpp"

namespace viscohyper::driver {
namespace {

FitResult awkward_result() {
  FitResult result;
  // Values whose shortest round-trip text is long, tiny or has an exponent.
  result.constants = {1.0 / 3.0, -2.5e-3, 1e-7, 0.04, 0.3, 0.0, 0.1, 0.1, 1.0, 12.5, 2.0 / 3.0 * 1e3};
  return result;
}

FitInput some_input() {
  FitInput input;
  TestCurve curve;
  curve.source = "u.csv";
  curve.points.push_back({1.1, 0.1, 0.0, 2});
  input.curves.push_back(curve);
  return input;
}

TEST(FitOutputs, DeckFragmentReadsBackToTheSameConstants) {
  const FitResult result = awkward_result();
  const std::string deck = deck_fragment(some_input(), result);
  const UserMaterial material = testing::deck_user_material(deck, "", "fragment.inp");
  EXPECT_EQ(material.name, "@VISCOHYPER");
  ASSERT_EQ(material.sets.size(), 1u);
  EXPECT_EQ(material.sets[0].values, result.constants);
  EXPECT_EQ(material.depvar, STATE_VARIABLE_COUNT);
  // Eight values on the first data line, three on the second.
  EXPECT_NE(deck.find("*USER MATERIAL, CONSTANTS=11\n 0.3333333333333333, -0.0025, 1e-07, 0.04, 0.3, 0, 0.1, 0.1,\n"
                      " 1, 12.5, 666.6666666666666\n*DEPVAR\n 24\n"),
            std::string::npos)
      << deck;
}

TEST(FitOutputs, MaterialBlockIsACaseFileMaterial) {
  const FitResult result = awkward_result();
  const std::string text = material_toml_block(some_input(), result) +
                           "[[step]]\nmode = \"uniaxial\"\nstretch = 1.2\ntime = 1\nincrements = 1\n";
  const Case c = parse_case(text, "fitted.toml");
  EXPECT_EQ(c.material.constants, result.constants);
}

// The writer both paths of the fit hand their material record to: the
// classic eleven constants for three branches without shift, else the
// general layout (a shifted one; nineteen branches, 48 constants, a full
// last data line); each reads back through the deck reader and the case
// reader to the record's constants, with the units.
TEST(FitOutputs, EitherLayoutOfAFittedRecordReadsBack) {
  const auto record = [](int branches, TemperatureShift shift) {
    MaterialRecord r;
    r.hyperelastic = {0.3, -0.01, 2e-4, 0.02};
    r.bulk = 1500.0;
    for (int n = 0; n < branches; ++n) r.branches.push_back({0.05 * (n + 1), 0.5 * std::pow(10.0, n - 6.0)});
    r.shift = shift;
    return r;
  };
  FitInput input = some_input();
  input.units = {"MPa", "s"};
  for (const auto& [material, count] :
       {std::pair{record(3, {}), 11}, {record(3, {ShiftKind::wlf, 20.0, 8.86, 101.6}), 16}, {record(19, {}), 48}}) {
    const Constants expected = encode_constants(material, LayoutChoice::classic_when_possible);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(count));
    const std::string deck = deck_fragment(input, material);
    const UserMaterial read = testing::deck_user_material(deck, "", "fragment.inp");
    ASSERT_EQ(read.sets.size(), 1u) << deck;
    EXPECT_EQ(read.sets[0].values, expected) << deck;
    EXPECT_EQ(read.depvar, state_variable_count(material, LayoutChoice::classic_when_possible)) << deck;
    const std::string toml = material_toml_block(input, material);
    const Case c = parse_case(toml, "fitted.toml");
    EXPECT_EQ(c.material.constants, expected) << toml;
    EXPECT_EQ(c.units.stress, "MPa") << toml;
    EXPECT_EQ(c.units.time, "s") << toml;
  }
}

// The plot's stress axis is set by the data and the modes fitted to them; a
// mode predicted without data is drawn over it (dashed) but cannot stretch it,
// and every fitted curve's key says which fit it shows.
struct PlotKeys {
  const char* name;
  std::vector<TestKind> measured;  // modes with data, to λ = 2
  bool joint;
  std::vector<std::string> axis_setting;  // series drawn without noautoscale
  std::vector<std::string> drawn_only;    // series drawn with noautoscale
};
void PrintTo(const PlotKeys& p, std::ostream* os) { *os << p.name; }

class FitPlot : public ::testing::TestWithParam<PlotKeys> {};

// The "plot" clause of a series with this title, or "" when none has it.
std::string series_line(const std::string& script, const std::string& title) {
  const auto at = script.find("title '" + title + "'");
  if (at == std::string::npos) return "";
  const auto begin = script.rfind('\n', at);
  return script.substr(begin + 1, at - begin - 1);
}

TEST_P(FitPlot, OnlyDataAndFittedModesSetTheStressAxis) {
  const PlotKeys& p = GetParam();
  FitInput input;
  input.title = "plot";
  for (const TestKind kind : p.measured) {
    TestCurve curve;
    curve.kind = kind;
    curve.source = "data.csv";
    for (const double stretch : {1.0, 1.5, 2.0}) curve.points.push_back({stretch, stretch - 1.0, 0.0, 2});
    input.curves.push_back(curve);
  }
  FitResult result;
  result.constants = {0.16, 0.0, 0.0, 0.01, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1000.0};
  if (p.joint) result.joint = StageResult{};
  const std::string script =
      fit_plot_script(testing::material_library(), input, result, "plot.dat", "plot.png", PlotFormat::png).script;
  for (const auto& title : p.axis_setting) {
    const std::string line = series_line(script, title);
    ASSERT_FALSE(line.empty()) << title << "\n" << script;
    EXPECT_EQ(line.find("noautoscale"), std::string::npos) << line;
  }
  for (const auto& title : p.drawn_only) {
    const std::string line = series_line(script, title);
    ASSERT_FALSE(line.empty()) << title << "\n" << script;
    EXPECT_NE(line.find("noautoscale"), std::string::npos) << line;
  }
  EXPECT_EQ(script.find(p.joint ? "staged fit" : "joint fit"), std::string::npos) << script;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FitPlot,
    ::testing::Values(
        PlotKeys{"uniaxial_alone_staged", {TestKind::uniaxial}, false,
                 {"uniaxial data", "uniaxial, staged fit"},
                 {"equibiaxial predicted by the staged fit (no data)", "planar predicted by the staged fit (no data)"}},
        PlotKeys{"uniaxial_alone_joint", {TestKind::uniaxial}, true,
                 {"uniaxial data", "uniaxial, joint fit"},
                 {"equibiaxial predicted by the joint fit (no data)", "planar predicted by the joint fit (no data)"}},
        PlotKeys{"every_mode", {TestKind::uniaxial, TestKind::equibiaxial, TestKind::planar}, false,
                 {"uniaxial, staged fit", "equibiaxial, staged fit", "planar, staged fit", "planar data"},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace viscohyper::driver

// The fitted constants as written for the user: the deck fragment reads back
// through the driver's deck reader, and the [material] block through its case
// reader, to the same doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "input/case_file.hpp"
#include "driver_support.hpp"
#include "fit/fit_plot.hpp"
#include "fit/fit_report.hpp"
#include "fit/sweep_fit.hpp"
#include "input/measurements.hpp"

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

const PlotSeries* series_titled(const PlotPanel& panel, const std::string& title) {
  for (const PlotSeries& s : panel.series)
    if (s.title == title) return &s;
  return nullptr;
}

TEST_P(FitPlot, OnlyDataAndFittedModesSetTheStressAxis) {
  const PlotKeys& p = GetParam();
  FitInput input;
  input.title = "plot";
  for (const TestKind kind : p.measured) {
    TestCurve curve;
    curve.kind = kind;
    curve.source = "data.csv";
    // Softer than the material below: its curves, not the data, reach the top.
    for (const double stretch : {1.0, 1.5, 2.0}) curve.points.push_back({stretch, 0.2 * (stretch - 1.0), 0.0, 2});
    input.curves.push_back(curve);
  }
  FitResult result;
  result.constants = {0.16, 0.0, 0.0, 0.01, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1000.0};
  if (p.joint) result.joint = StageResult{};
  const Plot plot = fit_plot(testing::material_library(), input, result);
  ASSERT_FALSE(plot.panels.empty());
  const PlotPanel& tension = plot.panels.front();
  const PanelRanges ranges = axis_ranges(tension);
  for (const auto& title : p.axis_setting) {
    const PlotSeries* s = series_titled(tension, title);
    ASSERT_NE(s, nullptr) << title;
    EXPECT_TRUE(s->sets_axes) << title;
  }
  // A prediction left out of the ranges: the stiffer modes run above the
  // top of the axis the data and the fitted mode set, drawn clipped there.
  double predicted_top = -INFINITY;
  for (const auto& title : p.drawn_only) {
    const PlotSeries* s = series_titled(tension, title);
    ASSERT_NE(s, nullptr) << title;
    EXPECT_FALSE(s->sets_axes) << title;
    for (const auto& point : s->points) predicted_top = std::max(predicted_top, point.second);
  }
  if (!p.drawn_only.empty()) {
    EXPECT_GT(predicted_top, ranges.y.high);
  }
  PlotPanel setting_only = tension;
  std::erase_if(setting_only.series, [](const PlotSeries& s) { return !s.sets_axes; });
  EXPECT_EQ(axis_ranges(setting_only).y.high, ranges.y.high);
  EXPECT_EQ(axis_ranges(setting_only).y.low, ranges.y.low);
  const std::string script = plot_script(plot, "plot.dat", "plot.png", PlotFormat::png).script;
  EXPECT_NE(script.find("set yrange [" + format_number(ranges.y.low) + ":"), std::string::npos) << script;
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

// The example fits' plots: a panel for each kind of test, the time axes of
// relaxation and creep logarithmic where they span decades, tan δ on a
// logarithmic axis of its own, and every key clear of the data.
struct ExampleFitPlot {
  const char* file;  // in examples/fit-treloar
  std::vector<std::string> x_labels;
  std::vector<bool> log_x;
};
void PrintTo(const ExampleFitPlot& e, std::ostream* os) { *os << e.file; }

class FitPlotOfExample : public ::testing::TestWithParam<ExampleFitPlot> {};

TEST_P(FitPlotOfExample, ShowsEachTestWithKeysClearOfTheData) {
  const ExampleFitPlot& e = GetParam();
  const FitInput input = read_fit_case(std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/" + e.file);
  FitResult result;
  // A viscous material near the examples' fits: the curves need not match.
  result.constants = {0.18, -0.004, 0.0001, 0.0036, 0.2, 0.15, 0.05, 0.1, 1.0, 10.0, 1864.0};
  const Plot plot = fit_plot(testing::material_library(), input, result);
  ASSERT_EQ(plot.panels.size(), e.x_labels.size());
  const std::vector<KeyPlacement> keys = key_placements(plot);
  for (std::size_t k = 0; k < plot.panels.size(); ++k) {
    const PlotPanel& panel = plot.panels[k];
    EXPECT_EQ(panel.x_label.substr(0, e.x_labels[k].size()), e.x_labels[k]);
    EXPECT_EQ(panel.log_x, e.log_x[k]) << panel.x_label;
    EXPECT_TRUE(key_is_clear(panel, keys[k])) << panel.x_label;
    for (const PlotSeries& series : panel.series) {
      const bool tan_delta = series.title.starts_with("tan δ");
      EXPECT_EQ(series.second_axis, tan_delta) << series.title;
      if (tan_delta) {
        EXPECT_TRUE(panel.log_y && panel.log_y2);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, FitPlotOfExample,
    ::testing::Values(ExampleFitPlot{"fit.toml", {"stretch"}, {false}},
                      ExampleFitPlot{"viscous.toml", {"stretch", "time"}, {false, true}},
                      ExampleFitPlot{"creep-dma.toml", {"stretch", "time", "frequency"}, {false, true, true}}),
    [](const auto& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The shipped sweep's plot: the master curve on a logarithmic reduced-time
// axis, its segments as points under the spectrum's line, the shift factors
// with both laws, and every key clear of the data.
TEST(SweepPlot, MasterCurveAndShiftFactorsWithKeysClear) {
  const FitInput input = read_fit_case(std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-sweep/relaxation-sweep.toml");
  const SweepFitResult result = fit_sweep(input, {}, std::nullopt, std::nullopt, DEFAULT_POISSON);
  const Plot plot = sweep_plot(input, result);
  ASSERT_EQ(plot.panels.size(), 2u);
  const PlotPanel& master = plot.panels[0];
  EXPECT_TRUE(master.log_x);
  EXPECT_TRUE(master.x_label.starts_with("reduced time")) << master.x_label;
  ASSERT_GE(master.series.size(), 3u);  // the segments, then the spectrum
  for (std::size_t k = 0; k + 1 < master.series.size(); ++k) EXPECT_FALSE(master.series[k].lines);
  EXPECT_TRUE(master.series.back().lines);
  std::vector<std::string> shift_titles;
  for (const PlotSeries& s : plot.panels[1].series) shift_titles.push_back(s.title.substr(0, s.title.find(' ')));
  EXPECT_EQ(shift_titles, (std::vector<std::string>{"from", "WLF", "Arrhenius"}));
  const std::vector<KeyPlacement> keys = key_placements(plot);
  for (std::size_t k = 0; k < plot.panels.size(); ++k) EXPECT_TRUE(key_is_clear(plot.panels[k], keys[k])) << k;
}

}  // namespace
}  // namespace viscohyper::driver

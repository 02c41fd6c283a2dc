// The plots of a run: each shows the test the case runs, keys never cover
// data, units are the declared ones, and measured points land on the panel
// whose axes they share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "input/case_file.hpp"
#include "common/error.hpp"
#include "driver_support.hpp"
#include "host/simulation.hpp"
#include "input/measured_data.hpp"
#include "report/plot.hpp"
#include "report/cycles.hpp"
#include "run/run_plot.hpp"

namespace viscohyper::driver {
namespace {

using testing::material_library;
using testing::ScratchDirectory;

const std::filesystem::path EXAMPLES = VISCOHYPER_EXAMPLES_DIR;

bool has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

std::vector<std::string> key_entries(const PlotPanel& panel) {
  std::vector<std::string> titles;
  for (const auto& s : panel.series)
    if (!s.title.empty()) titles.push_back(s.title);
  return titles;
}

PlotPanel panel_of(std::vector<std::pair<double, double>> points, bool log_x = false, std::string title = "data") {
  PlotPanel panel;
  panel.log_x = log_x;
  panel.series.push_back({std::move(points), "with lines", std::move(title), true});
  return panel;
}

TEST(PlotKey, GoesWhereThereIsNoData) {
  std::vector<std::pair<double, double>> rising, falling, everywhere;
  for (int k = 0; k <= 100; ++k) {
    const double x = k / 100.0;
    rising.emplace_back(x, x);
    falling.emplace_back(x, 1.0 - x);
  }
  for (int i = 0; i <= 20; ++i)
    for (int j = 0; j <= 20; ++j) everywhere.emplace_back(i / 20.0, (i % 2 ? 20 - j : j) / 20.0);
  // A rising line leaves the top left free, a falling one the top right.
  const KeyPlacement up = place_key(panel_of(rising));
  EXPECT_LT(up.left, 0.1);
  EXPECT_GT(up.top, 0.9);
  const KeyPlacement down = place_key(panel_of(falling));
  EXPECT_GT(down.left, 0.5);
  EXPECT_GT(down.top, 0.9);
  // Data in every corner: the range grows upwards and the key goes above them.
  const PlotPanel full = panel_of(everywhere);
  const KeyPlacement raised = place_key(full);
  EXPECT_GT(raised.y.high, 1.1);
  for (const PlotPanel* panel : {&full}) EXPECT_TRUE(key_is_clear(*panel, raised));
  // The judge itself: a key placed over the line is not clear.
  KeyPlacement over = up;
  over.left = 0.4;
  over.top = 0.6;
  EXPECT_FALSE(key_is_clear(panel_of(rising), over));
  // A line between two far points crosses the box its points miss.
  EXPECT_FALSE(key_is_clear(panel_of({{0.0, 0.0}, {1.0, 1.0}}), over));
  // Points drawn alone leave the space between them free.
  PlotPanel scattered = panel_of({{0.0, 0.0}, {1.0, 1.0}});
  scattered.series[0].lines = false;
  EXPECT_TRUE(key_is_clear(scattered, over));
}

// Where the key goes is judged in each series' own axis coordinates: a
// logarithmic axis, and the second y axis with its own range. Each case
// puts a line across the top band of the graph only when measured on the
// right axis, so the key must keep below it; `below` is that line's height
// in graph coordinates, worked by hand from the ranges the writer sets.
struct KeyAxisCase {
  const char* name;
  PlotPanel panel;
  double below;
};
void PrintTo(const KeyAxisCase& k, std::ostream* os) { *os << k.name; }

PlotPanel logarithmic_top_line() {
  // y from 1 to 500 on a log axis: margin, then out to decades, 0.1–1000;
  // 500 sits at (log10 500 + 1)/4 = 0.92 of the height (linear: 0.5).
  PlotPanel panel = panel_of({{0.0, 500.0}, {1.0, 500.0}});
  panel.log_y = true;
  panel.series.push_back({{{0.5, 1.0}}, "with points", "", false});
  return panel;
}

PlotPanel second_axis_top_line() {
  // A rising line on y1 (0–1) and, on y2 (0–5), a line at 5 with a point at
  // 0: it sits at 1.05/1.1 = 0.95 of the height (on y1's range: far above).
  PlotPanel panel = panel_of({{0.0, 0.0}, {1.0, 1.0}}, false, "on the left");
  PlotSeries top{{{0.0, 5.0}, {1.0, 5.0}}, "with lines", "on the right", true};
  top.second_axis = true;
  PlotSeries floor{{{0.5, 0.0}}, "with points", "", false};
  floor.second_axis = true;
  panel.series.push_back(top);
  panel.series.push_back(floor);
  return panel;
}

class KeyAxes : public ::testing::TestWithParam<KeyAxisCase> {};

TEST_P(KeyAxes, KeyKeepsClearOfDataOnEveryAxis) {
  const KeyAxisCase& k = GetParam();
  const KeyPlacement key = place_key(k.panel);
  EXPECT_TRUE(key_is_clear(k.panel, key));
  EXPECT_LT(key.top, k.below) << "the key covers the line across the top";
}

INSTANTIATE_TEST_SUITE_P(Axes, KeyAxes,
                         ::testing::Values(KeyAxisCase{"logarithmic_y", logarithmic_top_line(), 0.92},
                                           KeyAxisCase{"second_y", second_axis_top_line(), 0.95}),
                         [](const auto& info) { return std::string(info.param.name); });

// The ranges the script sets: only series that set the axes count (all of
// them when none does), and a logarithmic y axis runs over whole decades.
TEST(PlotRanges, ComeFromTheSeriesThatSetThem) {
  PlotPanel panel = panel_of({{0.0, 0.0}, {1.0, 1.0}});
  PlotSeries prediction{{{0.0, 0.0}, {2.0, 10.0}}, "with lines", "predicted", true};
  prediction.sets_axes = false;
  panel.series.push_back(prediction);
  const PanelRanges set = axis_ranges(panel);
  EXPECT_DOUBLE_EQ(set.x.low, 0.0);
  EXPECT_DOUBLE_EQ(set.x.high, 1.0);
  EXPECT_DOUBLE_EQ(set.y.low, -0.05);
  EXPECT_DOUBLE_EQ(set.y.high, 1.05);

  PlotPanel predicted_only;
  predicted_only.series.push_back(prediction);
  EXPECT_DOUBLE_EQ(axis_ranges(predicted_only).x.high, 2.0);
  EXPECT_DOUBLE_EQ(axis_ranges(predicted_only).y.high, 10.5);

  PlotPanel moduli = panel_of({{0.001, 0.37}, {1.0, 0.53}});
  moduli.log_x = moduli.log_y = true;
  const PanelRanges decades = axis_ranges(moduli);
  EXPECT_DOUBLE_EQ(decades.y.low, 0.1);
  EXPECT_DOUBLE_EQ(decades.y.high, 1.0);
  EXPECT_DOUBLE_EQ(decades.x.low, 0.001);  // x stays exactly over the data
}

// Panels of one multiplot share gnuplot's settings: each must set or unset
// what it uses, or the next inherits a second axis or a log scale.
TEST(PlotScript, EachPanelSetsItsOwnAxes) {
  PlotPanel dynamic = panel_of({{0.01, 0.4}, {1.0, 0.5}}, true, "storage");
  dynamic.log_y = dynamic.log_y2 = true;
  dynamic.y2_label = "tan δ [-]";
  PlotSeries tan_delta{{{0.01, 0.05}, {1.0, 0.1}}, "with lines", "tan δ", true};
  tan_delta.second_axis = true;
  dynamic.series.push_back(tan_delta);
  const PlotPanel plain = panel_of({{0.0, 0.0}, {1.0, 1.0}});
  const Plot plot{"two panels", {dynamic, plain}, 2};
  const std::string script = plot_script(plot, "plot.dat", "plot.png", PlotFormat::png).script;
  const std::size_t second = script.find("set xlabel", script.find("set xlabel") + 1);
  ASSERT_NE(second, std::string::npos) << script;
  const std::string first_panel = script.substr(0, second), second_panel = script.substr(second);
  for (const char* fragment : {"set logscale x\n", "set logscale y\n", "set logscale y2\n", "set y2tics",
                               "set y2label 'tan δ [-]'", "index 1 using 1:2 axes x1y2 with lines"})
    EXPECT_TRUE(has(first_panel, fragment)) << fragment << "\n" << first_panel;
  for (const char* fragment : {"unset logscale x\n", "unset logscale y\n", "unset y2tics", "unset y2label"})
    EXPECT_TRUE(has(second_panel, fragment)) << fragment << "\n" << second_panel;
  EXPECT_FALSE(has(second_panel, "axes x1y2")) << second_panel;
  // One block of data per series, in the order the script reads them.
  const std::string data = plot_script(plot, "plot.dat", "plot.png", PlotFormat::png).data;
  EXPECT_EQ(data, "0.01 0.4\n1 0.5\n\n\n0.01 0.05\n1 0.1\n\n\n0 0\n1 1\n");
}

struct Example {
  const char* file;
  std::size_t keyed_panel;   // the panel that carries the key
  const char* y_label;       // of the first panel
  bool log_time;             // the first panel's time axis
};
void PrintTo(const Example& e, std::ostream* os) { *os << e.file; }

class ExamplePlot : public ::testing::TestWithParam<Example> {};

TEST_P(ExamplePlot, ShowsTheTestWithKeysClearOfTheData) {
  const Example& e = GetParam();
  const Case c = read_case_file(EXAMPLES / e.file);
  const History history = simulate(material_library(), c);
  const Plot plot = run_plot(c, history);
  ASSERT_EQ(plot.panels.size(), 2u);
  EXPECT_TRUE(has(plot.panels[0].y_label, e.y_label)) << plot.panels[0].y_label;
  EXPECT_EQ(plot.panels[0].log_x, e.log_time) << e.file;
  EXPECT_FALSE(key_entries(plot.panels[e.keyed_panel]).empty());
  const std::vector<KeyPlacement> keys = key_placements(plot);
  for (std::size_t k = 0; k < plot.panels.size(); ++k) {
    const PlotPanel& panel = plot.panels[k];
    EXPECT_TRUE(key_is_clear(panel, keys[k])) << e.file << ": " << panel.x_label;
    EXPECT_TRUE(has(panel.y_label, "[MPa]") || has(panel.y_label, "[-]")) << panel.y_label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExamplePlot,
    ::testing::Values(Example{"relaxation.toml", 0, "nominal stress P_{11} [MPa]", true},
                      Example{"creep.toml", 0, "stretch λ_1 [-]", false},
                      Example{"cyclic.toml", 1, "nominal stress P_{11} [MPa]", false},
                      Example{"equibiaxial.toml", 0, "nominal stress P_{11} [MPa]", false},
                      Example{"simple_shear.toml", 0, "Cauchy shear stress σ_{12} [MPa]", false},
                      Example{"deck.toml", 0, "nominal stress P_{11} [MPa]", true},
                      Example{"shear_creep.toml", 0, "amount of shear γ_{12}", false}),
    [](const auto& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// Steps far shorter than the run (an unloading after a long hold, fast
// cycles after slow ones) would be vertical lines on a time axis of the whole
// run; then every step gets a span of its own, with tics at the times where
// steps meet, and a dashed line there.
struct StepAxis {
  const char* name;
  std::string file;  // an example, a case's text, or empty: the embedded default
  bool by_step;
  std::vector<std::string> tics;  // labels that must be on the axis
};
void PrintTo(const StepAxis& a, std::ostream* os) { *os << a.name; }

class TimeAxis : public ::testing::TestWithParam<StepAxis> {};

constexpr double READABLE_SHARE = 0.04;  // of the axis width: no step drawn narrower

TEST_P(TimeAxis, GivesEveryStepAReadableSpan) {
  const StepAxis& a = GetParam();
  const Case c = a.file.empty()              ? default_case()
                 : a.file.ends_with(".toml") ? read_case_file(EXAMPLES / a.file)
                                             : parse_case(a.file, "case.toml");
  const History history = simulate(material_library(), c);
  const PlotPanel time = run_plot(c, history).panels[0];
  if (!a.by_step) {
    EXPECT_TRUE(time.x_tics.empty());
    EXPECT_TRUE(time.x_dividers.empty());
    return;
  }
  EXPECT_FALSE(time.log_x);
  EXPECT_TRUE(has(time.x_label, "each step on a scale of its own")) << time.x_label;
  ASSERT_EQ(time.x_dividers.size(), history.steps.size() - 1);
  std::vector<std::string> labels;
  for (std::size_t k = 0; k < time.x_tics.size(); ++k) {
    labels.push_back(time.x_tics[k].second);
    if (k) {
      EXPECT_GT(time.x_tics[k].first, time.x_tics[k - 1].first);
      EXPECT_GT(std::stod(time.x_tics[k].second), std::stod(time.x_tics[k - 1].second)) << "times rise along the axis";
    }
  }
  for (const auto& tic : a.tics)
    EXPECT_NE(std::find(labels.begin(), labels.end(), tic), labels.end()) << tic;
  // Each step's line spans its own share of the axis, and a step ends at a
  // divider labelled with the time it ends at.
  for (std::size_t k = 0; k < history.steps.size(); ++k) {
    const auto& points = time.series[k].points;
    const auto [low, high] = std::minmax_element(points.begin(), points.end());
    EXPECT_GE(high->first - low->first, READABLE_SHARE) << "step " << k + 1;
    if (k + 1 == history.steps.size()) continue;
    EXPECT_NEAR(points.back().first, time.x_dividers[k], 1e-12) << "step " << k + 1;
    const double end = history.samples[history.steps[k].last_sample].time;
    for (const auto& [position, label] : time.x_tics)
      if (std::abs(position - time.x_dividers[k]) < 1e-12) {
        EXPECT_EQ(label, format_significant(end, 4));
      }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TimeAxis,
    ::testing::Values(StepAxis{"default_hold_then_unloading", "", true, {"0", "1", "101", "102"}},
                      StepAxis{"cyclic_slow_then_fast", "cyclic.toml", true, {"0", "10", "20", "40", "100", "102"}},
                      StepAxis{"creep_fast_ramps", "creep.toml", true, {"0", "0.1", "100.1", "100.2", "200.2"}},
                      // A fast ramp and a long hold read well on a logarithmic axis.
                      StepAxis{"relaxation_on_a_log_axis", "relaxation.toml", false, {}},
                      StepAxis{"equibiaxial_hold_then_unloading", "equibiaxial.toml", true, {"0", "1", "51", "52"}},
                      StepAxis{"simple_shear_hold_then_unloading", "simple_shear.toml", true, {"0", "1", "31", "32"}},
                      StepAxis{"steps_of_like_length",
                               "[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\n"
                               "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 10\n"
                               "[[step]]\nmode = \"uniaxial\"\nstretch = 1\ntime = 3\nincrements = 10\n",
                               false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CreepPlot, ShowsTheDeformationAndTheCreepOfEachHold) {
  const Case c = read_case_file(EXAMPLES / "creep.toml");
  const Plot plot = run_plot(c, simulate(material_library(), c));
  EXPECT_TRUE(has(plot.title, "held P11 = 0.6 MPa (step 2), P11 = 0 MPa (step 4)")) << plot.title;
  const PlotPanel& creep = plot.panels[1];
  EXPECT_EQ(creep.y_label, "creep Δλ_1 [-]");
  EXPECT_TRUE(creep.log_x) << "each hold spans five decades of its own time";
  ASSERT_EQ(creep.series.size(), 2u);
  // From where the hold began: zero creep at zero time, growing under the
  // load and shrinking in recovery.
  EXPECT_EQ(creep.series[0].points.front(), (std::pair<double, double>{0.0, 0.0}));
  EXPECT_GT(creep.series[0].points.back().second, 0.05);
  EXPECT_LT(creep.series[1].points.back().second, -0.05);
}

TEST(CyclicPlot, LabelsEachLoopWithItsPeriodAndDissipatedEnergy) {
  const Case c = read_case_file(EXAMPLES / "cyclic.toml");
  const History history = simulate(material_library(), c);
  const Plot plot = run_plot(c, history);
  const auto cycles = find_cycles(history, response_axes(c));
  ASSERT_EQ(cycles.size(), 4u);
  const PlotPanel& loops = plot.panels[1];
  EXPECT_TRUE(has(loops.title, "∮ P11 dλ1 [MPa]")) << loops.title;
  const auto entries = key_entries(loops);
  ASSERT_EQ(entries.size(), 5u) << "four loops and the other steps";
  for (std::size_t n = 0; n < cycles.size(); ++n)
    EXPECT_EQ(entries[n], "steps " + std::to_string(cycles[n].first_step) + "–" + std::to_string(cycles[n].last_step) +
                              ", " + format_significant(cycles[n].period(), 4) + " s: " +
                              format_significant(cycles[n].dissipated, 3));
  for (const auto& series : loops.series) EXPECT_FALSE(has(series.style, "palette")) << "a key, not a colour bar";
}

TEST(CyclicPlot, ManyCyclesOfOnePeriodShareAnEntry) {
  std::string text = "[units]\nstress = \"MPa\"\ntime = \"s\"\n[material]\n"
                     "constants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\n";
  for (int n = 0; n < 12; ++n)
    for (const char* stretch : {"1.3", "1"})
      text += std::string("[[step]]\nmode = \"uniaxial\"\nstretch = ") + stretch + "\ntime = " + (n < 6 ? "2" : "0.2") +
              "\nincrements = 10\n";
  const Case c = parse_case(text, "many.toml");
  const Plot plot = run_plot(c, simulate(material_library(), c));
  const auto entries = key_entries(plot.panels[1]);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].rfind("steps 1–12 (6 cycles), 4 s: ", 0), 0u) << entries[0];
  EXPECT_EQ(entries[1].rfind("steps 13–24 (6 cycles), 0.4 s: ", 0), 0u) << entries[1];
}

// The temperature gets a panel of its own where it changes, on the time
// axis of the run's time panel; a held one is named in the title; a case
// without temperatures plots as before.
struct TemperaturePlot {
  const char* name;
  std::string head;  // before [material]
  std::string second_step_extra;
  std::size_t panels;
  const char* title_fragment;  // nullptr: none expected
};
void PrintTo(const TemperaturePlot& p, std::ostream* os) { *os << p.name; }
class TemperaturePlots : public ::testing::TestWithParam<TemperaturePlot> {};

TEST_P(TemperaturePlots, ShowTheTemperatureWhereItChanges) {
  const TemperaturePlot& p = GetParam();
  const Case c = parse_case(p.head + "[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\n"
                                     "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 0.05\nincrements = 5\n"
                                     "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 100\nincrements = 20\n"
                                     "spacing = \"log\"\n" + p.second_step_extra,
                            "t.toml");
  const Plot plot = run_plot(c, simulate(material_library(), c));
  ASSERT_EQ(plot.panels.size(), p.panels);
  if (p.title_fragment) {
    EXPECT_TRUE(has(plot.title, p.title_fragment)) << plot.title;
  } else {
    EXPECT_FALSE(has(plot.title, " at T = ")) << plot.title;
  }
  if (p.panels == 3) {
    const PlotPanel& temperature = plot.panels[2];
    EXPECT_EQ(temperature.y_label, "temperature T");
    EXPECT_EQ(temperature.log_x, plot.panels[0].log_x);
    EXPECT_EQ(temperature.x_tics, plot.panels[0].x_tics) << "the same time axis";
    ASSERT_EQ(temperature.series.size(), 2u);
    EXPECT_EQ(temperature.series[0].points.front().second, 20.0);
    EXPECT_EQ(temperature.series[1].points.back().second, 70.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemperaturePlots,
    ::testing::Values(TemperaturePlot{"none", "", "", 2, nullptr},
                      TemperaturePlot{"held", "initial_temperature = 40\n", "", 2, " at T = 40"},
                      TemperaturePlot{"ramp_in_the_hold", "initial_temperature = 20\n", "temperature = 70\n", 3,
                                      nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlotUnits, AreTheDeclaredOnesOrSayWhoseTheyAre) {
  const Case declared = read_case_file(EXAMPLES / "relaxation.toml");
  EXPECT_EQ(run_plot(declared, simulate(material_library(), declared)).panels[0].x_label, "time t [s]");
  const Case bare = parse_case("[material]\nconstants = [0.4, -0.04, 0.003, 0.02, 0.2, 0.15, 0.1, 0.1, 1, 10, 1000]\n"
                               "[[step]]\nmode = \"uniaxial\"\nstretch = 1.5\ntime = 1\nincrements = 10\n",
                               "bare.toml");
  const Plot plot = run_plot(bare, simulate(material_library(), bare));
  EXPECT_EQ(plot.panels[0].x_label, "time t [time unit of the constants]");
  EXPECT_EQ(plot.panels[0].y_label, "nominal stress P_{11} [stress unit of the constants]");
}

TEST(MeasuredData, LandsOnThePanelOfItsAxes) {
  const ScratchDirectory dir;
  const Case c = read_case_file(EXAMPLES / "relaxation.toml");
  const History history = simulate(material_library(), c);
  const auto over_time = read_measured_data(dir.write("t.csv", "# specimen 4\ntime_s,nominal_stress_MPa\n0.1,1.4\n10,1.1\n"));
  EXPECT_EQ(over_time.x, MeasuredAxis::time);
  const auto over_stretch = read_measured_data(EXAMPLES / ".." / "data" / "treloar-1944" / "uniaxial.csv");
  EXPECT_EQ(over_stretch.x, MeasuredAxis::deformation) << "declared # test = uniaxial";
  EXPECT_GT(over_stretch.points.size(), 20u);
  for (const auto* data : {&over_time, &over_stretch}) {
    const Plot plot = run_plot(c, history, {data, ""});
    const std::size_t panel = data->x == MeasuredAxis::time ? 0 : 1;
    const auto entries = key_entries(plot.panels[panel]);
    EXPECT_EQ(entries.back().rfind("measured: ", 0), 0u) << entries.back();
    EXPECT_FALSE(plot.panels[panel].series.back().lines);
    EXPECT_TRUE(key_is_clear(plot.panels[panel], key_placements(plot)[panel]));
  }
  // A creep test plots the deformation: time and stretch fit it, time and stress do not.
  const Case creep = read_case_file(EXAMPLES / "creep.toml");
  EXPECT_NO_THROW(check_measured_data_fits(creep, read_measured_data(dir.write("c.csv", "time,stretch\n1,1.25\n"))));
  EXPECT_THROW(check_measured_data_fits(creep, over_time), DriverError);
}

TEST(MeasuredData, RejectsFilesWhoseColumnsCannotBeTold) {
  const ScratchDirectory dir;
  struct Bad {
    const char* text;
    std::string fragment;
  };
  for (const Bad& bad : {Bad{"1,2\n3,4\n", "a.csv:1: cannot tell whether the first column is time or stretch"},
                         Bad{"colour,stress\n1,2\n", "a.csv:1: cannot tell what column \"colour\" holds"},
                         Bad{"stress,time\n1,2\n", "a.csv:1: the columns must be time or stretch first"},
                         Bad{"time,stress\n1,2,3\n", "a.csv:2: expected 2 columns, found 3"},
                         Bad{"time,stress\n1,x\n", "a.csv:2: column 2 must be a number, got \"x\""},
                         Bad{"time,stress\n", "a.csv:2: no data rows"}}) {
    const auto file = dir.write("a.csv", bad.text);
    try {
      read_measured_data(file);
      FAIL() << bad.text;
    } catch (const DriverError& error) {
      EXPECT_EQ(std::string(error.what()).rfind((dir.path() / bad.fragment).string(), 0), 0u) << error.what();
    }
  }
}

}  // namespace
}  // namespace viscohyper::driver

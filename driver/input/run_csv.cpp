/*
 * Turns the rows of a run's CSV into a test the fit can use, or fails with the source and line
 * that rule it out. run_csv_test drives the work: it locates the columns, reads the rows as
 * numbers, names the load path from the strains, groups the rows into steps and looks for the
 * first step that holds stretch or stress. The order matters, because the later stages rely on
 * what read_samples has enforced, such as strictly rising time and at least one row after rest.
 * The header must already have the needed columns, which is_run_csv_header is there to tell. The
 * numbers serve the checks and the targets, while the rows returned carry the original text
 * fields.
 */
#include "input/run_csv.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "common/error.hpp"
#include "input/lines.hpp"
#include "report/csv.hpp"

namespace viscohyper::driver {
namespace {

// Paths and held quantities are recognised to these fractions of the run's
// largest strain, stretch change or stress: far above the rounding of the
// CSV's numbers and the run's Newton tolerance (1e-10 of the stress), far
// below any change a test makes.
constexpr double STRAIN_MATCH = 1e-7;
constexpr double HELD = 1e-7;
// A ramp is linear in time from rest to this fraction of its change.
constexpr double LINEAR_RAMP = 1e-6;
// What a fit case declares agrees with what the run shows to this fraction.
constexpr double DECLARED_MATCH = 1e-6;
// The held stretch, ramp time and held stress the run shows, to this many
// digits: the case's targets, without the last bits of the host's arithmetic
// (a held stress is met to the Newton tolerance, 1e-10 of the stress).
constexpr int SHOWN_DIGITS = 9;

// The order here must match the Column enum below: columns_of and read_samples fill their arrays
// by position in this list, and the rest of the code reads them by enum name. Adding or moving a
// name in one means doing the same in the other.
constexpr std::array<const char*, 10> NEEDED{"time", "step", "E11", "E22", "E33", "E12", "E13", "E23", "P11", "stretch"};
enum Column { TIME, STEP, E11, E22, E33, E12, E13, E23, P11, STRETCH };

// One CSV row as numbers, with value indexed by Column. The step stands twice, as a double in
// value[STEP] and as the whole number in step; comparisons between rows use the latter.
struct RunRow {
  // Lets run_csv_test go back from a sample to the text of its fields.
  std::size_t row = 0;  // in the rows passed
  int line = 0;
  long step = 0;
  std::array<double, NEEDED.size()> value{};
  double time() const { return value[TIME]; }
  double stretch() const { return value[STRETCH]; }
  double p11() const { return value[P11]; }
};

// The rows of one step: samples first..last, starting from sample first − 1.
struct StepSpan {
  long step = 0;
  // Both ends are inclusive, and first is at least 1 because sample 0 is the state at rest, so
  // first − 1 is a valid index.
  std::size_t first = 0, last = 0;
};

// The value none covers two cases: a step in which both quantities change, and one in which
// neither does.
enum class Hold { none, stretch, stress };

// Rounds by way of text: 1.2000000000000002 is written with nine digits and read back as 1.2.
double shown(double value) { return std::stod(format_significant(value, SHOWN_DIGITS)); }

// Gives "step 2" for (2, 2) and "steps 2–4" for (2, 4).
std::string steps_text(long first, long last) {
  return first == last ? "step " + std::to_string(first) : "steps " + std::to_string(first) + "–" + std::to_string(last);
}

using Columns = std::array<std::size_t, NEEDED.size()>;

// Where each needed column stands in the header row.
Columns columns_of(const DataRow& header) {
  Columns column{};
  // A name that is missing would get the index header.fields.size(), one past the last field, so
  // the header must hold each needed name. If a name occurs twice, the first column counts.
  for (std::size_t k = 0; k < NEEDED.size(); ++k)
    column[k] = static_cast<std::size_t>(std::find(header.fields.begin(), header.fields.end(), NEEDED[k]) -
                                         header.fields.begin());
  return column;
}

std::vector<RunRow> read_samples(const std::vector<DataRow>& rows, const Columns& column, const std::string& source) {
  // Needs at least the header row; the data starts at row 1.
  const DataRow& header = rows.front();
  std::vector<RunRow> samples;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const DataRow& row = rows[r];
    // With as many fields as the header, a row can be indexed by the positions found in the header
    // without a further check.
    if (row.fields.size() != header.fields.size())
      fail_at(source, row.line,
              "expected " + std::to_string(header.fields.size()) + " columns, as the header of a run's CSV names, found " +
                  std::to_string(row.fields.size()));
    RunRow s;
    s.row = r;
    s.line = row.line;
    for (std::size_t k = 0; k < NEEDED.size(); ++k) {
      const std::string_view field = row.fields[column[k]];
      const auto value = parse_real(field);
      // NaN and infinity are refused here because the tolerances further down are scaled by the
      // largest value: an infinite scale would let every finite difference pass, and comparisons
      // with NaN are false.
      if (!value || !std::isfinite(*value))
        fail_at(source, row.line, std::string("the ") + NEEDED[k] + " must be a number, got " + quoted_text(field));
      s.value[k] = *value;
    }
    // The step is read a second time, now as a whole number from 0 to 2^30, so that steps can be
    // compared exactly.
    const auto step = parse_count(row.fields[column[STEP]], 0, 1L << 30);
    if (!step) fail_at(source, row.line, "the step must be a whole number, got " + quoted_text(row.fields[column[STEP]]));
    s.step = *step;
    // The ramps are measured from this row and its time is taken as zero, so ramp_time can later
    // be read straight off the last row before the hold.
    if (samples.empty() && (s.step != 0 || s.time() != 0.0))
      fail_at(source, row.line,
              "the first row of a run's CSV is its state at rest (step 0, t = 0), got step " + std::to_string(s.step) +
                  " at t = " + format_number(s.time()));
    // Time must rise strictly, which keeps the time differences that off_linear_ramp divides by
    // above zero. Steps may repeat or skip numbers but not go back, and step 0 belongs to the
    // first row alone. A row at t = 0.5 in step 2 after one at t = 0.5 in step 1 is refused.
    if (!samples.empty() && !(s.time() > samples.back().time() && s.step >= samples.back().step && s.step > 0))
      fail_at(source, row.line,
              "t = " + format_number(s.time()) + " (step " + std::to_string(s.step) + ") after t = " +
                  format_number(samples.back().time()) + " (step " + std::to_string(samples.back().step) +
                  "): a run's rows follow its time and steps");
    samples.push_back(s);
  }
  // Guarantees that samples[1] exists and that step_spans returns at least one span, both of which
  // run_csv_test uses unchecked.
  if (samples.size() < 2) fail_at(source, rows.back().line, "no increments after the state at rest");
  return samples;
}

// The load path the strains follow, for every row.
TestKind load_path(const std::vector<RunRow>& samples, const std::string& source) {
  double scale = 0.0;
  for (const RunRow& s : samples)
    for (const Column c : {E11, E22, E33}) scale = std::max(scale, std::abs(s.value[c]));
  if (scale == 0.0) fail_at(source, samples.back().line, "the run does not deform: every strain is 0");
  // The tolerance follows the size of the run: with a largest normal strain of 0.5, strains that
  // differ by up to 5e-8 count as equal. The shear strains are held to the same tolerance.
  const double tolerance = STRAIN_MATCH * scale;
  const auto equal = [&](double a, double b) { return std::abs(a - b) <= tolerance; };
  for (const RunRow& s : samples)
    for (const Column c : {E12, E13, E23})
      if (!equal(s.value[c], 0.0))
        fail_at(source, s.line,
                std::string(NEEDED[c]) + " = " + format_number(s.value[c]) +
                    ": the run shears, and fit takes uniaxial, equibiaxial and planar tests (and relaxation and creep "
                    "along them)");
  const auto every = [&](auto holds) { return std::all_of(samples.begin(), samples.end(), holds); };
  // Tested before the paths below, since three equal strains would also pass as equibiaxial and as
  // uniaxial.
  if (every([&](const RunRow& s) { return equal(s.value[E11], s.value[E22]) && equal(s.value[E22], s.value[E33]); }))
    fail_at(source, samples.back().line,
            "the run is volumetric (E11 = E22 = E33), and fit takes uniaxial, equibiaxial and planar tests");
  // The first condition that holds on every row decides. Strains of (0.2, 0.2, −0.4) are
  // equibiaxial, (0.2, 0, −0.2) planar and (0.2, −0.1, −0.1) uniaxial. A single row outside the
  // tolerance rules a path out.
  if (every([&](const RunRow& s) { return equal(s.value[E11], s.value[E22]); })) return TestKind::equibiaxial;
  if (every([&](const RunRow& s) { return equal(s.value[E22], 0.0); })) return TestKind::planar;
  if (every([&](const RunRow& s) { return equal(s.value[E22], s.value[E33]); })) return TestKind::uniaxial;
  // The search always finds a row, because the uniaxial test just above failed on at least one, so
  // odd can be dereferenced.
  const auto odd = std::find_if(samples.begin(), samples.end(),
                                [&](const RunRow& s) { return !equal(s.value[E22], s.value[E33]); });
  fail_at(source, odd->line,
          "E11, E22, E33 = " + format_number(odd->value[E11]) + ", " + format_number(odd->value[E22]) + ", " +
              format_number(odd->value[E33]) +
              ": the run follows no uniaxial (E22 = E33), equibiaxial (E11 = E22) or planar (E22 = 0) path");
}

// Groups consecutive samples by step and leaves out the state at rest. Samples with steps 0, 1, 1,
// 1, 2, 2 give the spans {1, 1, 3} and {2, 4, 5}. Because read_samples lets no step go back, each
// step forms exactly one span.
std::vector<StepSpan> step_spans(const std::vector<RunRow>& samples) {
  std::vector<StepSpan> spans;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (spans.empty() || samples[i].step != spans.back().step) spans.push_back({samples[i].step, i, i});
    spans.back().last = i;
  }
  return spans;
}

// Whether a step holds the stretch while the stress relaxes, or the stress
// while the stretch creeps.
Hold hold_of(const std::vector<RunRow>& samples, const StepSpan& span, double stretch_scale, double stress_scale) {
  bool stretch_held = true, stress_held = true;
  // The reference is the last sample before the step, so a jump in the step's first increment
  // counts as movement.
  const RunRow& start = samples[span.first - 1];
  for (std::size_t i = span.first; i <= span.last; ++i) {
    // Each quantity is measured against its own largest value in the run: where the stretch gets
    // to 1.2 the scale is 0.2, and a held stretch may wander by 2e-8.
    stretch_held = stretch_held && std::abs(samples[i].stretch() - start.stretch()) <= HELD * stretch_scale;
    stress_held = stress_held && std::abs(samples[i].p11() - start.p11()) <= HELD * stress_scale;
  }
  // Exactly one of the two must be held. With the stretch staying at 1.2 while P11 falls from 3.0
  // to 2.1, the flags differ and the step holds the stretch.
  if (stretch_held == stress_held) return Hold::none;  // moving, or at rest
  return stretch_held ? Hold::stretch : Hold::stress;
}

// The first row of start + 1 .. last off the straight line in time from
// `start` to `last` of the column, or none: a prescribed ramp is linear in time.
std::optional<std::size_t> off_linear_ramp(const std::vector<RunRow>& samples, std::size_t start, std::size_t last,
                                           Column column) {
  const RunRow& a = samples[start];
  const RunRow& b = samples[last];
  const double change = b.value[column] - a.value[column];
  // The two end points define the line and need no test, so a ramp made of one increment always
  // passes.
  for (std::size_t i = start + 1; i < last; ++i) {
    // From stretch 1 at t = 0 to 1.2 at t = 1, the line gives 1.1 at t = 0.5, and a row there may
    // differ from it by 1e-6 of the change, 2e-7.
    const double on_ramp = a.value[column] + change * (samples[i].time() - a.time()) / (b.time() - a.time());
    if (std::abs(samples[i].value[column] - on_ramp) > LINEAR_RAMP * std::abs(change)) return i;
  }
  return std::nullopt;
}

}  // namespace

bool is_run_csv_header(const std::vector<std::string_view>& fields) {
  // Either convention's run: the Abaqus one adds SSE, SCD and cutbacks; with
  // the state variables then sdv1..sdvM, M the layout's.
  for (const Convention convention : {Convention::calculix, Convention::abaqus}) {
    const std::vector<std::string> columns = csv_columns(false, convention);
    // The convention's columns must come first and in its order; anything beyond them is judged
    // below.
    if (fields.size() < columns.size() || !std::equal(columns.begin(), columns.end(), fields.begin())) continue;
    // Counts the columns that go on as sdv1, sdv2 and so forth without a gap. After sdv1 a column
    // sdv3 stops the count at 1, one column stays unexplained, and the header is not accepted for
    // this convention.
    std::size_t n = 0;
    while (columns.size() + n < fields.size() && fields[columns.size() + n] == "sdv" + std::to_string(n + 1)) ++n;
    if (columns.size() + n == fields.size()) return true;
  }
  return false;
}

RunCsvTest run_csv_test(const std::vector<DataRow>& rows, const TestDeclaration& declared, const std::string& source) {
  const Columns column = columns_of(rows.front());
  const std::vector<RunRow> samples = read_samples(rows, column, source);
  const TestKind path = load_path(samples, source);
  const std::vector<StepSpan> spans = step_spans(samples);
  const std::string origin = declared.origin.empty() ? "the file's declarations" : declared.origin;
  // Complaints about the test as a whole, rather than about one row, point at the header's line.
  const int header_line = rows.front().line;

  // Stretch is measured from 1, its value without deformation, so that a small test is not judged
  // by a tolerance sized for the whole stretch.
  double stretch_scale = 0.0, stress_scale = 0.0;
  for (const RunRow& s : samples) {
    stretch_scale = std::max(stretch_scale, std::abs(s.stretch() - 1.0));
    stress_scale = std::max(stress_scale, std::abs(s.p11()));
  }
  // The first step that holds the stretch or the stress after steps that do neither.
  std::optional<std::size_t> hold_step;
  Hold hold = Hold::none;
  // Starts at the second span, since a hold needs a ramp before it. The loop ends at the first
  // hold, which leaves its type in hold; without one, hold ends as none.
  for (std::size_t k = 1; k < spans.size() && !hold_step; ++k) {
    hold = hold_of(samples, spans[k], stretch_scale, stress_scale);
    if (hold != Hold::none) hold_step = k;
  }
  // A declared kind wins over what the steps suggest, and the switch below then checks that the
  // run supports it.
  const TestKind kind = declared.kind.value_or(!hold_step ? path : hold == Hold::stretch ? TestKind::relaxation
                                                                                          : TestKind::creep);
  const std::string path_name(test_kind_name(path));
  const std::string a_path = (path == TestKind::equibiaxial ? "an " : "a ") + path_name;
  const std::string path_rule = path == TestKind::uniaxial      ? "E22 = E33"
                                : path == TestKind::equibiaxial ? "E11 = E22"
                                                                : "E22 = 0";

  RunCsvTest test;
  test.test.kind = kind;
  const long last_step = spans.back().step;
  // Copies the two fields of samples from..to, both inclusive, as views. The returned rows
  // therefore point into the same text as the rows passed in, and that text must outlive them.
  auto take = [&](std::size_t from, std::size_t to, Column x, Column y) {
    for (std::size_t i = from; i <= to; ++i) {
      const DataRow& row = rows[samples[i].row];
      test.rows.push_back({row.line, {row.fields[column[x]], row.fields[column[y]]}});
    }
  };
  auto left_out = [&](long last_used) {
    return last_used < last_step ? "; " + steps_text(last_used + 1, last_step) + " left out" : std::string();
  };

  switch (kind) {
    case TestKind::uniaxial:
    case TestKind::equibiaxial:
    case TestKind::planar: {
      if (kind != path)
        fail_at(source, header_line,
                "the run is " + a_path + " test (" + path_rule + "), but " + origin + " says " +
                    std::string(test_kind_name(kind)));
      // From rest, as long as the stretch keeps moving the way it started.
      const double direction = samples[1].stretch() - samples[0].stretch();
      std::size_t end = 1;
      while (end + 1 < samples.size() && (samples[end + 1].stretch() - samples[end].stretch()) * direction > 0.0) ++end;
      if (direction == 0.0) fail_at(source, samples[1].line, "the first increment of the run does not stretch it");
      // Steps that prescribe the stretch ramp it linearly in time; one that
      // holds a stress lets it creep, which no tension curve does.
      for (const StepSpan& span : spans) {
        if (span.first > end) break;
        // Each step is tested against its own line, so the rate may differ from step to step. A
        // step that is used only in part is tested up to end.
        if (const auto off = off_linear_ramp(samples, span.first - 1, std::min(span.last, end), STRETCH))
          fail_at(source, samples[*off].line,
                  "stretch = " + format_number(samples[*off].stretch()) + " at t = " +
                      format_number(samples[*off].time()) + ": step " + std::to_string(span.step) +
                      " does not ramp the stretch linearly in time, so its stress is not that of a tension test; a "
                      "run that creeps is a creep test when it holds P11 after a linear ramp from rest");
      }
      // Starts at sample 1: the state at rest is not a point of the curve.
      take(1, end, STRETCH, P11);
      std::string rest;
      if (end + 1 < samples.size())
        rest = "; its rows from t = " + format_number(samples[end + 1].time()) + " on (" +
               steps_text(samples[end + 1].step, last_step) + "), where the stretch " +
               (samples[end + 1].stretch() == samples[end].stretch() ? "is held" : "turns back") + ", left out";
      test.reading = "the CSV of a run, read as " + a_path + " tension curve (stretch, P11) from " +
                     steps_text(samples[1].step, samples[end].step) + rest;
      return test;
    }
    case TestKind::relaxation:
    case TestKind::creep: {
      const bool relaxation = kind == TestKind::relaxation;
      const Hold wanted = relaxation ? Hold::stretch : Hold::stress;
      // Only the first hold counts. A run declared as relaxation whose first hold is of P11 fails
      // here, even if a later step holds the stretch.
      if (!hold_step || hold != wanted)
        fail_at(source, header_line,
                std::string("the run holds no ") + (relaxation ? "stretch" : "stress P11") +
                    " after a ramp from rest, so it is no " + std::string(test_kind_name(kind)) + " test" +
                    (declared.kind ? " as " + origin + " says" : ""));
      if (relaxation && declared.loading && *declared.loading != path)
        fail_at(source, header_line,
                "the run is " + a_path + " test (" + path_rule + "), but " + origin + " says loading = " +
                    std::string(test_kind_name(*declared.loading)));
      if (!relaxation && path != TestKind::uniaxial)
        fail_at(source, header_line,
                "the run holds P11 along " + a_path + " path (" + path_rule +
                    "), and a creep test is uniaxial (E22 = E33)");
      const StepSpan& held = spans[*hold_step];
      // The last sample before the hold closes the ramp; its time is the ramp time and its stretch
      // or P11 the target.
      const RunRow& ramp_end = samples[held.first - 1];
      const double ramp_time = ramp_end.time();
      // The fit models the ramp as linear in time from rest: the stretch
      // (relaxation) or P11 (creep) of every row before the hold lies on it.
      const Column ramped = relaxation ? STRETCH : P11;
      const double target = ramp_end.value[ramped];
      // Unlike the tension curve above, all steps before the hold must share one line. A stretch
      // of 1.1 at t = 1 and 1.3 at t = 2 is refused, because the line from rest passes through
      // 1.15 at t = 1.
      if (const auto off = off_linear_ramp(samples, 0, held.first - 1, ramped)) {
        const RunRow& row = samples[*off];
        fail_at(source, row.line,
                std::string(relaxation ? "stretch" : "P11") + " = " + format_number(row.value[ramped]) + " at t = " +
                    format_number(row.time()) + ": " + steps_text(samples[1].step, held.step - 1) +
                    " before the hold of step " + std::to_string(held.step) +
                    " must be one linear ramp from rest, as in a " + std::string(test_kind_name(kind)) +
                    " test; a fit case's mode = \"" + path_name +
                    "\" takes the rows that load from rest as a tension curve instead");
      }
      const std::string held_text = (relaxation ? "λ = " : "P11 = ") + format_number(shown(target));
      // Returns the declared value unchanged when it lies within 1e-6 of the run's, relative to
      // the run's value, and the rounded value of the run when none is declared. For a held
      // stretch of 1.2, a declared 1.2000005 is accepted and kept.
      auto agree = [&](const std::optional<double>& given, double value, const char* key) {
        if (!given) return shown(value);
        if (std::abs(*given - value) > DECLARED_MATCH * std::abs(value))
          fail_at(source, ramp_end.line,
                  "the run holds " + held_text + " from t = " + format_number(shown(ramp_time)) + ", but " + origin +
                      " says " + key + " = " + format_number(*given));
        return *given;
      };
      test.test.ramp_time = agree(declared.ramp_time, ramp_time, "ramp_time");
      if (relaxation) {
        test.test.stretch = agree(declared.stretch, target, "stretch");
        test.test.loading = path;
      } else {
        test.test.stress = agree(declared.stress, target, "stress");
      }
      // The ramp's rows are passed on together with those of the hold; rows after the held step
      // are not.
      take(1, held.last, TIME, relaxation ? P11 : STRETCH);
      test.reading = "the CSV of a run, read as " + (relaxation ? a_path + " relaxation" : std::string("a creep")) +
                     " test (time, " + (relaxation ? "P11" : "stretch") + "): " + held_text + " held from t = " +
                     format_number(shown(ramp_time)) + " (" + steps_text(samples[1].step, held.step) + ")" +
                     left_out(held.step);
      return test;
    }
    // These kinds can come only from a declaration, as load_path returns none of them.
    case TestKind::biaxial:
    case TestKind::simple_shear:
      fail_at(source, header_line,
              "a run's CSV is read as a tension curve, a relaxation or a creep test, not as a " +
                  std::string(test_kind_name(kind)) + " test: " + origin + " says " + std::string(test_kind_name(kind)));
    // Leaves the switch for the failure after it, which ends the function for this kind.
    case TestKind::dma:
      break;
  }
  fail_at(source, header_line, "a run's CSV holds no dynamic test: " + origin + " says dma");
}

}  // namespace viscohyper::driver

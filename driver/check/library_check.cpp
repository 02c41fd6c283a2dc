/*
 * Runs the checks on a user-material library one after another and gathers rows, figures stored
 * under a check's key, and findings in one report. Tangent results enter through add_tangent_rows
 * and host-contract outcomes through add_outcome, while the symmetry and predictor rows are
 * assembled in run_checks itself. The checks share one Subject, so they call the library with the
 * same constants and state count. The rows keep the order in which they are pushed, and the
 * overall verdict is read back from them by counting failures.
 */
#include "check/library_check.hpp"

#include <chrono>
#include <cmath>

#include "check/contract_check.hpp"
#include "common/error.hpp"
#include "host/simulation.hpp"

namespace viscohyper::driver::check {
namespace {

// tolerance / worst, to two figures: "margin 52000×".
std::string margin_text(double worst, double tolerance) {
  // An error of exactly zero has no margin, and dividing by it would give infinity.
  if (worst == 0.0) return "exact";
  const double margin = tolerance / worst;
  if (margin < 100.0 || margin >= 1e9) return "margin " + format_significant(margin, 2) + "×";
  // The unit is the place value of the second leading digit. A margin of 52340 has log10 ≈ 4.72,
  // so the unit is 10³; 52.34 rounds to 52 and the text reads 52000.
  const double unit = std::pow(10.0, std::floor(std::log10(margin)) - 1.0);
  return "margin " + std::to_string(std::llround(std::round(margin / unit) * unit)) + "×";
}

// Turns one tangent result into a row, a figures entry and findings. The standard states and the
// case's path both come through here, so they need different keys: a second call with the same key
// would replace the first one's figures.
void add_tangent_rows(CheckReport& report, const TangentResult& t, const std::string& key, const std::string& what) {
  CheckRow row{key, what, t.passed() ? Verdict::pass : Verdict::fail, ""};
  const int worst = t.worst_slot();
  const SlotWorst& w = t.slots[static_cast<std::size_t>(worst)];
  const std::string tolerance = format_significant(t.tolerance, 2);
  // Non-finite states are tested before failed ones, so a result with both shows just the
  // non-finite count in its row. Both counts still reach the figures.
  if (t.non_finite_states > 0)
    row.figures = std::to_string(t.non_finite_states) + " of " + std::to_string(t.states.size()) +
                  " states with a non-finite stress or tangent";
  else if (t.failed_states > 0)
    row.figures = std::to_string(t.failed_states) + " of " + std::to_string(t.states.size()) +
                  " states differ by more than " + tolerance + " of the largest entry; worst " +
                  format_significant(w.error, 2) + " at " + slot_name(worst);
  else
    row.figures = "worst " + format_significant(w.error, 2) + " of the largest entry, at " + slot_name(worst) +
                  "; tolerance " + tolerance + ", " + margin_text(w.error, t.tolerance);
  report.rows.push_back(row);
  // Slots are counted from 0 in the code and from 1 in the report, as in slot_name: index 9 is
  // stored as 10.
  report.figures[key] = {{"states", t.states.size()},
                         {"failed_states", t.failed_states},
                         {"non_finite_states", t.non_finite_states},
                         {"tolerance", t.tolerance},
                         {"worst_error", w.error},
                         {"worst_slot", worst + 1},
                         {"worst_state", w.state},
                         {"worst_resolution", t.worst_resolution}};
  for (auto& f : tangent_findings(t, key)) report.findings.push_back(std::move(f));
}

// Moves a finished outcome into the report. The figures have to be stored first, because their key
// is read from the row, which the next statement moves away.
void add_outcome(CheckReport& report, CheckOutcome outcome) {
  report.figures[outcome.row.key] = std::move(outcome.figures);
  report.rows.push_back(std::move(outcome.row));
  for (auto& f : outcome.findings) report.findings.push_back(std::move(f));
}

}  // namespace

// Counts the fail verdicts alone. A note or a check that was not run leaves the report passed, so
// an asymmetric tangent does not fail the library through its symmetry row.
int CheckReport::failed() const {
  int n = 0;
  for (const auto& row : rows) n += row.verdict == Verdict::fail ? 1 : 0;
  return n;
}

CheckReport run_checks(const UmatLibrary& library, const CheckInput& input) {
  const auto start = std::chrono::steady_clock::now();
  CheckReport report;
  report.library = library.path();
  report.input = input;
  // The subject points at the library without owning it, and the checks below refer to this one
  // object, so both must stay alive until they are done.
  const Subject subject{&library, input.constants, input.state_variables, input.material_name};

  report.tangent = check_tangent(subject, standard_states(subject));
  add_tangent_rows(report, report.tangent, "tangent",
                   "tangent = ∂S/∂E at " + std::to_string(report.tangent.states.size()) + " states");
  {
    const TangentResult& t = report.tangent;
    const int slot = t.worst_asymmetry_slot();
    const double a = t.asymmetry[static_cast<std::size_t>(slot)].error;
    // False when every state was non-finite, and also when there are no states (0 < 0), so that an
    // asymmetry of 0 is not shown as a pass.
    const bool judged = t.non_finite_states < static_cast<int>(t.states.size());
    report.rows.push_back({"symmetry", "∂S/∂E symmetric",
                           !judged ? Verdict::not_run : t.asymmetric() ? Verdict::note : Verdict::pass,
                           judged ? "largest asymmetry " + format_significant(a, 2) + " of the largest entry (" +
                                        slot_name(slot) + ")"
                                  : std::string("no state with a finite tangent")});
    report.figures["symmetry"] = {{"worst_asymmetry", a}, {"worst_slot", slot + 1}};
    for (auto& f : asymmetry_findings(t, "symmetry")) report.findings.push_back(std::move(f));
  }

  if (input.path_case) {
    // Where the host loop stops, the increments it converged are still checked.
    History history;
    std::optional<std::string> stopped;
    try {
      history = simulate(library, *input.path_case);
    } catch (const RunNotConverged& error) {
      // The exception carries the increments that converged before the stop. The handler below has
      // no such record, so there the history stays empty and the path check gets no states.
      history = error.converged();
      stopped = error.what();
    } catch (const DriverError& error) {
      stopped = error.what();
    }
    // The first sample is the start of the run, so 251 samples make 250 increments. The test for
    // an empty history keeps the unsigned subtraction from wrapping round.
    report.path_increments = history.samples.empty() ? 0 : history.samples.size() - 1;
    report.path = check_tangent(subject, path_states(subject, history, input.path_case->units.time, PATH_LIMIT));
    const std::size_t checked = report.path->states.size();
    // The total appears when path_states thinned the run: 5000 increments under a limit of 2000
    // are taken in strides of 3, which reads "1667 of 5000 increments".
    add_tangent_rows(report, *report.path, "path",
                     "tangent along the case (" + std::to_string(checked) +
                         (checked < report.path_increments ? " of " + std::to_string(report.path_increments) : "") +
                         " increments)");
    if (stopped) {
      // This must be the path row that add_tangent_rows has just pushed, so no other row may be
      // added in between. A stopped run fails even if the tangent was right at the increments
      // checked; their result is kept after the new text.
      CheckRow& row = report.rows.back();
      row.verdict = Verdict::fail;
      row.figures = "the host loop stopped after " + std::to_string(report.path_increments) + " increments" +
                    (checked > 0 ? "; " + row.figures : std::string());
      report.findings.push_back({"path", "the driver's host loop could not follow the case with this library (" +
                                             *stopped + "): a solver's Newton iterations on its tangent would fail "
                                                        "there too"});
    }
  }

  report.predictor = check_predictor(subject);
  {
    const PredictorResult& p = report.predictor;
    const PredictorCase& w = p.worst();
    CheckRow row{"predictor", "linear predictor call (ielas = 1)", p.passed() ? Verdict::pass : Verdict::fail, ""};
    // Finiteness has to be tested first: a non-finite case keeps its initial tangent error of 0
    // and would otherwise be reported as agreeing bit for bit.
    row.figures = std::to_string(p.cases.size()) + " start states: " +
                  (!w.finite                 ? "non-finite (" + w.label + ")"
                   : w.tangent_error == 0.0 ? std::string("the start state's tangent, bit for bit")
                                            : "tangent within " + format_significant(w.tangent_error, 2) +
                                                  " of the start state's (tolerance " +
                                                  format_significant(p.tolerance, 2) + ", " +
                                                  margin_text(w.tangent_error, p.tolerance) + ")");
    report.rows.push_back(row);
    report.figures["predictor"] = {{"worst_error", w.tangent_error}, {"worst_case", w.label}, {"tolerance", p.tolerance}};
    for (auto& f : predictor_findings(p, "predictor")) report.findings.push_back(std::move(f));
  }

  // First, though listed later: whether identical calls agree decides
  // whether results of different calls can be compared at all.
  CheckOutcome repeats = check_repeats(subject);
  // Read here because the outcome is moved into the report further down, after which its row must
  // not be used.
  const bool repeats_pass = repeats.row.verdict == Verdict::pass;
  add_outcome(report, check_state_slots(subject, repeats_pass));
  add_outcome(report, check_xstateini(subject));
  add_outcome(report, check_stress_only(subject, repeats_pass));
  add_outcome(report, std::move(repeats));
  add_outcome(report, check_accumulation(subject, repeats_pass));
  add_outcome(report, check_threads(subject, repeats_pass));
  add_outcome(report, check_reference_state(subject));

  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

}  // namespace viscohyper::driver::check

/*
 * Differentiates the stress a library returns numerically and compares the result, slot by slot,
 * with the tangent it returns. check_tangent passes the states one by one to check_state, which
 * evaluates the unperturbed strain, then perturbed ones at five step sizes, and folds the finite
 * results into a worst case per slot. Within a state the errors are divided by one common scale,
 * so a tiny entry beside a large one does not count as a large error. tangent_findings and
 * asymmetry_findings work from the finished TangentResult alone and make no further host calls.
 */
#include "check/tangent_check.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/error.hpp"

namespace viscohyper::driver::check {
namespace {

// The ratio of 10 between neighbours is built into the weights 100 and 99 of the extrapolation in
// check_state; another ratio r needs r² and r² - 1 there.
constexpr double STEPS[] = {1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
constexpr int STEP_COUNT = static_cast<int>(std::size(STEPS));

// NaN compares false with any threshold, so without this test a NaN entry would slip through error
// > tolerance as a pass.
bool finite(const auto& values) {
  return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

struct Evaluation {
  Voigt6 stress{};
  std::array<double, 21> stiff{};
};

// Makes a new HostCall per strain, with the start state, time increment and temperature unchanged,
// so that differences between two results come from the strain (and the vj that goes with it).
// input.start points into `state`, which must therefore outlive the call.
Evaluation evaluate(const Subject& subject, const CheckState& state, const Voigt6& strain,
                    std::optional<double> held_jacobian) {
  CallInput input;
  input.strain = strain;
  input.jacobian = held_jacobian;
  input.start = &state.start;
  input.dtime = state.dtime;
  input.temperature = state.temperature;
  HostCall call(subject, input);
  call.call();
  return {call.stress(), call.stiff()};
}

// ∂S_a/∂E_b as tensor components (a shear column's quotient halved), or
// nothing when a perturbed strain is inadmissible or its stress not finite.
std::optional<Mat6> central_difference(const Subject& subject, const CheckState& state, double step,
                                       std::optional<double> held_jacobian) {
  Mat6 d{};
  for (int b = 0; b < 6; ++b) {
    Voigt6 plus = state.strain, minus = state.strain;
    plus[b] += step;
    minus[b] -= step;
    // One inadmissible side gives up the whole step rather than a column, because check_state
    // compares full matrices. Smaller steps may still work at the same state.
    if (!is_admissible_strain(plus) || !is_admissible_strain(minus)) return std::nullopt;
    const Voigt6 s_plus = evaluate(subject, state, plus, held_jacobian).stress;
    const Voigt6 s_minus = evaluate(subject, state, minus, held_jacobian).stress;
    // Example for a shear column with T = 5 and step 1e-3: the stresses differ by 2·5·0.002 =
    // 0.02, and 0.5·0.02 / 0.002 gives 5 again.
    const double factor = is_shear(b) ? 0.5 : 1.0;
    for (int a = 0; a < 6; ++a) d[a][b] = factor * (s_plus[a] - s_minus[a]) / (2.0 * step);
  }
  if (!std::all_of(d.begin(), d.end(), [](const auto& row) { return finite(row); })) return std::nullopt;
  return d;
}

// std::max(m, NaN) keeps m, so a NaN would go unnoticed here; central_difference has already
// turned away matrices that are not finite.
double largest_difference(const Mat6& a, const Mat6& b) {
  double m = 0.0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) m = std::max(m, std::abs(a[i][j] - b[i][j]));
  return m;
}

// An empty state label means that nothing is recorded yet, so the first state is stored even with
// error 0 and the label is filled. This relies on states having non-empty labels. On a tie the
// earlier state stays.
void keep_worst(SlotWorst& worst, double error, const std::string& state, double returned, double expected) {
  if (error > worst.error || worst.state.empty()) worst = {error, state, returned, expected};
}

// When `finite` comes back false, the step, scale and error fields are still at their defaults, so
// callers must test it before they use them.
StateTangent check_state(const Subject& subject, const CheckState& state, double tolerance) {
  StateTangent out;
  out.label = state.label;
  const Evaluation at = evaluate(subject, state, state.strain, std::nullopt);
  out.returned = at.stiff;
  if (!finite(at.stress) || !finite(at.stiff)) {
    out.finite = false;
    return out;
  }
  // Central differences at steps a factor 10 apart, each pair combined by
  // Richardson extrapolation (the h² term cancels), so a step large enough
  // to keep rounding small can be used.
  std::optional<Mat6> quotients[STEP_COUNT];
  for (int k = 0; k < STEP_COUNT; ++k) quotients[k] = central_difference(subject, state, STEPS[k], std::nullopt);
  std::optional<Mat6> extrapolated[STEP_COUNT - 1];
  for (int k = 0; k + 1 < STEP_COUNT; ++k) {
    // A step without a quotient leaves a gap here, and the selection below passes over the pairs
    // that touch it.
    if (!quotients[k] || !quotients[k + 1]) continue;
    Mat6 r{};
    // Example: a true value of 5 with quotients 5.01 at h and 5.0001 at h/10 gives (500.01 - 5.01)
    // / 99 = 5.
    for (int a = 0; a < 6; ++a)
      for (int b = 0; b < 6; ++b) r[a][b] = (100.0 * (*quotients[k + 1])[a][b] - (*quotients[k])[a][b]) / 99.0;
    extrapolated[k] = r;
  }
  int best = -1;
  double best_agreement = 0.0;
  // Large steps suffer from truncation and small ones from rounding, so the closest agreement
  // between neighbours marks the range where both are small. A candidate needs three consecutive
  // usable steps. The strict comparison keeps the larger steps on a tie.
  for (int k = 0; k + 2 < STEP_COUNT; ++k) {
    if (!extrapolated[k] || !extrapolated[k + 1]) continue;
    const double agreement = largest_difference(*extrapolated[k], *extrapolated[k + 1]);
    if (best < 0 || agreement < best_agreement) {
      best = k + 1;
      best_agreement = agreement;
    }
  }
  // No three consecutive steps were usable, so there is no derivative to compare with; the state
  // is counted with the non-finite ones.
  if (best < 0) {
    out.finite = false;
    return out;
  }
  const Mat6& d = *extrapolated[best];
  // extrapolated[best] combines STEPS[best] and STEPS[best + 1]. If the first pair wins (k = 0),
  // best is 1, the steps are 1e-4 and 1e-5, and 1e-5 is recorded.
  out.step = STEPS[best + 1];
  double scale = 0.0;
  // The scale covers the returned tangent and the quotients, so a tangent returned as all zeros
  // still fails: 0 against a largest quotient of 8 gives an error of 1.
  for (const double t : at.stiff) scale = std::max(scale, std::abs(t));
  for (const auto& row : d)
    for (const double x : row) scale = std::max(scale, std::abs(x));
  if (scale == 0.0) scale = 1.0;  // a material without stiffness: absolute errors
  out.scale = scale;
  out.resolution = best_agreement / scale;
  for (int slot = 0; slot < 21; ++slot) {
    const auto [row, column] = slot_position(slot);
    out.expected[slot] = d[row][column];
    out.transposed[slot] = d[column][row];
    const double error = std::abs(at.stiff[slot] - d[row][column]) / scale;
    if (error > out.worst_error) {
      out.worst_error = error;
      out.worst_slot = slot;
    }
    out.asymmetry = std::max(out.asymmetry, std::abs(d[row][column] - d[column][row]) / scale);
  }
  // The second derivative costs up to twelve more calls, so it is formed just for a failing state.
  // It freezes vj at the value of the unperturbed strain and is a plain central difference at the
  // chosen step, without extrapolation. If it cannot be formed, matches_held_jacobian stays false.
  if (out.worst_error > tolerance) {
    if (const auto held = central_difference(subject, state, out.step, consistent_jacobian(state.strain))) {
      double held_error = 0.0;
      for (int slot = 0; slot < 21; ++slot) {
        const auto [row, column] = slot_position(slot);
        held_error = std::max(held_error, std::abs(at.stiff[slot] - (*held)[row][column]) / scale);
      }
      out.matches_held_jacobian = held_error <= tolerance;
    }
  }
  return out;
}

// Example: column 3 starts at 3·4/2 = 6 and holds four entries, so the text says slots 7–10.
std::string packed_column_slots(int column) {
  // Slots of packed column c run from c(c+1)/2 to c(c+1)/2 + c, 1-based below.
  const int first = column * (column + 1) / 2;
  std::string names;
  for (int s = first; s <= first + column; ++s) names += (names.empty() ? "" : ", ") + slot_component(s);
  return "slots " + std::to_string(first + 1) + "–" + std::to_string(first + column + 1) + " (column " +
         VOIGT_LABELS[column] + ": " + names + ")";
}

// 0.5 or 2 when the packed shear column is that multiple of the quotient,
// to the tolerance, at every state where it fails; 0 otherwise.
double shear_column_factor(const TangentResult& result, int column) {
  const int first = column * (column + 1) / 2;
  // States where the column is within tolerance say nothing about a factor and are skipped; `seen`
  // stops a column that fails nowhere from fitting trivially. In a failing state the whole column
  // must fit, including entries near zero, which agree with either factor.
  for (const double factor : {0.5, 2.0}) {
    bool seen = false, fits = true;
    for (const auto& state : result.states) {
      if (!state.finite) continue;
      bool fails = false;
      for (int s = first; s <= first + column; ++s)
        fails = fails || std::abs(state.returned[s] - state.expected[s]) / state.scale > result.tolerance;
      if (!fails) continue;
      seen = true;
      for (int s = first; s <= first + column; ++s)
        fits = fits && std::abs(state.returned[s] - factor * state.expected[s]) / state.scale <= result.tolerance;
    }
    if (seen && fits) return factor;
  }
  return 0.0;
}

std::string relative(double x) { return format_significant(x, 2); }

}  // namespace

// The error is a share of the largest entry, so a dominant entry returned at half its value gives
// 0.5 and the stronger wording.
std::string newton_consequence(double relative_error) {
  return relative_error >= 0.3 ? "the host's Newton iterations may diverge" : "Newton will converge linearly at best";
}

// A tie goes to the lowest slot, and slot 0 is the answer when no error was recorded.
int TangentResult::worst_slot() const {
  int worst = 0;
  for (int s = 1; s < 21; ++s)
    if (slots[s].error > slots[worst].error) worst = s;
  return worst;
}

int TangentResult::worst_asymmetry_slot() const {
  int worst = 0;
  for (int s = 1; s < 21; ++s)
    if (asymmetry[s].error > asymmetry[worst].error) worst = s;
  return worst;
}

// A non-finite state is kept in `states` for the findings but adds nothing to the slot statistics
// or to failed_states, so the two counters do not overlap.
TangentResult check_tangent(const Subject& subject, const std::vector<CheckState>& states) {
  TangentResult result;
  for (const CheckState& state : states) {
    StateTangent t = check_state(subject, state, result.tolerance);
    if (!t.finite) {
      ++result.non_finite_states;
    } else {
      result.worst_resolution = std::max(result.worst_resolution, t.resolution);
      if (t.worst_error > result.tolerance) ++result.failed_states;
      for (int slot = 0; slot < 21; ++slot) {
        keep_worst(result.slots[slot], std::abs(t.returned[slot] - t.expected[slot]) / t.scale, t.label,
                   t.returned[slot], t.expected[slot]);
        keep_worst(result.asymmetry[slot], std::abs(t.expected[slot] - t.transposed[slot]) / t.scale, t.label,
                   t.expected[slot], t.transposed[slot]);
      }
    }
    // The move comes last because the calls above still read t's label and arrays.
    result.states.push_back(std::move(t));
  }
  return result;
}

std::vector<Finding> tangent_findings(const TangentResult& result, const std::string& key) {
  std::vector<Finding> findings;
  auto add = [&](std::string text) { findings.push_back({key, std::move(text)}); };

  if (result.non_finite_states > 0) {
    // The search cannot end empty-handed: non_finite_states counts exactly the entries of `states`
    // it looks for.
    const auto first = std::find_if(result.states.begin(), result.states.end(), [](const auto& s) { return !s.finite; });
    add("the stress or tangent is not finite at " + first->label +
        (result.non_finite_states > 1 ? " (and " + std::to_string(result.non_finite_states - 1) + " more states)" : "") +
        ": the host's iterations stop at the first such point");
  }
  if (result.failed_states == 0) return findings;

  // At least one state failed, or the function would have returned above, so this cannot hold
  // merely because there was nothing to test.
  const bool held_everywhere = std::all_of(result.states.begin(), result.states.end(), [&](const auto& s) {
    return !s.finite || s.worst_error <= result.tolerance || s.matches_held_jacobian;
  });
  const int worst = result.worst_slot();
  const SlotWorst& w = result.slots[worst];
  if (held_everywhere) {
    add("the tangent is the derivative of the stress with J held fixed: " + slot_name(worst) + " differs from the " +
        "finite difference by " + relative(w.error) + " of the largest entry at " + w.state +
        ", and at every state where it differs it matches ∂S/∂E at constant vj; vj = √det C moves with the strain, "
        "so the term ∂S/∂J ⊗ J C⁻¹ is missing: " + newton_consequence(w.error) +
        " (a nearly incompressible material makes it large)");
    // One cause accounts for the failing states, so the slots are not listed again individually.
    return findings;
  }

  // Marks the slots of a column reported as a whole, so that the last loop does not repeat them.
  // Columns 0 to 2 hold normal strains, where no factor 2 arises.
  std::array<bool, 21> explained{};
  for (int column = 3; column < 6; ++column) {
    const double factor = shear_column_factor(result, column);
    if (factor == 0.0) continue;
    const int first = column * (column + 1) / 2;
    int column_worst = first;
    for (int s = first; s <= first + column; ++s) {
      explained[s] = true;
      if (result.slots[s].error > result.slots[column_worst].error) column_worst = s;
    }
    const SlotWorst& cw = result.slots[column_worst];
    add(packed_column_slots(column) + " are " + (factor == 0.5 ? "half" : "twice") +
        " the finite difference wherever they differ from it (by up to " + relative(cw.error) +
        " of the largest entry, at " + cw.state + "): a factor 2 of the shear strain is " +
        (factor == 0.5 ? "missing" : "applied twice") + " on column " + VOIGT_LABELS[column] +
        " (stiff holds tensor components ∂S_ij/∂E_kl; the host doubles shear columns itself): " +
        newton_consequence(cw.error));
  }
  // A slot gets one line with its worst state, however many states it fails at.
  for (int slot = 0; slot < 21; ++slot) {
    const SlotWorst& s = result.slots[slot];
    if (explained[slot] || s.error <= result.tolerance) continue;
    add(slot_name(slot) + " differs from the finite difference by " + relative(s.error) + " of the largest entry at " +
        s.state + " (returned " + format_significant(s.returned, 6) + ", finite difference " +
        format_significant(s.expected, 6) + "): " + newton_consequence(s.error));
  }
  return findings;
}

std::vector<Finding> asymmetry_findings(const TangentResult& result, const std::string& key) {
  if (!result.asymmetric()) return {};
  const int slot = result.worst_asymmetry_slot();
  // In this array `returned` and `expected` hold the quotients at (row, column) and (column, row);
  // the library's own tangent plays no part.
  const SlotWorst& a = result.asymmetry[slot];
  const auto [row, column] = slot_position(slot);
  return {{key, std::string("∂S/∂E is not symmetric: ∂S") + VOIGT_LABELS[row] + "/∂E" + VOIGT_LABELS[column] + " = " +
                    format_significant(a.returned, 6) + " but ∂S" + VOIGT_LABELS[column] + "/∂E" +
                    VOIGT_LABELS[row] + " = " + format_significant(a.expected, 6) + " (" + relative(a.error) +
                    " of the largest entry) at " + a.state +
                    ": the 21 slots hold a symmetric tangent only, so the host iterates with an approximation and "
                    "Newton converges linearly (legal for some materials)"}};
}

}  // namespace viscohyper::driver::check

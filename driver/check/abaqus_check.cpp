/*
 * Judges an Abaqus-convention library by calling it at single material points. For each of a few
 * states, tangent_at loads the point, makes the call to be checked and differentiates the
 * library's own stress numerically. The list of these results feeds the tangent and output checks,
 * while every such call also adds to a shared record that the contract check reads, so that check
 * must come after the states are done. The thread check runs paths of its own, first one by one
 * and then at once. Each check appends rows and findings to the report, which is formatted
 * separately.
 */
#include "check/abaqus_check.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "check/abaqus_call.hpp"
#include "common/error.hpp"
#include "host/abaqus_point.hpp"

namespace viscohyper::driver::check {
namespace {

// Central difference, h = 1e-6: truncation O(h²) plus rounding O(ε |τ| / h)
// of stresses up to K (J − 1), a few 1e-8 of the largest entry.
constexpr double FD_STEP = 1e-6;
// Relative to the largest entry of the numerical tangent, and some hundred times the error of the
// difference itself.
constexpr double TANGENT_RTOL = 1e-5;
// A classic error is named only where its pattern moves the tangent by this
// many tolerances from the numerical one (a factor J where J ≈ 1 is not seen).
constexpr double PATTERN_SEPARATION = 20.0;
// With the count below this makes 1600 calls, run once serially and once in parallel.
constexpr int THREAD_COUNT = 8;
constexpr int CALLS_PER_THREAD = 200;
// The ramp that loads the branches before a checked increment.
constexpr double RAMP_DTIME = 0.5;

// A checked increment: the point is first ramped from rest to f_start, then taken to f_end within
// dtime.
struct CheckState {
  std::string name;
  Mat3 f_start, f_end;
  double dtime = 0.0;
};

// For uniaxial and t = 0.5, F11 = 1 + 0.5 (1.4 - 1) = 1.2 and F22 = 0.935. Each entry of r still
// holds its identity value when it is read, as it is updated once.
Mat3 toward(const Mat3& f, double t) {  // I + t (F − I)
  Mat3 r = identity3();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] += t * (f[i][j] - r[i][j]);
  return r;
}

// Rest must stay first, because check_outputs takes the first state for the stress-free one. The
// uniaxial and general states have J of about 1.06 and 1.05, so that errors by a factor J can
// show; at rest and in simple shear J is 1 and they cannot.
std::vector<CheckState> check_states() {
  const Mat3 uniaxial{{{1.4, 0, 0}, {0, 0.87, 0}, {0, 0, 0.87}}};
  const Mat3 general{{{1.25, 0.3, 0.05}, {0.1, 0.95, 0.15}, {-0.05, 0.1, 0.92}}};
  const Mat3 shear{{{1, 0.5, 0}, {0, 1, 0}, {0, 0, 1}}};
  const auto j_of = [](const Mat3& f) { return " (J = " + format_significant(determinant(f), 3) + ")"; };
  return {{"rest, F = I", identity3(), identity3(), 0.1},
          {"uniaxial λ = 1.4" + j_of(uniaxial) + " after a ramp", toward(uniaxial, 0.5), uniaxial, 0.2},
          {"general F" + j_of(general) + " after a ramp", toward(general, 0.5), general, 0.2},
          {"simple shear γ = 0.5 after a ramp", toward(shear, 0.5), shear, 0.2}};
}

// What the calls for the tangents have in common. The set keeps a violation repeated by many calls
// as one message.
struct Calls {
  std::set<std::string> violations;
  int count = 0;
};

// Makes a call and enters it in the record. It is not for use from several threads, as calls is
// changed without a lock.
AbaqusHostCall called(const Subject& subject, const AbaqusCallInput& input, Calls& calls) {
  AbaqusHostCall c(subject, input);
  c.call();
  for (auto& v : c.violations()) calls.violations.insert(std::move(v));
  ++calls.count;
  return c;
}

// The start of the checked increment: a ramp from rest to f_start.
AbaqusCallInput increment_input(const Subject& subject, const CheckState& state, Calls& calls) {
  AbaqusCallInput ramp;
  ramp.dfgrd1 = state.f_start;
  ramp.statev.assign(static_cast<std::size_t>(subject.state_variables), 0.0);
  ramp.dtime = RAMP_DTIME;
  const AbaqusHostCall loaded = called(subject, ramp, calls);
  AbaqusCallInput input;
  input.dfgrd0 = state.f_start;
  input.dfgrd1 = state.f_end;
  input.statev = loaded.statev();
  input.sse = loaded.sse();
  input.scd = loaded.scd();
  input.dtime = state.dtime;
  input.step_time = RAMP_DTIME;
  return input;
}

// The outcome for one state: what the library returned beside the tangent obtained by differences,
// both with stress components as rows and strain components as columns.
struct StateTangent {
  std::string name;
  Voigt6 cauchy{};
  double j = 1.0;
  Mat6 returned{}, numerical{};
  double scale = 0.0;  // the largest |entry| of the numerical tangent
  double error = 0.0;  // max |returned − numerical| / scale
  int worst_row = 0, worst_column = 0;
  bool finite = true;
  double pnewdt = 1.0;
  double sse = 0.0, scd = 0.0;
};

// Returns the largest difference and, where asked, its position. Starting from -1 makes the first
// entry count even when the matrices are equal, so row and column are always set.
double max_abs_difference(const Mat6& a, const Mat6& b, int* row = nullptr, int* column = nullptr) {
  double worst = -1.0;
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 6; ++k) {
      const double d = std::abs(a[i][k] - b[i][k]);
      if (!(d <= worst)) {  // NaN counts as the worst
        // Stored as infinity, which no finite difference can replace afterwards and which fails
        // any tolerance.
        worst = std::isnan(d) ? INFINITY : d;
        if (row) *row = i;
        if (column) *column = k;
      }
    }
  return worst;
}

// The convention's DDSDDE relates the Jaumann rate of the Kirchhoff stress
// over J to the rate of deformation d: (1/J) τ^∇ = D : d. Along F(t) =
// (I + t d) F the velocity gradient is d itself, symmetric, with no spin, so
// τ^∇ = dτ/dt and D : d = (1/J) dτ/dt at t = 0. Column kl: d = sym(e_k ⊗ e_l),
// which moves ε_kk by 1, or the engineering shear γ_kl = 2 d_kl by 1; the
// central difference with t = ±h, τ = J σ.
StateTangent tangent_at(const Subject& subject, const CheckState& state, Calls& calls) {
  // Every perturbed call below starts from this same state and changes only DFGRD1; differences
  // between them are then due to the end deformation alone. With the ramp and the call at the
  // state itself this makes 14 calls per state.
  const AbaqusCallInput input = increment_input(subject, state, calls);
  const AbaqusHostCall at = called(subject, input, calls);
  StateTangent t;
  t.name = state.name;
  t.cauchy = at.cauchy();
  t.returned = at.ddsdde();
  t.j = determinant(state.f_end);
  t.pnewdt = at.pnewdt();
  t.sse = at.sse();
  t.scd = at.scd();
  for (int b = 0; b < 6; ++b) {
    const auto [k, l] = VOIGT_PAIRS[b];
    Voigt6 tau[2];
    for (int side = 0; side < 2; ++side) {
      const double h = side == 0 ? FD_STEP : -FD_STEP;
      Mat3 perturbation = identity3();
      // Two additions serve both kinds of column. For a normal one k equals l and the same entry
      // gets h/2 twice, so ε_kk moves by h; for 12 the entries F12 and F21 of the factor get h/2
      // each, which is a γ of h.
      perturbation[k][l] += 0.5 * h;
      perturbation[l][k] += 0.5 * h;
      AbaqusCallInput moved = input;
      moved.dfgrd1 = multiply(perturbation, state.f_end);
      const AbaqusHostCall c = called(subject, moved, calls);
      // The determinant of the moved gradient, not of the state: the change of J is part of the
      // change of τ.
      const double j = determinant(moved.dfgrd1);
      for (int a = 0; a < 6; ++a) tau[side][a] = j * c.cauchy()[a];
    }
    // The division is by J at the state, the factor 1/J standing outside the derivative.
    for (int a = 0; a < 6; ++a) t.numerical[a][b] = (tau[0][a] - tau[1][a]) / (2.0 * FD_STEP * t.j);
  }
  const auto finite = [](double x) { return std::isfinite(x); };
  for (int a = 0; a < 6; ++a) {
    t.finite = t.finite && finite(t.cauchy[a]);
    for (int b = 0; b < 6; ++b) t.finite = t.finite && finite(t.returned[a][b]) && finite(t.numerical[a][b]);
  }
  t.finite = t.finite && finite(t.sse) && finite(t.scd);
  for (const auto& row : t.numerical)
    for (const double x : row) t.scale = std::max(t.scale, std::abs(x));
  // Keeps the division below defined when the numerical tangent is all zero; the error is then an
  // absolute one.
  if (!(t.scale > 0.0)) t.scale = 1.0;
  t.error = max_abs_difference(t.returned, t.numerical, &t.worst_row, &t.worst_column) / t.scale;
  return t;
}

// The classic errors of such libraries, each as the DDSDDE it returns given
// the numerical tangent of its own stress update.
struct Pattern {
  std::string name;
  std::string explanation;
  // Called for finite states only, since check_tangent returns before this point when a state is
  // not.
  std::function<Mat6(const StateTangent&)> predicted;
};

// Columns 3 to 5 belong to the shears 12, 13 and 23. The matrix is taken by value, so the
// numerical tangent of the state stays as it was.
Mat6 shear_columns_scaled(Mat6 d, double factor) {
  for (auto& row : d)
    for (int b = 3; b < 6; ++b) row[b] *= factor;
  return d;
}

Mat6 scaled(Mat6 d, double factor) {
  for (auto& row : d)
    for (double& x : row) x *= factor;
  return d;
}

// Each entry starts from the numerical tangent and applies one mistake to it. If the result
// matches what the library returned, that mistake explains the difference.
std::vector<Pattern> classic_errors() {
  return {
      {"a Jacobian without the Jaumann stress terms",
       "DDSDDE lacks ½(δ_ik σ_jl + δ_il σ_jk + δ_jk σ_il + δ_jl σ_ik): the push-forward (1/J) F F F F : ∂S/∂E alone is "
       "the Truesdell tangent, not the Jaumann one the convention asks for",
       [](const StateTangent& t) {
         Mat6 d = t.numerical;
         // The terms are built from the returned Cauchy stress, so at a state without stress this
         // error leaves no trace.
         const Mat6 g = jaumann_stress_terms(t.cauchy);
         for (int a = 0; a < 6; ++a)
           for (int b = 0; b < 6; ++b) d[a][b] -= g[a][b];
         return d;
       }},
      {"the Kirchhoff stress returned as the Cauchy stress (a factor J in STRESS)",
       "STRESS holds τ = Jσ; the convention's STRESS is σ = τ/J, and DDSDDE then belongs to another stress than the "
       "one returned",
       [](const StateTangent& t) {
         // The numerical tangent of the returned s = τ is J D + s ⊗ δ.
         Mat6 d = t.numerical;
         // tangent_at multiplies the returned stress by J once more, and a change of volume then
         // adds s itself to each normal column. Taking that out leaves J D, and the division by J
         // gives the D such a library would return.
         for (int a = 0; a < 6; ++a)
           for (int b = 0; b < 3; ++b) d[a][b] -= t.cauchy[a];
         return scaled(d, 1.0 / t.j);
       }},
      {"engineering versus tensor shear (a factor 2 in the shear columns)",
       "the shear columns of DDSDDE are twice the convention's: its shear strains are engineering γ = 2ε, taken here as "
       "tensor components",
       [](const StateTangent& t) { return shear_columns_scaled(t.numerical, 2.0); }},
      {"engineering versus tensor shear (a factor ½ in the shear columns)",
       "the shear columns of DDSDDE are half the convention's: its shear strains are engineering γ = 2ε",
       [](const StateTangent& t) { return shear_columns_scaled(t.numerical, 0.5); }},
      {"a missing factor 1/J in DDSDDE",
       "DDSDDE is J times the convention's: the tangent of the Jaumann rate of τ, not of τ/J",
       [](const StateTangent& t) { return scaled(t.numerical, t.j); }},
      {"an extra factor 1/J in DDSDDE", "DDSDDE is the convention's divided by J once more",
       [](const StateTangent& t) { return scaled(t.numerical, 1.0 / t.j); }},
  };
}

// Indices count from 0 here and from 1 in Fortran: (0, 3) is shown as DDSDDE(1,4).
std::string ddsdde_name(int row, int column) {
  return "DDSDDE(" + std::to_string(row + 1) + "," + std::to_string(column + 1) + ")";
}

// Knows only pass and fail; the note verdict is set by check_outputs on its own row.
void add_row(AbaqusCheckReport& r, std::string key, std::string title, bool pass, std::string figures) {
  r.rows.push_back({std::move(key), std::move(title), pass ? Verdict::pass : Verdict::fail, std::move(figures)});
}

// Adds one row and, on failure, the findings that explain it. Needs at least one state.
void check_tangent(AbaqusCheckReport& r, const std::vector<StateTangent>& states) {
  r.tangent_tolerance = TANGENT_RTOL;
  const StateTangent* worst = &states.front();
  std::vector<const StateTangent*> failing;
  for (const auto& t : states) {
    if (t.error > worst->error || std::isnan(t.error)) worst = &t;
    // Negated so that a NaN error, which an infinite scale can produce, counts as failing.
    if (!(t.error <= TANGENT_RTOL)) failing.push_back(&t);
  }
  r.worst_tangent_error = worst->error;
  const std::string title = "DDSDDE = Jaumann tangent at " + std::to_string(states.size()) + " states";
  const auto non_finite = std::count_if(states.begin(), states.end(), [](const StateTangent& t) { return !t.finite; });
  if (non_finite > 0) {  // the outputs row says where
    add_row(r, "tangent", title, false,
            std::to_string(non_finite) + " of " + std::to_string(states.size()) +
                " states with a non-finite stress or tangent");
    return;
  }
  if (failing.empty()) {
    add_row(r, "tangent", title, true,
            "worst " + format_significant(worst->error, 2) + " of the largest entry, at " +
                ddsdde_name(worst->worst_row, worst->worst_column) + "; tolerance " +
                format_significant(TANGENT_RTOL, 2));
    return;
  }
  add_row(r, "tangent", title, false,
          std::to_string(failing.size()) + " of " + std::to_string(states.size()) + " states differ by more than " +
              format_significant(TANGENT_RTOL, 2) + " of the largest entry; worst " +
              format_significant(worst->error, 2) + " at " + ddsdde_name(worst->worst_row, worst->worst_column));
  // Tries every classic error against the failing states only, since a wrong factor J, say, passes
  // where J is 1. More than one error may fit, and each that does gives a finding.
  bool named = false;
  for (const Pattern& p : classic_errors()) {
    bool fits = true, seen = false;
    for (const StateTangent* t : failing) {
      const Mat6 predicted = p.predicted(*t);
      const double deviation = max_abs_difference(t->returned, predicted) / t->scale;
      const double separation = max_abs_difference(predicted, t->numerical) / t->scale;
      // The prediction has to match at all failing states; one miss rules the error out.
      fits = fits && deviation <= TANGENT_RTOL;
      // One state is enough where the error would move the tangent by more than 20 × 1e-5 = 2e-4
      // of the largest entry. With J = 1.06 a factor J moves it by 0.06; without such a state the
      // match would say nothing about the cause.
      seen = seen || separation > PATTERN_SEPARATION * TANGENT_RTOL;
    }
    if (fits && seen) {
      r.findings.push_back({"tangent", "DDSDDE differs from the central difference of the library's own stress "
                                       "update exactly by " +
                                           p.name + ": " + p.explanation + " (worst " +
                                           format_significant(worst->error, 2) + " of the largest entry, at " +
                                           worst->name + ")"});
      named = true;
    }
  }
  // The difference is still reported, with its size, place and effect on a solver's iterations in
  // place of a cause.
  if (!named)
    r.findings.push_back({"tangent", "DDSDDE differs from the central difference of the library's own stress update "
                                     "by up to " +
                                         format_significant(worst->error, 2) + " of the largest entry (" +
                                         ddsdde_name(worst->worst_row, worst->worst_column) + " at " + worst->name +
                                         "); no classic error fits the difference: " +
                                         newton_consequence(worst->error)});
}

// Collects everything first and fills the row afterwards. The row shows only the first problem or
// request, while the findings and notes list them all.
void check_outputs(AbaqusCheckReport& r, const std::vector<StateTangent>& states) {
  std::vector<std::string> problems, requests;
  double rest_stress = 0.0;
  for (const auto& t : states) {
    if (!t.finite) problems.push_back("a non-finite output at " + t.name);
    // Only a request for a smaller increment counts; a PNEWDT above 1 is passed over.
    if (t.pnewdt < 1.0) requests.push_back("PNEWDT = " + format_significant(t.pnewdt, 3) + " at " + t.name);
  }
  for (const double s : states.front().cauchy) rest_stress = std::max(rest_stress, std::abs(s));
  const double scale = states.front().scale;
  // The limit follows the stiffness: with a largest tangent entry of 2000, a stress of up to 2e-9
  // still counts as zero.
  if (!(rest_stress <= 1e-12 * scale)) problems.push_back("a stress of " + format_significant(rest_stress, 2) + " at rest");
  CheckRow row{"outputs", "finite, zero stress at rest", Verdict::pass,
               "largest |σ| at rest " + format_significant(rest_stress / scale, 2) + " of the largest tangent entry"};
  // A cut-back request is the library's to make: worth a look, no error.
  if (!requests.empty()) {
    row.verdict = Verdict::note;
    row.figures = requests.front();
  }
  // Comes after the requests so that a failure replaces the note in the row.
  if (!problems.empty()) {
    row.verdict = Verdict::fail;
    row.figures = problems.front();
  }
  r.rows.push_back(row);
  for (const auto& p : problems) r.findings.push_back({"outputs", p});
  for (const auto& p : requests)
    r.notes.push_back({"outputs", p + ": a smaller increment asked for at an admissible state, one increment from a "
                                      "ramp; a host cuts its increments there"});
}

// Reports on the calls recorded while the tangents were taken, 14 for each state; those of the
// thread check are not among them. When there are several violations the row shows the first in
// alphabetical order, as the set is sorted, with the number of the others.
void check_contract(AbaqusCheckReport& r, const Calls& calls, int nstatv) {
  add_row(r, "contract", "writes only its outputs, STATEV(1.." + std::to_string(nstatv) + ")",
          calls.violations.empty(),
          calls.violations.empty()
              ? std::to_string(calls.count) + " calls, fences and inputs compared bit for bit"
              : *calls.violations.begin() + (calls.violations.size() > 1 ? " (and " + std::to_string(calls.violations.size() - 1) + " more)" : ""));
  for (const auto& v : calls.violations)
    r.findings.push_back({"contract", v + ": a host's neighbouring data (the next point's state, other arrays) is "
                                          "overwritten"});
}

// One thread's points: an increment path of its own, each call carrying the
// state of the last; every output's bits.
std::vector<double> run_path(const Subject& subject, int thread) {
  // Holds the results of all calls one after another, not just the last, so a disturbance that
  // later calls would cover up still shows.
  std::vector<double> bits;
  AbaqusCallInput input;
  input.statev.assign(static_cast<std::size_t>(subject.state_variables), 0.0);
  input.dtime = 0.05;
  // From 0.3 for thread 0 to 0.44 for thread 7. The paths have to differ, or data of one point
  // leaking into another could go unseen.
  const double amplitude = 0.3 + 0.02 * thread;
  for (int n = 0; n < CALLS_PER_THREAD; ++n) {
    // Runs through about three full cycles in 200 calls, loading and unloading the point. At the
    // largest amplitude J stays between about 0.65 and 1.19, so each deformation is admissible.
    const double t = std::sin(0.1 * (n + 1));
    Mat3 f = identity3();
    f[0][0] += amplitude * t;
    f[1][1] -= 0.4 * amplitude * t;
    f[0][1] += 0.2 * amplitude * t;
    input.dfgrd1 = f;
    AbaqusHostCall c(subject, input);
    // Called directly and not through called(), whose record the threads would otherwise change at
    // the same time. The host's arrays belong to c and are not shared either.
    c.call();
    for (const double x : c.cauchy()) bits.push_back(x);
    for (const auto& row : c.ddsdde()) bits.insert(bits.end(), row.begin(), row.end());
    const auto statev = c.statev();
    bits.insert(bits.end(), statev.begin(), statev.end());
    bits.push_back(c.sse());
    bits.push_back(c.scd());
    // The end of this increment becomes the start of the next, including the energies and the
    // time.
    input.dfgrd0 = f;
    input.statev = statev;
    input.sse = c.sse();
    input.scd = c.scd();
    input.step_time += input.dtime;
  }
  return bits;
}

void check_threads(AbaqusCheckReport& r, const Subject& subject) {
  std::vector<std::vector<double>> serial(THREAD_COUNT), parallel(THREAD_COUNT);
  // The reference has to be complete before the first thread starts, so that no two of its calls
  // overlap.
  for (int t = 0; t < THREAD_COUNT; ++t) serial[t] = run_path(subject, t);
  {
    std::vector<std::thread> threads;
    // t is captured by value, as the loop changes it while threads run. Each thread writes only
    // its own element, and the vector is not resized meanwhile.
    for (int t = 0; t < THREAD_COUNT; ++t) threads.emplace_back([&, t] { parallel[t] = run_path(subject, t); });
    // The results may be read only after every thread has been joined.
    for (auto& thread : threads) thread.join();
  }
  int differing = 0;
  for (int t = 0; t < THREAD_COUNT; ++t) {
    const auto& a = serial[t];
    const auto& b = parallel[t];
    bool same = a.size() == b.size();
    // Stops at the first difference; for the report it is enough that the paths differ, not where.
    for (std::size_t k = 0; same && k < a.size(); ++k) same = same_bits(a[k], b[k]);
    differing += same ? 0 : 1;
  }
  add_row(r, "threads", std::to_string(THREAD_COUNT) + " threads give the serial bits", differing == 0,
          differing == 0 ? std::to_string(THREAD_COUNT) + " × " + std::to_string(CALLS_PER_THREAD) +
                               " calls on points of their own"
                         : std::to_string(differing) + " of " + std::to_string(THREAD_COUNT) +
                               " threads end with other bits than the same calls made one after another");
  if (differing > 0)
    r.findings.push_back({"threads", "calls made at once from several threads for distinct points give other results "
                                     "than made one by one: the library shares data between calls (a static or "
                                     "global buffer), which a solver running elements in parallel corrupts"});
}

}  // namespace

// Rows with the verdict note are not counted, so a request for a smaller increment does not fail a
// library.
int AbaqusCheckReport::failed() const {
  int n = 0;
  for (const auto& row : rows) n += row.verdict == Verdict::fail ? 1 : 0;
  return n;
}

AbaqusCheckReport run_abaqus_checks(const UmatLibrary& library, const CheckInput& input) {
  const auto start = std::chrono::steady_clock::now();
  AbaqusCheckReport r;
  r.library = library.path();
  r.input = input;
  Subject subject;
  subject.library = &library;
  subject.constants = input.constants;
  subject.state_variables = input.state_variables;
  Calls calls;
  std::vector<StateTangent> states;
  // Keeps the order of check_states, with rest first, and fills calls on the way, which
  // check_contract needs below.
  for (const CheckState& s : check_states()) states.push_back(tangent_at(subject, s, calls));
  check_tangent(r, states);
  check_outputs(r, states);
  check_contract(r, calls, input.state_variables);
  check_threads(r, subject);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// Only reads the report and runs no check, so it can be called repeatedly with the same result.
std::string format_abaqus_check_report(const AbaqusCheckReport& r) {
  std::ostringstream out;
  out << "viscohyper check --convention abaqus: " << r.library.string() << "\n";
  out << "  constants        " << r.input.constants_origin << "\n";
  out << "  state variables  " << r.input.state_variables << " (" << r.input.state_variables_origin << ")\n";
  // Tells the user that the steps of the given case had no part in the results.
  if (r.input.path_case) out << "  load path        the case's steps are not followed for this convention\n";
  out << "\n";
  out << "  " << pad_to_width("check", 44) << pad_to_width("result", 9) << "figures\n";
  for (const auto& row : r.rows)
    out << "  " << pad_to_width(row.title, 44) << pad_to_width(std::string(verdict_name(row.verdict)), 9)
        << row.figures << "\n";
  // The heading appears for notes alone as well, so a library that passes can still have this
  // section.
  if (!r.findings.empty() || !r.notes.empty()) {
    out << "\n  findings:\n";
    for (const auto& f : r.findings) out << "  FAIL  " << f.text << "\n";
    for (const auto& f : r.notes) out << "  note  " << f.text << "\n";
  }
  char tail[160];
  // Both forms count rows, not findings: one failed row can bring several findings.
  if (r.passed())
    std::snprintf(tail, sizeof tail, "\nall %zu checks pass; run time %.2f s\n", r.rows.size(), r.seconds);
  else
    std::snprintf(tail, sizeof tail, "\n%d of %zu checks fail: see the findings above; run time %.2f s\n", r.failed(),
                  r.rows.size(), r.seconds);
  out << tail;
  return out.str();
}

}  // namespace viscohyper::driver::check

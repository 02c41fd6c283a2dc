// A host-like program, built for Linux and for Windows, that resolves umat_
// from a shared library at run time (dlopen / LoadLibrary) and runs a fixed
// set of material-point histories: the hand-worked examples, a ramp-and-hold
// relaxation with the state carried over as a host carries it, and the edge
// behaviours.
//
//   reference_cases LIBRARY --write FILE   record every output (Linux build)
//   reference_cases LIBRARY --check FILE   check the quoted hand values and
//                                          agree with FILE to 1e-12 relative
//
// Exit status: 0 pass, 1 a value disagrees, 2 usage, file or loading error.
// Plain C++ and the C library only: no test framework exists for the target.
#include "viscohyper/umat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace {

// exp and pow of the platform's math library may differ in the last bit; a
// history of a few dozen increments amplifies that by far less than 1e4.
constexpr double AGREEMENT_RTOL = 1e-12;
// The relaxed stress after a hold of 25 τ3: the slowest branch keeps e^-25.
constexpr double RELAXED_RTOL = 1e-9;

using Constants = std::array<double, 11>;
using Strain = std::array<double, 6>;

// w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk
constexpr Constants STRETCH_RUBBER{0.5, 0.1, 0.01, 0.05, 0.3, 0.2, 0.1, 0.1, 1.0, 10.0, 100.0};
constexpr Constants TANGENT_RUBBER{1.0, 0.1, 0.01, 0.2, 0.3, 0.2, 0.1, 1.0, 10.0, 100.0, 50.0};

umat_function load_umat(const std::string& path) {
#if defined(_WIN32)
  std::string native = path;
  std::replace(native.begin(), native.end(), '/', '\\');
  HMODULE module = LoadLibraryA(native.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "reference_cases: cannot load %s (error %lu)\n", path.c_str(), GetLastError());
    return nullptr;
  }
  FARPROC entry = GetProcAddress(module, "umat_");
  if (entry == nullptr) {
    std::fprintf(stderr, "reference_cases: %s exports no umat_ (error %lu)\n", path.c_str(), GetLastError());
    return nullptr;
  }
  return reinterpret_cast<umat_function>(reinterpret_cast<void*>(entry));
#else
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "reference_cases: cannot load %s: %s\n", path.c_str(), dlerror());
    return nullptr;
  }
  void* entry = dlsym(handle, "umat_");
  if (entry == nullptr) {
    std::fprintf(stderr, "reference_cases: %s exports no umat_\n", path.c_str());
    return nullptr;
  }
  return reinterpret_cast<umat_function>(entry);
#endif
}

double consistent_j(const Strain& e) {
  const double c11 = 1 + 2 * e[0], c22 = 1 + 2 * e[1], c33 = 1 + 2 * e[2];
  const double c12 = 2 * e[3], c13 = 2 * e[4], c23 = 2 * e[5];
  return std::sqrt(c11 * (c22 * c33 - c23 * c23) - c12 * (c12 * c33 - c23 * c13) + c13 * (c12 * c23 - c22 * c13));
}

// One integration point of a host's model: the state arrays may hold several
// points (nstate, mi1, elements) and are addressed by (iint, iel).
struct Point {
  umat_function umat = nullptr;
  Constants constants{};
  Strain emec{};
  double vj = 1.0;
  double dtime = 0.1;
  int icmd = 0;
  int nstate = 24, mi1 = 1, iint = 1, iel = 1;
  std::vector<double> xstateini = std::vector<double>(24, 0.0);
  std::vector<double> xstate = std::vector<double>(24, 0.0);
  std::array<double, 6> stre{};
  std::array<double, 21> stiff{};

  void call() {
    // Everything a host passes, unread arguments included.
    const char amat[81] = "@VISCOHYPER";
    const int kode = -100 - static_cast<int>(constants.size()), ithermal = 0, ielas = 0;
    const std::array<int, 3> mi{mi1, 3, 1};
    const std::array<double, 6> emec0{}, beta{};
    const std::array<double, 9> xokl{1, 0, 0, 0, 1, 0, 0, 0, 1}, xkl = xokl;
    const double voj = 1.0, t1l = 293.0, time = 1.0, ttime = 0.0;
    umat(amat, &iel, &iint, &kode, constants.data(), emec.data(), emec0.data(), beta.data(), xokl.data(), &voj,
         xkl.data(), &vj, &ithermal, &t1l, &dtime, &time, &ttime, &icmd, &ielas, mi.data(), &nstate,
         xstateini.data(), xstate.data(), stre.data(), stiff.data());
  }

  void accept() { xstateini = xstate; }
};

// Every output of every case, in the order produced, by label.
struct Record {
  std::vector<std::pair<std::string, std::vector<double>>> groups;
  std::vector<std::string> quoted_failures;

  template <typename Values>
  void add(const std::string& label, const Values& values) {
    groups.emplace_back(label, std::vector<double>(std::begin(values), std::end(values)));
  }

  void add_point(const std::string& label, const Point& p) {
    add(label + ".stre", p.stre);
    add(label + ".stiff", p.stiff);
    add(label + ".vj", std::array<double, 1>{p.vj});
    const std::ptrdiff_t start =
        std::ptrdiff_t(p.nstate) * (p.iint - 1) + std::ptrdiff_t(p.nstate) * p.mi1 * (p.iel - 1);
    if (p.nstate >= 24 && start + 24 <= std::ptrdiff_t(p.xstate.size()))
      add(label + ".sdv", std::vector<double>(p.xstate.begin() + start, p.xstate.begin() + start + 24));
  }

  // A value the hand-worked examples quote to `digits` significant digits.
  void quoted(const std::string& what, double actual, double expected, int digits) {
    const double tolerance = 0.5 * std::pow(10.0, std::floor(std::log10(std::abs(expected))) - (digits - 1));
    if (!(std::abs(actual - expected) <= tolerance)) fail(what, actual, expected);
  }

  void exact(const std::string& what, double actual, double expected) {
    if (!(actual == expected)) fail(what, actual, expected);
  }

  void fail(const std::string& what, double actual, double expected) {
    char line[200];
    std::snprintf(line, sizeof line, "%s = %.17g, expected %.17g", what.c_str(), actual, expected);
    quoted_failures.emplace_back(line);
  }
};

// Uniaxial stretch C = diag(4, 1, 1) with J = 2, two increments of 0.1 from
// rest: the worked example of the elastic stress and the Prony update.
void stretch_increments(umat_function umat, Record& r) {
  Point p{.umat = umat, .constants = STRETCH_RUBBER, .emec = {1.5, 0, 0, 0, 0, 0}, .vj = 2.0, .dtime = 0.1};
  p.call();
  r.add_point("stretch.1", p);
  r.quoted("stretch.1 S11", p.stre[0], 38.1, 3);
  r.quoted("stretch.1 S22", p.stre[1], 149, 3);
  r.quoted("stretch.1 S33", p.stre[2], 149, 3);
  r.quoted("stretch.1 S_iso11", p.xstate[0], 0.388, 3);
  r.quoted("stretch.1 S_iso22", p.xstate[1], -0.776, 3);
  for (int m = 3; m < 6; ++m) r.exact("stretch.1 shear S", p.stre[m], 0.0);
  const std::vector<double> first_state = p.xstate;

  p.accept();
  p.call();
  r.add_point("stretch.2", p);
  r.quoted("stretch.2 S11", p.stre[0], 38.0, 3);
  r.quoted("stretch.2 S22", p.stre[1], 149, 3);
  for (int m = 0; m < 6; ++m) r.exact("stretch.2 S_iso unchanged", p.xstate[m], first_state[m]);
  const std::array<double, 3> decay{std::exp(-1.0), std::exp(-0.1), std::exp(-0.01)};
  for (int n = 0; n < 3; ++n)
    r.quoted("stretch.2 h" + std::to_string(n + 1) + "11 decay", p.xstate[6 + 6 * n] / first_state[6 + 6 * n],
             decay[n], 6);
}

// The tangent at the identity and at a generic state whose J is not √det C.
void tangent_examples(umat_function umat, Record& r) {
  Point rest{.umat = umat, .constants = TANGENT_RUBBER, .vj = 1.0, .dtime = 0.37};
  rest.call();
  r.add_point("tangent.rest", rest);
  for (int slot = 1; slot <= 21; ++slot) {
    const double t = rest.stiff[slot - 1];
    const std::string what = "tangent.rest stiff(" + std::to_string(slot) + ")";
    if (slot == 1 || slot == 3 || slot == 6)
      r.quoted(what, t, 55.0, 3);
    else if (slot == 2 || slot == 4 || slot == 5)
      r.quoted(what, t, 47.5, 3);
    else if (slot == 10 || slot == 15 || slot == 21)
      r.quoted(what, t, 3.71, 3);
    else
      r.exact(what, t, 0.0);
  }

  Constants no_branch_one = TANGENT_RUBBER;
  no_branch_one[4] = 0.0;
  Point deformed{.umat = umat,
                 .constants = no_branch_one,
                 .emec = {0.01, -0.02, 0.03, 0.004, -0.005, 0.006},
                 .vj = 1.02,
                 .dtime = 0.1};
  deformed.call();
  r.add_point("tangent.deformed", deformed);
  struct Quoted {
    int slot;
    double value;
    int digits;
  };
  for (const Quoted& q : {Quoted{1, 51.8, 3}, Quoted{2, 50.8, 3}, Quoted{3, 58.8, 3}, Quoted{6, 47.8, 3},
                          Quoted{7, -0.458, 3}, Quoted{10, 2.17, 3}, Quoted{14, -0.035, 2}, Quoted{21, 2.07, 3}})
    r.quoted("tangent.deformed stiff(" + std::to_string(q.slot) + ")", deformed.stiff[q.slot - 1], q.value,
             q.digits);
}

// Ramp to a multiaxial strain in 5 increments, then hold with increments
// growing from 0.005 to 84 (x_n from 5e-4 to 840), the state accepted after
// every increment. The point is (iint 3, iel 2) of arrays with nstate_ = 30
// and mi(1) = 4; some hold increments ask for the stress only.
void relaxation_history(umat_function umat, Record& r) {
  Point p{.umat = umat, .constants = STRETCH_RUBBER, .nstate = 30, .mi1 = 4, .iint = 3, .iel = 2};
  const std::size_t extent = std::size_t(p.nstate) * p.mi1 * 2;
  p.xstateini.assign(extent, 0.0);
  // Other points' slots and slots 25–30 hold marks the routine must leave.
  for (std::size_t k = 0; k < extent; ++k) p.xstateini[k] = -1.0 - 1e-3 * double(k);
  for (int s = 0; s < 24; ++s) p.xstateini[180 + s] = 0.0;
  p.xstate = p.xstateini;
  const Strain target{0.3, -0.1, -0.08, 0.12, 0.05, -0.04};

  for (int inc = 1; inc <= 5; ++inc) {
    for (int m = 0; m < 6; ++m) p.emec[m] = target[m] * inc / 5;
    p.vj = consistent_j(p.emec);
    p.dtime = 0.02;
    p.call();
    p.accept();
    r.add_point("relaxation.ramp." + std::to_string(inc), p);
  }
  double dtime = 0.005;
  for (int inc = 1; inc <= 25; ++inc, dtime *= 1.5) {
    p.dtime = dtime;
    p.icmd = inc % 4 == 0 ? 3 : 0;
    p.call();
    p.accept();
    r.add_point("relaxation.hold." + std::to_string(inc), p);
  }
  r.add("relaxation.state_array", p.xstate);
  for (std::size_t k = 0; k < extent; ++k)
    if (k < 180 || k >= 204) r.exact("relaxation untouched slot", p.xstate[k], -1.0 - 1e-3 * double(k));

  // Fully relaxed: the stress of the same strain without viscous branches.
  Constants elastic = STRETCH_RUBBER;
  elastic[4] = elastic[5] = elastic[6] = 0.0;
  Point relaxed{.umat = umat, .constants = elastic, .emec = p.emec, .vj = p.vj, .icmd = 3};
  relaxed.call();
  for (int m = 0; m < 6; ++m)
    if (!(std::abs(p.stre[m] - relaxed.stre[m]) <= RELAXED_RTOL * std::abs(relaxed.stre[0])))
      r.fail("relaxation relaxed S(" + std::to_string(m + 1) + ")", p.stre[m], relaxed.stre[m]);
}

// The edge behaviours a host may meet.
void edge_cases(umat_function umat, Record& r) {
  const Strain strain{0.12, -0.03, 0.05, 0.02, -0.01, 0.015};
  std::vector<double> history(24);
  for (int s = 0; s < 24; ++s) history[s] = 0.01 * (s + 1) - 0.1;

  Point collapsed{.umat = umat, .constants = STRETCH_RUBBER, .emec = strain, .vj = 0.0, .xstateini = history};
  collapsed.call();
  r.add_point("edge.collapsed_j", collapsed);
  r.exact("edge.collapsed_j vj", collapsed.vj, 1.0);

  Point instant{.umat = umat, .constants = STRETCH_RUBBER, .emec = strain, .vj = consistent_j(strain), .dtime = 0.0,
                .xstateini = history};
  instant.call();
  r.add_point("edge.zero_dtime", instant);

  Constants no_tau2 = STRETCH_RUBBER;
  no_tau2[8] = 0.0;
  Point switched_off{.umat = umat, .constants = no_tau2, .emec = strain, .vj = consistent_j(strain),
                     .xstateini = history};
  switched_off.call();
  r.add_point("edge.zero_tau2", switched_off);

  Point short_state{.umat = umat, .constants = STRETCH_RUBBER, .emec = strain, .vj = consistent_j(strain),
                    .nstate = 23, .xstateini = std::vector<double>(23, 0.5),
                    .xstate = std::vector<double>(23, 0.25)};
  short_state.call();
  r.add("edge.nstate23.stre", short_state.stre);
  r.add("edge.nstate23.stiff", short_state.stiff);
  r.add("edge.nstate23.xstate", short_state.xstate);
  for (double s : short_state.stre)
    if (!std::isnan(s)) r.fail("edge.nstate23 stre not NaN", s, std::numeric_limits<double>::quiet_NaN());
  for (double s : short_state.xstate) r.exact("edge.nstate23 xstate untouched", s, 0.25);
}

Record run_cases(umat_function umat) {
  Record r;
  stretch_increments(umat, r);
  tangent_examples(umat, r);
  relaxation_history(umat, r);
  edge_cases(umat, r);
  return r;
}

// Shortest text that reads back as the same double (NaN and infinities too).
std::string format(double x) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, x);
  return std::string(text, result.ptr);
}

bool parse(std::string_view token, double& x) {
  const auto result = std::from_chars(token.data(), token.data() + token.size(), x);
  return result.ec == std::errc{} && result.ptr == token.data() + token.size();
}

int write_reference(const Record& r, const std::string& path) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << "# label, count, values: outputs of umat_ for the reference cases\n";
    for (const auto& [label, values] : r.groups) {
      out << label << ' ' << values.size();
      for (double v : values) out << ' ' << format(v);
      out << '\n';
    }
    if (!out.flush()) {
      std::fprintf(stderr, "reference_cases: cannot write %s\n", partial.c_str());
      return 2;
    }
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    std::fprintf(stderr, "reference_cases: cannot rename %s to %s: %s\n", partial.c_str(), path.c_str(),
                 ec.message().c_str());
    return 2;
  }
  std::printf("reference_cases: wrote %zu groups to %s\n", r.groups.size(), path.c_str());
  return 0;
}

bool read_reference(const std::string& path, std::map<std::string, std::vector<double>>& reference) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "reference_cases: cannot open %s\n", path.c_str());
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string label, token;
    std::size_t count = 0;
    fields >> label >> count;
    std::vector<double> values;
    while (fields >> token) {
      double x = 0;
      if (!parse(token, x)) {
        std::fprintf(stderr, "%s:%d: not a number: '%s'\n", path.c_str(), number, token.c_str());
        return false;
      }
      values.push_back(x);
    }
    if (label.empty() || values.size() != count) {
      std::fprintf(stderr, "%s:%d: expected %zu values after '%s', found %zu\n", path.c_str(), number, count,
                   label.c_str(), values.size());
      return false;
    }
    reference[label] = std::move(values);
  }
  return true;
}

// Each value agrees to AGREEMENT_RTOL relative to itself or, for entries that
// are rounding residue of a cancellation, to the largest value of its group.
int check_reference(const Record& r, const std::string& path) {
  std::map<std::string, std::vector<double>> reference;
  if (!read_reference(path, reference)) return 2;

  int failures = 0;
  auto report = [&failures](const std::string& what) {
    if (++failures <= 20) std::printf("  MISMATCH %s\n", what.c_str());
  };
  for (const std::string& q : r.quoted_failures) report("hand value: " + q);

  std::size_t compared = 0;
  double worst = 0.0;
  std::string worst_at = "-";
  for (const auto& [label, values] : r.groups) {
    const auto found = reference.find(label);
    if (found == reference.end()) {
      report(label + ": not in " + path);
      continue;
    }
    const std::vector<double>& expected = found->second;
    if (expected.size() != values.size()) {
      report(label + ": " + std::to_string(values.size()) + " values, reference has " +
             std::to_string(expected.size()));
      continue;
    }
    double scale = 0.0;
    for (double e : expected)
      if (std::isfinite(e)) scale = std::max(scale, std::abs(e));
    for (std::size_t i = 0; i < values.size(); ++i) {
      ++compared;
      const double a = values[i], e = expected[i];
      const std::string where = label + "[" + std::to_string(i + 1) + "]";
      if (std::isnan(e) || !std::isfinite(e)) {
        if (!(std::isnan(e) ? std::isnan(a) : a == e)) report(where + " = " + format(a) + ", reference " + format(e));
        continue;
      }
      const double difference = std::abs(a - e) / std::max({std::abs(e), scale, std::numeric_limits<double>::min()});
      if (difference > worst || std::isnan(difference)) {
        worst = std::isnan(difference) ? std::numeric_limits<double>::infinity() : difference;
        worst_at = where;
      }
      if (!(difference <= AGREEMENT_RTOL))
        report(where + " = " + format(a) + ", reference " + format(e) + ", relative difference " + format(difference));
    }
  }
  for (const auto& [label, values] : reference) {
    const bool produced =
        std::any_of(r.groups.begin(), r.groups.end(), [&label](const auto& g) { return g.first == label; });
    if (!produced) report(label + ": in the reference but not produced");
  }
  std::printf("reference_cases: %zu groups, %zu values against %s; largest relative difference %.3g at %s\n",
              r.groups.size(), compared, path.c_str(), worst, worst_at.c_str());
  if (failures > 20) std::printf("  ... %d mismatches in all\n", failures);
  std::printf("reference_cases: %s\n", failures == 0 ? "PASS" : "FAIL");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[2], "--write") != 0 && std::strcmp(argv[2], "--check") != 0)) {
    std::fprintf(stderr, "usage: reference_cases LIBRARY --write FILE | --check FILE\n");
    return 2;
  }
  const umat_function umat = load_umat(argv[1]);
  if (umat == nullptr) return 2;
  const Record r = run_cases(umat);
  if (std::strcmp(argv[2], "--write") == 0) {
    // Written whatever the hand values say: --check against this very file
    // is the test that reports them.
    for (const std::string& q : r.quoted_failures) std::fprintf(stderr, "reference_cases: warning: %s\n", q.c_str());
    return write_reference(r, argv[3]);
  }
  return check_reference(r, argv[3]);
}

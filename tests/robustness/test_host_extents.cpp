// Every argument umat_ reads or writes is allocated on the heap at exactly the
// extent the routine may use (elconloc 11, emec 6, stre 6, stiff 21, mi 1,
// state arrays nstate_·mi(1)·nel, scalars one element), and the points are
// placed so the addressed column often ends at the end of the state arrays:
// any access past them is an AddressSanitizer report. Unread arguments are
// NULL, so any access to them is a crash.
#include "library/support.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// A NaN payload no computation produces: a slot that still holds it was not
// written.
const double GUARD = std::bit_cast<double>(std::uint64_t{0x7ff4dead0000beefULL});

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

struct Layout {
  const char* name;
  int nstate, mi1, iint, iel, nel;
  int icmd;
  bool collapsed;  // vj = 0 on entry: the guard writes 1 into the host's vj
};

// The host's storage of one call, each array at its used extent. With
// icmd = 3 the tangent is not asked for, and the host passes no stiff at all.
struct ExactHost {
  std::vector<double> elconloc;
  std::vector<double> emec;
  std::vector<int> mi;
  std::vector<double> xstateini, xstate;
  std::vector<double> stre = std::vector<double>(6, GUARD);
  std::vector<double> stiff;
  std::unique_ptr<int> iel, iint, icmd, ielas, nstate;
  std::unique_ptr<int> kode = std::make_unique<int>(-111);  // -100 - 11 constants
  std::unique_ptr<double> vj, dtime;

  void call() {
    umat_(nullptr, iel.get(), iint.get(), kode.get(), elconloc.data(), emec.data(), nullptr, nullptr, nullptr, nullptr,
          nullptr, vj.get(), nullptr, nullptr, dtime.get(), nullptr, nullptr, icmd.get(), ielas.get(), mi.data(),
          nstate.get(), xstateini.data(), xstate.data(), stre.data(), stiff.empty() ? nullptr : stiff.data());
  }
};

std::vector<double> start_of_increment_state() {
  std::vector<double> s(24);
  for (int slot = 0; slot < 24; ++slot) s[slot] = 0.01 * (slot + 1) - 0.1;
  return s;
}

class ExactExtents : public testing::TestWithParam<Layout> {};

TEST_P(ExactExtents, OnlyTheAddressedColumnChanges) {
  const Layout& c = GetParam();
  const bool tangent_asked = c.icmd != 3;

  // The same point alone in a 24-slot array, through the ordinary test caller.
  vh_test::PointCall reference;
  reference.emec = {0.12, -0.03, 0.05, 0.02, -0.01, 0.015};
  reference.vj = c.collapsed ? 0.0 : vh_test::consistent_j(reference.emec);
  reference.icmd = c.icmd;
  reference.xstateini = start_of_increment_state();
  const double vj_in = reference.vj;
  reference.call();

  ExactHost host;
  host.elconloc.assign(reference.constants.begin(), reference.constants.end());
  host.emec.assign(reference.emec.begin(), reference.emec.end());
  host.mi = {c.mi1};
  const std::size_t extent = std::size_t(c.nstate) * std::size_t(c.mi1) * std::size_t(c.nel);
  host.xstateini.assign(extent, GUARD);
  host.xstate.assign(extent, GUARD);
  const bool addressable = c.nstate >= 24;
  const std::size_t start = addressable ? std::size_t(c.iint - 1) * c.nstate + std::size_t(c.iel - 1) * c.nstate * c.mi1 : 0;
  if (addressable) {
    const std::vector<double> history = start_of_increment_state();
    for (int slot = 0; slot < 24; ++slot) host.xstateini[start + slot] = history[slot];
  }
  const std::vector<double> xstateini_before = host.xstateini;
  if (tangent_asked) host.stiff.assign(21, GUARD);
  host.iel = std::make_unique<int>(c.iel);
  host.iint = std::make_unique<int>(c.iint);
  host.icmd = std::make_unique<int>(c.icmd);
  host.ielas = std::make_unique<int>(0);
  host.nstate = std::make_unique<int>(c.nstate);
  host.vj = std::make_unique<double>(vj_in);
  host.dtime = std::make_unique<double>(reference.dtime);
  // Placed as documented: the last column of the array ends exactly at its end.
  if (addressable && c.iint == c.mi1 && c.iel == c.nel && c.nstate == 24) {
    ASSERT_EQ(start + 24, extent);
  }

  host.call();

  for (std::size_t pos = 0; pos < extent; ++pos)
    EXPECT_TRUE(same_bits(host.xstateini[pos], xstateini_before[pos])) << "xstateini position " << pos;

  if (!addressable) {
    // Too few state variables: no state touched, the stress (and the tangent
    // when asked for) NaN so the host's iteration fails visibly.
    for (std::size_t pos = 0; pos < extent; ++pos) EXPECT_TRUE(same_bits(host.xstate[pos], GUARD)) << pos;
    for (double s : host.stre) EXPECT_TRUE(std::isnan(s) && !same_bits(s, GUARD));
    for (double s : host.stiff) EXPECT_TRUE(std::isnan(s) && !same_bits(s, GUARD));
    return;
  }

  EXPECT_EQ(*host.vj, reference.vj);
  if (c.collapsed) {
    EXPECT_EQ(*host.vj, 1.0);
  }
  for (int m = 0; m < 6; ++m) EXPECT_TRUE(same_bits(host.stre[m], reference.stre[m])) << "stre " << m + 1;
  for (std::size_t s = 0; s < host.stiff.size(); ++s)
    EXPECT_TRUE(same_bits(host.stiff[s], reference.stiff[s])) << "stiff " << s + 1;
  for (std::size_t pos = 0; pos < extent; ++pos) {
    if (pos >= start && pos < start + 24) {
      EXPECT_TRUE(same_bits(host.xstate[pos], reference.xstate[pos - start])) << "slot " << pos - start + 1;
    } else {
      EXPECT_TRUE(same_bits(host.xstate[pos], GUARD)) << "position " << pos << " outside the column was written";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ExactExtents,
    testing::Values(Layout{"single_point", 24, 1, 1, 1, 1, 0, false},
                    Layout{"first_of_twelve", 24, 4, 1, 1, 3, 0, false},
                    Layout{"last_of_twelve", 24, 4, 4, 3, 3, 0, false},
                    Layout{"last_of_seven_elements", 24, 1, 1, 7, 7, 1, false},
                    Layout{"one_spare_slot_last", 25, 3, 3, 2, 2, -1, false},
                    Layout{"thirty_slots", 30, 8, 3, 2, 2, 2, false},
                    Layout{"forty_slots_last", 40, 2, 2, 5, 5, 4, false},
                    Layout{"stress_only_without_stiff", 24, 2, 2, 2, 2, 3, false},
                    Layout{"stress_only_thirty_slots", 30, 8, 8, 2, 2, 3, false},
                    Layout{"collapsed_last", 24, 3, 3, 4, 4, 0, true},
                    Layout{"collapsed_stress_only", 27, 2, 1, 2, 2, 3, true},
                    Layout{"too_few_slots", 23, 2, 2, 2, 2, 0, false},
                    Layout{"too_few_slots_stress_only", 23, 2, 2, 2, 2, 3, false},
                    Layout{"no_state_variables", 0, 1, 1, 1, 1, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

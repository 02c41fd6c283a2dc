// The kernel's forms: the record's tangent, the tangent written to the
// caller's array, and the form with every result in the caller's keeping
// (the entry's) come from one evaluation and must agree bit for bit, with
// the same stress, state and J, with or without the tangent.
#include "material/material_response.hpp"
#include "viscous/prony.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

namespace {

using namespace viscohyper;

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

template <int CAPACITY>
MaterialConstantsOf<CAPACITY> rubber(int branch_count) {
  MaterialConstantsOf<CAPACITY> c{};
  c.elastic = ElasticConstants{0.4, 0.02, 0.001, 0.05, 500.0};
  c.branches.branch_count = branch_count;
  for (int n = 0; n < branch_count; ++n) {
    c.branches.g[n] = 0.3 / branch_count;
    c.branches.tau[n] = 0.1 * (n + 1) * (n + 1);
  }
  c.shift = ShiftLaw{SHIFT_NONE, 0.0, 0.0, 0.0};
  return c;
}

template <int CAPACITY>
ViscousStateOf<CAPACITY> history(int branch_count) {
  ViscousStateOf<CAPACITY> s{};
  for (int m = 0; m < 6; ++m) s.s_iso_old[m] = 0.01 * (m + 1) - 0.02;
  for (int n = 0; n < branch_count; ++n)
    for (int m = 0; m < 6; ++m) s.h[n][m] = 0.003 * (n + 1) - 0.001 * m;
  return s;
}

struct Case {
  std::string name;
  Voigt6 strain;
  double j;
  double dxi;
};

// Sheared and stretched, compressed, and a collapsed element (J below the
// guard, so the kernel's J is 1 rather than the caller's).
const Case CASES[] = {
    {"stretch_and_shear", Voigt6{{0.12, -0.04, -0.05, 0.03, -0.02, 0.01}}, 1.02, 0.05},
    {"compression", Voigt6{{-0.15, 0.05, 0.06, 0.0, 0.01, -0.02}}, 0.97, 1.0},
    {"collapsed_element", Voigt6{{0.1, 0.0, 0.0, 0.0, 0.0, 0.0}}, -0.5, 0.2},
};

template <int CAPACITY>
void expect_forms_agree(const Case& c, int branch_count) {
  const MaterialConstantsOf<CAPACITY> constants = rubber<CAPACITY>(branch_count);
  const ViscousStateOf<CAPACITY> old_state = history<CAPACITY>(branch_count);
  const MaterialResponseOf<CAPACITY> in_record = material_response(constants, old_state, c.strain, c.j, c.dxi, true);
  double stiff[STIFFNESS_COUNT];
  const MaterialResponseOf<CAPACITY> to_array = material_response(constants, old_state, c.strain, c.j, c.dxi, stiff);
  const MaterialResponseOf<CAPACITY> stress_only =
      material_response(constants, old_state, c.strain, c.j, c.dxi, static_cast<double*>(nullptr));

  // The form an entry uses: the old state from its slots, stress and
  // tangent into the caller's arrays, J in place (1 after the collapsed-
  // element guard, else untouched).
  double old_slots[SLOTS_PER_BRANCH * (1 + CAPACITY)];
  state_to_slots(old_state, branch_count, old_slots);
  double stress_in_place[6], stiff_in_place[STIFFNESS_COUNT];
  ViscousStateOf<CAPACITY> state_in_place;
  double j_in_place = c.j;
  material_response(constants, static_cast<const double*>(old_slots), c.strain.v.data(), j_in_place, c.dxi,
                    stress_in_place, state_in_place, stiff_in_place);

  for (int s = 0; s < STIFFNESS_COUNT; ++s) {
    EXPECT_TRUE(same_bits(in_record.tangent[s], stiff[s])) << "slot " << s;
    EXPECT_TRUE(same_bits(in_record.tangent[s], stiff_in_place[s])) << "slot " << s;
  }
  EXPECT_TRUE(same_bits(j_in_place, in_record.j));
  for (int m = 0; m < 6; ++m) {
    EXPECT_TRUE(same_bits(stress_in_place[m], in_record.stress[m])) << "stress " << m;
    EXPECT_TRUE(same_bits(state_in_place.s_iso_old[m], in_record.state.s_iso_old[m])) << "s_iso_old " << m;
    for (int n = 0; n < branch_count; ++n)
      EXPECT_TRUE(same_bits(state_in_place.h[n][m], in_record.state.h[n][m])) << "h " << n << " " << m;
  }
  for (const MaterialResponseOf<CAPACITY>* r : {&to_array, &stress_only}) {
    EXPECT_TRUE(same_bits(r->j, in_record.j));
    for (int m = 0; m < 6; ++m) {
      EXPECT_TRUE(same_bits(r->stress[m], in_record.stress[m])) << "stress " << m;
      EXPECT_TRUE(same_bits(r->state.s_iso_old[m], in_record.state.s_iso_old[m])) << "s_iso_old " << m;
      for (int n = 0; n < branch_count; ++n)
        EXPECT_TRUE(same_bits(r->state.h[n][m], in_record.state.h[n][m])) << "h " << n << " " << m;
    }
  }
}

class KernelForms : public ::testing::TestWithParam<Case> {};

TEST_P(KernelForms, TheCallersArrayGetsTheRecordsTangentBitForBit) {
  expect_forms_agree<THREE_BRANCHES>(GetParam(), THREE_BRANCHES);
  expect_forms_agree<MAX_BRANCHES>(GetParam(), 1);
  expect_forms_agree<MAX_BRANCHES>(GetParam(), MAX_BRANCHES);
}

INSTANTIATE_TEST_SUITE_P(Strains, KernelForms, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace

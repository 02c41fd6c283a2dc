// The host contract a user-material library must keep besides its numbers:
// what it may write, that it keeps nothing between calls, and that calls for
// different points may run at the same time.
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "check/findings.hpp"
#include "check/host_call.hpp"

namespace viscohyper::driver::check {

struct CheckOutcome {
  CheckRow row;
  std::vector<Finding> findings;
  nlohmann::ordered_json figures = nlohmann::ordered_json::object();  // for the machine-readable report
};

inline constexpr int THREAD_COUNT = 16;
inline constexpr int CALLS_PER_THREAD = 4000;
// |S| at rest of at most this times the largest tangent entry counts as zero:
// the stress of a strain of 10⁻¹².
inline constexpr double REST_TOLERANCE = 1e-12;

// The layouts the point is placed in: several nstate_, mi(1), iint and iel,
// the column alone, in the middle of the arrays and ending at their end.
std::vector<Layout> checked_layouts(int declared_state_variables);

// Writes only the declared slots of the addressed column (and no element of
// stre, stiff or vj beyond their extent), with the same results in every
// layout. The results are compared only when `repeats_pass`: a library whose
// identical calls differ would differ here for that reason alone.
CheckOutcome check_state_slots(const Subject& subject, bool repeats_pass);
// xstateini stays as the host passed it, bit for bit, in every layout.
CheckOutcome check_xstateini(const Subject& subject);
// icmd = 3: stiff untouched, and (when `repeats_pass`) the stress and state of the full call.
CheckOutcome check_stress_only(const Subject& subject, bool repeats_pass);
// The same call made again (after others) gives the same bits.
CheckOutcome check_repeats(const Subject& subject);
// Iterations from one start state, xstate left as the last call left it,
// give the same bits for the same strain. Not run when `repeats_pass` is false.
CheckOutcome check_accumulation(const Subject& subject, bool repeats_pass);
// THREAD_COUNT threads on distinct columns of shared state arrays give the
// bits of the same calls made one after another. Not run when `repeats_pass` is false.
CheckOutcome check_threads(const Subject& subject, bool repeats_pass);
// Finite stress at E = 0, J = 1 with no history, and zero there.
CheckOutcome check_reference_state(const Subject& subject);

}  // namespace viscohyper::driver::check

// What the data and a fitted material say to the analyst beyond the numbers:
// relaxation and creep data on the wrong time base, tests whose long-term
// response contradicts the tension curves, dynamic data broader than three
// branches can follow, volume change that rubber does not show, and
// instability. Each finding names the numbers it rests on and what to do.
#pragma once

#include <optional>
#include <vector>

#include "fit/fit_result.hpp"

namespace viscohyper::driver {

// A data point of a ramp-and-hold test counts as loaded at t = 0, or its
// misfit inside the ramp as out of the model's reach, beyond this fraction
// of the curve's largest departure from rest.
inline constexpr double RAMP_MISFIT = 0.1;
// Long-term responses that disagree by more than this fraction are reported.
inline constexpr double LONG_TERM_TOLERANCE = 0.02;

// Relaxation times within this factor of each other act as one branch: the
// data cannot tell them apart, and their g and τ trade off without bound.
inline constexpr double SAME_TIME_FACTOR = 1.5;
// A fitted constant whose standard error exceeds this fraction of its value
// is not determined by the data.
inline constexpr double UNDETERMINED_ERROR = 1.0;

// Relaxation and creep curves whose times look measured from the start of
// the hold rather than of the ramp, on evidence in the data: a loaded point
// at t = 0, points inside the ramp that already relax or that the model
// cannot reach (a fitted τ_n shorter than the ramp is added to that evidence,
// never taken for it: a material may relax within its ramp).
// Curves listed in `skip` are left out.
std::vector<FitFinding> ramp_time_findings(const FitInput& input, const StageResult& stage,
                                        const std::vector<std::size_t>& skip = {});

// Branches of a stage that collapse onto one relaxation time, and fitted
// constants the data leave undetermined (standard error above
// UNDETERMINED_ERROR of the value). `stage_name` names the stage in the
// message when there are two ("the joint refinement"); empty otherwise.
std::vector<FitFinding> spectrum_findings(const StageResult& stage, const std::string& stage_name,
                                          const std::string& time_unit);

// A relaxation, creep or dynamic curve whose long-term response lies beyond
// the relaxed response of the hyperelastic part (viscous branches only add
// stiffness), and the factor on the hyperelastic part that would meet it.
struct LongTermMismatch {
  std::size_t curve = 0;
  double stiffness_ratio = 1.0;
  FitFinding finding;
};
std::vector<LongTermMismatch> long_term_mismatches(const UmatLibrary& library, const FitInput& input,
                                                   const Material& relaxed, HyperelasticSource source,
                                                   bool joint_follows);

// Dynamic data over more decades than three branches span, with the misfit
// of the loss modulus to show it (not asked of a curve whose long-term
// response is contradicted: that explains the misfit).
std::optional<FitFinding> dynamic_span_finding(const TestCurve& curve, const CurveFit& fit);

// The largest volume change along the data's paths, when above VOLUME_CHANGE_LIMIT.
std::optional<FitFinding> volume_change_finding(const FitInput& input, const StageResult& stage, const BulkModulus& bulk);

// Instability inside the data's stretch span ("unstable": the constants are
// not fit to use) and beyond it ("unstable_beyond_data").
std::vector<FitFinding> stability_findings(const std::vector<ModeVerdict>& verdicts, const FitInput& input,
                                        ResidualKind residual);

}  // namespace viscohyper::driver

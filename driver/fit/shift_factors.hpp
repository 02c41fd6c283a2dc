// Time–temperature superposition of a temperature sweep: the shift factor of
// each temperature found from the data alone, the WLF and Arrhenius laws
// fitted to those factors, and the master curve the factors make.
//
// A sweep is a list of segments, one a temperature: frequency sweeps (storage
// and loss moduli against frequency in Hz) or relaxation sweeps (the
// relaxation modulus against time). At temperature T every relaxation time
// is a_T τ (material/law), so a segment lies on the master curve of the
// reference temperature at the reduced frequency f a_T, or the reduced time
// t / a_T.
//
// Shift factors: neighbouring temperatures are joined, from the reference
// temperature outwards, by the horizontal offset in log10 f (log10 t) that
// best lays one segment's curve onto the other's where their moduli overlap:
// the points of either segment whose storage (relaxation) modulus lies in
// the range both segments span are compared, in log10 of each modulus, with
// the other segment's cubic spline through its points in log–log (a line of
// the segment's own slope beyond its ends). The offset minimises the RMS of
// those differences. Its standard error propagates the scatter of the
// measured values that the differences show (each value counted where it
// enters: as a point and through its spline) through the offset's
// sensitivity to each value; the variances add along the chain.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "material/description.hpp"

namespace viscohyper::driver {

// Creep segments hold the shear creep compliance J(t) in `storage`: it
// rises with time where a relaxation modulus falls, and shifts alike.
enum class SweepKind { dynamic, relaxation, creep };

struct SweepSegment {
  double temperature = 0.0;
  std::vector<double> abscissa;  // frequency in Hz (dynamic) or time (relaxation), > 0
  std::vector<double> storage;   // G' or E' (dynamic), or the relaxation modulus, > 0
  std::vector<double> loss;      // G'' or E'' (dynamic only; empty for relaxation), > 0
};

struct Sweep {
  SweepKind kind = SweepKind::dynamic;
  std::vector<SweepSegment> segments;  // one per temperature, in any order
};

struct ShiftFactor {
  double temperature = 0.0;
  double log10_shift = 0.0;     // log10 a_T, 0 at the reference temperature
  double standard_error = 0.0;  // of log10_shift
  // RMS difference, in decades of modulus, where this segment was joined to
  // its neighbour nearer the reference (0 for the segment the chain starts at).
  double join_rms = 0.0;
  int overlap_points = 0;       // the points compared in that join
};

struct ShiftFactors {
  SweepKind kind = SweepKind::dynamic;
  double reference = 0.0;
  double chain_start = 0.0;          // the temperature the joins start from
  std::vector<ShiftFactor> factors;  // ascending temperature
};

// log10 a_T of each temperature of the sweep, relative to `reference`: a
// temperature within the sweep's range, by default the sweep's temperature
// nearest the middle of that range. The chain starts at the temperature
// nearest the reference; a reference between two of the sweep's temperatures
// takes the shift interpolated linearly there as 0 (the standard errors stay
// those of the chain from its start). Throws DriverError for
// invalid segments (fewer than two points, values not positive and finite,
// repeated abscissae or temperatures), a reference outside the range, and
// for a sweep with temperatures that cannot be joined (moduli that do not
// overlap, or are flat where they do): the error lists each such pair of
// neighbours with the moduli they span.
ShiftFactors shift_factors_from_data(const Sweep& sweep, std::optional<double> reference = std::nullopt);

// The shift factors of several files of one material, each found from its
// own segments, tied into one set: a temperature two files share is one a_T,
// so a file's factors move by the mean difference from those already tied at
// the temperatures they share (within `tolerance` of each other), file by
// file from the first as the shared temperatures reach them. The tied set
// holds each temperature once (files' values there averaged), relative to
// `reference` (as for one file: within the files' range, by default the
// temperature nearest its middle). A file's standard errors gain its tie's,
// the mean over its shared temperatures of both sides' variances divided by
// their number.
struct FileShiftTie {
  ShiftFactors factors;  // the file's own temperatures, on the tied reference
  int tied_to = -1;      // the file it was first tied to; -1 for the first
  std::vector<double> shared;  // its temperatures met in the files tied before it
  double tie_rms = 0.0;  // RMS, in decades, of the tied shifts' differences there
};

struct TiedShiftFactors {
  ShiftFactors pooled;
  std::vector<FileShiftTie> files;
};

// Throws DriverError naming each file (by `names`) whose temperatures meet
// no other's, with its temperatures and those of the files tied.
TiedShiftFactors tie_shift_factors(const std::vector<ShiftFactors>& files, const std::vector<std::string>& names,
                                   double tolerance, std::optional<double> reference = std::nullopt);

// The shift laws fitted to the factors, T_ref fixed at the factors' reference:
//   WLF:       log10 a_T = −c1 (T − T_ref)/(c2 + T − T_ref), c1 and c2 fitted
//              (c2 + T − T_ref > 0 at every temperature of the data);
//   Arrhenius: ln a_T = c1 (1/(T + c2) − 1/(T_ref + c2)), c2 the offset of the
//              temperature unit to kelvin (given), c1 = E_a/R fitted.
// Every temperature weighs alike. Standard errors carry the factors' own:
// the joins chain them, so neighbours share errors, and the covariance of
// the constants is (JᵀJ)⁻¹ JᵀΣJ (JᵀJ)⁻¹ with Σ the factors' covariance
// along the chain (s²(JᵀJ)⁻¹ from the fit's residuals for factors that carry
// no standard errors). WLF holds Arrhenius (c2 = T_ref + offset), so the
// better law is WLF only when its second constant lowers the residuals by
// more than chance would (F statistic of the nested fits above 10), and
// Arrhenius, of one constant, otherwise.
enum class ShiftLawChoice { best, wlf, arrhenius };
inline constexpr double CELSIUS_OFFSET = 273.15;

struct ShiftLawFit {
  TemperatureShift shift;                  // kind, reference, c1, c2
  double rms_decades = 0.0;                // RMS of log10 a_T(law) − log10 a_T(data)
  double residual_deviation = 0.0;         // √(Σr²/(m − p)), decades
  double c1_standard_error = 0.0;
  double c2_standard_error = 0.0;          // 0 when c2 is given (Arrhenius)
  std::string problem;                     // empty when the law is usable; otherwise why not
  bool usable() const { return problem.empty(); }
};

struct ShiftLawFits {
  ShiftLawFit wlf;
  ShiftLawFit arrhenius;
  ShiftLawFit chosen;  // the asked law, or the usable one of smaller RMS
};

// Throws DriverError when the law asked for (or, for `best`, either law) is
// not usable, with the reason: too few temperatures, constants outside the
// law's range (c1, c2 > 0 for WLF, E_a > 0 for Arrhenius), no convergence.
ShiftLawFits fit_shift_laws(const ShiftFactors& factors, ShiftLawChoice choice = ShiftLawChoice::best,
                            double arrhenius_offset = CELSIUS_OFFSET);

// The sweep's points at the reference temperature: reduced frequency f a_T
// (dynamic) or reduced time t / a_T (relaxation), with the moduli and the
// temperature each came from, in the order of the sweep's segments and
// points. Overlaps and repeats stay as they are.
struct MasterPoint {
  double reduced = 0.0;
  double storage = 0.0;  // or the relaxation modulus
  double loss = 0.0;     // dynamic only
  double temperature = 0.0;
  // Relaxation and creep: the reduced time of the linear ramp that loaded
  // the test, the point lying after it; 0 for a step.
  double ramp = 0.0;
};

struct MasterCurve {
  SweepKind kind = SweepKind::dynamic;
  double reference = 0.0;
  std::vector<MasterPoint> points;
};

// With the factors found from the data (each segment's temperature must be
// one of theirs), or with a shift law (a glassy temperature, where the law
// gives no finite shift, is a DriverError).
MasterCurve master_curve(const Sweep& sweep, const ShiftFactors& factors);
MasterCurve master_curve(const Sweep& sweep, const TemperatureShift& law);

}  // namespace viscohyper::driver

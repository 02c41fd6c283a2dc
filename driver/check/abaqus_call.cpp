/*
 * Sets up, makes and inspects one call of an Abaqus-convention library. The constructor copies the
 * inputs into arrays with guard values at both ends and keeps a second copy of those the library
 * must not change. call() hands out pointers to just behind the front guards; after it, the
 * accessors read the results and violations() compares guards and inputs with what they were. The
 * results mean something only after call().
 */
#include "check/abaqus_call.hpp"

#include <algorithm>
#include <string_view>

#include "host/abaqus_point.hpp"

namespace viscohyper::driver::check {
namespace {

// The values start at index FENCE, with guards before and after them; every reader of these arrays
// has to add that offset.
std::vector<double> fenced_copy(const double* values, std::size_t n, double guard) {
  std::vector<double> v = fenced(n, 0.0, guard);
  std::copy(values, values + n, v.begin() + FENCE);
  return v;
}

std::vector<double> fenced_value(double value, double guard) { return fenced_copy(&value, 1, guard); }

// Fortran order, columns one after another: F21 goes to index 1 and F12 to index 3.
std::vector<double> column_major(const Mat3& f) {
  std::vector<double> v(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) v[static_cast<std::size_t>(i + 3 * j)] = f[i][j];
  return v;
}

// Walks in from both ends at once. Comparing bits also works for a guard that is NaN, which would
// never equal itself under ==.
bool fences_intact(const std::vector<double>& a, double guard) {
  for (std::size_t k = 0; k < FENCE; ++k)
    if (!same_bits(a[k], guard) || !same_bits(a[a.size() - 1 - k], guard)) return false;
  return true;
}

}  // namespace

// Keeps a reference to the subject, which must outlive this object, but its own copy of the input.
AbaqusHostCall::AbaqusHostCall(const Subject& subject, const AbaqusCallInput& input)
    : subject_(subject),
      input_(input),
      nstatv_(subject.state_variables),
      nprops_(static_cast<int>(subject.constants.size())) {
  // A Fortran character argument is padded with blanks and has no terminating zero; its length
  // goes separately at the end of the argument list.
  cmname_.fill(' ');
  constexpr std::string_view NAME = "VISCOHYPER";
  std::copy(NAME.begin(), NAME.end(), cmname_.begin());
  // STRESS holds the start's Cauchy stress in a host; not known here, and
  // not read by a library that computes from DFGRD1: guards show a read.
  stress_ = fenced(ABAQUS_NTENS, OUTPUT_GUARD, OUTPUT_GUARD);
  std::vector<double> statev = input.statev;
  // A shorter start state is filled up with zeros and a longer one cut, so the array always
  // matches the NSTATV passed.
  statev.resize(static_cast<std::size_t>(nstatv_), 0.0);
  statev_ = fenced_copy(statev.data(), statev.size(), GUARD);
  // Starts out as guards, so an entry the library leaves unset does not pass for a computed zero.
  ddsdde_ = fenced(ABAQUS_NTENS * ABAQUS_NTENS, OUTPUT_GUARD, OUTPUT_GUARD);
  // SSE and SCD enter with their values at the start of the increment, as the library updates them
  // in place.
  sse_ = fenced_value(input.sse, OUTPUT_GUARD);
  spd_ = fenced_value(0.0, OUTPUT_GUARD);
  scd_ = fenced_value(input.scd, OUTPUT_GUARD);
  rpl_ = fenced_value(0.0, OUTPUT_GUARD);
  ddsddt_ = fenced(ABAQUS_NTENS, 0.0, OUTPUT_GUARD);
  drplde_ = fenced(ABAQUS_NTENS, 0.0, OUTPUT_GUARD);
  drpldt_ = fenced_value(0.0, OUTPUT_GUARD);
  const ConventionStrains strains = convention_strains(input.dfgrd0, input.dfgrd1);
  stran_ = fenced_copy(strains.stran.data(), 6, CONSTANTS_GUARD);
  dstran_ = fenced_copy(strains.dstran.data(), 6, CONSTANTS_GUARD);
  // Step time and total time are equal, as in the first step of an analysis.
  const double time[2] = {input.step_time, input.step_time};
  time_ = fenced_copy(time, 2, CONSTANTS_GUARD);
  dtime_ = fenced_value(input.dtime, CONSTANTS_GUARD);
  temp_ = fenced_value(0.0, CONSTANTS_GUARD);
  dtemp_ = fenced_value(0.0, CONSTANTS_GUARD);
  predef_ = fenced_value(0.0, CONSTANTS_GUARD);
  dpred_ = fenced_value(0.0, CONSTANTS_GUARD);
  props_ = fenced_copy(subject.constants.data(), subject.constants.size(), CONSTANTS_GUARD);
  coords_ = fenced(3, 0.0, CONSTANTS_GUARD);
  const std::vector<double> identity = column_major(identity3());
  drot_ = fenced_copy(identity.data(), 9, CONSTANTS_GUARD);
  // A value of 1 asks for no change of the increment; what is found here after the call is the
  // library's own request.
  pnewdt_ = fenced_value(1.0, OUTPUT_GUARD);
  celent_ = fenced_value(1.0, CONSTANTS_GUARD);
  const auto f0 = column_major(input.dfgrd0), f1 = column_major(input.dfgrd1);
  dfgrd0_ = fenced_copy(f0.data(), 9, CONSTANTS_GUARD);
  dfgrd1_ = fenced_copy(f1.data(), 9, CONSTANTS_GUARD);
  // Has to come last, once every input is filled. The copies include the guards and follow the
  // order of inputs().
  for (auto* v : inputs()) inputs_before_.push_back(*v);
}

// The order is shared with inputs_before_ and with input_names in violations(): an array added
// here needs its name at the same place there.
std::vector<const std::vector<double>*> AbaqusHostCall::inputs() const {
  return {&stran_, &dstran_, &time_, &dtime_, &temp_, &dtemp_, &predef_, &dpred_, &props_, &coords_, &drot_, &celent_,
          &dfgrd0_, &dfgrd1_};
}

// Scalars go by address, as Fortran expects, and the length of CMNAME follows the 37 arguments by
// value. State, stress and energies are overwritten in place, so a second call would start from
// the results of the first; each increment takes a new object.
void AbaqusHostCall::call() {
  const auto at = [](std::vector<double>& v) { return v.data() + FENCE; };
  subject_.library->abaqus_entry()(
      at(stress_), at(statev_), at(ddsdde_), at(sse_), at(spd_), at(scd_), at(rpl_), at(ddsddt_), at(drplde_),
      at(drpldt_), at(stran_), at(dstran_), at(time_), at(dtime_), at(temp_), at(dtemp_), at(predef_), at(dpred_),
      cmname_.data(), &ndi_, &nshr_, &ntens_, &nstatv_, at(props_), &nprops_, at(coords_), at(drot_), at(pnewdt_),
      at(celent_), at(dfgrd0_), at(dfgrd1_), &noel_, &npt_, &layer_, &kspt_, jstep_.data(), &kinc_, cmname_.size());
}

Voigt6 AbaqusHostCall::cauchy() const {
  Voigt6 s{};
  std::copy_n(stress_.begin() + FENCE, 6, s.begin());
  return s;
}

Mat6 AbaqusHostCall::ddsdde() const {
  Mat6 d{};
  // Undoes the column-major order: DDSDDE(1,2) lies 6 places after the first entry and becomes
  // d[0][1].
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) d[a][b] = ddsdde_[FENCE + static_cast<std::size_t>(a + 6 * b)];
  return d;
}

std::vector<double> AbaqusHostCall::statev() const {
  return {statev_.begin() + FENCE, statev_.begin() + FENCE + nstatv_};
}

std::vector<std::string> AbaqusHostCall::violations() const {
  std::vector<std::string> found;
  const std::pair<const char*, const std::vector<double>*> outputs[] = {
      {"STRESS", &stress_}, {"DDSDDE", &ddsdde_}, {"SSE", &sse_},       {"SPD", &spd_},       {"SCD", &scd_},
      {"RPL", &rpl_},       {"DDSDDT", &ddsddt_}, {"DRPLDE", &drplde_}, {"DRPLDT", &drpldt_}, {"PNEWDT", &pnewdt_}};
  // For outputs only the guards are compared, since the library is free to write anything between
  // them.
  for (const auto& [name, v] : outputs)
    if (!fences_intact(*v, OUTPUT_GUARD)) found.push_back(std::string("wrote outside ") + name);
  if (!fences_intact(statev_, GUARD))
    found.push_back("wrote outside STATEV(1.." + std::to_string(nstatv_) + ") (NSTATV = " + std::to_string(nstatv_) + ")");
  const char* input_names[] = {"STRAN", "DSTRAN", "TIME", "DTIME", "TEMP", "DTEMP", "PREDEF", "DPRED",
                               "PROPS", "COORDS", "DROT", "CELENT", "DFGRD0", "DFGRD1"};
  const auto self = inputs();
  for (std::size_t k = 0; k < self.size(); ++k) {
    const auto& now = *self[k];
    const auto& before = inputs_before_[k];
    // Covers the guards too, and stops at the first changed value, so each input gives at most one
    // message. The suffix tells a write beyond the array from a change of the input itself.
    for (std::size_t i = 0; i < now.size(); ++i)
      if (!same_bits(now[i], before[i])) {
        found.push_back(std::string("wrote into its input ") + input_names[k] +
                        (i < FENCE || i >= now.size() - FENCE ? " (outside the array)" : ""));
        break;
      }
  }
  return found;
}

}  // namespace viscohyper::driver::check

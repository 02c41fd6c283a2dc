/*
 * Writes a finished run as text, from top to bottom into one stream: the material, a table of
 * steps, the stress peak, what each hold did, the end state and the Newton iterations.
 * response_axes is asked once, and its functions and symbols serve every stress and deformation
 * shown, so the peak, the holds and the end state speak of the same measures. The history must
 * hold at least one sample, since the peak search and the end state read one unconditionally.
 */
#include "report/summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "common/error.hpp"
#include "report/response.hpp"

namespace viscohyper::driver {
namespace {


std::string num(double value, int digits = 4) { return format_significant(value, digits); }

}  // namespace

std::string run_summary(const Case& c, const History& history, const RunFacts& facts) {
  const ResponseAxes axes = response_axes(c);
  const std::string& su = c.units.stress;
  const std::string& tu = c.units.time;
  const auto& k = c.material.constants;
  const double mu0 = initial_shear_modulus(k);
  const double g_sum = k[G1] + k[G2] + k[G3];
  std::ostringstream out;

  out << c.title << "\n";
  out << "  material  " << c.material_origin << "\n";
  // With g values of 0.5, 0.3 and 0.2 the ratio reads 2.
  out << "            μ0 = " << num(mu0) << " " << su << ", K = " << num(k[BULK]) << " " << su
      << ", instantaneous/long-term modulus 1 + Σg = " << num(1.0 + g_sum) << "\n";
  out << "  library   " << facts.library.string() << "\n\n";

  // The column starts at 8, the word "target" and two blanks, and grows with the longest entry. A
  // hold adds 9: seven characters for " (hold)" and the same two blanks.
  std::size_t target_width = 8;
  for (const StepRecord& record : history.steps)
    target_width = std::max(target_width, display_width(describe_target(record.path.step)) + (record.hold ? 9 : 2));
  out << "  step  " << pad_to_width("mode", 13) << pad_to_width("target", target_width) << pad_to_width("time [" + tu + "]", 12)
      << pad_to_width("increments", 12) << "iterations/increment\n";
  for (const StepRecord& record : history.steps) {
    const Step& step = record.path.step;
    int total = 0, most = 0, count = 0;
    // first_sample is the state the step starts from, not an increment of it, so counting begins
    // one later.
    for (std::size_t i = record.first_sample + 1; i <= record.last_sample; ++i) {
      total += history.samples[i].iterations;
      most = std::max(most, history.samples[i].iterations);
      ++count;
    }
    char iterations[64];
    // A step without increments shows 0.0 rather than dividing by zero.
    std::snprintf(iterations, sizeof iterations, "%.1f (max %d)", count ? double(total) / count : 0.0, most);
    std::string target = describe_target(step);
    if (record.hold) target += " (hold)";
    std::string increments = std::to_string(step.increments) + (step.spacing == Spacing::log ? " log" : "");
    // The increments taken are added only where they differ from those asked for: 20 asked and 23
    // taken reads "20 → 23". The arrow is several bytes in UTF-8, so padding by byte count would
    // shift the next column.
    if (count != step.increments) increments += " → " + std::to_string(count);
    char number[16];
    std::snprintf(number, sizeof number, "%4d  ", record.path.number);
    out << "  " << number << pad_to_width(std::string(mode_name(step.mode)), 13) << pad_to_width(target, target_width) << pad_to_width(num(step.time), 12)
        << pad_to_width(increments, 12) << iterations << "\n";
  }
  out << "\n";

  // Peak of the case's stress, by magnitude.
  std::size_t peak = 0;
  // Magnitudes are compared but the signed value is printed: -5 beats 3 and shows as -5. Of equal
  // peaks the earliest stays.
  for (std::size_t i = 0; i < history.samples.size(); ++i)
    if (std::abs(axes.stress(history.samples[i])) > std::abs(axes.stress(history.samples[peak]))) peak = i;
  const Sample& p = history.samples[peak];
  out << "  peak " << axes.stress_name << "   " << num(axes.stress(p)) << " " << su << " at t = " << num(p.time)
      << " " << tu << " (" << axes.x_symbol << " = " << num(axes.x(p)) << ")\n";

  for (const StepRecord& record : history.steps) {
    if (!record.hold) continue;
    const Sample& a = history.samples[record.first_sample];
    const Sample& b = history.samples[record.last_sample];
    const std::string label = "  step " + std::to_string(record.path.number) + " hold:";
    // Under a held stress it is the deformation that moves, so x is reported from start to end;
    // otherwise the deformation is held and the stress is reported.
    if (holds_stress(record.path.step)) {
      const bool unloaded = record.path.step.mode == Mode::creep && record.path.step.target == 0.0;
      out << label << " " << axes.x_symbol << (unloaded ? " recovered " : " crept ") << num(axes.x(a), 5) << " → " << num(axes.x(b), 5)
          << " over " << num(record.path.step.time) << " " << tu << " at " << describe_target(record.path.step)
          << " [" << su << "]\n";
    } else {
      const double s0 = axes.stress(a), s1 = axes.stress(b);
      out << label << " " << axes.stress_symbol << " relaxed " << num(s0) << " → " << num(s1) << " " << su
          << " over " << num(record.path.step.time) << " " << tu;
      // The fraction is relative to the stress at the start of the hold, so a zero start has none;
      // 2.0 falling to 1.5 gives 25 %.
      if (s0 != 0.0) out << ", relaxed fraction " << num(100.0 * (s0 - s1) / s0, 3) << " %";
      out << "\n";
    }
  }
  const Sample& last = history.samples.back();
  out << "  end of run: " << axes.stress_symbol << " = " << num(axes.stress(last)) << " " << su << " at "
      << axes.x_symbol << " = " << num(axes.x(last)) << ", t = " << num(last.time) << " " << tu << "\n\n";

  // Newton: iterations per increment and the residual history of the hardest one.
  int fewest = 1 << 30, most = 0;
  long total = 0;
  std::size_t hardest = 0;
  // Sample 0 is the initial state, so 101 samples make 100 increments.
  const std::size_t increments = history.samples.size() - 1;
  for (std::size_t i = 1; i < history.samples.size(); ++i) {
    const int n = history.samples[i].iterations;
    fewest = std::min(fewest, n);
    total += n;
    // The strict comparison keeps the first of several equally hard increments.
    if (n > most) {
      most = n;
      hardest = i;
    }
  }
  if (increments > 0) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "  Newton: %d–%d umat_ calls per increment (mean %.2f) over %zu increments, %d cut-back%s\n",
                  fewest, most, double(total) / double(increments), increments, history.cutbacks,
                  history.cutbacks == 1 ? "" : "s");
    out << line;
    const Sample& h = history.samples[hardest];
    // This increment has the most iterations, so a single residual here is taken to mean that none
    // of the others iterated either.
    if (h.residual_history.size() > 1) {
      out << "          residuals of the hardest increment (step " << h.step << ", t = " << num(h.time) << " " << tu
          << "):";
      for (std::size_t n = 0; n < h.residual_history.size(); ++n) {
        char r[32];
        std::snprintf(r, sizeof r, "%.1e", h.residual_history[n]);
        out << (n ? " → " : " ") << r;
      }
      out << " " << su << "\n";
    } else {
      out << "          every component prescribed: one umat_ call per increment\n";
    }
  }
  char timing[64];
  std::snprintf(timing, sizeof timing, "  run time %.3f s\n", facts.seconds);
  out << timing;
  return out.str();
}

}  // namespace viscohyper::driver

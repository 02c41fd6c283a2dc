// What a check concludes: a row of the report's table and the findings
// behind it, each one line saying what is wrong in the host's terms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace viscohyper::driver::check {

enum class Verdict { pass, note, fail, not_run };

// Each verdict as the report's table shows it and as its JSON writes it.
struct VerdictNames {
  Verdict verdict;
  std::string_view text, json;
};
inline constexpr VerdictNames VERDICT_NAMES[] = {{Verdict::pass, "pass", "pass"},
                                                 {Verdict::note, "note", "note"},
                                                 {Verdict::fail, "FAIL", "fail"},
                                                 {Verdict::not_run, "not run", "not_run"}};

constexpr const VerdictNames& verdict_names(Verdict verdict) {
  for (const VerdictNames& names : VERDICT_NAMES)
    if (names.verdict == verdict) return names;
  return VERDICT_NAMES[0];
}
constexpr std::string_view verdict_name(Verdict verdict) { return verdict_names(verdict).text; }
constexpr std::string_view verdict_json_name(Verdict verdict) { return verdict_names(verdict).json; }

struct Finding {
  std::string check;  // key of the check it belongs to
  std::string text;
};

struct CheckRow {
  std::string key;    // "tangent", "state_slots", ...
  std::string title;  // as the table shows it
  Verdict verdict = Verdict::pass;
  std::string figures;
};

// Relative error → what it does to the host's Newton iterations.
std::string newton_consequence(double relative_error);

}  // namespace viscohyper::driver::check

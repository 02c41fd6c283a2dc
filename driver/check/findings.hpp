// What a check concludes: a row of the report's table and the findings
// behind it, each one line saying what is wrong in the host's terms.
#pragma once

#include <string>
#include <vector>

namespace viscohyper::driver::check {

enum class Verdict { pass, note, fail, not_run };

std::string_view verdict_name(Verdict verdict);  // "pass", "note", "FAIL", "not run"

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

/*
 * Renders one finished CheckReport in two forms, aligned text for a person and ordered JSON for a
 * program. Both go through the same rows, findings and tangent results, and take the pass or fail
 * outcome from the report instead of judging it again. Findings are tied to rows by the row's key.
 * Slots are counted from 0 in the data and from 1 in the output. The results along a case's path
 * are optional: the text leaves their table out, while the JSON writes null.
 */
#include "check/check_report.hpp"

#include <sstream>

#include "common/error.hpp"
#include "report/json_report.hpp"

namespace viscohyper::driver::check {
namespace {

// Shared by the heading and the rows of the checks table, so that the columns line up.
constexpr std::size_t TITLE_WIDTH = 42;
constexpr std::size_t RESULT_WIDTH = 9;

// Prints one line for each slot with its worst error and the state where that occurred. It serves
// both the main tangent result and the one along a case's path.
void slot_table(std::ostringstream& out, const TangentResult& t, const std::string& heading) {
  // Also true for a result with no states and no non-finite count, 0 == 0, so an empty result
  // prints no table.
  if (t.non_finite_states == static_cast<int>(t.states.size())) return;  // nothing to compare
  out << "\n  " << heading << "\n";
  std::size_t width = 0;
  // A first pass over the labels, since the column must be as wide as the longest one before any
  // line is written.
  for (const auto& s : t.slots) width = std::max(width, display_width(s.state));
  out << "  slot  component  error    " << pad_to_width("at", width) << "  asymmetry\n";
  for (int slot = 0; slot < 21; ++slot) {
    const SlotWorst& s = t.slots[static_cast<std::size_t>(slot)];
    // A diagonal component has no mirror entry to differ from, so its asymmetry is shown as a
    // dash.
    const auto [row, column] = slot_position(slot);
    // Right-aligned in four columns: slot 0 prints as "1" after three spaces, slot 9 as "10" after
    // two. The number has at most two digits, so the unsigned subtraction below can't wrap.
    std::string slot_text = std::to_string(slot + 1);
    out << "  " << std::string(4 - slot_text.size(), ' ') << slot_text << "  " << pad_to_width(slot_component(slot), 9)
        << "  " << pad_to_width(format_significant(s.error, 2), 7) << "  " << pad_to_width(s.state, width) << "  "
        << (row == column ? "–" : format_significant(t.asymmetry[static_cast<std::size_t>(slot)].error, 2)) << "\n";
  }
}

nlohmann::ordered_json tangent_json(const TangentResult& t) {
  // Created as an array, not left as a default null, so that an empty result is written as [].
  nlohmann::ordered_json states = nlohmann::ordered_json::array();
  // JSON has no NaN or infinity, and the library writes such numbers as null; the "finite" flag is
  // there to tell a reader about the state.
  for (const auto& s : t.states)
    states.push_back({{"label", s.label},
                      {"finite", s.finite},
                      {"step", s.step},
                      {"resolution", s.resolution},
                      {"largest_entry", s.scale},
                      {"worst_error", s.worst_error},
                      {"worst_slot", s.worst_slot + 1},
                      {"asymmetry", s.asymmetry},
                      {"matches_held_jacobian", s.matches_held_jacobian}});
  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
  for (int slot = 0; slot < 21; ++slot) {
    const SlotWorst& s = t.slots[static_cast<std::size_t>(slot)];
    // The worst asymmetry may come from another state than the worst error, so it has its own
    // "asymmetry_at". The text table names only the error's state. Diagonal slots are written with
    // their stored number here, without the dash.
    const SlotWorst& a = t.asymmetry[static_cast<std::size_t>(slot)];
    slots.push_back({{"slot", slot + 1},
                     {"component", slot_component(slot)},
                     {"worst_error", s.error},
                     {"at", s.state},
                     {"returned", s.returned},
                     {"finite_difference", s.expected},
                     {"asymmetry", a.error},
                     {"asymmetry_at", a.state}});
  }
  // A braced list whose items are all pairs starting with a string becomes a JSON object, and
  // ordered_json keeps the keys in the order written.
  return {{"tolerance", t.tolerance},
          {"passed", t.passed()},
          {"failed_states", t.failed_states},
          {"non_finite_states", t.non_finite_states},
          {"worst_resolution", t.worst_resolution},
          {"slots", slots},
          {"states", states}};
}

}  // namespace

// Goes from summary to detail: the checks table, the slot tables, the findings, then one closing
// line with the outcome and run time.
std::string format_check_report(const CheckReport& report) {
  std::ostringstream out;
  out << "viscohyper check: " << report.library.string() << "\n";
  out << "  constants        " << report.input.constants_origin << "\n";
  out << "  state variables  " << report.input.state_variables << " (" << report.input.state_variables_origin << ")\n";
  out << "\n  " << pad_to_width("check", TITLE_WIDTH) << pad_to_width("result", RESULT_WIDTH) << "figures\n";
  for (const auto& row : report.rows)
    out << "  " << pad_to_width(row.title, TITLE_WIDTH) << pad_to_width(std::string(verdict_name(row.verdict)), RESULT_WIDTH)
        << row.figures << "\n";
  slot_table(out, report.tangent,
             "tangent slot by slot: the worst error over the " + std::to_string(report.tangent.states.size()) +
                 " states, relative to each state's largest entry");
  // Present only when a path was checked; its states are the increments along the case.
  if (report.path)
    slot_table(out, *report.path, "along the case: the worst error over its " +
                                      std::to_string(report.path->states.size()) + " increments checked");
  if (!report.findings.empty()) {
    out << "\n  findings:\n";
    for (const auto& f : report.findings) {
      // A finding is labelled with the verdict of the row whose key it names, which need not be a
      // failure. Fail is the fallback when no row matches, and if several match the last one
      // decides.
      Verdict verdict = Verdict::fail;
      for (const auto& row : report.rows)
        if (row.key == f.check) verdict = row.verdict;
      out << "  " << pad_to_width(std::string(verdict_name(verdict)), 6) << f.text << "\n";
    }
  }
  const int failed = report.failed();
  out << "\n";
  // Goes by the count of failed rows, not by whether there are findings. With 2 failures in 9 rows
  // it reads "2 of 9 checks fail".
  if (failed == 0)
    out << "all " << report.rows.size() << " checks pass";
  else
    out << failed << " of " << report.rows.size() << " checks fail: see the findings above";
  out << "; run time " << format_significant(report.seconds, 2) << " s\n";
  return out.str();
}

// Gives programs the same outcome as the text, with details the text leaves out, such as the
// separate states and the predictor cases. Findings carry no verdict here: a reader matches their
// "check" to a "key" in "checks".
nlohmann::ordered_json check_report_json(const CheckReport& report) {
  nlohmann::ordered_json checks = nlohmann::ordered_json::array();
  for (const auto& row : report.rows) {
    // Looked up with find because the report is const and a row may have no figures. Such a row
    // gets an empty object, so the field is there for each check.
    const auto figures = report.figures.find(row.key);
    checks.push_back({{"key", row.key},
                      {"title", row.title},
                      {"result", std::string(verdict_json_name(row.verdict))},
                      {"summary", row.figures},
                      {"figures", figures == report.figures.end() ? nlohmann::ordered_json::object() : figures->second}});
  }
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const auto& f : report.findings) findings.push_back({{"check", f.check}, {"text", f.text}});
  nlohmann::ordered_json predictor = nlohmann::ordered_json::array();
  for (const auto& c : report.predictor.cases)
    predictor.push_back({{"label", c.label},
                         {"trial_jacobian", c.trial_jacobian},
                         {"finite", c.finite},
                         {"tangent_error", c.tangent_error},
                         {"stress_error", c.stress_error},
                         {"worst_slot", c.worst_slot + 1},
                         {"returned", c.returned},
                         {"start_tangent", c.expected},
                         {"start_positive_definite", c.start_definite},
                         {"predictor_positive_definite", c.predictor_definite},
                         {"ignores_ielas", c.ignores_ielas}});
  // The explicit ordered_json around nullptr gives both arms of the "path" conditional the same
  // type; the key stays in the output even when no path was checked.
  return {{"schema_version", REPORT_SCHEMA_VERSION},
          {"command", "check"},
          {"library", report.library.string()},
          {"constants", report.input.constants},
          {"state_variables", report.input.state_variables},
          {"material_name", report.input.material_name},
          {"passed", report.passed()},
          {"failed_checks", report.failed()},
          {"seconds", report.seconds},
          {"checks", checks},
          {"findings", findings},
          {"tangent", tangent_json(report.tangent)},
          {"path", report.path ? tangent_json(*report.path) : nlohmann::ordered_json(nullptr)},
          {"path_increments", report.path_increments},
          {"predictor", {{"tolerance", report.predictor.tolerance}, {"passed", report.predictor.passed()}, {"cases", predictor}}}};
}

}  // namespace viscohyper::driver::check

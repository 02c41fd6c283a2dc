#include "report/json_report.hpp"

#include <cmath>

#include "common/error.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {
namespace {

using Json = nlohmann::ordered_json;

// Objects and arrays that fit in this many characters are written on one line.
constexpr std::size_t JSON_LINE_WIDTH = 100;

}  // namespace

namespace json_values {

// nlohmann writes a non-finite double as null already; said here so the
// schema does not depend on it.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json unit(const std::string& declared) { return declared.empty() ? Json(nullptr) : Json(declared); }

Json units(const Units& u) { return Json{{"stress", unit(u.stress)}, {"time", unit(u.time)}}; }

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json constants(const Constants& k) {
  Json out = Json::object();
  const auto names = constant_names(layout_for_count(static_cast<int>(k.size())));
  for (std::size_t n = 0; n < k.size(); ++n) out[names[n]] = number(k[n]);
  return out;
}

// Each end of a stable range: the stretch, whether it is the end of the
// scan (stable at least that far) and whether the load path was lost there
// (rather than the stability).
Json range(const StretchRange& r) {
  return Json{{"stable_at_reference", r.stable_at_reference},
              {"lower", {{"stretch", number(r.lower)}, {"scan_end", r.lower_is_scan_end}, {"path_lost", r.lower_lost}}},
              {"upper", {{"stretch", number(r.upper)}, {"scan_end", r.upper_is_scan_end}, {"path_lost", r.upper_lost}}}};
}

// What a case without steps runs instead, or null when it runs its own.
Json load_path(const CaseFacts& r) {
  return r.load_path_origin.empty() ? Json(nullptr) : Json(r.load_path_origin);
}

// The load path's temperatures, or null when it passes none.
Json temperatures(const CaseFacts& r) {
  if (!r.initial_temperature) return nullptr;
  Json ends = Json::array();
  for (const double t : r.step_end_temperatures) ends.push_back(number(t));
  return Json{{"initial", number(*r.initial_temperature)}, {"step_ends", ends}};
}

}  // namespace json_values

namespace {

// A path or title that is not valid UTF-8 is written with replacement
// characters rather than failing the run.
std::string scalar_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// On one line: {"time": 0.05, "stress": 1.5}.
std::string one_line(const Json& value) {
  if (!value.is_structured()) return scalar_text(value);
  std::string text = value.is_object() ? "{" : "[";
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    text += first ? "" : ", ";
    if (value.is_object()) text += scalar_text(Json(it.key())) + ": ";
    text += one_line(*it);
    first = false;
  }
  return text + (value.is_object() ? "}" : "]");
}

// `column`: where on its line the value starts.
void write_indented(std::string& out, const Json& value, std::size_t indent, std::size_t column) {
  const std::string single = one_line(value);
  if (!value.is_structured() || value.empty() || column + single.size() <= JSON_LINE_WIDTH) {
    out += single;
    return;
  }
  out += value.is_object() ? "{\n" : "[\n";
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ",\n";
    out.append(indent + 2, ' ');
    const std::string key = value.is_object() ? scalar_text(Json(it.key())) + ": " : "";
    out += key;
    write_indented(out, *it, indent + 2, indent + 2 + display_width(key));
    first = false;
  }
  out += "\n";
  out.append(indent, ' ');
  out += value.is_object() ? "}" : "]";
}

}  // namespace

std::string json_text(const nlohmann::ordered_json& json) {
  std::string out;
  write_indented(out, json, 0, 0);
  return out + "\n";
}

}  // namespace viscohyper::driver

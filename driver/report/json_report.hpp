// The one way JSON is laid out and the values every report writes alike
// (the writers of `run --json` in run/, `info --json` in info/, `fit --json`
// in fit/, `doctor --json` in doctor/ and `check --json` in check/ use
// them), written from the same facts as the text reports (README:
// "Machine-readable results" documents the fields). Numbers are JSON
// numbers that read back as the same doubles; a value that is not finite is
// null.
#pragma once

#include <nlohmann/json.hpp>

#include "host/stability.hpp"
#include "material/description.hpp"
#include "report/case_facts.hpp"

namespace viscohyper::driver {

// Raised when a field is added; a field is never renamed or removed under
// the same version.
inline constexpr int REPORT_SCHEMA_VERSION = 1;

// The values written alike in every report.
namespace json_values {
// A number, or null when it is not finite.
nlohmann::ordered_json number(double value);
// A declared unit, or null when none is.
nlohmann::ordered_json unit(const std::string& declared);
nlohmann::ordered_json units(const Units& u);
// The text, or null when it is empty.
nlohmann::ordered_json text_or_null(const std::string& text);
// The constants by name.
nlohmann::ordered_json constants(const Constants& k);
nlohmann::ordered_json range(const StretchRange& r);
// What a case without steps runs instead, or null when it runs its own.
nlohmann::ordered_json load_path(const CaseFacts& facts);
// The load path's temperatures, or null when it passes none.
nlohmann::ordered_json temperatures(const CaseFacts& facts);
}  // namespace json_values

// Two-space indents, with what fits in a line of 100 characters on one line,
// and a final line break.
std::string json_text(const nlohmann::ordered_json& json);

}  // namespace viscohyper::driver

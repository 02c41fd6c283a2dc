// The driver's readers of user files: the TOML case file (first byte even)
// and the solver deck's *USER MATERIAL card (first byte odd), fed arbitrary
// text. Any input must give either a case (or deck material) that keeps the
// readers' promises, or a DriverError whose message is one non-empty line
// naming the file; any other exception, a crash or a hang (libFuzzer's
// -timeout) is a finding. Decks a case names are looked up in fuzz/decks.
#include "cases/case_file.hpp"
#include "input/deck.hpp"
#include "common/error.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace viscohyper::driver;

const std::string CASE_SOURCE = "fuzz.toml";
const std::string DECK_SOURCE = "fuzz.inp";

[[noreturn]] void violated(const std::string& what) {
  std::fprintf(stderr, "reader promise broken: %s\n", what.c_str());
  std::abort();
}

void require_one_line_error(const DriverError& error) {
  const std::string_view message = error.what();
  if (message.empty()) violated("empty error message");
  if (message.find('\n') != std::string_view::npos || message.find('\r') != std::string_view::npos)
    violated("error message of more than one line: " + std::string(message));
  const bool names_file = message.starts_with(CASE_SOURCE) || message.starts_with(DECK_SOURCE) ||
                          message.starts_with(VISCOHYPER_FUZZ_DECK_DIR);
  if (!names_file) violated("error message names no file: " + std::string(message));
}

void require_valid_constants(const Constants& k) {
  for (double c : k)
    if (!std::isfinite(c)) violated("non-finite material constant accepted");
}

void require_valid_case(const Case& c) {
  require_valid_constants(c.material.constants);
  if (!(c.material.constants[BULK] > 0.0)) violated("bulk modulus <= 0 accepted");
  for (int n = 0; n < 3; ++n)
    if (!(c.material.constants[TAU1 + n] >= 0.0)) violated("negative relaxation time accepted");
  if (c.material.state_variables < STATE_VARIABLE_COUNT) violated("fewer than 24 state variables accepted");
  if (c.steps.empty()) violated("case without steps accepted");
  for (const Step& s : c.steps) {
    if (!(s.time > 0.0) || !std::isfinite(s.time)) violated("step time not finite and > 0");
    if (s.increments < 1) violated("step without increments accepted");
    if (!std::isfinite(s.target)) violated("non-finite step target accepted");
    for (int m = 0; m < 6; ++m)
      if (!std::isfinite(s.strain[m]) || !std::isfinite(s.stress[m])) violated("non-finite step value accepted");
    const bool stretch_like = s.mode == Mode::uniaxial || s.mode == Mode::equibiaxial || s.mode == Mode::planar ||
                              s.mode == Mode::volumetric;
    if (stretch_like && !(s.target > 0.0)) violated("stretch or jacobian <= 0 accepted");
  }
}

void read_case(std::string_view text) {
  try {
    require_valid_case(parse_case(text, CASE_SOURCE, VISCOHYPER_FUZZ_DECK_DIR));
  } catch (const DriverError& error) {
    require_one_line_error(error);
  }
}

void read_deck(std::string_view text) {
  std::vector<DeckMaterial> materials;
  try {
    materials = read_deck_materials(text, DECK_SOURCE);
  } catch (const DriverError& error) {
    require_one_line_error(error);
    return;
  }
  for (const DeckMaterial& m : materials) {
    for (const Constants& set : m.constant_sets) require_valid_constants(set);
    if (!m.temperatures.empty() && m.temperatures.size() != m.constant_sets.size())
      violated("temperatures and constant sets differ in number");
    // Every way a case can pick constants: by name, and at, between and
    // beyond the temperatures of the sets.
    std::vector<std::optional<double>> temperatures{std::nullopt};
    for (double t : m.temperatures) {
      temperatures.push_back(t);
      temperatures.push_back(t + 0.5);
      temperatures.push_back(t - 1e300);
    }
    for (const std::optional<double>& t : temperatures) {
      try {
        const DeckMaterial& chosen = select_deck_material(materials, m.name, DECK_SOURCE);
        require_valid_constants(constants_at(chosen, t, DECK_SOURCE));
      } catch (const DriverError& error) {
        require_one_line_error(error);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
    read_case(text);
  else
    read_deck(text);
  return 0;
}

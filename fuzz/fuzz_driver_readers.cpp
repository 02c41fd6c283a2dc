// The driver's readers of user files, fed arbitrary text; the first byte
// chooses the reader (its value modulo 4):
//   0  a case file (TOML); decks it names are looked up in fuzz/decks
//   1  a solver deck with the files it includes, held in memory: the rest of
//      the input split at NUL bytes is model.inp, inc1.inp, sub/inc2.inp,
//      sub/deeper/inc3.inp and inc4.inp, in that order; then every material
//      is chosen and read as this material and held to the constants policy
//   2  test data for the fit (CSV)
//   3  a fit case (TOML); data files it names are looked up in fuzz/decks
// Any input must give a result that keeps the reader's promises, or a
// DriverError whose message is one non-empty line naming a file; any other
// exception, a crash or a hang (libFuzzer's -timeout) is a finding.
#include "input/case_file.hpp"
#include "common/error.hpp"
#include "input/measurements.hpp"
#include "input/deck.hpp"
#include "input/user_material.hpp"
#include "material/validation.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace viscohyper::driver;

const std::string CASE_SOURCE = "fuzz.toml";
const std::string DATA_SOURCE = "fuzz.csv";
const std::string FIT_SOURCE = "fuzz-fit.toml";
constexpr std::array<const char*, 5> DECK_FILES{"model.inp", "inc1.inp", "sub/inc2.inp", "sub/deeper/inc3.inp",
                                                "inc4.inp"};

// As input/deck.cpp bounds them: includes may repeat a file, but not without end.
constexpr std::size_t MAX_DECK_FILES = 10000;

[[noreturn]] void violated(const std::string& what) {
  std::fprintf(stderr, "reader promise broken: %s\n", what.c_str());
  std::abort();
}

void require_one_line_error(const DriverError& error) {
  const std::string_view message = error.what();
  if (message.empty()) violated("empty error message");
  if (message.find('\n') != std::string_view::npos || message.find('\r') != std::string_view::npos)
    violated("error message of more than one line: " + std::string(message));
  bool names_file = message.starts_with(CASE_SOURCE) || message.starts_with(DATA_SOURCE) ||
                    message.starts_with(FIT_SOURCE) || message.starts_with(VISCOHYPER_FUZZ_DECK_DIR);
  for (const char* file : DECK_FILES) names_file = names_file || message.starts_with(file);
  if (!names_file) violated("error message names no file: " + std::string(message));
}

template <typename Read>
void expect_result_or_error(Read read) {
  try {
    read();
  } catch (const DriverError& error) {
    require_one_line_error(error);
  }
}

// The constants policy holds for every set that passed it.
void require_valid_constants(const Constants& k) {
  for (double c : k)
    if (!std::isfinite(c)) violated("non-finite material constant accepted");
  const auto layout = layout_of_count(static_cast<int>(k.size()));
  if (!layout) violated("a count of constants with no layout accepted");
  if (!material_errors(k).empty()) violated("constants that break the policy accepted");
  for (int n = 0; n < layout->branches; ++n)
    if (!(k[static_cast<std::size_t>(relative_modulus_slot(*layout, n))] >= 0.0) ||
        !(k[static_cast<std::size_t>(relaxation_time_slot(*layout, n))] >= 0.0))
      violated("negative g or tau accepted");
  if (!(k[static_cast<std::size_t>(bulk_slot(*layout))] > 0.0) || !(k[W1_0_SLOT] + k[W2_0_SLOT] > 0.0))
    violated("bulk or shear modulus <= 0 accepted");
}

void require_valid_case(const Case& c) {
  require_valid_constants(c.material.constants);
  if (c.material.state_variables < state_variables_needed(c.material.constants))
    violated("fewer state variables than the layout's accepted");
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
  expect_result_or_error([&] { require_valid_case(parse_case(text, CASE_SOURCE, VISCOHYPER_FUZZ_DECK_DIR)); });
}

// Every way a case can take a material of the deck: by name, and at, between
// and beyond the temperatures of its sets.
void read_deck_material(const Deck& deck, const DeckMaterial& material) {
  expect_result_or_error([&] { static_cast<void>(choose_material(deck, material.name, "choose one")); });
  UserMaterial user;
  try {
    user = read_user_material(material);
  } catch (const DriverError& error) {
    require_one_line_error(error);
    return;
  }
  if (user.sets.empty()) violated("a user material without constants accepted");
  for (std::size_t k = 0; k < user.sets.size(); ++k) {
    for (double c : user.sets[k].values)
      if (!std::isfinite(c)) violated("non-finite deck constant accepted");
    if (user.sets.size() > 1 && !user.sets[k].temperature) violated("sets without temperatures accepted");
    if (k > 0 && !(*user.sets[k].temperature > *user.sets[k - 1].temperature)) violated("temperatures not increasing");
  }
  if (user.depvar && *user.depvar < 0) violated("negative *DEPVAR accepted");
  const auto errors = constant_errors(user);
  for (const auto& error : errors) require_one_line_error(DriverError(error.message()));
  std::vector<std::optional<double>> temperatures{std::nullopt};
  for (const auto& set : user.sets)
    if (set.temperature) {
      temperatures.push_back(*set.temperature);
      temperatures.push_back(*set.temperature + 0.5);
      temperatures.push_back(*set.temperature - 1e300);
    }
  for (const std::optional<double>& t : temperatures)
    expect_result_or_error([&] {
      const Constants k = constants_at(user, t, "choose one");
      if (errors.empty()) require_valid_constants(k);
    });
}

void read_deck(std::string_view input) {
  std::map<std::string, std::string> files;
  std::size_t begin = 0;
  for (const char* name : DECK_FILES) {
    if (begin > input.size()) break;
    const std::size_t end = std::min(input.find('\0', begin), input.size());
    files[name] = std::string(input.substr(begin, end - begin));
    begin = end + 1;
  }
  const DeckFileReader from_memory = [&](const std::filesystem::path& path) {
    const auto found = files.find(path.generic_string());
    if (found == files.end())
      throw DriverError("cannot read deck " + printable_text(path.generic_string()) + ": not in the file set");
    return found->second;
  };
  std::optional<Deck> deck;
  try {
    deck = parse_deck(files[DECK_FILES[0]], DECK_FILES[0], from_memory);
  } catch (const DriverError& error) {
    require_one_line_error(error);
    return;
  }
  if (deck->files.empty() || deck->files.size() > MAX_DECK_FILES) violated("more files read than the reader allows");
  for (const DeckMaterial& material : deck->materials) read_deck_material(*deck, material);
  expect_result_or_error([&] { static_cast<void>(choose_material(*deck, "", "choose one")); });
}

void require_valid_curve(const TestCurve& curve) {
  if (curve.points.empty()) violated("a curve without points accepted");
  for (std::size_t k = 0; k < curve.points.size(); ++k) {
    const DataPoint& p = curve.points[k];
    if (!std::isfinite(p.x) || !std::isfinite(p.measured) || !std::isfinite(p.loss)) violated("non-finite data accepted");
    // Times increase; rows of segments (a set column) are sorted, and may repeat.
    const bool increasing = k == 0 || p.x > curve.points[k - 1].x || (!curve.segments.empty() && p.x == curve.points[k - 1].x);
    if (curve.quasi_static() && !(p.x > 0.0)) violated("stretch <= 0 accepted");
    if (curve.ramp_and_hold() && (p.x < 0.0 || !increasing)) violated("times negative or out of order accepted");
    if (curve.kind == TestKind::creep && !(p.measured > 0.0)) violated("creep stretch <= 0 accepted");
    if (curve.kind == TestKind::dma && (!(p.x > 0.0) || !(p.measured > 0.0) || p.loss < 0.0))
      violated("dynamic data with a frequency or storage modulus <= 0, or a negative loss modulus, accepted");
  }
  for (const auto* column : {&curve.temperatures, &curve.segments})
    if (!column->empty() && column->size() != curve.points.size()) violated("a temperature or set column not one a point");
  if (curve.kind == TestKind::relaxation && !(curve.relaxation.stretch > 0.0 && curve.relaxation.ramp_time > 0.0))
    violated("relaxation without a positive stretch and ramp time accepted");
  if (curve.kind == TestKind::creep && !(curve.creep.ramp_time > 0.0 && curve.creep.stress != 0.0))
    violated("creep without a ramp time and a held stress accepted");
}

void read_test_data(std::string_view text) {
  expect_result_or_error([&] { require_valid_curve(parse_test_curve(text, DATA_SOURCE)); });
}

void read_fit_case(std::string_view text) {
  expect_result_or_error([&] {
    const FitInput input = parse_fit_case(text, FIT_SOURCE, VISCOHYPER_FUZZ_DECK_DIR);
    for (const TestCurve& curve : input.curves) require_valid_curve(curve);
    if (input.bulk && bulk_error(CLASSIC_LAYOUT, *input.bulk)) violated("a bulk modulus <= 0 accepted");
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      read_case(text);
      break;
    case 1:
      read_deck(text);
      break;
    case 2:
      read_test_data(text);
      break;
    default:
      read_fit_case(text);
      break;
  }
  return 0;
}

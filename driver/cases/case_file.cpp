/*
 * Turns the TOML text of a load case into a Case, or throws at the first thing that does not fit,
 * naming the source, the line and the value found. read_case_file loads the text and hands it,
 * with the file's own directory, to parse_case, which builds a CaseReader for one pass over title,
 * units, material and steps. The material's numbers come either from the case itself or from a
 * solver deck, and both ways end in the same check of their ranges. The reader holds only the
 * source name and the base directory; what it reads goes into the Case being filled.
 */
#include "cases/case_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/error.hpp"
#include "input/deck.hpp"
#include "input/text_file.hpp"
#include "input/toml_input.hpp"

namespace viscohyper::driver {
namespace {

// Upper bound shared by material.state_variables and a deck's *DEPVAR.
constexpr int MAX_STATE_VARIABLES = 100000;
// At the limit one step holds about 500 MB of history.
constexpr int MAX_INCREMENTS = 1000000;  // per step; about 0.5 kB of history each

// Reads one case. The methods are const and pass results on by return value or by the Case or
// Units they are given, so the order of reading in read() decides only which of several mistakes
// is reported first.
class CaseReader {
 public:
  CaseReader(std::string source, std::filesystem::path base) : source_(std::move(source)), base_(std::move(base)) {}

  Case read(std::string_view text) {
    const toml::table root = parse_toml(text, source_);
    Case c;
    c.source = source_;
    // The default title, replaced below if the case gives one: a source "cases/ramp.toml" yields
    // "ramp".
    c.title = std::filesystem::path(source_).stem().string();
    allow_keys(root, "", {"title", "material", "units", "step"});
    if (const auto* title = root.get("title")) c.title = printable_string(*title, "title", 200);
    // Filled in place, so a unit the table leaves out keeps the default of Units.
    if (const auto* units = root.get("units")) read_units(table_of(*units, "units"), c.units);
    const auto* material = root.get("material");
    if (!material) fail_at(source_, 0, "missing the [material] table (constants = [11 numbers] or deck = \"file.inp\")");
    read_material(table_of(*material, "material"), c);
    const auto* steps = root.get("step");
    if (!steps) fail_at(source_, 0, "no [[step]] tables: a case needs at least one load step");
    // as_array gives null for anything but an array, so a single [step] table is refused here. The
    // test that the elements are tables is what allows as_table() to be dereferenced unchecked in
    // the loop below.
    const auto* array = steps->as_array();
    if (!array || !array->is_array_of_tables())
      fail_at(source_, line_of(*steps), "step must be a list of [[step]] tables, got " + describe_value(*steps));
    if (array->empty()) fail_at(source_, line_of(*steps), "no [[step]] tables: a case needs at least one load step");
    int number = 0;
    // Incremented before use: messages count the steps from 1.
    for (const auto& node : *array) c.steps.push_back(read_step(*node.as_table(), ++number));
    return c;
  }

 private:
  // Being noreturn, it lets the readers below end in a call to it without a return value after it.
  [[noreturn]] void fail(const toml::node& node, const std::string& what) const {
    fail_at(source_, line_of(node), what);
  }

  // The reference points into the parsed tree, so it holds only while root in read() is alive.
  const toml::table& table_of(const toml::node& node, std::string_view name) const {
    if (const auto* t = node.as_table()) return *t;
    fail(node, std::string(name) + " must be a table, got " + describe_value(node));
  }

  void allow_keys(const toml::table& table, std::string_view context, std::initializer_list<std::string_view> keys) const {
    driver::allow_keys(table, source_, context, keys);
  }

  // Takes integers as well as floating-point values, so stretch = 2 and stretch = 2.0 mean the
  // same. A quoted number is refused.
  double number(const toml::node& node, const std::string& name) const {
    if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
    if (const auto* f = node.as_floating_point()) {
      // TOML has literals for inf and nan. They are stopped here, so the range checks made on
      // numbers of the case file see finite values only.
      if (!std::isfinite(f->get())) fail(node, name + " must be a finite number, got " + describe_value(node));
      return f->get();
    }
    fail(node, name + " must be a number, got " + describe_value(node));
  }

  // Both bounds are inclusive. A floating-point value is refused even when it is whole, such as
  // 10.0.
  int integer(const toml::node& node, const std::string& name, int low, int high) const {
    const auto* i = node.as_integer();
    if (!i) fail(node, name + " must be a whole number, got " + describe_value(node));
    // Compared in the 64 bits TOML integers have, before the cast: 4294967297 is refused instead
    // of wrapping to 1.
    if (i->get() < low || i->get() > high)
      fail(node, name + " must be between " + std::to_string(low) + " and " + std::to_string(high) + ", got " +
                     describe_value(node));
    return static_cast<int>(i->get());
  }

  std::string text_value(const toml::node& node, const std::string& name) const {
    if (const auto* s = node.as_string()) return s->get();
    fail(node, name + " must be a string, got " + describe_value(node));
  }

  std::string printable_string(const toml::node& node, const std::string& name, std::size_t max_length) const {
    std::string text = text_value(node, name);
    // The cast matters where char is signed: the bytes of UTF-8 text such as "λ" would be negative
    // there and count as control characters.
    for (const char c : text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        fail(node, name + " must not contain control characters, got " + describe_value(node));
    // size() counts bytes, so "λ" uses two of the allowance.
    if (text.size() > max_length)
      fail(node, name + " is longer than " + std::to_string(max_length) + " characters");
    return text;
  }

  // Reads the components in the order 11, 22, 33, 12, 13, 23 used throughout the driver's cases.
  // Messages count from 1, so a bad 12 component of strain is reported as strain[4].
  Voigt6 six_numbers(const toml::node& node, const std::string& name) const {
    const auto* array = node.as_array();
    if (!array || array->size() != 6)
      fail(node, name + " must be 6 numbers in the order 11, 22, 33, 12, 13, 23, got " + describe_value(node));
    Voigt6 v{};
    for (int m = 0; m < 6; ++m) v[m] = number(*array->get(m), name + "[" + std::to_string(m + 1) + "]");
    return v;
  }

  // Returns the node of a key that must be there. When it is missing the message points at the
  // line of the enclosing table, and the hint tells the user what the key should hold.
  const toml::node& required(const toml::table& table, std::string_view key, const std::string& context,
                             const std::string& hint) const {
    if (const auto* node = table.get(key)) return *node;
    fail(table, context + ": missing " + quoted_text(key) + " (" + hint + ")");
  }

  // The units are kept as short printable labels; no number is converted by them here.
  void read_units(const toml::table& table, Units& units) const {
    allow_keys(table, "[units]", {"stress", "time"});
    if (const auto* s = table.get("stress")) units.stress = printable_string(*s, "units.stress", 20);
    if (const auto* t = table.get("time")) units.time = printable_string(*t, "units.time", 20);
  }

  // Settles first which keys may stand together, then fills the constants from one of the two
  // sources, and last the number of state variables, which can come from the case or the deck.
  // Past the first checks exactly one of constants and deck is non-null, so the else branch below
  // may dereference deck.
  void read_material(const toml::table& table, Case& c) const {
    allow_keys(table, "[material]", {"constants", "deck", "name", "temperature", "state_variables", "prony"});
    const auto* constants = table.get("constants");
    const auto* deck = table.get("deck");
    if (constants && deck) fail(*deck, "material: give either constants or deck, not both");
    if (!constants && !deck)
      fail(table, "material: missing constants = [11 numbers] or deck = \"file.inp\"");
    const auto* name = table.get("name");
    const auto* temperature = table.get("temperature");
    if (constants && name) fail(*name, "material.name selects a material of a deck; it needs deck = \"file.inp\"");
    if (constants && temperature)
      fail(*temperature, "material.temperature selects among the temperatures of a deck; it needs deck = \"file.inp\"");
    const auto* prony = table.get("prony");
    // A deck holds what the solver passes to umat_: converting it here would
    // run another material than the solver's.
    if (prony && deck)
      fail(*prony, "material.prony says how constants = [...] quote g1..g3; a deck's constants go to umat_ as they "
                   "stand (relative to the long-term modulus), so prony does not apply to them");

    Material& m = c.material;
    // Kept outside the deck branch because the case's own state_variables takes precedence over
    // them further down. The line is stored so that a bad *DEPVAR is reported in the deck and not
    // in the case.
    std::optional<int> depvar;
    int depvar_line = 0;
    std::string deck_source;
    if (constants) {
      const auto* array = constants->as_array();
      if (!array || array->size() != CONSTANT_COUNT)
        fail(*constants, "material.constants must be 11 numbers (w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, "
                         "tau3, bulk), got " +
                             (array ? std::to_string(array->size()) + " values " : std::string()) +
                             describe_value(*constants));
      for (int k = 0; k < CONSTANT_COUNT; ++k)
        m.constants[k] = number(*array->get(k), "material.constants[" + std::to_string(k + 1) + "]");
      // Without a prony key the g values are taken as relative to the long-term modulus, the form
      // umat_ expects.
      const PronyConvention convention = prony ? prony_convention_of(*prony, source_) : PronyConvention::long_term;
      // By the formula quoted in material_origin below, instantaneous values 0.2, 0.2, 0.1 sum to
      // 0.5 and become 0.4, 0.4, 0.2. The three have to be converted together, since each result
      // depends on the sum of all.
      const auto g = long_term_g({m.constants[G1], m.constants[G2], m.constants[G3]}, convention, *constants, source_);
      for (int n = 0; n < 3; ++n) m.constants[G1 + n] = g[n];
      // Here the fault lies in the case file, so the message points at its constants key. The deck
      // branch runs the same check but points into the deck.
      check_constants(m.constants, [&](const std::string& what) { fail(*constants, what); });
      c.material_origin = "constants in " + source_;
      if (convention == PronyConvention::instantaneous)
        c.material_origin += " (g1..g3 converted from ḡ_n relative to the instantaneous modulus: g_n = ḡ_n/(1 − Σḡ))";
    } else {
      const std::string deck_name = printable_string(*deck, "material.deck", 4096);
      if (deck_name.empty()) fail(*deck, "material.deck must name a file, got \"\"");
      // An absolute deck name replaces base_ altogether, as operator/ of filesystem paths does; a
      // relative one is taken from the case's directory.
      const std::filesystem::path deck_path = base_ / deck_name;
      // The normalised form, "a/../b.inp" to "b.inp", serves messages and the origin text. The
      // file itself is opened by deck_path as written, because dropping ".." can lead elsewhere
      // when directories are symbolic links.
      deck_source = deck_path.lexically_normal().string();
      std::string text;
      try {
        text = read_text_file(deck_path, "deck");
      } catch (const DriverError& error) {
        // Reported again at the case's deck key, so the user sees which line named the file as
        // well as why it could not be read.
        fail(*deck, error.what());
      }
      const auto materials = read_deck_materials(text, deck_source);
      const DeckMaterial& chosen =
          select_deck_material(materials, name ? text_value(*name, "material.name") : "", deck_source);
      // Stays empty when the case gives no temperature, which constants_at is told apart from a
      // given one; m.temperature then keeps its default.
      std::optional<double> t;
      if (temperature) t = number(*temperature, "material.temperature");
      m.constants = constants_at(chosen, t, deck_source);
      if (t) m.temperature = *t;
      check_constants(m.constants, [&](const std::string& what) { fail_at(deck_source, chosen.line, what); });
      depvar = chosen.depvar;
      depvar_line = chosen.depvar_line;
      c.material_origin = "*USER MATERIAL in " + deck_source +
                          (chosen.name.empty() ? std::string() : " (material " + chosen.name + ")");
    }

    // The case's own value wins over the deck's *DEPVAR, which is then not looked at, so
    // state_variables can stand in for a *DEPVAR that is too small. With neither, the default of
    // Material stays.
    if (const auto* n = table.get("state_variables")) {
      m.state_variables = integer(*n, "material.state_variables", STATE_VARIABLE_COUNT, MAX_STATE_VARIABLES);
    } else if (depvar) {
      if (*depvar < STATE_VARIABLE_COUNT || *depvar > MAX_STATE_VARIABLES)
        fail_at(deck_source, depvar_line,
                "*DEPVAR " + std::to_string(*depvar) + ": the material keeps " +
                    std::to_string(STATE_VARIABLE_COUNT) + " state variables per point, so at least " +
                    std::to_string(STATE_VARIABLE_COUNT) + " are needed");
      m.state_variables = *depvar;
    }
  }

  // The caller supplies how to fail, since the same rules apply to constants from two files.
  // fail_with is expected to throw: a return would let the check run on and the material be used.
  template <typename Fail>
  static void check_constants(const Constants& k, Fail&& fail_with) {
    // Written as a negated comparison so that a NaN fails too; the same holds for the relaxation
    // times, where zero is allowed.
    if (!(k[BULK] > 0.0))
      fail_with("the bulk modulus (constant 11) must be > 0, got " + format_number(k[BULK]));
    for (int n = 0; n < 3; ++n)
      if (!(k[TAU1 + n] >= 0.0))
        fail_with("relaxation time tau" + std::to_string(n + 1) + " (constant " + std::to_string(TAU1 + n + 1) +
                  ") must be >= 0, got " + format_number(k[TAU1 + n]));
  }

  // Works in four stages: the mode, a refusal of keys that mode does not take, the targets of the
  // mode, and the keys common to all modes. step_number serves the messages only.
  Step read_step(const toml::table& table, int step_number) const {
    const std::string context = "step " + std::to_string(step_number);
    Step step;
    step.line = line_of(table);
    const std::string mode_text = text_value(required(table, "mode", context, "uniaxial, equibiaxial, planar, "
                                                                          "simple-shear, volumetric, strain, creep "
                                                                          "or mixed"),
                                         context + ": mode");
    const auto mode = mode_from_name(mode_text);
    // An unknown name gives an empty result. The lookup in the message may be dereferenced, as
    // required() has already found the key.
    if (!mode)
      fail(*table.get("mode"), context + ": unknown mode " + quoted_text(mode_text) +
                                   " (expected uniaxial, equibiaxial, planar, simple-shear, volumetric, strain, "
                                   "creep or mixed)");
    step.mode = *mode;

    // The keys each mode takes besides mode, time, increments and spacing.
    std::vector<std::string_view> targets;
    // Lists optional keys too, such as measure for creep. A mode added without a case here would
    // leave the list empty, and its target keys would be refused below.
    switch (step.mode) {
      case Mode::uniaxial:
      case Mode::equibiaxial:
      case Mode::planar:
        targets = {"stretch"};
        break;
      case Mode::simple_shear:
        targets = {"shear"};
        break;
      case Mode::volumetric:
        targets = {"jacobian"};
        break;
      case Mode::strain:
        targets = {"strain"};
        break;
      case Mode::creep:
        targets = {"stress", "measure"};
        break;
      case Mode::mixed:
        targets = {"control", "strain", "stress"};
        break;
    }
    // Tells a key of another mode from a misspelling: in a uniaxial step, shear "does not apply to
    // mode uniaxial" while strech is an "unknown key". A new target key must be added to ALL as
    // well, or it is reported as unknown in the modes that do not take it.
    for (const auto& [key, node] : table) {
      const auto k = key.str();
      if (k == "mode" || k == "time" || k == "increments" || k == "spacing") continue;
      if (std::find(targets.begin(), targets.end(), k) != targets.end()) continue;
      static constexpr std::string_view ALL[] = {"stretch", "shear", "jacobian", "strain", "stress", "measure",
                                                 "control"};
      std::string allowed;
      // Joins the names with commas; for creep the result is "stress, measure".
      for (const auto t : targets) allowed += (allowed.empty() ? "" : ", ") + std::string(t);
      const bool other_mode = std::find(std::begin(ALL), std::end(ALL), k) != std::end(ALL);
      // The line is that of the key itself, which can differ from where its value begins.
      fail_at(source_, static_cast<int>(key.source().begin.line),
              context + ": " + (other_mode ? "key " + quoted_text(k) + " does not apply to mode " + mode_text
                                           : "unknown key " + quoted_text(k)) +
                  " (mode " + mode_text + " takes " + allowed + ", with time, increments and spacing)");
    }

    switch (step.mode) {
      case Mode::uniaxial:
      case Mode::equibiaxial:
      case Mode::planar: {
        const auto& node = required(table, "stretch", context, "the stretch λ in direction 1 at the end of the step");
        step.target = number(node, context + ": stretch");
        // A stretch of 1 is the undeformed length; zero or less would mean a vanished or inverted
        // body. The jacobian below is bounded for the same reason.
        if (!(step.target > 0.0)) fail(node, context + ": stretch must be > 0, got " + describe_value(node));
        break;
      }
      case Mode::simple_shear:
        // Unlike a stretch, the amount of shear may be zero or negative.
        step.target = number(required(table, "shear", context, "the amount of shear γ at the end of the step"),
                             context + ": shear");
        break;
      case Mode::volumetric: {
        const auto& node = required(table, "jacobian", context, "the volume ratio J at the end of the step");
        step.target = number(node, context + ": jacobian");
        if (!(step.target > 0.0)) fail(node, context + ": jacobian must be > 0, got " + describe_value(node));
        break;
      }
      case Mode::strain: {
        const auto& node = required(table, "strain", context, "6 Lagrange strains E11, E22, E33, E12, E13, E23");
        step.strain = six_numbers(node, context + ": strain");
        // An example of a refused strain: E11 = -0.5 with the rest zero gives C11 = 1 + 2(-0.5) =
        // 0, a line element squeezed to no length.
        if (!is_admissible_strain(step.strain))
          fail(node, context + ": strain " + describe_value(node) +
                         " is not one any deformation produces (C = I + 2E must be positive definite)");
        break;
      }
      case Mode::creep: {
        step.target = number(required(table, "stress", context, "the stress in direction 1 at the end of the step"),
                             context + ": stress");
        // Optional: without it the step keeps the default measure of Step.
        if (const auto* measure = table.get("measure")) {
          const std::string text = text_value(*measure, context + ": measure");
          if (text == "nominal")
            step.measure = StressMeasure::nominal;
          else if (text == "pk2")
            step.measure = StressMeasure::pk2;
          else
            fail(*measure, context + ": measure must be \"nominal\" or \"pk2\", got " + describe_value(*measure));
        }
        break;
      }
      case Mode::mixed: {
        const auto& control = required(table, "control", context,
                                       "6 entries \"strain\" or \"stress\" for 11, 22, 33, 12, 13, 23");
        const auto* array = control.as_array();
        if (!array || array->size() != 6)
          fail(control, context + ": control must be 6 entries \"strain\" or \"stress\", got " +
                            describe_value(control));
        // Each entry decides for its own component which of the two lists below is used, in the
        // same order 11, 22, 33, 12, 13, 23.
        for (int m = 0; m < 6; ++m) {
          const auto* entry = array->get(m)->as_string();
          if (!entry || (entry->get() != "strain" && entry->get() != "stress"))
            fail(control, context + ": control[" + std::to_string(m + 1) + "] must be \"strain\" or \"stress\", got " +
                              describe_value(*array->get(m)));
          step.control[m] = entry->get() == "strain" ? Control::strain : Control::stress;
        }
        // Both lists need six numbers even where control leaves an entry unused; a 0 will do
        // there.
        step.strain = six_numbers(required(table, "strain", context, "6 strains, used where control is \"strain\""),
                                  context + ": strain");
        step.stress = six_numbers(required(table, "stress", context, "6 stresses (2nd Piola-Kirchhoff), used "
                                                                     "where control is \"stress\""),
                                  context + ": stress");
        break;
      }
    }

    const auto& time = required(table, "time", context, "the duration of the step");
    step.time = number(time, context + ": time");
    // Zero is refused as well, so a sudden load has to be given as a short ramp.
    if (!(step.time > 0.0))
      fail(time, context + ": time must be > 0, got " + describe_value(time) +
                     " (for a sudden load use a short time, e.g. 1e-6)");
    // At least one increment, so a step cannot be empty.
    step.increments = integer(required(table, "increments", context, "the number of increments of the step"),
                              context + ": increments", 1, MAX_INCREMENTS);
    if (const auto* spacing = table.get("spacing")) {
      const std::string text = text_value(*spacing, context + ": spacing");
      if (text == "linear")
        step.spacing = Spacing::linear;
      else if (text == "log")
        step.spacing = Spacing::log;
      else
        fail(*spacing, context + ": spacing must be \"linear\" or \"log\", got " + describe_value(*spacing));
    }
    return step;
  }

  // Stands in front of messages about the case file; those about a deck's contents carry the
  // deck's path instead.
  std::string source_;
  // Where relative deck paths start.
  std::filesystem::path base_;
};

}  // namespace

// Uses a new reader for each call, so nothing carries over from one case to the next.
Case parse_case(std::string_view text, const std::string& source_name, const std::filesystem::path& base_directory) {
  return CaseReader(source_name, base_directory).read(text);
}

Case read_case_file(const std::filesystem::path& path) {
  const std::string text = read_text_file(path, "case file");
  // "ramp.toml" has an empty parent path and gets ".", while "cases/ramp.toml" gives "cases".
  // Decks are thus looked up beside the case file, whatever the working directory is.
  const auto base = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  return parse_case(text, path.string(), base);
}

}  // namespace viscohyper::driver

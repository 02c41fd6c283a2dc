/*
 * Reads a load case, either from a TOML case file or straight from a solver deck, and turns its
 * material into checked constants. Reading has two stages: the table reader notes what the user
 * wrote, with line numbers, in a CaseMaterial, and resolve_case_material then validates the
 * constants or opens the deck and picks from it. Keeping the lines lets the second stage point an
 * error at the place in the case file. Steps are read last, each checked against the keys of its
 * mode; a case without steps gets the default load path.
 */
#include "input/case_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/error.hpp"
#include "input/deck.hpp"
#include "input/material_option.hpp"
#include "platform/text_file.hpp"
#include "input/toml_input.hpp"
#include "input/user_material.hpp"
#include "material/validation.hpp"

namespace viscohyper::driver {
namespace {

constexpr int MAX_INCREMENTS = 1000000;  // per step; about 0.5 kB of history each

// The [material] table, which the setup check reads on its own.
class MaterialTableReader : protected TomlInput {
 public:
  MaterialTableReader(std::string source, std::filesystem::path base)
      : TomlInput(std::move(source)), base_(std::move(base)) {}

  // First settles which of the three forms was used and refuses mixtures, then reads the values. A
  // deck is only noted here, not opened; resolve_case_material does that. Constants given directly
  // leave here with g_n relative to the long-term modulus, whichever convention they were quoted
  // in.
  CaseMaterial read_material_table(const toml::table& table) const {
    allow_keys(table, "[material]",
               {"constants", "deck", "name", "temperature", "state_variables", "prony", "hyperelastic", "bulk",
                "branches", "shift"});
    const auto* constants = table.get("constants");
    const auto* deck = table.get("deck");
    // Holds the first by-name key present, as a flag and as the place to report a conflict. One
    // key is enough to choose this form: shift alone counts, and read_named_constants then reports
    // the missing ones.
    const toml::node* named = nullptr;
    for (const char* key : {"hyperelastic", "bulk", "branches", "shift"})
      if (!named) named = table.get(key);
    if (constants && deck) fail(*deck, "material: give either constants or deck, not both");
    if (named && (constants || deck))
      fail(*named, "material: give the constants either as constants = [...], by name (hyperelastic, bulk, "
                   "branches, shift) or as deck = \"file.inp\", not two of them");
    if (!constants && !deck && !named)
      fail(table, "material: missing constants = [" + constant_counts() + " numbers] or deck = \"file.inp\"");
    const auto* name = table.get("name");
    const auto* temperature = table.get("temperature");
    if ((constants || named) && name) fail(*name, "material.name selects a material of a deck; it needs deck = \"file.inp\"");
    if ((constants || named) && temperature)
      fail(*temperature, "material.temperature selects among the temperatures of a deck; it needs deck = \"file.inp\"");
    const auto* prony = table.get("prony");
    // A deck holds what the solver passes to umat_: converting it here would
    // run another material than the solver's.
    if (prony && deck)
      fail(*prony, "material.prony says how constants = [...] quote the g_n; a deck's constants go to umat_ as they "
                   "stand (relative to the long-term modulus), so prony does not apply to them");

    CaseMaterial m;
    m.source = source();
    // Both readers set m.constants and one line per constant; the dereferences below rely on it.
    if (constants || named) {
      if (constants) read_flat_constants(*constants, m);
      else read_named_constants(table, m);
      const PronyConvention convention = prony ? prony_convention_of(*prony, source()) : PronyConvention::long_term;
      const ConstantLayout layout = layout_for_count(static_cast<int>(m.constants->size()));
      // The g_n are converted together because the conversion needs their sum: with g_n = ḡ_n/(1 −
      // Σḡ), the instantaneous values 0.3 and 0.2 become 0.6 and 0.4. They go back to the slots
      // they came from, so the layout is unchanged.
      std::vector<double> g;
      for (int n = 0; n < layout.branches; ++n) g.push_back((*m.constants)[relative_modulus_slot(layout, n)]);
      g = long_term_g(g, convention, constants ? *constants : *named, source());
      for (int n = 0; n < layout.branches; ++n) (*m.constants)[relative_modulus_slot(layout, n)] = g[n];
      m.converted_from_instantaneous = convention == PronyConvention::instantaneous;
    } else {
      // A relative deck name is taken from base_, not from the working directory; an absolute one
      // replaces base_ altogether, as the path operator does.
      const std::string deck_name = text(*deck, "material.deck", MAX_PATH_LENGTH);
      if (deck_name.empty()) fail(*deck, "material.deck must name a file, got \"\"");
      m.deck = (base_ / deck_name).lexically_normal();
      m.deck_line = line_of(*deck);
      if (name) m.name = text(*name, "material.name");
      if (temperature) m.temperature = number(*temperature, "material.temperature");
    }
    // Checks only the fixed range. How many variables the material needs is not known until its
    // constants are, so resolve_case_material compares the two, using the line kept here.
    if (const auto* n = table.get("state_variables")) {
      m.state_variables = integer(*n, "material.state_variables", 1, MAX_STATE_VARIABLES);
      m.state_variables_line = line_of(*n);
    }
    return m;
  }

 protected:
  static std::string constant_counts() {
    return std::to_string(CLASSIC_CONSTANT_COUNT) + " or " + std::to_string(GENERAL_LEADING_COUNT) + " + " +
           std::to_string(CONSTANTS_PER_BRANCH) + "N";
  }

 private:
  // constants = [...]: the flat constants a host passes, in the layout of their count.
  void read_flat_constants(const toml::node& node, CaseMaterial& m) const {
    // A value that is no array gives no layout either, so one message covers both a wrong type and
    // a wrong count; only the count of values is added for an array.
    const auto* array = node.as_array();
    const auto layout = array ? layout_of_count(static_cast<int>(array->size())) : std::nullopt;
    if (!layout)
      fail(node, "material.constants must be " + std::to_string(CLASSIC_CONSTANT_COUNT) + " numbers (" +
                     constant_list(CLASSIC_LAYOUT) + ") or " + std::to_string(GENERAL_LEADING_COUNT) + " + " +
                     std::to_string(CONSTANTS_PER_BRANCH) + "N (" + constant_list(general_layout(1)) +
                     ", ..., gN, tauN), got " + (array ? std::to_string(array->size()) + " values " : std::string()) +
                     describe_value(node));
    // constant_lines runs parallel to the values. Validation reports a slot, and this list turns
    // it into a line, which matters when the array is spread over several lines.
    Constants values(array->size());
    m.constant_lines.resize(array->size());
    for (std::size_t k = 0; k < array->size(); ++k) {
      values[k] = number(*array->get(k), "material.constants[" + std::to_string(k + 1) + "]");
      m.constant_lines[k] = line_of(*array->get(k));
    }
    m.constants = std::move(values);
  }

  // hyperelastic = [w1_0, w1_1, w1_2, w2_0], bulk = K, branches = [{g, tau}, ...],
  // shift = {law, t_ref, c1, c2}: written in the eleven-constant layout when
  // it holds them (three branches, no shift), else in the general one.
  void read_named_constants(const toml::table& table, CaseMaterial& m) const {
    // Fills a MaterialRecord from the named keys, lets encode_constants lay it out as flat
    // constants, and then rebuilds the line list for that layout. From there on this form and the
    // flat one are handled alike.
    MaterialRecord record;
    const auto* hyperelastic = table.get("hyperelastic");
    const auto* bulk = table.get("bulk");
    const auto* branches = table.get("branches");
    // Ends the reading at the first missing key, so the three pointers can be dereferenced below.
    for (const auto& [node, key] : {std::pair{hyperelastic, "hyperelastic = [w1_0, w1_1, w1_2, w2_0]"},
                                    std::pair{bulk, "bulk = K"},
                                    std::pair{branches, "branches = [{g = ..., tau = ...}, ...]"}})
      if (!node) fail(table, "material: constants by name need " + std::string(key));
    const auto* w = hyperelastic->as_array();
    if (!w || w->size() != record.hyperelastic.size())
      fail(*hyperelastic, "material.hyperelastic must be 4 numbers: [w1_0, w1_1, w1_2, w2_0], got " +
                              describe_value(*hyperelastic));
    for (std::size_t k = 0; k < record.hyperelastic.size(); ++k)
      record.hyperelastic[k] = number(*w->get(k), "material.hyperelastic[" + std::to_string(k + 1) + "]");
    record.bulk = number(*bulk, "material.bulk");
    const auto* list = branches->as_array();
    if (!list || list->empty() || list->size() > static_cast<std::size_t>(MAX_BRANCHES))
      fail(*branches, "material.branches must list 1 to " + std::to_string(MAX_BRANCHES) +
                          " branches as {g = ..., tau = ...}, got " + describe_value(*branches));
    // One line per branch, since branches may each stand on a line of their own; both constants of
    // a branch later cite it.
    std::vector<int> branch_lines;
    for (std::size_t n = 0; n < list->size(); ++n) {
      const std::string name = "material.branches[" + std::to_string(n + 1) + "]";
      const auto& branch = table_of(*list->get(n), name);
      allow_keys(branch, name, {"g", "tau"});
      const auto* g = branch.get("g");
      const auto* tau = branch.get("tau");
      if (!g || !tau) fail(branch, name + " needs both g and tau");
      record.branches.push_back({number(*g, name + ".g"), number(*tau, name + ".tau")});
      branch_lines.push_back(line_of(*list->get(n)));
    }
    // Without a shift table the general layout still has slots for the shift; they cite the line
    // of hyperelastic.
    int shift_line = line_of(*hyperelastic);
    if (const auto* node = table.get("shift")) {
      const auto& shift = table_of(*node, "material.shift");
      allow_keys(shift, "material.shift", {"law", "t_ref", "c1", "c2"});
      shift_line = line_of(*node);
      const auto* law = shift.get("law");
      // A missing law leaves kind empty, which matches none of the three names, so a shift table
      // without a law is refused and the error points at the table itself.
      const std::string kind = law ? text(*law, "material.shift.law") : std::string();
      if (kind == "wlf") record.shift.kind = ShiftKind::wlf;
      else if (kind == "arrhenius") record.shift.kind = ShiftKind::arrhenius;
      else if (kind != "none")
        fail(law ? *law : *node, "material.shift.law must be \"wlf\", \"arrhenius\" or \"none\"" +
                                     (law ? ", got " + describe_value(*law) : std::string()));
      // All three parameters are required once a law is chosen. With law = "none" they are
      // accepted as keys but not read, and the record keeps its defaults.
      if (record.shift.kind != ShiftKind::none)
        for (const auto& [key, value] : {std::pair{"t_ref", &record.shift.reference},
                                         std::pair{"c1", &record.shift.c1}, std::pair{"c2", &record.shift.c2}}) {
          const auto* given = shift.get(key);
          if (!given) fail(*node, "material.shift needs " + std::string(key) + " for law = \"" + kind + "\"");
          *value = number(*given, "material.shift." + std::string(key));
        }
    }
    // Both calls must make the same layout choice: the slots computed from layout index the
    // constants that encode_constants returns. Three branches without a shift give 11 constants;
    // two branches give 10 + 2·2 = 14.
    const ConstantLayout layout = layout_of_record(record, LayoutChoice::classic_when_possible);
    m.constants = encode_constants(record, LayoutChoice::classic_when_possible);
    // Every slot starts with the shift's line, and the lines below overwrite those that have a key
    // of their own. What remains are the shift slots.
    m.constant_lines.assign(m.constants->size(), shift_line);
    for (int k = 0; k < HYPERELASTIC_CONSTANT_COUNT; ++k) m.constant_lines[k] = line_of(*w->get(k));
    m.constant_lines[bulk_slot(layout)] = line_of(*bulk);
    for (int n = 0; n < layout.branches; ++n)
      m.constant_lines[relative_modulus_slot(layout, n)] = m.constant_lines[relaxation_time_slot(layout, n)] =
          branch_lines[n];
    // Only the general layout stores the branch count. In the classic one this index belongs to
    // another constant, whose line must not be replaced.
    if (layout.layout == Layout::general) m.constant_lines[GENERAL_BRANCH_COUNT] = line_of(*branches);
  }

  // Directory that relative deck names start from: that of the case file when read_case_file opens
  // one.
  std::filesystem::path base_;
};

// Reads a whole case document, reusing the material table reader for its [material] part.
class CaseReader : MaterialTableReader {
 public:
  CaseReader(std::string source, std::filesystem::path base, std::string_view deck_material = {})
      : MaterialTableReader(std::move(source), std::move(base)), deck_material_(deck_material) {}

  // The order matters: units are read before the default load path, whose origin text takes them,
  // and the material is resolved before any step, so a material error is reported ahead of a step
  // error.
  Case read(std::string_view document) {
    const toml::table root = parse(document);
    Case c;
    c.source = source();
    // The default title is the file name without its extension, so cases/pull.toml gives pull; a
    // title key replaces it.
    c.title = std::filesystem::path(source()).stem().string();
    allow_keys(root, "", {"title", "material", "units", "initial_temperature", "step"});
    if (const auto* title = root.get("title")) c.title = text(*title, "title");
    if (const auto* units = root.get("units")) read_units(table_of(*units, "units"), c.units);
    const auto* material = root.get("material");
    if (!material)
      fail_at(source(), 0, "missing the [material] table (constants = [" + constant_counts() +
                               " numbers] or deck = \"file.inp\")");
    use_material(read_material_table(table_of(*material, "material")), c);
    if (const auto* t = root.get("initial_temperature")) c.initial_temperature = number(*t, "initial_temperature");
    const auto* steps = root.get("step");
    // No step key at all selects the default load path. A key that is present must hold a list of
    // tables.
    if (!steps) {
      use_default_load_path(c);
      return c;
    }
    const auto* array = steps->as_array();
    if (!array || !array->is_array_of_tables())
      fail(*steps, "step must be a list of [[step]] tables, got " + describe_value(*steps));
    if (array->empty()) fail(*steps, "no [[step]] tables: a case needs at least one load step");
    // This counter hides the inherited number() for the rest of the function, so values such as
    // initial_temperature have to be read above it.
    int number = 0;
    for (const auto& node : *array) c.steps.push_back(read_step(*node.as_table(), ++number));
    // Runs only without an initial temperature and reports the first step that sets its own, at
    // the line of that key.
    for (std::size_t k = 0; k < c.steps.size() && !c.initial_temperature; ++k)
      if (c.steps[k].temperature)
        fail(*array->get(k)->as_table()->get("temperature"),
             "step " + std::to_string(k + 1) + ": temperature needs initial_temperature = T0 at the top of the case "
             "(the temperature at time 0, from which the step's ramp starts)");
    return c;
  }

 private:
  // Reads the components in Voigt order. Indices in messages count from 1, so v[3], the 12
  // component, is reported as [4].
  Voigt6 six_numbers(const toml::node& node, const std::string& name) const {
    const auto* array = node.as_array();
    if (!array || array->size() != 6)
      fail(node, name + " must be 6 numbers in the order 11, 22, 33, 12, 13, 23, got " + describe_value(node));
    Voigt6 v{};
    for (int m = 0; m < 6; ++m) v[m] = number(*array->get(m), name + "[" + std::to_string(m + 1) + "]");
    return v;
  }

  void read_units(const toml::table& table, Units& units) const {
    allow_keys(table, "[units]", {"stress", "time"});
    if (const auto* s = table.get("stress")) units.stress = text(*s, "units.stress", MAX_UNIT_LENGTH);
    if (const auto* t = table.get("time")) units.time = text(*t, "units.time", MAX_UNIT_LENGTH);
  }

  // Borrows only the steps of the default case; title, units and material stay those of the file.
  void use_default_load_path(Case& c) const {
    c.steps = default_case().steps;
    c.load_path_origin = default_load_path_origin(c.units, source() + " has no [[step]] tables");
  }

  // A deck material named by the caller replaces material.name before the deck is searched. If the
  // case gives its constants itself there is no deck to search, and the name goes to
  // require_deck_for_name. The parameter hides the member function source(), hence this->source().
  void use_material(CaseMaterial source, Case& c) const {
    if (!deck_material_.empty()) {
      if (source.constants)
        require_deck_for_name(deck_material_, this->source() + " gives its constants itself");
      else
        source.name = std::string(deck_material_);
    }
    const ResolvedMaterial resolved = resolve_case_material(source);
    c.material = resolved.material;
    c.material_origin = resolved.origin;
    c.material_warnings = resolved.warnings;
  }

  // A view, not a copy: the text behind it must outlive the reader.
  std::string_view deck_material_;  // --material: the deck's material, in place of material.name

  // Works in four stages: the mode, a check that no key is foreign to it, the mode's own values,
  // then the values shared by all modes. Checking keys before values means a misspelt key is named
  // as such and not reported as a missing one.
  Step read_step(const toml::table& table, int step_number) const {
    const std::string context = "step " + std::to_string(step_number);
    Step step;
    step.line = line_of(table);
    const std::string mode_text = text(required(table, "mode", context, "uniaxial, equibiaxial, planar, "
                                                                          "simple-shear, volumetric, strain, creep "
                                                                          "or mixed"),
                                         context + ": mode");
    const auto mode = mode_from_name(mode_text);
    if (!mode)
      fail(*table.get("mode"), context + ": unknown mode " + quoted_text(mode_text) +
                                   " (expected uniaxial, equibiaxial, planar, simple-shear, volumetric, strain, "
                                   "creep or mixed)");
    step.mode = *mode;

    // The keys each mode takes besides mode, time, increments and spacing.
    std::vector<std::string_view> targets;
    // This list and the switch that reads the values must agree. A key read below but absent here
    // would be refused first, and a key listed only here would be accepted and ignored.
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
    for (const auto& [key, node] : table) {
      const auto k = key.str();
      if (k == "mode" || k == "time" || k == "increments" || k == "spacing" || k == "temperature") continue;
      if (std::find(targets.begin(), targets.end(), k) != targets.end()) continue;
      // The special keys of all modes together. They separate two mistakes: shear in a uniaxial
      // step does not apply to that mode, while sheer is an unknown key.
      static constexpr std::string_view ALL[] = {"stretch", "shear", "jacobian", "strain", "stress", "measure",
                                                 "control"};
      std::string allowed;
      for (const auto t : targets) allowed += (allowed.empty() ? "" : ", ") + std::string(t);
      const bool other_mode = std::find(std::begin(ALL), std::end(ALL), k) != std::end(ALL);
      // Cites the line of the key itself, not that of the step's header.
      fail_at(source(), static_cast<int>(key.source().begin.line),
              context + ": " + (other_mode ? "key " + quoted_text(k) + " does not apply to mode " + mode_text
                                           : "unknown key " + quoted_text(k)) +
                  " (mode " + mode_text + " takes " + allowed + ", with time, increments, spacing and temperature)");
    }

    switch (step.mode) {
      case Mode::uniaxial:
      case Mode::equibiaxial:
      case Mode::planar: {
        const auto& node = required(table, "stretch", context, "the stretch λ in direction 1 at the end of the step");
        step.target = number(node, context + ": stretch");
        // Written as a negated comparison so that a NaN fails it as well; x <= 0 would let one
        // through. The checks on jacobian and time have the same form.
        if (!(step.target > 0.0)) fail(node, context + ": stretch must be > 0, got " + describe_value(node));
        break;
      }
      // Shear may be zero or negative, since the determinant of a simple shear is 1 for any
      // amount; hence no range check.
      case Mode::simple_shear:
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
        // Example: E11 = -0.5 with the rest zero gives C11 = 1 − 2·0.5 = 0, a line squeezed to
        // nothing, so it is refused. So is E12 = 0.5 alone: C12 = 1 next to C11 = C22 = 1 makes
        // the determinant zero.
        if (!is_admissible_strain(step.strain))
          fail(node, context + ": strain " + describe_value(node) +
                         " is not one any deformation produces (C = I + 2E must be positive definite)");
        break;
      }
      case Mode::creep: {
        step.target = number(required(table, "stress", context, "the stress in direction 1 at the end of the step"),
                             context + ": stress");
        // Optional: without the key the step keeps the measure it was constructed with. Any other
        // word is refused, so a typing error cannot change the measure unnoticed.
        if (const auto* measure = table.get("measure")) {
          const std::string value = text(*measure, context + ": measure");
          if (value == "nominal")
            step.measure = StressMeasure::nominal;
          else if (value == "pk2")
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
        // A non-string entry gives a null pointer, tested first so that it falls under the same
        // message as a wrong word.
        for (int m = 0; m < 6; ++m) {
          const auto* entry = array->get(m)->as_string();
          if (!entry || (entry->get() != "strain" && entry->get() != "stress"))
            fail(control, context + ": control[" + std::to_string(m + 1) + "] must be \"strain\" or \"stress\", got " +
                              describe_value(*array->get(m)));
          step.control[m] = entry->get() == "strain" ? Control::strain : Control::stress;
        }
        // Both lists are required in full, even where control makes an entry unused: with "strain"
        // for 11, the first stress must still be a number but is not the controlled value.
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
    if (!(step.time > 0.0))
      fail(time, context + ": time must be > 0, got " + describe_value(time) +
                     " (for a sudden load use a short time, e.g. 1e-6)");
    // At least one increment is needed to reach the end of the step; the upper limit bounds the
    // memory the history takes.
    step.increments = integer(required(table, "increments", context, "the number of increments of the step"),
                              context + ": increments", 1, MAX_INCREMENTS);
    // Optional like measure: without the key the step's default spacing stands.
    if (const auto* spacing = table.get("spacing")) {
      const std::string value = text(*spacing, context + ": spacing");
      if (value == "linear")
        step.spacing = Spacing::linear;
      else if (value == "log")
        step.spacing = Spacing::log;
      else
        fail(*spacing, context + ": spacing must be \"linear\" or \"log\", got " + describe_value(*spacing));
    }
    if (const auto* t = table.get("temperature")) step.temperature = number(*t, context + ": temperature");
    return step;
  }

};

}  // namespace

// Reads only the [material] table and ignores the other keys of the document, so mistakes in the
// steps or units do not stop it. The document must still parse as TOML. The result is what the
// user wrote: neither are the constants validated nor is a deck opened before
// resolve_case_material is called.
CaseMaterial read_case_material(std::string_view text, const std::string& source_name,
                                const std::filesystem::path& base_directory) {
  const MaterialTableReader reader(source_name, base_directory);
  const toml::table root = parse_toml(text, source_name);
  const auto* material = root.get("material");
  if (!material)
    fail_at(source_name, 0, "missing the [material] table (constants = [11 or 10 + 2N numbers] or deck = \"file.inp\")");
  const auto* table = material->as_table();
  if (!table) fail_at(source_name, line_of(*material), "material must be a table, got " + describe_value(*material));
  return reader.read_material_table(*table);
}

// Takes one of two routes to the same result. Constants given directly are validated in place; a
// deck is read, one of its materials chosen and its constants taken at the wanted temperature.
// Either way the number of state variables starts at what the constants need and may then be
// raised by the deck or the case.
ResolvedMaterial resolve_case_material(const CaseMaterial& m) {
  ResolvedMaterial resolved;
  if (m.constants) {
    const auto errors = material_errors(*m.constants);
    // Only the first error is reported, at the line of its slot; this needs constant_lines to have
    // an entry for every constant.
    if (!errors.empty()) fail_at(m.source, m.constant_lines[errors.front().slot], errors.front().text);
    resolved.material.constants = *m.constants;
    resolved.material.state_variables = state_variables_needed(*m.constants);
    resolved.origin = "constants in " + m.source;
    if (m.converted_from_instantaneous) {
      const int branches = layout_for_count(static_cast<int>(m.constants->size())).branches;
      resolved.origin += " (g1..g" + std::to_string(branches) +
                         " converted from ḡ_n relative to the instantaneous modulus: g_n = ḡ_n/(1 − Σḡ))";
    }
    for (const auto& warning : material_warnings(*m.constants))
      resolved.warnings.push_back(located(m.source, m.constant_lines[warning.slot], warning.text));
  } else {
    std::string text;
    // A deck that cannot be read is reported at the line of the case file that names it, since
    // that is where the user can correct the name. Only this first read is wrapped.
    try {
      text = read_text_file(m.deck, "deck");
    } catch (const DriverError& error) {
      fail_at(m.source, m.deck_line, error.what());
    }
    // The callback lets the parser read further files the deck refers to. An error it throws
    // passes on unchanged, without the line of the case file.
    const Deck deck = parse_deck(std::move(text), m.deck.string(), [](const std::filesystem::path& file) {
      return read_text_file(file, "deck");
    });
    const std::string in_a_case = "in a case file with [material] deck = " + quoted_text(m.deck.string());
    // The advice for an ambiguous choice depends on how the deck was reached: a user who passed
    // the deck itself has no case file to edit and is pointed to --material first.
    const UserMaterial chosen = read_user_material(
        choose_material(deck, m.name,
                        m.deck_without_case ? "choose one with --material NAME, or material.name " + in_a_case
                                            : std::string("choose one with material.name in the case file")));
    // Deck constants are checked before constants_at picks or interpolates, and their messages
    // carry their own location, so no case line is added.
    const auto errors = constant_errors(chosen);
    if (!errors.empty()) throw DriverError(errors.front().message());
    for (const auto& warning : constant_warnings(chosen)) resolved.warnings.push_back(warning.message());
    resolved.material.constants =
        constants_at(chosen, m.temperature,
                     m.deck_without_case ? "set material.temperature " + in_a_case
                                         : std::string("set material.temperature in the case file"));
    if (m.temperature) resolved.material.temperature = *m.temperature;
    resolved.material.state_variables = state_variables_needed(resolved.material.constants);
    // The deck's own count is used only when the case sets none, and only if depvar_error accepts
    // it for the number needed. A state_variables key in the case thus takes precedence over the
    // deck.
    if (chosen.depvar && !m.state_variables) {
      if (const auto error = depvar_error(*chosen.depvar, resolved.material.state_variables))
        fail_at(chosen.depvar_line, *error);
      resolved.material.state_variables = static_cast<int>(*chosen.depvar);
    }
    resolved.origin = "*USER MATERIAL in " + deck.name() +
                      (chosen.name.empty() ? std::string() : " (material " + printable_text(chosen.name) + ")");
    // Records where the constants came from: interpolated between several sets when a temperature
    // was asked for, else the temperatures of the sets if the first one has any.
    if (chosen.sets.size() > 1 && m.temperature)
      resolved.origin += ", interpolated to temperature " + format_number(*m.temperature) + " (sets " +
                         temperature_text(chosen) + ")";
    else if (chosen.sets.front().temperature)
      resolved.origin += ", given " + temperature_text(chosen);
  }
  if (m.state_variables) {
    // Still the material's own need at this point, because the deck's count was skipped when the
    // case gives one. With a need of 20, a request for 18 is refused and one for 24 is kept.
    const int needed = resolved.material.state_variables;
    if (*m.state_variables < needed)
      fail_at(m.source, m.state_variables_line,
              "material.state_variables must be between " + std::to_string(needed) + " and " +
                  std::to_string(MAX_STATE_VARIABLES) + " (this material keeps " + std::to_string(needed) +
                  " per point), got " + std::to_string(*m.state_variables));
    resolved.material.state_variables = *m.state_variables;
  }
  return resolved;
}

// Parses a document already in memory; source_name serves for messages and the default title,
// base_directory for relative deck names. No deck material can be named on this route, so
// material.name decides.
Case parse_case(std::string_view text, const std::string& source_name, const std::filesystem::path& base_directory) {
  return CaseReader(source_name, base_directory).read(text);
}

// Builds the CaseMaterial that a case file naming this deck would have produced and resolves it
// the same way. Everything else comes from the default case.
Case read_deck_case(const std::filesystem::path& path, std::string_view material) {
  CaseMaterial m;
  m.source = path.string();
  m.deck = path;
  m.name = std::string(material);
  m.deck_without_case = true;
  const ResolvedMaterial resolved = resolve_case_material(m);
  Case c = default_case();
  c.source = path.string();
  c.title = path.stem().string();
  // Cleared before default_load_path_origin is called, which takes the units; otherwise it would
  // be given those of the default case.
  c.units = {};  // a deck does not say its units
  c.material = resolved.material;
  c.material_origin = resolved.origin;
  c.material_warnings = resolved.warnings;
  c.load_path_origin = default_load_path_origin(c.units, "the deck holds no load steps");
  return c;
}

// Decides between deck and case file by extension first, then by content, so a deck under an
// unusual name is recognised before the TOML parser would reject it. In that second case the file
// is read again by read_deck_case.
Case read_case_file(const std::filesystem::path& path, std::string_view material) {
  if (has_deck_extension(path)) return read_deck_case(path, material);
  const std::string text = read_text_file(path, "case file");
  if (is_deck_text(text)) return read_deck_case(path, material);
  // A bare file name has an empty parent path; "." stands for the same directory and gives the
  // reader an explicit base.
  const auto base = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  return CaseReader(path.string(), base, material).read(text);
}

}  // namespace viscohyper::driver

/*
 * Checks what surrounds the materials of a parsed deck, and judges a modulus by the density the
 * deck gives. The section and step checks walk the cards in deck order, collect findings, and put
 * one ok line in front when all sections or steps pass. infer_units narrows a table of unit
 * systems with one density after another. mu0_in_units then tries μ0 in the systems that are left
 * and quotes the density as its evidence.
 */
#include "doctor/model_check.hpp"

#include <algorithm>
#include <array>

#include "common/error.hpp"
#include "common/text.hpp"
#include "input/lines.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {
namespace {

// Written without blanks, because is_section compares them with the card's keyword exactly.
constexpr std::array<std::string_view, 4> SECTION_KEYWORDS{"SOLIDSECTION", "SHELLSECTION", "MEMBRANESECTION",
                                                           "BEAMSECTION"};

// Solids from a foam to tungsten: a density outside is in other units.
constexpr double SOLID_DENSITY_MIN = 300.0;    // kg/m³
constexpr double SOLID_DENSITY_MAX = 25000.0;  // kg/m³

// infer_units also tells systems apart by the density factor: cm, g, s and m, t, s share 1e3, so
// no density can separate them and they stay or go together. The order counts too, as mu0_in_units
// settles on the first system that fits and words its warning in the first one of the list.
constexpr std::array<UnitSystem, 7> UNIT_SYSTEMS{{
    {"mm, t, s", "MPa", 1e12, 1.0},
    {"m, kg, s", "Pa", 1.0, 1e-6},
    {"mm, kg, ms", "GPa", 1e9, 1e3},
    {"mm, g, ms", "MPa", 1e6, 1.0},
    {"cm, g, s", "dyn/cm²", 1e3, 1e-7},
    {"m, t, s", "kPa", 1e3, 1e-3},
    {"in, lbf·s²/in, s", "psi", 1.068688e7, 6.894757e-3},
}};

bool is_section(const DeckCard& card) {
  return std::find(SECTION_KEYWORDS.begin(), SECTION_KEYWORDS.end(), card.keyword) != SECTION_KEYWORDS.end();
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ", ") + printable_text(n);
  return text;
}

// "mm, t, s" or "cm, g, s or m, t, s"; with `stress`, their stress units.
std::string systems_text(const std::vector<UnitSystem>& systems, bool stress) {
  std::string text;
  // Three systems read "a; b or c". The semicolon keeps them apart, since each name contains
  // commas of its own.
  for (std::size_t k = 0; k < systems.size(); ++k)
    text += std::string(k == 0 ? "" : k + 1 == systems.size() ? " or " : "; ") +
            (stress ? systems[k].stress : systems[k].lengths_masses_times);
  return text;
}

}  // namespace

std::vector<Finding> check_sections(const Deck& deck, const std::vector<std::string>& ours) {
  std::vector<Finding> findings;
  std::vector<std::string> materials, sets;
  bool has_elements = false;
  for (const auto& m : deck.materials)
    if (!m.name.empty()) materials.push_back(upper(m.name));
  // This first pass collects the sets of the whole deck before any section is judged, so a section
  // may stand ahead of the card that defines its set.
  for (const DeckCard& card : deck.cards) {
    has_elements = has_elements || card.keyword == "ELEMENT";
    if (card.keyword == "ELSET" || card.keyword == "ELEMENT")
      if (const auto set = card.parameter("ELSET"); set && !set->empty()) sets.push_back(upper(*set));
  }
  // The lists hold upper-cased names and the lookup upper-cases its argument, so a difference in
  // case never makes a reference fail.
  const auto defined = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), upper(name)) != names.end();
  };
  std::vector<std::string> used;
  int sections = 0, good = 0;
  for (const DeckCard& card : deck.cards) {
    if (!is_section(card)) continue;
    ++sections;
    bool fine = true;
    const auto material = card.parameter("MATERIAL");
    const auto set = card.parameter("ELSET");
    if (!material || material->empty()) {
      // A beam or shell section may take its properties elsewhere; a solid one may not.
      if (card.keyword == "SOLIDSECTION") {
        findings.push_back({Severity::problem,
                            located(card.line, card.written + " needs MATERIAL=, the *MATERIAL of its elements"),
                            card.line.place()});
        fine = false;
      }
    } else if (!defined(materials, *material)) {
      findings.push_back(
          {Severity::problem,
           located(card.line, card.written + ", MATERIAL=" + printable_text(*material) +
                                  " names no *MATERIAL of the deck" +
                                  (materials.empty() ? std::string() : " (it has " + listed(materials) + ")") +
                                  ": the solver stops with \"nonexistent material\"; correct the name or define it"),
           card.line.place()});
      fine = false;
    } else {
      // Recorded before the element set is looked at: a section with a wrong ELSET still counts as
      // a use, and its material does not get the unused warning on top.
      used.push_back(upper(*material));
    }
    if (!set || set->empty()) {
      findings.push_back({Severity::problem,
                          located(card.line, card.written + " needs ELSET=, the element set it applies to"),
                          card.line.place()});
      fine = false;
    } else if (has_elements && !defined(sets, *set)) {
      // Without elements the deck is a fragment: its sets are the model's.
      findings.push_back(
          {Severity::problem,
           located(card.line, card.written + ", ELSET=" + printable_text(*set) +
                                  ": no *ELSET, ELSET=" + printable_text(upper(*set)) + " or *ELEMENT, ELSET=" +
                                  printable_text(upper(*set)) +
                                  " card defines it, and the solver stops with \"element set " +
                                  printable_text(upper(*set)) + " has not yet been defined\""),
           card.line.place()});
      fine = false;
    }
    good += fine;
  }
  // A deck without sections leaves here, so its materials are not reported as unused either.
  if (sections == 0) return findings;
  // When all sections are good nothing has been added yet, so the ok line stands first and only
  // warnings about unused materials can follow it.
  if (good == sections)
    findings.insert(findings.begin(),
                    {Severity::ok,
                     "sections: " + std::string(sections == 1 ? "the section names" : "each of the " +
                                                                    std::to_string(sections) + " sections names") +
                         (has_elements ? " a defined element set and material"
                                       : " a defined material (the deck has no elements: its element sets are not "
                                         "checked)"),
                     {deck.name(), 0}});
  for (const auto& name : ours)
    if (std::find(used.begin(), used.end(), name) == used.end())
      for (const auto& m : deck.materials)
        if (upper(m.name) == name) {
          findings.push_back({Severity::warning,
                              located(m.line, "no section uses *MATERIAL, NAME=" + printable_text(m.name) +
                                                  ", so the solver never calls its library: give its elements a "
                                                  "*SOLID SECTION with MATERIAL=" + printable_text(m.name)),
                              m.line.place()});
          // One warning for a name is enough, even when the deck defines that material twice.
          break;
        }
  return findings;
}

std::vector<Finding> check_steps(const Deck& deck) {
  std::vector<Finding> findings;
  int steps = 0, with_nlgeom = 0;
  std::optional<DeckPlace> turned_on;  // the step that turned NLGEOM on, while it stays on
  for (const DeckCard& card : deck.cards) {
    if (card.keyword != "STEP") continue;
    ++steps;
    // A linear perturbation step is taken about the state before it.
    if (card.parameter("PERTURBATION")) {
      // The step counts towards the ok line, but turned_on is left alone, so an earlier NLGEOM
      // carries over the perturbation step to the next one.
      ++with_nlgeom;
      continue;
    }
    const auto nlgeom = card.parameter("NLGEOM");
    if (nlgeom && upper(*nlgeom) != "NO") {
      ++with_nlgeom;
      turned_on = card.line.place();
      continue;
    }
    // An inherited NLGEOM is not added to with_nlgeom, so this warning also holds back the ok
    // line. For four steps with NLGEOM, nothing, NLGEOM=NO and nothing, the results are no
    // finding, a warning, a problem and a problem.
    if (!nlgeom && turned_on) {
      findings.push_back({Severity::warning,
                          located(card.line, card.written + " has no NLGEOM: the solver keeps it on from the *STEP "
                                                            "at " + turned_on->where() +
                                                            ", so this step runs with it, but only as long as the "
                                                            "steps stay in this order: write *STEP, NLGEOM"),
                          card.line.place()});
      continue;
    }
    // After NLGEOM=NO the setting is off for later steps; without the reset, the next step that
    // says nothing would be taken as inheriting it.
    turned_on.reset();
    findings.push_back(
        {Severity::problem,
         located(card.line, card.written + (nlgeom ? ", NLGEOM=" + printable_text(*nlgeom) : " without NLGEOM") +
                                ": the step is geometrically linear, which this finite-strain material cannot "
                                "follow: the solver either crawls and stops with \"increment size smaller than "
                                "minimum\" or finishes with small-strain kinematics and wrong stresses; write *STEP, "
                                "NLGEOM"),
         card.line.place()});
  }
  if (steps > 0 && with_nlgeom == steps)
    findings.insert(findings.begin(),
                    {Severity::ok,
                     "steps: " + std::string(steps == 1 ? "the *STEP has" : "all " + std::to_string(steps) +
                                                                            " *STEP cards have") +
                         " NLGEOM, as this finite-strain material needs",
                     {deck.name(), 0}});
  return findings;
}

std::string InferredUnits::evidence() const {
  return "stresses in " + systems_text(systems, true) + ", as the *DENSITY " + format_significant(density, 3) + " at " +
         place.where() + " fits " + systems_text(systems, false);
}

// Starts from the whole table and keeps the systems in which each density read so far is that of a
// solid. One contradiction ends the search with no answer, since a guess at the units would
// mislead the μ0 check.
std::optional<InferredUnits> infer_units(const Deck& deck) {
  std::optional<InferredUnits> inferred;
  for (const DeckCard& card : deck.cards) {
    if (card.keyword != "DENSITY") continue;
    for (const DeckLine& line : card.data) {
      const auto fields = comma_fields(line.text, TrailingComma::ends_line);
      const auto density = fields.empty() ? std::nullopt : parse_real(fields.front());
      // The negated comparison also drops a NaN. A line skipped here neither supports nor excludes
      // a system.
      if (!density || !(*density > 0.0)) continue;
      std::vector<UnitSystem> fits;
      for (const UnitSystem& system : UNIT_SYSTEMS) {
        // A density of 1.1e-09 gives 1100 kg/m³ with the factor 1e12 but only 1.1 with 1e9, so mm,
        // t, s alone remains. A density of 0.0011 gives 1100 with 1e6 and about 11756 with
        // 1.068688e7, so two systems remain.
        const double kg_per_m3 = *density * system.kg_per_m3;
        const bool solid = kg_per_m3 >= SOLID_DENSITY_MIN && kg_per_m3 <= SOLID_DENSITY_MAX;
        // The first density chooses from the whole table, later ones only from what is left, so
        // the list can shrink but never grow. With 1.1e-09 and then 1100 nothing is left, as the
        // second fits the factor 1 alone.
        const bool kept = !inferred || std::any_of(inferred->systems.begin(), inferred->systems.end(),
                                                   [&](const UnitSystem& s) { return s.kg_per_m3 == system.kg_per_m3; });
        if (solid && kept) fits.push_back(system);
      }
      // Densities that fit no one system together are no evidence.
      if (fits.empty()) return std::nullopt;
      // The density and its place stay those of the first usable line while the systems go on
      // narrowing, so evidence() quotes the first density.
      if (!inferred) inferred = InferredUnits{{}, *density, line.place()};
      inferred->systems = fits;
    }
  }
  return inferred;
}

// The list of systems must not be empty, as its front is read at the end; infer_units returns no
// empty list.
Finding mu0_in_units(double mu0, const InferredUnits& units, const std::string& where, const DeckPlace& place) {
  std::optional<std::string> hint;
  for (const UnitSystem& system : units.systems) {
    hint = mu0_unit_hint(mu0, system.stress, system.megapascals);
    // No hint means that μ0 is plausible in this system. The first such system settles it, and the
    // rest are not tried.
    if (!hint) {
      return {Severity::ok,
              where + "μ0 = " + format_significant(mu0, 4) + " " + system.stress +
                  (system.megapascals == 1.0 ? std::string()
                                             : " (" + format_significant(mu0 * system.megapascals, 3) + " MPa)") +
                  " is a rubber's (" + units.evidence() + ")",
              place};
    }
  }
  // Implausible in every system: the hint in the first, the evidence after it.
  hint = mu0_unit_hint(mu0, units.systems.front().stress, units.systems.front().megapascals);
  // The hint is present here, because the same call for the first system already gave one in the
  // loop.
  return {Severity::warning, where + *hint + " (" + units.evidence() + ")", place};
}

}  // namespace viscohyper::driver

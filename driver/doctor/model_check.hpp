// The model around the materials, as the solver will meet it: the sections
// and the steps a deck defines, and the unit system its densities imply.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "input/deck.hpp"
#include "doctor/setup_check.hpp"

namespace viscohyper::driver {

// Every *SOLID (SHELL, MEMBRANE, BEAM) SECTION names an element set that a
// *ELSET or *ELEMENT, ELSET= card defines and a *MATERIAL of the deck: the
// solver stops at either missing ("nonexistent material", "element set ...
// has not yet been defined"). `ours` (upper-cased names) are this library's
// materials: one that no section uses is never called. Nothing for a deck
// without sections, and no element sets for one without elements (a
// fragment of a model).
std::vector<Finding> check_sections(const Deck& deck, const std::vector<std::string>& ours);

// Every *STEP runs with NLGEOM: this material is finite-strain, and a
// geometrically linear step crawls to "increment size smaller than
// minimum" or finishes with wrong stresses (a uniaxial brick stretched to
// 1.5: σ11 = 0.726 instead of 1.687 MPa). As the solver reads it, NLGEOM (or NLGEOM=anything but NO) turns
// it on and it stays on in later steps until NLGEOM=NO; a step that relies
// on that is a warning. Nothing for a deck without steps.
std::vector<Finding> check_steps(const Deck& deck);

// A consistent system of units, by what a solid's density is in it.
struct UnitSystem {
  const char* lengths_masses_times;  // "mm, t, s"
  const char* stress;                // "MPa"
  double kg_per_m3;                  // one density unit in kg/m³
  double megapascals;                // one stress unit in MPa
};

// The unit systems every *DENSITY of the deck fits (the density of a solid,
// 300–25000 kg/m³, in each), with the density that says so; nothing when
// the deck has no density, or its densities fit no one system.
struct InferredUnits {
  std::vector<UnitSystem> systems;
  double density = 0.0;
  DeckPlace place;  // of that density
  // "stresses in MPa, as the *DENSITY 1.1e-09 at model.inp:12 fits mm, t, s"
  std::string evidence() const;
};
std::optional<InferredUnits> infer_units(const Deck& deck);

// μ0 against the rubber window in the inferred units: a warning when it is
// implausible in every system the densities fit, else an ok line saying in
// which unit it was judged.
Finding mu0_in_units(double mu0, const InferredUnits& units, const std::string& where, const DeckPlace& place);

}  // namespace viscohyper::driver

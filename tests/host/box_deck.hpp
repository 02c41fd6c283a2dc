// Solver decks of a rectangular box meshed with bricks or tetrahedra of the
// solver's element types, the material as @VISCOHYPER (or another name), and
// a sequence of static steps on one face.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/material_point.hpp"

namespace viscohyper::driver::testing {

// The filled rubber of examples/solver-material.inp in MPa and s, all three
// branches acting, so the state variables carry a history.
inline const Constants FILLED_RUBBER{0.5, -0.04, 0.003, 0.05, 0.30, 0.20, 0.10, 0.1, 1.0, 10.0, 1000.0};

enum class BoxLoading {
  // Symmetry on x = 0, y = 0 and z = 0; the face x = Lx moved along x, the
  // other faces free: the deformation is homogeneous, uniaxial stress.
  uniaxial,
  // Bonded to plates on z = 0 (held) and z = Lz (moved along z, held
  // laterally); the sides free.
  bonded_compression,
  // Symmetry on x = 0, y = 0 and z = 0 only, nothing moved: free to expand.
  free,
  // The quarter x >= 0, y >= 0 of a bonded block centred on the z axis:
  // bonded_compression with symmetry on x = 0 and y = 0.
  bonded_compression_quarter,
  // The eighth x >= 0, y >= 0, z >= 0 of a block bonded to two plates and
  // centred on the origin: symmetry on x = 0, y = 0 and the mid-plane z = 0;
  // the top plate on z = Lz moved along z and held laterally.
  bonded_compression_eighth,
  // A slice of a long strip bonded to two plates, plane strain (y held on
  // y = 0 and y = Ly), the half x >= 0 of it (symmetry on x = 0).
  bonded_strip_half,
};

// The solver's solid elements on the box's grid: 8-node bricks (full,
// reduced and incompatible-mode integration), 20-node bricks (27 and 8
// points), and 10-node tetrahedra, six to a brick of the grid (Kuhn's
// subdivision along the diagonal from the lowest corner, which matches
// across neighbours).
enum class ElementType { C3D8, C3D8R, C3D8I, C3D20, C3D20R, C3D10 };
const char* element_name(ElementType type);
int points_per_element(ElementType type);  // integration points
int elements_per_brick(ElementType type);  // elements the solver has in one brick of the grid

struct BoxStep {
  int increments = 1;
  double time = 1.0;
  double displacement = 0.0;  // of the loaded face at the end of the step, ramped from the previous value
  bool fixed_increments = true;  // DIRECT: every increment time/increments; else the solver's automatic control
  std::optional<double> temperature{};  // *TEMPERATURE of every node at the end of the step
};

struct BoxDeck {
  std::string heading;
  std::array<double, 3> size{1.0, 1.0, 1.0};
  std::array<int, 3> elements{1, 1, 1};
  BoxLoading loading = BoxLoading::uniaxial;
  ElementType element = ElementType::C3D20R;
  Constants constants;
  // When not empty, the data lines of *USER MATERIAL instead of constants,
  // under CONSTANTS=declared_constants (0: their number), with *DEPVAR
  // depvar (0: 24) and, when set, the set's temperature after the last
  // constant (on a line of its own when that line is full).
  std::vector<double> material_values;
  int declared_constants = 0;
  int depvar = 0;
  std::optional<double> set_temperature;
  std::optional<double> initial_temperature;  // *INITIAL CONDITIONS, TYPE=TEMPERATURE of every node
  std::optional<double> expansion;            // *EXPANSION, ZERO=initial temperature: the coefficient
  std::vector<BoxStep> steps;
  bool print_state_variables = true;  // *EL PRINT of SDV besides S
  bool print_stresses = true;         // *EL PRINT at all; the total force is always printed
  std::string material = "@VISCOHYPER";  // the *MATERIAL name, which tells the host the library and convention
};

// The deck's text: nodes, elements, node sets X0, X1, Y0, Y1, Z0, Z1, the
// material, and per step *NODE PRINT of the loaded face's total force
// (RF, set LOADED) and *EL PRINT of S (and SDV) at every point.
std::string box_deck_text(const BoxDeck& deck);

// A block 40 x 40 x 20 of 6 x 6 x 3 20-node bricks bonded to two plates,
// compressed by 30 % in 20 fixed increments.
BoxDeck bonded_block_deck(const Constants& constants);

// Elements of the deck (of its element type) and integration points of the
// 20-node bricks with reduced integration, the type the homogeneous models use.
int element_count(const BoxDeck& deck);
inline constexpr int POINTS_PER_ELEMENT = 8;

}  // namespace viscohyper::driver::testing

#include "host/box_deck.hpp"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace viscohyper::driver::testing {
namespace {

// Offsets of the 20 nodes of a brick in half-element units, in the solver's
// order: corners of z = 0 and z = 1 counter-clockwise, then the mid-edge
// nodes of the bottom, the top, and the four vertical edges.
constexpr std::array<std::array<int, 3>, 20> NODE_OFFSETS{{
    {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2},
    {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}, {1, 0, 2}, {2, 1, 2}, {1, 2, 2}, {0, 1, 2},
    {0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1},
}};

// The solver reads a number from at most 20 characters.
constexpr std::size_t MAX_FIELD = 20;

std::string number(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  std::string s(text, result.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".";
  if (s.size() > MAX_FIELD) throw std::invalid_argument("deck value " + s + " is longer than the solver reads");
  return s;
}

struct Grid {
  std::array<int, 3> points;  // nodes along each axis of the half-element grid (of the element grid: C3D8)
  int per_element;            // grid steps along an element's edge

  explicit Grid(const BoxDeck& deck) : per_element(deck.quadratic ? 2 : 1) {
    for (int a = 0; a < 3; ++a) points[a] = per_element * deck.elements[a] + 1;
  }
  // Node numbers on the full half-element grid: the face and body centres
  // a 20-node brick has no node at are numbers left unused.
  int node(int i, int j, int k) const { return 1 + i + points[0] * (j + points[1] * k); }
  bool exists(int i, int j, int k) const { return per_element == 1 || (i % 2) + (j % 2) + (k % 2) <= 1; }
};

void write_list(std::ostringstream& out, const std::vector<int>& values) {
  // At most 16 entries to a data line.
  for (std::size_t n = 0; n < values.size(); ++n)
    out << values[n] << (n + 1 == values.size() ? "\n" : (n % 16 == 15 ? ",\n" : ", "));
}

}  // namespace

BoxDeck bonded_block_deck(const Constants& constants) {
  BoxDeck deck;
  deck.heading = "block of 6 x 6 x 3 20-node bricks bonded to two plates, compressed by 30 %";
  deck.size = {40.0, 40.0, 20.0};
  deck.elements = {6, 6, 3};
  deck.constants = constants;
  deck.loading = BoxLoading::bonded_compression;
  deck.steps = {{20, 1.0, -0.3 * 20.0}};
  return deck;
}

int element_count(const BoxDeck& deck) { return deck.elements[0] * deck.elements[1] * deck.elements[2]; }

std::string box_deck_text(const BoxDeck& deck) {
  const Grid grid(deck);
  std::ostringstream out;
  out << "*HEADING\n" << deck.heading << "\n*NODE, NSET=NALL\n";
  std::vector<int> x0, x1, y0, z0, z1;
  for (int k = 0; k < grid.points[2]; ++k)
    for (int j = 0; j < grid.points[1]; ++j)
      for (int i = 0; i < grid.points[0]; ++i) {
        if (!grid.exists(i, j, k)) continue;
        const int id = grid.node(i, j, k);
        const std::array<int, 3> index{i, j, k};
        out << id;
        for (int a = 0; a < 3; ++a)
          out << ", " << number(deck.size[a] * index[a] / static_cast<double>(grid.points[a] - 1));
        out << "\n";
        if (i == 0) x0.push_back(id);
        if (i == grid.points[0] - 1) x1.push_back(id);
        if (j == 0) y0.push_back(id);
        if (k == 0) z0.push_back(id);
        if (k == grid.points[2] - 1) z1.push_back(id);
      }

  out << "*ELEMENT, TYPE=" << (deck.quadratic ? "C3D20R" : "C3D8") << ", ELSET=EALL\n";
  const std::size_t nodes_per_element = deck.quadratic ? NODE_OFFSETS.size() : 8;
  int element = 0;
  for (int ez = 0; ez < deck.elements[2]; ++ez)
    for (int ey = 0; ey < deck.elements[1]; ++ey)
      for (int ex = 0; ex < deck.elements[0]; ++ex) {
        out << ++element;
        const int g = grid.per_element, half = 2 / g;
        for (std::size_t n = 0; n < nodes_per_element; ++n) {
          const auto& o = NODE_OFFSETS[n];
          // The element number and 15 nodes on the first line, 5 on the second.
          out << (n == 15 ? ",\n" : ", ")
              << grid.node(g * ex + o[0] / half, g * ey + o[1] / half, g * ez + o[2] / half);
        }
        out << "\n";
      }
  const std::vector<std::pair<const char*, const std::vector<int>*>> sets{
      {"X0", &x0}, {"X1", &x1}, {"Y0", &y0}, {"Z0", &z0}, {"Z1", &z1}};
  for (const auto& [name, nodes] : sets) {
    out << "*NSET, NSET=" << name << "\n";
    write_list(out, *nodes);
  }
  const bool uniaxial = deck.loading == BoxLoading::uniaxial;
  out << "*NSET, NSET=LOADED\n" << (uniaxial ? "X1" : "Z1") << "\n";

  const std::vector<double> values =
      deck.material_values.empty() ? std::vector<double>(deck.constants.begin(), deck.constants.end())
                                   : deck.material_values;
  const int declared = deck.declared_constants ? deck.declared_constants : static_cast<int>(values.size());
  out << "*MATERIAL, NAME=" << deck.material << "\n*USER MATERIAL, CONSTANTS=" << declared << "\n";
  // At most 8 values to a data line; the set's temperature follows the last
  // constant on its line, or on a line of its own when that one is full.
  for (std::size_t n = 0; n < values.size(); ++n) {
    const bool last = n + 1 == values.size();
    out << number(values[n]);
    if (last && deck.set_temperature) out << (n % 8 == 7 ? "\n" : ", ") << number(*deck.set_temperature);
    out << (last || n % 8 == 7 ? "\n" : ", ");
  }
  if (deck.expansion)
    out << "*EXPANSION, ZERO=" << number(deck.initial_temperature.value_or(0.0)) << "\n"
        << number(*deck.expansion) << "\n";
  out << "*DEPVAR\n" << (deck.depvar ? deck.depvar : STATE_VARIABLE_COUNT)
      << "\n*SOLID SECTION, ELSET=EALL, MATERIAL=" << deck.material << "\n";
  if (deck.initial_temperature)
    out << "*INITIAL CONDITIONS, TYPE=TEMPERATURE\nNALL, " << number(*deck.initial_temperature) << "\n";
  out << "*BOUNDARY\n";
  if (uniaxial || deck.loading == BoxLoading::free)
    out << "X0, 1, 1\nY0, 2, 2\nZ0, 3, 3\n";
  else
    out << "Z0, 1, 3\nZ1, 1, 2\n";

  for (const BoxStep& step : deck.steps) {
    // DIRECT: every increment the given size, no cut-back.
    out << "*STEP, NLGEOM, INC=1000\n*STATIC, DIRECT\n"
        << number(step.time / step.increments) << ", " << number(step.time) << "\n";
    if (deck.loading != BoxLoading::free)
      out << "*BOUNDARY\n" << (uniaxial ? "X1, 1, 1, " : "Z1, 3, 3, ") << number(step.displacement) << "\n";
    if (step.temperature) out << "*TEMPERATURE\nNALL, " << number(*step.temperature) << "\n";
    out << "*NODE PRINT, NSET=LOADED, TOTALS=ONLY\nRF\n";
    out << "*EL PRINT, ELSET=EALL\n" << (deck.print_state_variables ? "S, SDV\n" : "S\n");
    out << "*END STEP\n";
  }
  return out.str();
}

}  // namespace viscohyper::driver::testing

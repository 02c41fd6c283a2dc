#include "host/box_deck.hpp"

#include <algorithm>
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
  std::array<int, 3> points;  // nodes along each axis of the half-element grid

  explicit Grid(const BoxDeck& deck) {
    for (int a = 0; a < 3; ++a) points[a] = 2 * deck.elements[a] + 1;
  }
  // Node numbers on the full half-element grid: the points an element type
  // has no node at (face and body centres for 20-node bricks, all but the
  // corners for 8-node ones) are numbers left unused.
  int node(int i, int j, int k) const { return 1 + i + points[0] * (j + points[1] * k); }
  static bool exists(ElementType type, int i, int j, int k) {
    const int odd = (i % 2) + (j % 2) + (k % 2);
    switch (type) {
      case ElementType::C3D8:
      case ElementType::C3D8R:
      case ElementType::C3D8I: return odd == 0;
      case ElementType::C3D20:
      case ElementType::C3D20R: return odd <= 1;
      case ElementType::C3D10: return true;
    }
    return false;
  }
};

using Point = std::array<int, 3>;

// Kuhn's six tetrahedra of the brick with corners 0 and 2 (half-element
// units): the paths from (0,0,0) to (2,2,2) along the axes in each order.
std::vector<std::array<Point, 4>> kuhn_tetrahedra() {
  std::array<int, 3> order{0, 1, 2};
  std::vector<std::array<Point, 4>> out;
  do {
    std::array<Point, 4> tet{};
    Point p{0, 0, 0};
    tet[0] = p;
    for (int n = 0; n < 3; ++n) {
      p[order[n]] = 2;
      tet[n + 1] = p;
    }
    // Corners 1, 2, 3 counter-clockwise seen from corner 4: positive volume.
    const auto edge = [&](int a) { return Point{tet[a][0] - tet[0][0], tet[a][1] - tet[0][1], tet[a][2] - tet[0][2]}; };
    const Point a = edge(1), b = edge(2), c = edge(3);
    const int volume = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                       a[2] * (b[0] * c[1] - b[1] * c[0]);
    if (volume < 0) std::swap(tet[1], tet[2]);
    out.push_back(tet);
  } while (std::next_permutation(order.begin(), order.end()));
  return out;
}

Point midpoint(const Point& a, const Point& b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}; }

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

const char* element_name(ElementType type) {
  switch (type) {
    case ElementType::C3D8: return "C3D8";
    case ElementType::C3D8R: return "C3D8R";
    case ElementType::C3D8I: return "C3D8I";
    case ElementType::C3D20: return "C3D20";
    case ElementType::C3D20R: return "C3D20R";
    case ElementType::C3D10: return "C3D10";
  }
  return "";
}

int points_per_element(ElementType type) {
  switch (type) {
    case ElementType::C3D8: return 8;
    case ElementType::C3D8R: return 1;
    case ElementType::C3D8I: return 8;
    case ElementType::C3D20: return 27;
    case ElementType::C3D20R: return 8;
    case ElementType::C3D10: return 4;
  }
  return 0;
}

int elements_per_brick(ElementType type) { return type == ElementType::C3D10 ? 6 : 1; }

int element_count(const BoxDeck& deck) {
  return deck.elements[0] * deck.elements[1] * deck.elements[2] * elements_per_brick(deck.element);
}

std::string box_deck_text(const BoxDeck& deck) {
  const Grid grid(deck);
  std::ostringstream out;
  out << "*HEADING\n" << deck.heading << "\n*NODE, NSET=NALL\n";
  std::vector<int> x0, x1, y0, y1, z0, z1;
  for (int k = 0; k < grid.points[2]; ++k)
    for (int j = 0; j < grid.points[1]; ++j)
      for (int i = 0; i < grid.points[0]; ++i) {
        if (!Grid::exists(deck.element, i, j, k)) continue;
        const int id = grid.node(i, j, k);
        const std::array<int, 3> index{i, j, k};
        out << id;
        for (int a = 0; a < 3; ++a)
          out << ", " << number(deck.size[a] * index[a] / static_cast<double>(grid.points[a] - 1));
        out << "\n";
        if (i == 0) x0.push_back(id);
        if (i == grid.points[0] - 1) x1.push_back(id);
        if (j == 0) y0.push_back(id);
        if (j == grid.points[1] - 1) y1.push_back(id);
        if (k == 0) z0.push_back(id);
        if (k == grid.points[2] - 1) z1.push_back(id);
      }

  out << "*ELEMENT, TYPE=" << element_name(deck.element) << ", ELSET=EALL\n";
  const auto tetrahedra = kuhn_tetrahedra();
  // The element number and at most 15 nodes on a line, the rest on the next.
  const auto write_element = [&](int number, const std::vector<int>& nodes) {
    out << number;
    for (std::size_t n = 0; n < nodes.size(); ++n) out << (n == 15 ? ",\n" : ", ") << nodes[n];
    out << "\n";
  };
  int element = 0;
  for (int ez = 0; ez < deck.elements[2]; ++ez)
    for (int ey = 0; ey < deck.elements[1]; ++ey)
      for (int ex = 0; ex < deck.elements[0]; ++ex) {
        const auto at = [&](const Point& o) { return grid.node(2 * ex + o[0], 2 * ey + o[1], 2 * ez + o[2]); };
        std::vector<int> nodes;
        if (deck.element == ElementType::C3D10) {
          // Corners, then the mid-edge nodes 1-2, 2-3, 3-1, 1-4, 2-4, 3-4.
          constexpr std::array<std::array<int, 2>, 6> EDGES{{{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}}};
          for (const auto& tet : tetrahedra) {
            nodes.clear();
            for (const Point& corner : tet) nodes.push_back(at(corner));
            for (const auto& [a, b] : EDGES) nodes.push_back(at(midpoint(tet[a], tet[b])));
            write_element(++element, nodes);
          }
          continue;
        }
        const bool quadratic = deck.element == ElementType::C3D20 || deck.element == ElementType::C3D20R;
        for (std::size_t n = 0; n < (quadratic ? NODE_OFFSETS.size() : 8); ++n) nodes.push_back(at(NODE_OFFSETS[n]));
        write_element(++element, nodes);
      }
  const std::vector<std::pair<const char*, const std::vector<int>*>> sets{
      {"X0", &x0}, {"X1", &x1}, {"Y0", &y0}, {"Y1", &y1}, {"Z0", &z0}, {"Z1", &z1}};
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
  else if (deck.loading == BoxLoading::bonded_compression_eighth)
    out << "X0, 1, 1\nY0, 2, 2\nZ0, 3, 3\nZ1, 1, 2\n";
  else
    out << "Z0, 1, 3\nZ1, 1, 2\n";
  if (deck.loading == BoxLoading::bonded_compression_quarter) out << "X0, 1, 1\nY0, 2, 2\n";
  if (deck.loading == BoxLoading::bonded_strip_half) out << "X0, 1, 1\nY0, 2, 2\nY1, 2, 2\n";

  for (const BoxStep& step : deck.steps) {
    // DIRECT: every increment the given size, no cut-back.
    out << "*STEP, NLGEOM, INC=1000\n" << (step.fixed_increments ? "*STATIC, DIRECT\n" : "*STATIC\n")
        << number(step.time / step.increments) << ", " << number(step.time) << "\n";
    if (deck.loading != BoxLoading::free)
      out << "*BOUNDARY\n" << (uniaxial ? "X1, 1, 1, " : "Z1, 3, 3, ") << number(step.displacement) << "\n";
    if (step.temperature) out << "*TEMPERATURE\nNALL, " << number(*step.temperature) << "\n";
    out << "*NODE PRINT, NSET=LOADED, TOTALS=ONLY\nRF\n";
    if (deck.print_stresses) out << "*EL PRINT, ELSET=EALL\n" << (deck.print_state_variables ? "S, SDV\n" : "S\n");
    out << "*END STEP\n";
  }
  return out.str();
}

}  // namespace viscohyper::driver::testing

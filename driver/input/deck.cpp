#include "input/deck.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/error.hpp"
#include "common/text.hpp"

namespace viscohyper::driver {
namespace {

constexpr int VALUES_PER_LINE = 8;

std::vector<std::string_view> split_commas(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = line.find(',', begin);
    fields.push_back(trim(line.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin)));
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  // A trailing comma ends a data line without adding a value.
  if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
  return fields;
}

// A Fortran-style real: 1.5, -2., .5, 1e3, 1.0D-3, +4.
std::optional<double> parse_real(std::string_view token) {
  std::string text(token);
  for (char& c : text)
    if (c == 'd' || c == 'D') c = 'e';
  std::size_t start = (!text.empty() && text[0] == '+') ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  double value = 0.0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(first, last, value);
  if (error != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

struct Line {
  int number;
  std::string_view text;
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  int number = 1;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({number++, line});
    if (end == text.size()) break;
    begin = end + 1;
  }
  return lines;
}

struct Keyword {
  std::string name;  // upper case, without '*'
  std::vector<std::pair<std::string, std::string>> parameters;  // upper-case key, value as written
  std::optional<std::string> parameter(std::string_view key) const {
    for (const auto& [k, v] : parameters)
      if (k == key) return v;
    return std::nullopt;
  }
};

Keyword parse_keyword(std::string_view line) {
  const auto fields = split_commas(line.substr(1));
  Keyword keyword;
  // Blanks inside a keyword are insignificant: "*USER MATERIAL" = "*USERMATERIAL".
  for (const char c : upper(fields[0]))
    if (c != ' ' && c != '\t') keyword.name += c;
  for (std::size_t k = 1; k < fields.size(); ++k) {
    const auto eq = fields[k].find('=');
    std::string key = upper(trim(fields[k].substr(0, eq)));
    std::string value = eq == std::string_view::npos ? "" : std::string(trim(fields[k].substr(eq + 1)));
    keyword.parameters.emplace_back(std::move(key), std::move(value));
  }
  return keyword;
}

// Text of the deck as written, with control characters (a stray carriage
// return, say) escaped, so a message that shows it stays one line.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

bool is_comment(std::string_view line) { return trim(line).starts_with("**"); }
bool is_keyword(std::string_view line) { return !is_comment(line) && trim(line).starts_with("*"); }
bool is_blank(std::string_view line) { return trim(line).empty(); }

}  // namespace

std::vector<DeckMaterial> read_deck_materials(std::string_view text, const std::string& source) {
  const auto lines = split_lines(text);
  std::vector<DeckMaterial> materials;
  std::string current_material;
  // *DEPVAR belongs to the enclosing *MATERIAL, before or after *USER MATERIAL.
  std::optional<int> block_depvar;
  int block_depvar_line = 0;
  std::size_t block_first_material = 0;

  std::size_t i = 0;
  while (i < lines.size()) {
    const Line& line = lines[i];
    if (!is_keyword(line.text)) {
      ++i;
      continue;
    }
    const Keyword keyword = parse_keyword(trim(line.text));
    ++i;
    if (keyword.name == "MATERIAL") {
      current_material = keyword.parameter("NAME").value_or("");
      block_depvar.reset();
      block_first_material = materials.size();
    } else if (keyword.name == "DEPVAR") {
      while (i < lines.size() && (is_comment(lines[i].text) || is_blank(lines[i].text))) ++i;
      if (i >= lines.size() || is_keyword(lines[i].text))
        fail_at(source, line.number, "*DEPVAR needs a data line with the number of state variables");
      const auto fields = split_commas(lines[i].text);
      const auto value = parse_real(fields[0]);
      if (!value || *value != std::floor(*value) || *value < 0 || *value > 1e6)
        fail_at(source, lines[i].number,
                "*DEPVAR: the number of state variables must be a whole number, got " + quoted_text(fields[0]));
      block_depvar = static_cast<int>(*value);
      block_depvar_line = lines[i].number;
      for (std::size_t k = block_first_material; k < materials.size(); ++k) {
        materials[k].depvar = block_depvar;
        materials[k].depvar_line = block_depvar_line;
      }
      ++i;
    } else if (keyword.name == "USERMATERIAL") {
      const auto type = upper(keyword.parameter("TYPE").value_or("MECHANICAL"));
      const auto count_text = keyword.parameter("CONSTANTS");
      if (!count_text && type == "MECHANICAL")
        fail_at(source, line.number, "*USER MATERIAL needs CONSTANTS=" + std::to_string(CONSTANT_COUNT));
      if (type != "MECHANICAL") {  // a thermal user material is not ours
        while (i < lines.size() && !is_keyword(lines[i].text)) ++i;
        continue;
      }
      const auto count = parse_real(*count_text);
      if (!count || *count != CONSTANT_COUNT)
        fail_at(source, line.number,
                "*USER MATERIAL, CONSTANTS=" + printable(*count_text) + ": this material takes exactly " +
                    std::to_string(CONSTANT_COUNT) +
                    " constants (w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk)");

      DeckMaterial material;
      material.name = current_material;
      material.line = line.number;
      std::vector<double> set;
      int set_line = 0;
      auto finish_set = [&] {
        if (set.size() == CONSTANT_COUNT + 1) {
          material.temperatures.push_back(set.back());
          set.pop_back();
        }
        Constants constants{};
        std::copy(set.begin(), set.end(), constants.begin());
        material.constant_sets.push_back(constants);
        set.clear();
      };
      int last_data_line = line.number;
      for (; i < lines.size() && !is_keyword(lines[i].text); ++i) {
        if (is_comment(lines[i].text) || is_blank(lines[i].text)) continue;
        const auto fields = split_commas(lines[i].text);
        if (static_cast<int>(fields.size()) > VALUES_PER_LINE)
          fail_at(source, lines[i].number,
                  "*USER MATERIAL data lines hold at most 8 values, this one has " + std::to_string(fields.size()));
        if (set.empty()) set_line = lines[i].number;
        for (std::size_t k = 0; k < fields.size(); ++k) {
          const auto value = parse_real(fields[k]);
          if (!value) fail_at(source, lines[i].number, "not a number in *USER MATERIAL data: " + quoted_text(fields[k]));
          set.push_back(*value);
        }
        last_data_line = lines[i].number;
        // A set is complete once it has its constants; the value after the
        // last constant on the same line is the set's temperature.
        if (set.size() > CONSTANT_COUNT + 1)
          fail_at(source, lines[i].number,
                  "too many values in *USER MATERIAL data: a set is " + std::to_string(CONSTANT_COUNT) +
                      " constants and an optional temperature");
        if (set.size() >= CONSTANT_COUNT) finish_set();
      }
      if (!set.empty())
        fail_at(source, set_line,
                "*USER MATERIAL set has " + std::to_string(set.size()) + " of " + std::to_string(CONSTANT_COUNT) +
                    " constants");
      if (material.constant_sets.empty())
        fail_at(source, line.number, "*USER MATERIAL has no data lines with its 11 constants");
      if (!material.temperatures.empty() && material.temperatures.size() != material.constant_sets.size())
        fail_at(source, last_data_line,
                "*USER MATERIAL: either every set or no set ends with a temperature (" +
                    std::to_string(material.temperatures.size()) + " of " +
                    std::to_string(material.constant_sets.size()) + " sets have one)");
      if (material.temperatures.empty() && material.constant_sets.size() > 1)
        fail_at(source, line.number,
                "*USER MATERIAL has " + std::to_string(material.constant_sets.size()) +
                    " sets of constants but no temperatures to tell them apart");
      for (std::size_t k = 1; k < material.temperatures.size(); ++k)
        if (!(material.temperatures[k] > material.temperatures[k - 1]))
          fail_at(source, line.number,
                  "*USER MATERIAL temperatures must increase from set to set, got " +
                      format_number(material.temperatures[k - 1]) + " then " +
                      format_number(material.temperatures[k]));
      material.depvar = block_depvar;
      material.depvar_line = block_depvar_line;
      materials.push_back(std::move(material));
    }
  }
  return materials;
}

const DeckMaterial& select_deck_material(const std::vector<DeckMaterial>& materials, std::string_view name,
                                         const std::string& source) {
  if (materials.empty()) fail_at(source, 0, "no *USER MATERIAL card with CONSTANTS=11 in the deck");
  std::string names;
  for (const auto& m : materials)
    names += (names.empty() ? "" : ", ") + (m.name.empty() ? "(unnamed)" : printable(m.name));
  if (name.empty()) {
    if (materials.size() == 1) return materials.front();
    fail_at(source, 0, "the deck has " + std::to_string(materials.size()) + " user materials (" + names +
                           "); choose one with material.name in the case file");
  }
  const DeckMaterial* found = nullptr;
  for (const auto& m : materials) {
    if (upper(m.name) != upper(name)) continue;
    if (found)
      fail_at(source, m.line, "more than one *USER MATERIAL belongs to *MATERIAL, NAME=" + printable(name));
    found = &m;
  }
  if (!found) fail_at(source, 0, "no user material named " + quoted_text(name) + " in the deck (it has " + names + ")");
  return *found;
}

Constants constants_at(const DeckMaterial& material, std::optional<double> temperature, const std::string& source) {
  const auto& sets = material.constant_sets;
  if (sets.size() == 1) return sets.front();
  if (!temperature) {
    std::string list;
    for (double t : material.temperatures) list += (list.empty() ? "" : ", ") + format_number(t);
    fail_at(source, material.line,
            "*USER MATERIAL has constants for " + std::to_string(sets.size()) + " temperatures (" + list +
                "); set material.temperature in the case file");
  }
  const auto& temps = material.temperatures;
  if (*temperature <= temps.front()) return sets.front();
  if (*temperature >= temps.back()) return sets.back();
  const std::size_t upper_index =
      static_cast<std::size_t>(std::upper_bound(temps.begin(), temps.end(), *temperature) - temps.begin());
  const std::size_t lower_index = upper_index - 1;
  const double w = (*temperature - temps[lower_index]) / (temps[upper_index] - temps[lower_index]);
  Constants out{};
  for (int k = 0; k < CONSTANT_COUNT; ++k) out[k] = (1.0 - w) * sets[lower_index][k] + w * sets[upper_index][k];
  return out;
}

std::vector<double> read_deck_constants(std::string_view text, const std::string& source) {
  const auto materials = read_deck_materials(text, source);
  const auto& material = select_deck_material(materials, "", source);
  const Constants c = constants_at(material, std::nullopt, source);
  return {c.begin(), c.end()};
}

}  // namespace viscohyper::driver

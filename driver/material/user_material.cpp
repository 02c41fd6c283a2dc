#include "material/user_material.hpp"

#include <algorithm>

#include "common/error.hpp"
#include "common/text.hpp"
#include "host/material_point.hpp"
#include "input/lines.hpp"

namespace viscohyper::driver {
namespace {

constexpr long MAX_DEPVAR = 1000000;

std::string material_list(const Deck& deck) {
  std::string names;
  for (const auto& m : deck.materials)
    names += (names.empty() ? "" : ", ") + (m.name.empty() ? std::string("(unnamed)") : printable_text(m.name));
  return names;
}

bool takes_our_constant_count(const DeckMaterial& material) {
  const DeckCard* card = mechanical_user_material(material);
  const auto count = card ? card->parameter("CONSTANTS") : std::nullopt;
  return count && parse_count(*count, 0, MAX_DEPVAR) == CONSTANT_COUNT;
}

void read_constants(const DeckCard& card, UserMaterial& material) {
  std::vector<std::pair<double, DeckLine>> set;
  const DeckLine* last_data = &card.line;
  auto finish_set = [&] {
    ConstantSet constants;
    for (int k = 0; k < CONSTANT_COUNT; ++k) {
      constants.values[k] = set[k].first;
      constants.lines[k] = set[k].second.place();
    }
    if (set.size() == CONSTANT_COUNT + 1) constants.temperature = set.back().first;
    material.sets.push_back(constants);
    set.clear();
  };
  for (const DeckLine& line : card.data) {
    const auto fields = comma_fields(line.text, TrailingComma::ends_line);
    if (static_cast<int>(fields.size()) > VALUES_PER_DECK_LINE)
      fail_at(line, card.written + " data lines hold at most 8 values, this one has " + std::to_string(fields.size()));
    for (const auto field : fields) {
      const auto value = parse_real(field);
      if (!value) fail_at(line, "not a number in " + card.written + " data: " + quoted_text(field));
      set.emplace_back(*value, line);
    }
    last_data = &line;
    // A set is complete once it has its constants; the value after the last
    // constant on the same line is the set's temperature.
    if (set.size() > CONSTANT_COUNT + 1)
      fail_at(line, "too many values in " + card.written + " data: a set is " + std::to_string(CONSTANT_COUNT) +
                        " constants and an optional temperature");
    if (set.size() >= CONSTANT_COUNT) finish_set();
  }
  if (!set.empty())
    fail_at(set.front().second, card.written + " set has " + std::to_string(set.size()) + " of " +
                                    std::to_string(CONSTANT_COUNT) + " constants");
  const auto& sets = material.sets;
  if (sets.empty()) fail_at(card.line, card.written + " has no data lines with its 11 constants");
  const auto with_temperature =
      std::count_if(sets.begin(), sets.end(), [](const ConstantSet& s) { return s.temperature.has_value(); });
  if (with_temperature != 0 && with_temperature != static_cast<long>(sets.size()))
    fail_at(*last_data, card.written + ": either every set or no set ends with a temperature (" +
                            std::to_string(with_temperature) + " of " + std::to_string(sets.size()) + " sets have one)");
  if (with_temperature == 0 && sets.size() > 1)
    fail_at(card.line, card.written + " has " + std::to_string(sets.size()) +
                           " sets of constants but no temperatures to tell them apart");
  for (std::size_t k = 1; k < sets.size(); ++k)
    if (!(*sets[k].temperature > *sets[k - 1].temperature))
      fail_at(card.line, card.written + " temperatures must increase from set to set, got " +
                             format_number(*sets[k - 1].temperature) + " then " + format_number(*sets[k].temperature));
}

void read_depvar(const DeckCard& card, UserMaterial& material) {
  if (card.data.empty()) fail_at(card.line, card.written + " needs a data line with the number of state variables");
  const DeckLine& line = card.data.front();
  const auto field = comma_fields(line.text, TrailingComma::ends_line).front();
  const auto count = parse_count(field, 0, MAX_DEPVAR);
  if (!count)
    fail_at(line, card.written + ": the number of state variables must be a whole number, got " + quoted_text(field));
  material.depvar = *count;
  material.depvar_line = line.place();
}

std::vector<LocatedFinding> located_findings(const UserMaterial& material,
                                             std::vector<ConstantFinding> (*rule)(const Constants&)) {
  std::vector<LocatedFinding> out;
  const bool name_temperature = material.sets.size() > 1;
  for (std::size_t k = 0; k < material.sets.size(); ++k) {
    const ConstantSet& set = material.sets[k];
    const std::string where =
        name_temperature && set.temperature ? "at temperature " + format_number(*set.temperature) + ": " : "";
    for (const ConstantFinding& finding : rule(set.values))
      out.push_back({k, set.lines[finding.slot], where + finding.text});
  }
  return out;
}

}  // namespace

const DeckCard* mechanical_user_material(const DeckMaterial& material) {
  for (const auto& card : material.cards)
    if (card.keyword == "USERMATERIAL" && upper(card.parameter("TYPE").value_or("MECHANICAL")) == "MECHANICAL")
      return &card;
  return nullptr;
}

bool has_user_material(const DeckMaterial& material) { return mechanical_user_material(material) != nullptr; }

const DeckMaterial& choose_material(const Deck& deck, std::string_view name, std::string_view how_to_choose) {
  if (!name.empty()) {
    const DeckMaterial* found = nullptr;
    for (const auto& m : deck.materials) {
      if (upper(m.name) != upper(name)) continue;
      if (found)
        fail_at(m.line, "*MATERIAL, NAME=" + printable_text(m.name) + " is defined a second time (first at " +
                            found->line.where() + ")");
      found = &m;
    }
    if (!found)
      fail_at(deck.name(), 0,
              "no *MATERIAL named " + quoted_text(name) +
                  (deck.materials.empty() ? std::string(" in the deck") : " in the deck (it has " + material_list(deck) + ")"));
    return *found;
  }
  std::vector<const DeckMaterial*> user;
  for (const auto& m : deck.materials)
    if (has_user_material(m)) user.push_back(&m);
  if (user.empty())
    fail_at(deck.name(), 0,
            "no *USER MATERIAL card in the deck" +
                (deck.materials.empty() ? std::string() : " (its materials: " + material_list(deck) + ")"));
  if (user.size() == 1) return *user.front();
  std::vector<const DeckMaterial*> ours;
  for (const auto* m : user)
    if (takes_our_constant_count(*m)) ours.push_back(m);
  if (ours.size() == 1) return *ours.front();
  std::string names;
  for (const auto* m : ours.empty() ? user : ours)
    names += (names.empty() ? "" : ", ") + (m->name.empty() ? std::string("(unnamed)") : printable_text(m->name));
  fail_at(deck.name(), 0,
          "the deck has " + std::to_string((ours.empty() ? user : ours).size()) + " user materials" +
              (ours.empty() ? "" : " with 11 constants") + " (" + names + "); " + std::string(how_to_choose));
}

UserMaterial read_user_material(const DeckMaterial& material) {
  UserMaterial out;
  out.name = material.name;
  const DeckCard* card = nullptr;
  for (const auto& c : material.cards) {
    if (c.keyword == "DEPVAR") {
      if (!out.depvar) read_depvar(c, out);
      continue;
    }
    if (c.keyword != "USERMATERIAL" || upper(c.parameter("TYPE").value_or("MECHANICAL")) != "MECHANICAL") continue;
    if (card) fail_at(c.line, "a second mechanical " + c.written + " card for the same *MATERIAL (the first at line " +
                                  std::to_string(card->line.number) + ")");
    card = &c;
  }
  const std::string which = material.name.empty() ? std::string("the material") : printable_text(material.name);
  if (!card)
    fail_at(material.line, "*MATERIAL, NAME=" + which + " has no *USER MATERIAL card; add *USER MATERIAL, "
                                                        "CONSTANTS=11 with the 11 constants");
  out.card = card->line.place();
  const auto count_text = card->parameter("CONSTANTS");
  if (!count_text) fail_at(card->line, card->written + " needs CONSTANTS=" + std::to_string(CONSTANT_COUNT));
  if (parse_count(*count_text, 0, MAX_DEPVAR) != CONSTANT_COUNT)
    fail_at(card->line, card->written + ", CONSTANTS=" + printable_text(*count_text) + ": this material takes exactly " +
                            std::to_string(CONSTANT_COUNT) + " constants (" + std::string(CONSTANT_LIST) + ")");
  read_constants(*card, out);
  return out;
}

std::vector<LocatedFinding> constant_errors(const UserMaterial& material) {
  return located_findings(material, &constant_errors);
}

std::vector<LocatedFinding> constant_warnings(const UserMaterial& material) {
  return located_findings(material, &constant_warnings);
}

std::optional<std::string> depvar_error(long depvar) {
  if (depvar >= STATE_VARIABLE_COUNT) return std::nullopt;
  return "*DEPVAR " + std::to_string(depvar) +
         " is fewer than the 24 state variables the material keeps per point; the history of one point would "
         "overwrite the next one's: set *DEPVAR to 24";
}

std::string temperature_text(const UserMaterial& material) {
  std::string list;
  for (const auto& set : material.sets)
    if (set.temperature) list += (list.empty() ? "" : ", ") + format_number(*set.temperature);
  if (list.empty()) return "";
  return (material.sets.size() > 1 ? "at temperatures " : "at temperature ") + list;
}

Constants constants_at(const UserMaterial& material, std::optional<double> temperature,
                       std::string_view how_to_choose) {
  const auto& sets = material.sets;
  if (sets.size() == 1) return sets.front().values;
  if (!temperature)
    fail_at(material.card, "*USER MATERIAL has constants for " + std::to_string(sets.size()) + " temperatures (" +
                               temperature_text(material).substr(std::string("at temperatures ").size()) + "); " +
                               std::string(how_to_choose));
  if (*temperature <= *sets.front().temperature) return sets.front().values;
  if (*temperature >= *sets.back().temperature) return sets.back().values;
  std::size_t upper_index = 1;
  while (*sets[upper_index].temperature <= *temperature) ++upper_index;
  const ConstantSet& a = sets[upper_index - 1];
  const ConstantSet& b = sets[upper_index];
  const double w = (*temperature - *a.temperature) / (*b.temperature - *a.temperature);
  Constants out{};
  for (int k = 0; k < CONSTANT_COUNT; ++k) out[k] = (1.0 - w) * a.values[k] + w * b.values[k];
  return out;
}

}  // namespace viscohyper::driver

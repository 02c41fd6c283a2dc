/*
 * Finds the user material of a solver deck and turns its cards into constants that the rest of the
 * driver can use. choose_material settles on one *MATERIAL, and read_user_material reads its cards
 * into a UserMaterial: the layout, one set of constants per temperature, the deck line of each
 * constant and the *DEPVAR count. The later functions take that result: they run the material
 * rules over every set, judge the *DEPVAR count and interpolate between sets. They rely on what
 * the reading step enforces, above all that several sets each have a temperature and that these
 * strictly increase.
 */
#include "input/user_material.hpp"

#include <algorithm>

#include "common/error.hpp"
#include "common/text.hpp"
#include "input/lines.hpp"

namespace viscohyper::driver {
namespace {

// The largest count the solver reads (a Fortran integer); beyond it a number is no count.
constexpr long MAX_DECK_COUNT = 2147483647;

// Names in deck order for the error messages of choose_material; a material without a name still
// appears, so the list matches what the deck holds.
std::string material_list(const Deck& deck) {
  std::string names;
  for (const auto& m : deck.materials)
    names += (names.empty() ? "" : ", ") + (m.name.empty() ? std::string("(unnamed)") : printable_text(m.name));
  return names;
}

// "bulk (constant 11)", "constants 9–11 (tau2, tau3, bulk)": slots first..last, 0-based.
std::string named_slots(const ConstantLayout& layout, int first, int last) {
  if (first == last) return constant_label(layout, first);
  std::string names;
  for (int k = first; k <= last; ++k) names += (names.empty() ? "" : ", ") + constant_entry(layout, k).name;
  return "constants " + std::to_string(first + 1) + "–" + std::to_string(last + 1) + " (" + names + ")";
}

// The solver reads a set of n constants from n/8 + 1 lines on their own:
// line j holds constants 8(j−1)+1 … min(8j, n), the last line also the
// set's temperature. A value never carries over to the next line, and a
// field a line lacks is passed as 0: so a line short of its constants is an
// error here, since the solver would run with zeros in their place.
void read_constants(const DeckCard& card, UserMaterial& material) {
  const ConstantLayout& layout = material.layout;
  const int count = layout.count();
  // Integer division: 11 constants give 2 lines, the second with 3 constants and room for the
  // temperature; 16 give 3 lines, the third with no constants at all.
  const int lines_per_set = count / VALUES_PER_DATA_LINE + 1;
  // A count that fills its last line: the set's temperature is read from a
  // line of its own, which the solver needs even for a single set.
  const bool temperature_line = count % VALUES_PER_DATA_LINE == 0;
  // Values and lines are sized up front because they are filled by slot. The zeros are
  // placeholders: a set is stored only after each of its slots has been given a value.
  const auto fresh_set = [count] {
    ConstantSet set;
    set.values.assign(static_cast<std::size_t>(count), 0.0);
    set.lines.resize(static_cast<std::size_t>(count));
    return set;
  };
  ConstantSet set = fresh_set();
  int line_of_set = 0;  // lines of the current set read so far
  // The place for errors found once the data has run out; it starts at the card itself and moves
  // on with each line accepted.
  const DeckLine* last_data = &card.line;
  for (const DeckLine& line : card.data) {
    const auto fields = comma_fields(line.text, TrailingComma::ends_line);
    if (static_cast<int>(fields.size()) > VALUES_PER_DATA_LINE)
      fail_at(line, card.written + " data lines hold at most " + std::to_string(VALUES_PER_DATA_LINE) +
                        " values, this one has " + std::to_string(fields.size()));
    const int first = line_of_set * VALUES_PER_DATA_LINE;
    // On a temperature line this is one less than first: for 16 constants the third line has first
    // = 16 and last = 15, which makes the number of constants expected on it 0.
    const int last = std::min(first + VALUES_PER_DATA_LINE, count) - 1;
    const bool last_line = line_of_set + 1 == lines_per_set;
    const int given = static_cast<int>(fields.size());
    // The line's own constants, plus one value for the temperature on the last line of a set. With
    // 11 constants the second line may hold 3 + 1 = 4 values.
    if (given > last - first + 1 + (last_line ? 1 : 0)) {
      // Reached, for example, when a set of 16 constants is followed directly by the next set:
      // that set's first line falls where the temperature is due. The general message would not
      // explain this, so it has its own.
      if (last_line && temperature_line)
        fail_at(line, "too many values in " + card.written + " data: with CONSTANTS=" + std::to_string(count) +
                          ", a multiple of 8, the solver reads this line as the set's temperature line, which "
                          "holds only the temperature (any value, such as 0, when there is one set); end each set "
                          "with such a line");
      fail_at(line, "too many values in " + card.written + " data: a set is " + std::to_string(count) +
                        " constants and an optional temperature, " + std::to_string(VALUES_PER_DATA_LINE) +
                        " to a line, and this line holds " + named_slots(layout, first, last) +
                        (last_line ? " and the temperature" : ""));
    }
    for (int k = 0; k < given; ++k) {
      // Parsed before the width check, because the message about an overlong field offers the
      // parsed value in a shorter form.
      const auto value = parse_real(fields[k]);
      if (!value) fail_at(line, "not a number in " + card.written + " data: " + quoted_text(fields[k]));
      // Read in full here, the value would not be the solver's: it would
      // run on another number, or stop, where the driver reports this one.
      if (fields[k].size() > DECK_FIELD_WIDTH)
        fail_at(line, quoted_text(fields[k]) + " in " + card.written + " data is " +
                          std::to_string(fields[k].size()) + " characters long, and the solver reads only the first " +
                          std::to_string(DECK_FIELD_WIDTH) + " of a value (" +
                          quoted_text(fields[k].substr(0, DECK_FIELD_WIDTH)) + "): write it in at most " +
                          std::to_string(DECK_FIELD_WIDTH) + " characters, as " + deck_number(*value));
      // A position past the line's last constant is the temperature. The count check above leaves
      // room for one such value, and only on a set's last line.
      if (first + k <= last) {
        set.values[static_cast<std::size_t>(first + k)] = *value;
        set.lines[static_cast<std::size_t>(first + k)] = line.place();
      } else {
        set.temperature = *value;
      }
    }
    // Example: with 11 constants and 2 values on the second line, first + given = 8 + 2 = 10,
    // which is not beyond last = 10, so constant 11 is missing. Passing this check means the line
    // is complete, and the totals after the loop build on that.
    if (first + given <= last)
      fail_at(line, card.written + " set has " + std::to_string(first + given) + " of " + std::to_string(count) +
                        " constants: " + named_slots(layout, first + given, last) +
                        (first + given == last ? " is" : " are") +
                        " missing on this line, and the solver would pass " +
                        (first + given == last ? "it" : "them") + " as 0 (it reads constants " +
                        std::to_string(first + 1) + "–" + std::to_string(last + 1) +
                        " from this line of the set and carries no value over from one line to the next)");
    last_data = &line;
    if (last_line) {
      // The set has been moved from, so a new one must replace it before the next line writes into
      // its slots.
      material.sets.push_back(std::move(set));
      set = fresh_set();
      line_of_set = 0;
    } else {
      ++line_of_set;
    }
  }
  // The data ended with each constant present but no temperature line: for 16 constants, 2 lines
  // read and 2 × 8 = 16. This has to come before the next check, which would report it as missing
  // constants although none is.
  if (line_of_set != 0 && temperature_line && line_of_set * VALUES_PER_DATA_LINE == count)
    fail_at(*last_data, card.written + ", CONSTANTS=" + std::to_string(count) +
                            " is a multiple of 8: the solver reads the set's temperature from a line of its own "
                            "after its last constants, and without that line it stops reading the card or "
                            "crashes; add a line holding the temperature (any value, such as 0, when there is one "
                            "set)");
  // The data ended inside a set. Every line before the last one of a set is full, so lines times
  // values per line is the exact number given: one line of an 11-constant set means 8, with slots
  // 8 to 10 missing.
  if (line_of_set != 0)
    fail_at(*last_data, card.written + " set has " + std::to_string(line_of_set * VALUES_PER_DATA_LINE) + " of " +
                            std::to_string(count) + " constants: " +
                            named_slots(layout, line_of_set * VALUES_PER_DATA_LINE, count - 1) +
                            " are missing, and the solver would pass them as 0; give them on the next line");
  const auto& sets = material.sets;
  // An unfinished set has already failed above, so no sets here means the card had no data lines.
  if (sets.empty()) fail_at(card.line, card.written + " has no data lines with its " + std::to_string(count) + " constants");
  const auto with_temperature =
      std::count_if(sets.begin(), sets.end(), [](const ConstantSet& s) { return s.temperature.has_value(); });
  // All or none: one set without a temperature among others that have one could not be put in
  // order.
  if (with_temperature != 0 && with_temperature != static_cast<long>(sets.size()))
    fail_at(*last_data, card.written + ": either every set or no set ends with a temperature (" +
                            std::to_string(with_temperature) + " of " + std::to_string(sets.size()) + " sets have one)");
  if (with_temperature == 0 && sets.size() > 1)
    fail_at(card.line, card.written + " has " + std::to_string(sets.size()) +
                           " sets of constants but no temperatures to tell them apart");
  // From here on, two or more sets all have a temperature, so the dereferences find a value. Equal
  // temperatures are refused along with falling ones, because constants_at divides by the
  // difference between neighbours.
  for (std::size_t k = 1; k < sets.size(); ++k)
    if (!(*sets[k].temperature > *sets[k - 1].temperature))
      fail_at(card.line, card.written + " temperatures must increase from set to set, got " +
                             format_number(*sets[k - 1].temperature) + " then " + format_number(*sets[k].temperature));
}

// Uses the first field of the first data line and ignores the rest. Only the form of the number is
// checked here; whether it suits the material is for depvar_error.
void read_depvar(const DeckCard& card, UserMaterial& material) {
  if (card.data.empty()) fail_at(card.line, card.written + " needs a data line with the number of state variables");
  const DeckLine& line = card.data.front();
  const auto field = comma_fields(line.text, TrailingComma::ends_line).front();
  const auto count = parse_count(field, 0, MAX_DECK_COUNT);
  if (!count)
    fail_at(line, card.written + ": the number of state variables must be a whole number, got " + quoted_text(field));
  material.depvar = *count;
  material.depvar_line = line.place();
}

// Runs the rule on each set in turn and ties every finding to the set's index and to the deck line
// its constant came from. A finding's slot must therefore be a valid index into the set.
std::vector<LocatedFinding> located_findings(const UserMaterial& material,
                                             std::vector<ConstantFinding> (*rule)(std::span<const double>)) {
  std::vector<LocatedFinding> out;
  // With a single set the temperature would tell the reader nothing, so it is left out of the
  // text.
  const bool name_temperature = material.sets.size() > 1;
  for (std::size_t k = 0; k < material.sets.size(); ++k) {
    const ConstantSet& set = material.sets[k];
    const std::string where =
        name_temperature && set.temperature ? "at temperature " + format_number(*set.temperature) + ": " : "";
    for (const ConstantFinding& finding : rule(set.values))
      out.push_back({k, set.lines[static_cast<std::size_t>(finding.slot)], where + finding.text});
  }
  return out;
}

}  // namespace

// A card without TYPE counts as mechanical, and the value is compared without regard to case. The
// pointer leads into the material's cards, so the material must outlive it; null means no such
// card.
const DeckCard* mechanical_user_material(const DeckMaterial& material) {
  for (const auto& card : material.cards)
    if (card.keyword == "USERMATERIAL" && upper(card.parameter("TYPE").value_or("MECHANICAL")) == "MECHANICAL")
      return &card;
  return nullptr;
}

bool has_user_material(const DeckMaterial& material) { return mechanical_user_material(material) != nullptr; }

// A test without errors: no card, no CONSTANTS, an unreadable count and a count without a layout
// all give false. choose_material uses it to narrow its choice, while read_user_material explains
// what is wrong.
bool takes_our_constant_count(const DeckMaterial& material) {
  const DeckCard* card = mechanical_user_material(material);
  const auto count = card ? card->parameter("CONSTANTS") : std::nullopt;
  const auto value = count ? parse_count(*count, 0, MAX_DECK_COUNT) : std::nullopt;
  return value && *value <= MAX_DECK_COUNT && layout_of_count(static_cast<int>(*value)).has_value();
}

// With a name, the material is looked up without regard to case, and whether it has a user
// material card is left to read_user_material. Without one, it must be the only candidate. The
// result refers into the deck, which must outlive it.
const DeckMaterial& choose_material(const Deck& deck, std::string_view name, std::string_view how_to_choose) {
  if (!name.empty()) {
    const DeckMaterial* found = nullptr;
    for (const auto& m : deck.materials) {
      // The search goes on after a match, so that a second definition of the same name is an error
      // rather than silently ignored.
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
  // A lone user material is taken even if its count of constants does not fit, so that
  // read_user_material can report that count in detail.
  if (user.size() == 1) return *user.front();
  // Several user materials: those with a fitting count are preferred, and a single one among them
  // decides. Two cards, one with 11 constants and one with a count that has no layout, give the
  // first.
  std::vector<const DeckMaterial*> ours;
  for (const auto* m : user)
    if (takes_our_constant_count(*m)) ours.push_back(m);
  if (ours.size() == 1) return *ours.front();
  // "with 11 constants" when they agree on the count, as they usually do.
  std::string counts = " with a count of constants this material takes";
  if (!ours.empty()) {
    const auto count_of = [](const DeckMaterial* m) {
      // Both dereferences hold because each entry of ours has passed takes_our_constant_count,
      // which requires the card, the parameter and a readable number.
      return parse_count(*mechanical_user_material(*m)->parameter("CONSTANTS"), 0, MAX_DECK_COUNT);
    };
    if (std::all_of(ours.begin(), ours.end(), [&](const DeckMaterial* m) { return count_of(m) == count_of(ours.front()); }))
      counts = " with " + std::to_string(*count_of(ours.front())) + " constants";
  }
  std::string names;
  // Lists the materials still in question: the fitting ones, or all user materials when none fits.
  // Three user materials, two of them with 11 constants, are reported as 2 "with 11 constants".
  for (const auto* m : ours.empty() ? user : ours)
    names += (names.empty() ? "" : ", ") + (m->name.empty() ? std::string("(unnamed)") : printable_text(m->name));
  fail_at(deck.name(), 0,
          "the deck has " + std::to_string((ours.empty() ? user : ours).size()) + " user materials" +
              (ours.empty() ? "" : counts) + " (" + names + "); " + std::string(how_to_choose));
}

// Reads in three steps: the cards are gathered, CONSTANTS is turned into a layout, then the data
// lines are read against that layout. *DEPVAR may stand before or after the constants, and if it
// is absent depvar stays empty without an error.
UserMaterial read_user_material(const DeckMaterial& material) {
  UserMaterial out;
  out.name = material.name;
  const DeckCard* card = nullptr;
  for (const auto& c : material.cards) {
    if (c.keyword == "DEPVAR") {
      // The first *DEPVAR card counts; later ones are skipped without being read.
      if (!out.depvar) read_depvar(c, out);
      continue;
    }
    // User material cards of another type are passed over here, so they neither supply constants
    // nor count as a second card.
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
  const std::string takes = "this material takes CONSTANTS=" + std::to_string(CLASSIC_CONSTANT_COUNT) + " (" +
                            constant_list(CLASSIC_LAYOUT) + ") or " + std::to_string(GENERAL_LEADING_COUNT) + " + " +
                            std::to_string(CONSTANTS_PER_BRANCH) + "N (" + constant_list(general_layout(1)) +
                            ", ..., gN, tauN)";
  const auto count_text = card->parameter("CONSTANTS");
  if (!count_text)
    fail_at(card->line, card->written + " needs CONSTANTS=" + std::to_string(CLASSIC_CONSTANT_COUNT) + " or " +
                            std::to_string(GENERAL_LEADING_COUNT) + " + " + std::to_string(CONSTANTS_PER_BRANCH) +
                            "N: " + takes);
  const auto count = parse_count(*count_text, 0, MAX_DECK_COUNT);
  // Counts from 1 to 10 are answered before a layout is looked up, so the message can name what is
  // left out: CONSTANTS=8 lacks slots 8 to 10, shown as constants 9–11. A count of 0 or an
  // unreadable one goes on to the check below.
  if (count && *count >= 1 && *count < CLASSIC_CONSTANT_COUNT)
    fail_at(card->line, card->written + ", CONSTANTS=" + std::to_string(*count) + " leaves out " +
                            named_slots(CLASSIC_LAYOUT, static_cast<int>(*count), CLASSIC_CONSTANT_COUNT - 1) +
                            ": the solver would pass only " + std::to_string(*count) +
                            " constants and read a value after them as the set's temperature; " + takes);
  const auto layout = count ? layout_of_count(static_cast<int>(*count)) : std::nullopt;
  if (!layout)
    fail_at(card->line, card->written + ", CONSTANTS=" + printable_text(*count_text) + ": " +
                            (count ? count_error(static_cast<int>(*count)) : takes));
  // Must be set before read_constants, which takes from it the number of constants and their
  // names.
  out.layout = *layout;
  read_constants(*card, out);
  return out;
}

// Findings are returned as a list, so a caller can show those of all sets together instead of
// stopping at the first.
std::vector<LocatedFinding> constant_errors(const UserMaterial& material) {
  return located_findings(material, &material_errors);
}

std::vector<LocatedFinding> constant_warnings(const UserMaterial& material) {
  return located_findings(material, &material_warnings);
}

// Accepts everything from needed up to MAX_STATE_VARIABLES, both included, since a model may
// allocate more than this material uses. The message is returned, not thrown, which leaves the
// place and the severity to the caller.
std::optional<std::string> depvar_error(long depvar, int needed) {
  const std::string count = std::to_string(needed);
  if (depvar < needed)
    return "*DEPVAR " + std::to_string(depvar) + " is fewer than the " + count +
           " state variables the material keeps per point; the history of one point would "
           "overwrite the next one's, so the library returns NaN and the solver stops with only \"matrix found to "
           "be singular\": set *DEPVAR to at least " + count;
  if (depvar > MAX_STATE_VARIABLES)
    return "*DEPVAR " + std::to_string(depvar) + " is more than " + std::to_string(MAX_STATE_VARIABLES) +
           ", the most state variables per point viscohyper runs or checks; the material keeps " + count +
           ", and the solver allocates *DEPVAR values for every integration point: set *DEPVAR to " + count +
           " (or to the largest count another material of the model needs)";
  return std::nullopt;
}

// Empty when no set has a temperature. constants_at cuts the plural opening off by its length, so
// that wording must stay the same in both places.
std::string temperature_text(const UserMaterial& material) {
  std::string list;
  for (const auto& set : material.sets)
    if (set.temperature) list += (list.empty() ? "" : ", ") + format_number(*set.temperature);
  if (list.empty()) return "";
  return (material.sets.size() > 1 ? "at temperatures " : "at temperature ") + list;
}

// Linear interpolation between the two sets around the temperature, with the end sets used
// unchanged outside their range. Needs at least one set, which read_constants guarantees.
Constants constants_at(const UserMaterial& material, std::optional<double> temperature,
                       std::string_view how_to_choose) {
  const auto& sets = material.sets;
  // A single set applies at every temperature, so neither the argument nor the set's own
  // temperature is looked at.
  if (sets.size() == 1) return sets.front().values;
  if (!temperature)
    fail_at(material.card, "*USER MATERIAL has constants for " + std::to_string(sets.size()) + " temperatures (" +
                               temperature_text(material).substr(std::string("at temperatures ").size()) + "); " +
                               std::string(how_to_choose));
  if (*temperature <= *sets.front().temperature) return sets.front().values;
  if (*temperature >= *sets.back().temperature) return sets.back().values;
  // Finds the first set above the temperature; the check against the last set ensures there is
  // one. For sets at 20, 40 and 60, a temperature of 40 gives index 2, so a is the set at 40 and w
  // is 0.
  std::size_t upper_index = 1;
  while (*sets[upper_index].temperature <= *temperature) ++upper_index;
  const ConstantSet& a = sets[upper_index - 1];
  const ConstantSet& b = sets[upper_index];
  // The weight of the upper set: at 30 between sets at 20 and 60, w = 10 / 40 = 0.25, so constants
  // of 2 and 4 give 0.75 × 2 + 0.25 × 4 = 2.5.
  const double w = (*temperature - *a.temperature) / (*b.temperature - *a.temperature);
  Constants out(a.values.size());
  // Blending two equal values can round to a neighbouring number, which a count or a kind does not
  // tolerate. The exception covers just the leading constants of the general layout; the others
  // are always blended.
  for (std::size_t k = 0; k < out.size(); ++k)
    out[k] = a.values[k] == b.values[k] && material.layout.layout == Layout::general && k < GENERAL_LEADING_COUNT
                 ? a.values[k]  // N, the shift kind and its constants: kept exact when the sets agree
                 : (1.0 - w) * a.values[k] + w * b.values[k];
  return out;
}

}  // namespace viscohyper::driver

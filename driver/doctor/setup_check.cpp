/*
 * Runs the whole setup check for a deck or a case file and formats the result as text. check_setup
 * sorts the input: constants written in a case file go to check_case_constants, and a deck, given
 * directly or named by a case file, goes through read_checked_deck to check_deck. Both routes look
 * up the solver's library for each material, then check its constants and, with a library at hand,
 * its stability. Errors of the readers and loaders are caught along the way and become findings,
 * so one bad material does not stop the others. Checker writes these findings into the list it was
 * given.
 */
#include "doctor/setup_check.hpp"

#include <optional>

#include "input/case_file.hpp"
#include "common/error.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "host/stability.hpp"
#include "host/umat_library.hpp"
#include "input/deck.hpp"
#include "input/lines.hpp"
#include "input/material_option.hpp"
#include "platform/text_file.hpp"
#include "material/law.hpp"
#include "input/user_material.hpp"
#include "material/description.hpp"
#include "doctor/temperature_check.hpp"
#include "material/validation.hpp"
#include "platform/platform.hpp"
#include "doctor/model_check.hpp"

namespace viscohyper::driver {
namespace {

// The text report's severity tags, padded to one column: "warning " the widest.
constexpr std::size_t SEVERITY_TAG_WIDTH = 8;

// The material name a deck fragment of this library uses.
constexpr std::string_view OUR_MATERIAL_NAME = "@VISCOHYPER";
// Compared with the library_base of a parsed material name, so it has no '@'.
constexpr std::string_view OUR_LIBRARY_BASE = "VISCOHYPER";

// A thin writer over a list owned by someone else. It keeps a reference, so the list must outlive
// it and must not be moved away while findings are still to come.
class Checker {
 public:
  explicit Checker(std::vector<Finding>& findings) : findings_(findings) {}
  void ok(const std::string& text, const DeckPlace& place = {}) { findings_.push_back({Severity::ok, text, place}); }
  void note(const std::string& text, const DeckPlace& place = {}) { findings_.push_back({Severity::note, text, place}); }
  void warning(const std::string& text, const DeckPlace& place = {}) {
    findings_.push_back({Severity::warning, text, place});
  }
  void problem(const std::string& text, const DeckPlace& place = {}) {
    findings_.push_back({Severity::problem, text, place});
  }
  // An error of a reader, at the line it names.
  void problem(const DriverError& error) { problem(error.what(), {error.file(), error.line()}); }
  void add(Finding finding) { findings_.push_back(std::move(finding)); }

 private:
  std::vector<Finding>& findings_;
};

// A finding of a reader's rules, with the line its text names.
struct PlacedText {
  std::string text;
  DeckPlace place;
};

// Where the library the solver cannot find might be after all, to say what to change.
void library_hints(Checker& check, const HostMaterialName& name, const std::vector<SearchPlace>& places,
                   const DeckPlace& card) {
  // Two guesses are tried in turn, and the first hit ends the search so that the user gets one
  // instruction: a file in the search path whose name differs in case only, then a copy installed
  // near this program.
  const std::string file = name.library_file();
  const std::string variable(search_path_variable());
  for (const auto& place : places) {
    // With the error code, a search directory that does not exist or cannot be opened gives an
    // empty loop and no exception. The reader of the hint loses nothing by it.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(place.directory, error)) {
      const std::string found = entry.path().filename().string();
      if (found != file && lower(found) == lower(file)) {
        check.note("found " + entry.path().string() + ", but the solver upper-cases the material name and looks for " +
                       file + " exactly: add a copy or link named " + file + " beside it",
                   card);
        return;
      }
    }
  }
  const auto executable = platform::executable_path();
  // Without the program's own path there is nowhere else to look.
  if (executable.empty()) return;
  // For a program in /opt/vh/bin this tries /opt/vh/bin and then /opt/vh/lib; lexically_normal
  // removes the ".." so that the path in the note reads cleanly.
  for (const auto& candidate :
       {executable.parent_path() / file, (executable.parent_path() / ".." / "lib" / file).lexically_normal()}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) {
      check.note(file + " is installed at " + candidate.string() + ": put " + candidate.parent_path().string() +
                     " on " + variable + " before starting the solver",
                 card);
      return;
    }
  }
}

// The library the solver loads for `material_name`, as its loader finds it;
// loaded, when it exports umat_.
std::optional<UmatLibrary> check_library(Checker& check, const std::string& material_name, const DeckPlace& card,
                                         const std::string& card_at, const std::vector<SearchPlace>& places) {
  // Stays empty unless the library was found, loads and exports umat_. A caller must therefore be
  // ready to go on without it, and the reason has then been reported here unless another function
  // was asked for and found.
  std::optional<UmatLibrary> library;
  try {
    // The three nested try blocks keep the stages apart: a name that cannot be parsed, a library
    // that is not found, and one that does not load each get their own message, and only the
    // second leads to the hints.
    const HostMaterialName name = parse_host_material_name(material_name);
    try {
      const ResolvedLibrary resolved = resolve_host_library(name, places);
      check.ok("library: the solver loads " + resolved.path.string() + " (found through " + resolved.place.origin + ")",
               card);
      try {
        const platform::DynamicLibrary loaded(resolved.path);
        const auto symbols = host_function_symbols(name);
        std::optional<std::string> found;
        // The symbols are tried in the order given and the first one exported is kept; the last
        // one is the name quoted when none is there.
        for (const auto& symbol : symbols)
          if (!found && loaded.symbol(symbol.c_str())) found = symbol;
        if (!found) {
          check.problem(resolved.path.string() + " loads but does not export " + symbols.back() +
                            (name.function ? " (the material name asks for function " + *name.function +
                                                 "; this library's routine is umat_: name the material @" +
                                                 name.library_base + ")"
                                           : ": it is not a user-material library for this calling convention"),
                        card);
        } else {
          check.ok("it loads and exports " + *found, card);
          // Only umat_ is wrapped for calling. A library reached through @NAME_FUNC passes this
          // check, but stability then has to come from the fallback.
          if (*found == "umat_") library.emplace(resolved.path, name.convention());
        }
      } catch (const DriverError& error) {
        check.problem("the library is found but does not load: " + std::string(error.what()) +
                          " (a library built for another system or architecture, or a missing dependency)",
                      card);
      }
    } catch (const DriverError& error) {
      check.problem(error.what(), card);
      library_hints(check, name, places, card);
    }
    // Stands after the inner try, so the note on the id appears whether or not the library was
    // found.
    if (name.id)
      check.note("@" + name.library_base + "@" + *name.id + ": the id tells apart materials sharing the library", card);
  } catch (const DriverError& error) {
    check.problem(card_at + ": " + error.what(), card);
  }
  return library;
}

// The library for the stability check: the solver's own, or the fallback.
const UmatLibrary* library_for_stability(Checker& check, const std::optional<UmatLibrary>& solver_library,
                                         std::optional<UmatLibrary>& fallback, const std::filesystem::path& path,
                                         const DeckPlace& card) {
  // The result points into one of the caller's two optionals, so both must live as long as the
  // pointer is used. That is why the fallback is filled through a reference and not created here.
  if (solver_library) return &*solver_library;
  if (path.empty()) return nullptr;
  try {
    fallback.emplace(path);
    check.note("stability checked with " + path.string() + ", as the solver's library did not load", card);
    return &*fallback;
  } catch (const DriverError&) {
    // A fallback that does not load adds no finding; null tells check_constant_set to leave the
    // stability check out.
    return nullptr;
  }
}

void check_stability(Checker& check, const UmatLibrary& library, const Constants& c, const std::string& where,
                     const DeckPlace& card) {
  Material material;
  material.constants = c;
  // The number of state variables depends on the constants, so it is worked out from the same set
  // that is about to be evaluated.
  material.state_variables = state_variables_needed(c);
  const std::string range = format_number(DOCTOR_STRETCH_MIN) + "–" + format_number(DOCTOR_STRETCH_MAX);
  const StabilityMessages messages = stability_messages(
      long_term_stability_within(stability_ranges(library, material),
                                 every_mode({DOCTOR_STRETCH_MIN, DOCTOR_STRETCH_MAX})),
      "within λ = " + range);
  // Both messages can be present at once: a range that could not be followed is a warning, an
  // instability a problem. The ok line needs both to be absent.
  if (messages.not_followed) check.warning(where + *messages.not_followed, card);
  if (messages.unstable) check.problem(where + *messages.unstable, card);
  if (!messages.unstable && !messages.not_followed)
    check.ok(where + "hyperelastic part stable in uniaxial, equibiaxial and planar loading over λ = " + range, card);
}

// The constants of one set: errors and warnings of the one policy, and the
// stability of a set without errors (a bad constant is one finding, not a
// second one about the stability it spoils).
void check_constant_set(Checker& check, const Constants& c, const std::vector<PlacedText>& errors,
                        const std::vector<PlacedText>& warnings, const UmatLibrary* library, const std::string& where,
                        const DeckPlace& card, const std::optional<InferredUnits>& units = std::nullopt) {
  for (const auto& error : errors) check.problem(error.text, error.place);
  for (const auto& warning : warnings) check.warning(warning.text, warning.place);
  // Everything below decodes or evaluates the constants, which is only meaningful for a set
  // without errors. Warnings do not stop here: they hold back the ok line, but the unit and
  // stability checks still run.
  if (!errors.empty()) return;
  const MaterialRecord material = decode_constants(c);
  const SmallStrainModuli facts = small_strain_moduli(material);
  std::string shift;
  if (material.shift.kind == ShiftKind::wlf) shift = ", WLF shift: C1 > 0, C2 > 0";
  if (material.shift.kind == ShiftKind::arrhenius) shift = ", Arrhenius shift: T_ref + c2 > 0";
  if (warnings.empty())
    check.ok(where + "constants: g ≥ 0, τ ≥ 0, bulk > 0, μ0 = " + format_significant(facts.mu0, 4) +
                 " > 0, K/μ0 = " + format_significant(facts.bulk / facts.mu0, 3) + shift,
             card);
  // The units come from the deck's density. Without them μ0 is shown in the ok line but not judged
  // in any unit system.
  if (units) {
    const Finding finding = mu0_in_units(facts.mu0, *units, where, card);
    (finding.severity == Severity::warning ? check.warning(finding.text, card) : check.ok(finding.text, card));
  }
  if (library) check_stability(check, *library, c, where, card);
}

// Another library's material: its name is not ours and its constant count none of our layouts'.
bool belongs_to_another_library(const DeckMaterial& material) {
  // Settled first, because a material without the card has no constant count to compare;
  // check_material reports the missing card itself.
  if (!has_user_material(material)) return false;
  try {
    if (parse_host_material_name(material.name).library_base == OUR_LIBRARY_BASE) return false;
  } catch (const DriverError&) {
    // A name that cannot be parsed does not show whose material it is, so the material is treated
    // as ours and its constants are still checked.
    return false;
  }
  // A foreign name alone is not enough. A copy of this library under another name keeps being
  // checked as long as its number of constants fits one of our layouts.
  return !takes_our_constant_count(material);
}

// Checks one material card in stages: the layout and temperatures, agreement between the sets,
// each set by itself, and last the *DEPVAR. Only a card that cannot be read ends it early; wrong
// constants do not hide a wrong *DEPVAR.
void check_user_material(Checker& check, const Deck& deck, const DeckMaterial& material, const UmatLibrary* library,
                         const std::optional<InferredUnits>& units) {
  UserMaterial user;
  try {
    // The code below takes the front of the sets without asking, so it relies on at least one set
    // being read.
    user = read_user_material(material);
  } catch (const DriverError& error) {
    check.problem(error);
    return;
  }
  const std::size_t sets = user.sets.size();
  std::string temperatures;
  if (sets > 1)
    temperatures = ", " + std::to_string(sets) + " sets " + temperature_text(user) + " (the solver interpolates)";
  else if (user.sets.front().temperature)
    temperatures = ", given " + temperature_text(user) + " (one set: the solver uses it at every temperature)";
  std::string layout_text;
  if (user.layout.layout == Layout::general) {
    layout_text = " (general layout, " + std::to_string(user.layout.branches) +
                  (user.layout.branches == 1 ? " branch" : " branches");
    // decode_constants is called only once the first set's layout is known to be without errors;
    // otherwise the shift is left out of the text.
    if (layout_errors(user.sets.front().values).empty())
      layout_text += ", temperature shift " +
                     std::string(shift_kind_name(decode_constants(user.sets.front().values).shift.kind));
    layout_text += ")";
  }
  check.ok("*USER MATERIAL (" + user.card.where() + "): " + std::to_string(user.layout.count()) + " constants" +
               layout_text + temperatures,
           user.card);
  // Sets the solver interpolates between must agree on what is no number
  // to interpolate: the count of branches and the shift law.
  if (user.layout.layout == Layout::general)
    for (std::size_t k = 1; k < sets; ++k)
      for (const int slot : {static_cast<int>(GENERAL_BRANCH_COUNT), static_cast<int>(GENERAL_SHIFT)}) {
        // Compared exactly, because these two slots hold a count and a choice, not measured
        // values. With 2 branches at 20 and 3 at 60, interpolation halfway would ask for 2.5
        // branches. Each later set is held against the first, so one that differs is reported at
        // its own line.
        const double first = user.sets.front().values[static_cast<std::size_t>(slot)];
        const double here = user.sets[k].values[static_cast<std::size_t>(slot)];
        if (here != first)
          check.problem(located(user.sets[k].lines[static_cast<std::size_t>(slot)],
                                constant_label(user.layout, slot) + " = " + format_number(here) +
                                    " at temperature " + format_number(*user.sets[k].temperature) + " but " +
                                    format_number(first) + " at temperature " +
                                    format_number(*user.sets.front().temperature) +
                                    ": the solver interpolates every constant between the sets, so they must agree "
                                    "on the branches and the shift law"),
                        user.sets[k].lines[static_cast<std::size_t>(slot)]);
      }
  // This default remains when the number cannot be worked out from the first set, so the *DEPVAR
  // check below still has something to compare with.
  int needed = STATE_VARIABLE_COUNT;
  try {
    needed = state_variables_needed(user.sets.front().values);
  } catch (const DriverError&) {
  }
  const std::string needed_text = std::to_string(needed);

  // Found once for the whole material and then dealt out by set index in the loop, so each set is
  // passed on with its own findings.
  const auto errors = constant_errors(user);
  const auto warnings = constant_warnings(user);
  for (std::size_t k = 0; k < sets; ++k) {
    const ConstantSet& set = user.sets[k];
    std::vector<PlacedText> set_errors, set_warnings;
    for (const auto& f : errors)
      if (f.set == k) set_errors.push_back({f.message(), f.line});
    for (const auto& f : warnings)
      if (f.set == k) set_warnings.push_back({f.message(), f.line});
    // The prefix tells several sets apart and reads the temperature unasked, so with more than one
    // set each must have one. A single set gets no prefix.
    const std::string where = sets > 1 ? "at temperature " + format_number(*set.temperature) + ": " : "";
    check_constant_set(check, set.values, set_errors, set_warnings, library, where, user.card, units);
    // The shift is decoded from the constants, so the deck's temperatures are compared only for a
    // set that has no errors.
    if (set_errors.empty())
      for (Finding& finding : check_temperatures(deck, decode_constants(set.values).shift, where, user.card))
        check.add(std::move(finding));
  }

  // A missing *DEPVAR is placed at the *MATERIAL line, as it has no line of its own; a wrong
  // number is placed at the line that gives it.
  if (!user.depvar) {
    check.problem(material.line.where() + ": " + printable_text(material.name) +
                      " has no *DEPVAR: the material keeps " + needed_text +
                      " state variables per integration point; add *DEPVAR with " + needed_text,
                  material.line.place());
  } else if (const auto error = depvar_error(*user.depvar, needed)) {
    check.problem(located(user.depvar_line, *error), user.depvar_line);
  } else {
    check.ok("*DEPVAR " + std::to_string(*user.depvar) + " (" + user.depvar_line.where() +
                 "): room for the " + needed_text + " state variables",
             user.depvar_line);
  }
}

// Checks one material from library to constants and returns its section of the report. The library
// comes first and is looked up for foreign materials too, since the solver has to load theirs just
// the same.
MaterialCheck check_material(const Deck& deck, const DeckMaterial& material, const std::vector<SearchPlace>& places,
                              const std::filesystem::path& fallback_path, const std::optional<InferredUnits>& units) {
  MaterialCheck report{material.name, material.line.where(), material.line.place(), {}};
  Checker check(report.findings);
  const std::optional<UmatLibrary> library = check_library(check, material.name, report.place, report.where, places);
  if (belongs_to_another_library(material)) {
    // The pointer is used without a test because belongs_to_another_library is true only for a
    // material that has the card.
    const DeckCard* card = mechanical_user_material(material);
    check.note(card->line.where() + ": " + card->written + ", CONSTANTS=" +
                   printable_text(card->parameter("CONSTANTS").value_or("")) +
                   ": a material of another library; its constants are that library's to check",
               card->line.place());
    return report;
  }
  // A material without the card gets this far because the test above answers false for it.
  if (!has_user_material(material)) {
    check.problem(report.where + ": *MATERIAL, NAME=" + printable_text(material.name) +
                      " has no *USER MATERIAL card; add *USER MATERIAL, CONSTANTS=11 with the 11 constants",
                  report.place);
    return report;
  }
  // Declared here so that it outlives the call below, which may receive a pointer into it.
  std::optional<UmatLibrary> fallback;
  check_user_material(check, deck, material, library_for_stability(check, library, fallback, fallback_path, report.place),
                      units);
  return report;
}

// A material as a list entry: "RUBBER (model.inp:12, *ELASTIC)".
std::string describe_material(const DeckMaterial& material) {
  std::string cards;
  // The first card other than *DEPVAR stands for the material in the list, as *DEPVAR says nothing
  // about its kind.
  for (const auto& card : material.cards)
    if (card.keyword != "DEPVAR") {
      cards = card.written;
      break;
    }
  return (material.name.empty() ? std::string("(unnamed)") : printable_text(material.name)) + " (" +
         material.line.where() + (cards.empty() ? "" : ", " + cards) + ")";
}

// Picks the materials to check, checks each, and then looks at the model around them. Findings
// about the deck go to the report's own list, those about a material to its section, and the list
// of skipped materials to the notes.
void check_deck(SetupReport& report, const Deck& deck, const std::string& material,
                const std::vector<SearchPlace>& places, const std::filesystem::path& fallback) {
  Checker check(report.findings);
  const DeckPlace whole{deck.name(), 0};
  std::string names;
  for (const auto& m : deck.materials)
    names += (names.empty() ? "" : ", ") + (m.name.empty() ? std::string("(no name)") : printable_text(m.name));
  // These point into the deck's own list, so the deck must stay unchanged until the function
  // returns.
  std::vector<const DeckMaterial*> chosen, skipped;
  if (!material.empty()) {
    // The material --material names, found as every command finds it.
    try {
      chosen.push_back(&choose_material(deck, material, ""));
    } catch (const DriverError& error) {
      check.problem(error);
      return;
    }
    // Compared by address and not by name, so a second material with the same name is still listed
    // as skipped.
    for (const auto& m : deck.materials)
      if (&m != chosen.front()) skipped.push_back(&m);
    if (!names_host_library(chosen.front()->name)) {
      check.problem(chosen.front()->line.where() + ": *MATERIAL, NAME=" + printable_text(chosen.front()->name) +
                        " does not start with '@', so the solver loads no user-material library for it; name it " +
                        std::string(OUR_MATERIAL_NAME),
                    chosen.front()->line.place());
      // Leaves before any constants are looked at: the solver would not call a library for this
      // name, so the rename has to come first.
      return;
    }
  } else {
    // Without a chosen name every '@' material is checked and the others are only listed. No '@'
    // material at all is a problem of the deck, reported with the names it does have.
    for (const auto& m : deck.materials) (names_host_library(m.name) ? chosen : skipped).push_back(&m);
    if (chosen.empty()) {
      check.problem("no *MATERIAL whose name starts with '@'" + (names.empty() ? "" : " (the deck has " + names + ")") +
                        ": the solver calls a user-material library only for such a name; use *MATERIAL, NAME=" +
                        std::string(OUR_MATERIAL_NAME),
                    whole);
      return;
    }
  }
  // Inferred once from all densities of the deck and shared by its materials, as a model has a
  // single system of units.
  const std::optional<InferredUnits> units = infer_units(deck);
  std::vector<std::string> ours;
  for (const DeckMaterial* m : chosen) {
    report.materials.push_back(check_material(deck, *m, places, fallback, units));
    // Leaves out foreign materials and those without constants, because the section and step
    // checks speak of what this library needs. The names are upper-cased since check_sections
    // compares them with upper-cased ones.
    if (has_user_material(*m) && !belongs_to_another_library(*m)) ours.push_back(upper(m->name));
  }
  // The model around this material: its sections and, as it is
  // finite-strain, every step's NLGEOM.
  for (auto& finding : check_sections(deck, ours)) report.findings.push_back(std::move(finding));
  // The demand for NLGEOM comes from this library's finite-strain law, so a deck with only foreign
  // materials is not held to it.
  if (!ours.empty())
    for (auto& finding : check_steps(deck)) report.findings.push_back(std::move(finding));
  if (!skipped.empty()) {
    std::vector<std::string> list;
    for (const DeckMaterial* m : skipped) list.push_back(describe_material(*m));
    // Written to the notes, which the text report prints after the materials.
    Checker(report.notes)
        .note(std::string(material.empty() ? "not an @ material, so not checked: "
                                           : "other materials, not checked: ") +
                  join_list(list),
              whole);
  }
}

// Constants written in a case file, with the library the solver loads for
// `host_name` (--material @NAME, else @VISCOHYPER).
void check_case_constants(SetupReport& report, const CaseMaterial& material, const std::string& host_name,
                          const std::vector<SearchPlace>& places, const std::filesystem::path& fallback_path) {
  // The findings on the library and on the set as a whole name the file without a line; errors and
  // warnings on single constants carry their own line. The constants must be present, which the
  // caller has tested.
  const DeckPlace case_file{material.source, 0};
  MaterialCheck section{host_name, material.source, case_file, {}};
  Checker check(section.findings);
  const std::optional<UmatLibrary> library = check_library(check, host_name, case_file, material.source, places);
  std::optional<UmatLibrary> fallback;
  const UmatLibrary* for_stability = library_for_stability(check, library, fallback, fallback_path, case_file);
  std::vector<PlacedText> errors, warnings;
  // constant_lines runs parallel to the constants, so the slot of a finding leads to the line
  // where that value was written.
  const auto line = [&](const ConstantFinding& f) { return material.constant_lines[static_cast<std::size_t>(f.slot)]; };
  for (const auto& f : material_errors(*material.constants))
    errors.push_back({located(material.source, line(f), f.text), {material.source, line(f)}});
  for (const auto& f : material_warnings(*material.constants))
    warnings.push_back({located(material.source, line(f), f.text), {material.source, line(f)}});
  // No units are passed: constants written in the case file come without a deck and so without a
  // density to infer them from.
  check_constant_set(check, *material.constants, errors, warnings, for_stability, "", case_file);
  const std::size_t count = material.constants->size();
  // The exact number is asked for only when the constants have no errors; otherwise the note gives
  // the general count.
  const int needed = errors.empty() ? state_variables_needed(*material.constants) : STATE_VARIABLE_COUNT;
  check.note("a solver reads these constants from a deck: *MATERIAL, NAME=@VISCOHYPER, *USER MATERIAL, "
             "CONSTANTS=" + std::to_string(count) + " with them, and *DEPVAR " + std::to_string(needed) +
                 " (viscohyper fit --deck writes such a fragment)",
             case_file);
  // Moved only now, after the last finding, because check writes into this section's list.
  report.materials.push_back(std::move(section));
}

// Reads and parses a deck, or records the reason as a problem and returns nothing, so callers need
// no message of their own. An empty source means that the user gave the path directly and no file
// named it.
std::optional<Deck> read_checked_deck(Checker& check, const std::filesystem::path& path, const std::string& source,
                                      int line) {
  try {
    std::string text;
    try {
      text = read_text_file(path, "deck");
    } catch (const DriverError& error) {
      // A deck named by a case file is reported at the line that names it, since that is the line
      // to correct. Given directly, the error keeps its own text. Both leave through the outer
      // catch.
      if (source.empty()) throw;
      fail_at(source, line, error.what());
    }
    // The callback reads further files the parser asks for. Errors in them, as in the deck itself,
    // come back as one problem.
    return parse_deck(std::move(text), path.string(),
                      [](const std::filesystem::path& file) { return read_text_file(file, "deck"); });
  } catch (const DriverError& error) {
    check.problem(error);
    return std::nullopt;
  }
}

// Whatever is no deck is a case file, as run and info take it.
bool is_case_file(const std::filesystem::path& path) { return !is_deck_file(path); }

std::string solver_note() {
  // NAME goes through the platform's own naming function, so the pattern shown has the form that
  // file names take on this system.
  const std::string file = platform::shared_library_file_name("NAME");
  return "the solver loads @NAME as " + file + " from " + std::string(search_path_variable()) +
         " (NAME upper-cased; @NAME_FUNC calls FUNC instead of umat_, @NAME@id only tells materials apart); one "
         "built without external-material support gives @ materials no stiffness and reports only \"matrix found "
         "to be singular\"; each increment with new prescribed displacements starts with a linear predictor call "
         "(ielas = 1: start-of-increment strain with the trial J), which this library answers with the start "
         "state's tangent";
}

}  // namespace

// These words are used as they stand in the JSON report and, apart from the capitals of a problem,
// in the text report.
std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::ok:
      return "ok";
    case Severity::note:
      return "note";
    case Severity::warning:
      return "warning";
    case Severity::problem:
      return "problem";
  }
  // Reached only by a value outside the enumerators. There is no default label, so a compiler can
  // still point out a new enumerator that has no name yet.
  return {};
}

// Covers the deck's findings, those of each material and the notes. Each comparison adds 0 or 1.
int SetupReport::count(Severity severity) const {
  int n = 0;
  for (const auto& f : findings) n += f.severity == severity;
  for (const auto& m : materials)
    for (const auto& f : m.findings) n += f.severity == severity;
  for (const auto& f : notes) n += f.severity == severity;
  return n;
}

// The entry point of the check. Driver errors in reading the input end up in the report as
// problems, so the caller gets a report with a PROBLEM line for them and not an exception.
SetupReport check_setup(const std::filesystem::path& input, const std::string& material,
                        const std::vector<SearchPlace>& places, const std::filesystem::path& fallback_library) {
  SetupReport report;
  report.input = input.string();
  Checker check(report.findings);
  if (is_case_file(input)) {
    CaseMaterial from_case;
    try {
      // The base directory for the case file: "runs/pull" gives "runs", while a bare "pull" has an
      // empty parent and needs "." instead.
      const auto base = input.parent_path().empty() ? std::filesystem::path(".") : input.parent_path();
      from_case = read_case_material(read_text_file(input, "case file"), input.string(), base);
    } catch (const DriverError& error) {
      check.problem(error);
      return report;
    }
    const DeckPlace case_file{report.input, 0};
    if (from_case.constants) {
      try {
        // A material name on the command line must make sense without a deck here; if the call
        // rejects it, the report ends with that problem.
        require_deck_for_name(material, report.input + " gives its constants itself");
      } catch (const DriverError& error) {
        check.problem(error);
        return report;
      }
      check.note(report.input + " is a case file for viscohyper run: checking the constants it gives", case_file);
      // With no name given, the library is looked up as a deck fragment of this library would name
      // it.
      const std::string host_name = material.empty() ? std::string(OUR_MATERIAL_NAME) : upper(material);
      check_case_constants(report, from_case, host_name, places, fallback_library);
    } else {
      // The name from the command line wins over the one in the case file. When both are empty,
      // check_deck takes every '@' material.
      const std::string chosen = !material.empty() ? material : from_case.name;
      check.note(report.input + " is a case file for viscohyper run: checking the deck it names, " +
                     from_case.deck.string() + (chosen.empty() ? "" : " (material " + printable_text(chosen) + ")") +
                     (from_case.temperature ? ", at temperature " + format_number(*from_case.temperature) : ""),
                 case_file);
      // The case file's name and line go along, so that a deck that cannot be opened is reported
      // where it was named.
      if (const auto deck = read_checked_deck(check, from_case.deck, from_case.source, from_case.deck_line))
        check_deck(report, *deck, chosen, places, fallback_library);
    }
  } else if (const auto deck = read_checked_deck(check, input, "", 0)) {
    check_deck(report, *deck, material, places, fallback_library);
  }
  // Added whenever the check got past the case file, even if the deck could not be read. The two
  // early returns above leave it out.
  Checker(report.notes).note(solver_note());
  return report;
}

std::string format_setup_report(const SetupReport& report) {
  // Shared by the three lists, which differ only in their indent.
  const auto lines = [](const std::vector<Finding>& findings, const std::string& indent) {
    std::string out;
    for (const auto& f : findings) {
      const std::string_view name = severity_name(f.severity);
      // Only a problem is put in capitals, matching the closing line that points to the PROBLEM
      // lines. Padded to 8, "ok" gets six blanks and "PROBLEM" one, so the texts line up.
      const std::string tag = f.severity == Severity::problem ? upper(name) : std::string(name);
      out += indent + pad_to_width(tag, SEVERITY_TAG_WIDTH) + f.text + "\n";
    }
    return out;
  };
  std::string out = "viscohyper doctor: " + report.input + "\n";
  out += lines(report.findings, "  ");
  for (const auto& m : report.materials) {
    out += "  material " + printable_text(m.name) + " (" + m.where + ")\n";
    out += lines(m.findings, "    ");
  }
  out += lines(report.notes, "  ");
  // Counted over all lists of the report, so the verdict covers the materials and notes as well.
  const int problems = report.count(Severity::problem), warnings = report.count(Severity::warning);
  // Warnings alone do not spoil the verdict: none and 2 give "The setup looks right (2 warnings
  // above).", while 1 and 2 give "1 problem, 2 warnings: fix the PROBLEM lines above."
  if (problems == 0)
    out += "The setup looks right" + std::string(warnings ? " (" + std::to_string(warnings) + " warning" +
                                                                (warnings == 1 ? "" : "s") + " above)"
                                                          : "") +
           ".\n";
  else
    out += std::to_string(problems) + " problem" + (problems == 1 ? "" : "s") +
           (warnings ? ", " + std::to_string(warnings) + " warning" + (warnings == 1 ? "" : "s") : "") +
           ": fix the PROBLEM lines above.\n";
  return out;
}

}  // namespace viscohyper::driver

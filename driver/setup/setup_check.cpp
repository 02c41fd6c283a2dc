/*
 * Examines an input deck before a solver runs it and lists what would go wrong, with the change
 * that would cure it. A light scan of the deck finds the material cards, and one of them is chosen
 * by the caller's name or as the only one whose name starts with '@'. The library behind that name
 * is then searched for and loaded, the constants and the stability of the material are examined,
 * and the state variable count is compared with what the material needs. Failures become findings
 * instead of exceptions. Only an unreadable deck or an undecided material ends the work early,
 * since the later steps need both.
 */
#include "setup/setup_check.hpp"

#include <cmath>
#include <optional>

#include "common/error.hpp"
#include "common/text.hpp"
#include "input/deck.hpp"
#include "input/text_file.hpp"
#include "host/stability.hpp"
#include "host/umat_library.hpp"
#include "platform/platform.hpp"

namespace viscohyper::driver {
namespace {

// A *MATERIAL card and what its definition holds, wherever in the definition
// each card stands (the solver accepts *DEPVAR before or after *USER MATERIAL).
struct MaterialCard {
  // As spelled in the deck; empty when the card has no NAME parameter.
  std::string name;
  int line = 0;
  bool user_material = false;
  // Empty until a *DEPVAR card is followed by a whole number.
  std::optional<long> depvar;
  // The line of the card at first, then that of its data line, so a message can point to the
  // number itself.
  int depvar_line = 0;
};

// Reads the text line by line in deck order. A *MATERIAL card opens a new entry, and the later
// cards are credited to the latest entry, which is why those before the first material are
// ignored.
std::vector<MaterialCard> material_cards(std::string_view text) {
  std::vector<MaterialCard> cards;
  int number = 0;
  std::size_t begin = 0;
  // Set between a *DEPVAR card and its data line, to know that the next plain line holds the
  // count.
  bool expect_depvar = false;
  while (begin <= text.size()) {
    std::size_t end = text.find('\n', begin);
    // The last line may lack a newline; it then runs to the end of the text.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_line(text.substr(begin, end - begin));
    ++number;
    // A comment is skipped without touching the expectation, so one standing between *DEPVAR and
    // its number does no harm.
    const bool comment = line.starts_with("**");
    if (!comment && line.starts_with('*')) {
      // A new keyword ends the wait: a *DEPVAR without a data line must not take its count from
      // another card's data.
      expect_depvar = false;
      const std::string card = upper(line);
      std::string keyword;
      // Takes the text between the star and the first comma and drops blanks, so "*User Material,
      // constants=11" compares as USERMATERIAL. The comma's position less one is the length, as
      // the star is left out.
      for (const char c : card.substr(1, card.find(',') == std::string::npos ? std::string::npos : card.find(',') - 1))
        if (c != ' ' && c != '\t') keyword += c;
      if (keyword == "MATERIAL") {
        MaterialCard m;
        m.line = number;
        // Parameters are read from the line as written, not from its upper-case copy, so that
        // messages quote the name the user typed.
        const std::string original(line);
        std::size_t comma = original.find(',');
        while (comma != std::string::npos) {
          const std::size_t next = original.find(',', comma + 1);
          const std::string field(trim_line(std::string_view(original).substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1)));
          const std::size_t eq = field.find('=');
          // Only the parameter's key is compared without regard to case: "Name = @ViscoHyper" is
          // accepted and yields "@ViscoHyper".
          if (eq != std::string::npos && upper(trim_line(std::string_view(field).substr(0, eq))) == "NAME")
            m.name = std::string(trim_line(std::string_view(field).substr(eq + 1)));
          comma = next;
        }
        cards.push_back(m);
      } else if (!cards.empty() && keyword == "USERMATERIAL") {
        cards.back().user_material = true;
      } else if (!cards.empty() && keyword == "DEPVAR") {
        expect_depvar = true;
        cards.back().depvar_line = number;
      }
    } else if (!comment && expect_depvar && !line.empty()) {
      // Only the field before the first comma counts, so "24," and "24, 1" both give 24.
      const std::string first(trim_line(line.substr(0, line.find(','))));
      char* end_of_number = nullptr;
      const long value = std::strtol(first.c_str(), &end_of_number, 10);
      // The whole field must be a number: strtol stops at the x of "24x", and the count then stays
      // empty.
      if (end_of_number && *end_of_number == '\0' && !first.empty()) cards.back().depvar = value;
      cards.back().depvar_line = number;
      expect_depvar = false;
    }
    // Leaves after the last line. Stepping past the end when a newline closes the text gives one
    // more, empty line, which does nothing.
    if (end == text.size()) break;
    begin = end + 1;
  }
  return cards;
}

// Appends findings to a report it refers to but does not own, so the report must outlive it. The
// order of the calls is the order in which the findings are printed.
class Checker {
 public:
  explicit Checker(SetupReport& report) : report_(report) {}
  void ok(const std::string& text) { report_.findings.push_back({Severity::ok, text}); }
  void note(const std::string& text) { report_.findings.push_back({Severity::note, text}); }
  void warning(const std::string& text) { report_.findings.push_back({Severity::warning, text}); }
  void problem(const std::string& text) { report_.findings.push_back({Severity::problem, text}); }

 private:
  SetupReport& report_;
};

std::string at_line(const std::string& deck, int line) { return deck + ":" + std::to_string(line); }

// Where the library the solver cannot find might be after all, to say what to change.
void library_hints(Checker& check, const HostMaterialName& name, const std::vector<SearchPlace>& places) {
  // Looks first for a file that differs only by case in the searched directories, then for a copy
  // installed near this program. It stops at the first hit, so at most one hint is given.
  const std::string file = name.library_file();
  const std::string variable(search_path_variable());
  for (const auto& place : places) {
    // With an error code the iterator of a missing or unreadable directory is simply empty;
    // without it, opening one would throw and end the diagnosis.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(place.directory, error)) {
      const std::string found = entry.path().filename().string();
      // An exact match is excluded: the hint concerns spelling, and the advice to add a copy under
      // the right name would make no sense for it.
      if (found != file && lower(found) == lower(file)) {
        check.note("found " + entry.path().string() + ", but the solver upper-cases the material name and looks for " +
                   file + " exactly: add a copy or link named " + file + " beside it");
        return;
      }
    }
  }
  const auto executable = platform::executable_path();
  if (executable.empty()) return;
  // Beside the executable, or in the lib directory next to its own. Normalising turns bin/../lib
  // into lib, so the path shown can be copied as it is.
  for (const auto& candidate :
       {executable.parent_path() / file, (executable.parent_path() / ".." / "lib" / file).lexically_normal()}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) {
      check.note(file + " is installed at " + candidate.string() + ": put " + candidate.parent_path().string() +
                 " on " + variable + " before starting the solver");
      return;
    }
  }
}

// Reports each unfit constant separately, so that one pass shows them all. The prefix names the
// temperature when the material has several sets and is empty otherwise.
void check_constants(Checker& check, const Constants& c, const std::string& where) {
  // Indexed with the same G1 and TAU1 offsets as the constants, so the order here must follow
  // theirs.
  const char* names[] = {"w1_0", "w1_1", "w1_2", "w2_0", "g1", "g2", "g3", "tau1", "tau2", "tau3", "bulk"};
  bool all_good = true;
  for (int n = 0; n < 3; ++n) {
    const double g = c[G1 + n], tau = c[TAU1 + n];
    const std::string branch = "branch " + std::to_string(n + 1);
    if (g < 0.0) {
      check.problem(where + std::string(names[G1 + n]) + " = " + format_number(g) +
                    " is negative: a viscous branch must add stiffness (g ≥ 0); make it 0 or positive");
      all_good = false;
    }
    if (tau < 0.0) {
      check.problem(where + std::string(names[TAU1 + n]) + " = " + format_number(tau) +
                    " is negative: relaxation times must be positive");
      all_good = false;
    } else if (tau == 0.0) {
      // Zero is a warning and not a problem, because it switches the branch off. A non-zero g is
      // mentioned along with it, as the user may expect it to act.
      check.warning(where + std::string(names[TAU1 + n]) + " = 0 disables " + branch +
                    (g != 0.0 ? " (its " + std::string(names[G1 + n]) + " = " + format_number(g) + " has no effect)" : "") +
                    "; give it a positive relaxation time if it should act");
      all_good = false;
    }
  }
  // For example, w1_0 = 0.3 and w2_0 = 0.1 give 0.8.
  const double mu0 = 2.0 * (c[W1_0] + c[W2_0]);
  // Written as a negation so that NaN, which fails every ordered comparison, is reported too.
  if (!(mu0 > 0.0)) {
    check.problem(where + "initial shear modulus 2(w1_0 + w2_0) = " + format_number(mu0) +
                  " is not positive: the material has no shear stiffness at rest");
    all_good = false;
  }
  if (!(c[BULK] > 0.0)) {
    check.problem(where + "bulk = " + format_number(c[BULK]) +
                  " is not positive: the solver has no hybrid elements, so the bulk modulus must be finite and positive");
    all_good = false;
  } else if (mu0 > 0.0 && c[BULK] / mu0 > DOCTOR_MAX_BULK_RATIO) {
    check.warning(where + "K/μ0 = " + format_significant(c[BULK] / mu0, 3) +
                  " is above 1e4: without hybrid elements nearly incompressible elements lock and the equations "
                  "are badly conditioned; a bulk modulus of about " +
                  format_significant(1e3 * mu0, 2) + " (K/μ0 = 1000) is usually close enough to incompressible");
  }
  // The division is defined here: a modulus that is not positive has cleared the flag.
  if (all_good) check.ok(where + "constants: g ≥ 0, τ > 0, bulk > 0, K/μ0 = " + format_significant(c[BULK] / mu0, 3));
}

// Judges the long-term response of each loading mode and sorts the limits it meets into two lists:
// real instability, which is a problem, and load paths that could not be followed, which are only
// a warning.
void check_stability(Checker& check, const UmatLibrary& library, const Constants& c, const std::string& where) {
  Material material;
  material.constants = c;
  // Nothing is said here because check_constants, called first, has already reported these values.
  if (!(2.0 * (c[W1_0] + c[W2_0]) > 0.0) || !(c[BULK] > 0.0)) return;
  std::vector<std::string> unstable, lost;
  for (const auto& entry : stability_ranges(library, material)) {
    const StretchRange& r = entry.long_term;
    const std::string mode(mode_name(entry.mode));
    // Unstable at the reference state means there is no stable interval around it, so its bounds
    // are not looked at.
    if (!r.stable_at_reference) {
      unstable.push_back(mode + " loading already at λ = 1");
      continue;
    }
    // A lost load path (the iterations failed) is no proof of instability.
    if (r.lower > DOCTOR_STRETCH_MIN)
      (r.lower_lost ? lost : unstable).push_back(mode + " compression below λ = " + format_significant(r.lower, 3));
    // A bound short of the examined limit means stability ended inside the range. With a limit of
    // 3, an upper bound of 2.1 is listed and one of 3 is not.
    if (r.upper < DOCTOR_STRETCH_MAX)
      (r.upper_lost ? lost : unstable).push_back(mode + " tension beyond λ = " + format_significant(r.upper, 3));
  }
  auto join = [](const std::vector<std::string>& items) {
    std::string list;
    for (const auto& item : items) list += (list.empty() ? "" : ", ") + item;
    return list;
  };
  if (!lost.empty())
    check.warning(where + "stability not checked in " + join(lost) +
                  ": the driver could not follow the load path there (equilibrium iterations did not converge)");
  const std::string range = format_number(DOCTOR_STRETCH_MIN) + "–" + format_number(DOCTOR_STRETCH_MAX);
  // With lost paths alone the warning above stands by itself; the ok line would claim more than
  // was examined.
  if (unstable.empty()) {
    if (lost.empty())
      check.ok(where + "hyperelastic part stable in uniaxial, equibiaxial and planar loading over λ = " + range);
    return;
  }
  check.problem(where + "the hyperelastic part is unstable (tangent not positive definite) in " + join(unstable) +
                ", within λ = " + range +
                ": elements that reach it lose equilibrium; refit the constants to data of several modes "
                "(viscohyper fit) or keep the model away from those stretches");
}

}  // namespace

// The comparison adds 1 for a match and 0 otherwise.
int SetupReport::count(Severity severity) const {
  int n = 0;
  for (const auto& f : findings) n += f.severity == severity;
  return n;
}

// Once a material is chosen, library, definition and state variables are examined independently,
// so a missing library does not hide a wrong constant. The fallback library serves the stability
// check only.
SetupReport check_setup(const std::filesystem::path& deck_path, const std::string& material,
                        const std::vector<SearchPlace>& places, const std::filesystem::path& fallback_library) {
  SetupReport report;
  report.deck = deck_path.string();
  Checker check(report);
  std::string text;
  try {
    text = read_text_file(deck_path, "deck");
  } catch (const DriverError& error) {
    check.problem(error.what());
    return report;
  }
  // Chosen and the list of candidates point into this vector, so it must stay unchanged until the
  // end of the function.
  const auto cards = material_cards(text);

  // The material the solver hands to a user library.
  const MaterialCard* chosen = nullptr;
  std::string names;
  for (const auto& card : cards) names += (names.empty() ? "" : ", ") + (card.name.empty() ? "(no name)" : card.name);
  // Names are compared without regard to case. The loop does not stop at a match, so the last of
  // several equal names is taken.
  if (!material.empty()) {
    for (const auto& card : cards)
      if (upper(card.name) == upper(material)) chosen = &card;
    if (!chosen) {
      check.problem("the deck has no *MATERIAL, NAME=" + material + (names.empty() ? "" : " (it has " + names + ")"));
      return report;
    }
    if (!names_host_library(chosen->name)) {
      check.problem(at_line(report.deck, chosen->line) + ": *MATERIAL, NAME=" + chosen->name +
                    " does not start with '@', so the solver loads no user-material library for it; name it "
                    "@VISCOHYPER");
      return report;
    }
  } else {
    // Without a given name the choice must be unambiguous: exactly one name with '@' is accepted,
    // and several are listed for the user to choose from.
    std::vector<const MaterialCard*> external;
    for (const auto& card : cards)
      if (names_host_library(card.name)) external.push_back(&card);
    if (external.empty()) {
      check.problem("no *MATERIAL whose name starts with '@'" + (names.empty() ? "" : " (the deck has " + names + ")") +
                    ": the solver calls a user-material library only for such a name; use *MATERIAL, "
                    "NAME=@VISCOHYPER");
      return report;
    }
    if (external.size() > 1) {
      std::string list;
      for (const auto* card : external) list += (list.empty() ? "" : ", ") + card->name;
      check.problem("the deck has several user-library materials (" + list + "); choose one with --material NAME");
      return report;
    }
    chosen = external.front();
  }
  report.material = chosen->name;
  const std::string card_at = at_line(report.deck, chosen->line);

  // The library, as the solver's loader finds it.
  std::optional<UmatLibrary> library;
  // Three nested handlers tell the failures apart: the innermost a library that does not load, the
  // middle one a library that is not found, the outer one a material name that cannot be parsed.
  // In each case the checks further down still run.
  try {
    const HostMaterialName name = parse_host_material_name(chosen->name);
    try {
      const ResolvedLibrary resolved = resolve_host_library(name, places);
      check.ok("library: the solver loads " + resolved.path.string() + " (found through " + resolved.place.origin + ")");
      try {
        const platform::DynamicLibrary loaded(resolved.path);
        const auto symbols = host_function_symbols(name);
        std::optional<std::string> found;
        // The candidates are tried in the order given and the first one exported is kept.
        for (const auto& symbol : symbols)
          if (!found && loaded.symbol(symbol.c_str())) found = symbol;
        if (!found) {
          check.problem(resolved.path.string() + " loads but does not export " + symbols.back() +
                        (name.function ? " (the material name asks for function " + *name.function +
                                             "; this library's routine is umat_: name the material @" +
                                             name.library_base + ")"
                                       : ": it is not a user-material library for this calling convention"));
        } else {
          check.ok("it loads and exports " + *found);
          // Only a library that exports umat_ can drive the stability check. With another routine
          // this stays empty, and the fallback is tried further down.
          if (*found == "umat_") library.emplace(resolved.path);
        }
      } catch (const DriverError& error) {
        check.problem("the library is found but does not load: " + std::string(error.what()) +
                      " (a library built for another system or architecture, or a missing dependency)");
      }
    } catch (const DriverError& error) {
      check.problem(error.what());
      // Only useful when the search failed; a library that was found but did not load never comes
      // here.
      library_hints(check, name, places);
    }
    if (name.id) check.note("@" + name.library_base + "@" + *name.id + ": the id tells apart materials sharing the library");
  } catch (const DriverError& error) {
    check.problem(card_at + ": " + error.what());
  }

  // The material definition.
  if (!chosen->user_material) {
    check.problem(card_at + ": *MATERIAL, NAME=" + chosen->name +
                  " has no *USER MATERIAL card; add *USER MATERIAL, CONSTANTS=11 with the 11 constants");
  } else {
    try {
      // A second, stricter reading of the same text: the scan above only noted that the card
      // exists, whereas this one delivers the constants. A material it does not return is reported
      // as unsuitable.
      const auto materials = read_deck_materials(text, report.deck);
      const DeckMaterial* deck_material = nullptr;
      for (const auto& m : materials)
        if (upper(m.name) == upper(chosen->name)) deck_material = &m;
      if (!deck_material) {
        check.problem(card_at + ": the *USER MATERIAL of " + chosen->name + " is not a mechanical one with 11 constants");
      } else {
        const std::size_t sets = deck_material->constant_sets.size();
        check.ok("*USER MATERIAL (line " + std::to_string(deck_material->line) + "): 11 constants" +
                 (sets > 1 ? ", " + std::to_string(sets) + " temperatures" : ""));
        // Declared outside the branch that fills it, because the pointer below may refer to it
        // throughout the loop over the temperatures.
        std::optional<UmatLibrary> fallback;
        const UmatLibrary* for_stability = library ? &*library : nullptr;
        if (!for_stability && !fallback_library.empty()) {
          try {
            // If this throws, the pointer stays null: the note is not written and stability is
            // left out, while the constants are still checked.
            fallback.emplace(fallback_library);
            for_stability = &*fallback;
            check.note("stability checked with " + fallback_library.string() + ", as the solver's library did not load");
          } catch (const DriverError&) {
          }
        }
        // Each temperature has its own set, and one bad set does not keep the others from being
        // checked.
        for (std::size_t k = 0; k < sets; ++k) {
          const std::string where =
              sets > 1 ? "at temperature " + format_number(deck_material->temperatures[k]) + ": " : "";
          check_constants(check, deck_material->constant_sets[k], where);
          if (for_stability) check_stability(check, *for_stability, deck_material->constant_sets[k], where);
        }
      }
    } catch (const DriverError& error) {
      check.problem(std::string(error.what()));
    }
  }
  // Absence comes first, as the branches below read the value. A count of 20 is then reported at
  // its own line, while 24 or more is accepted.
  if (!chosen->depvar) {
    check.problem(card_at + ": " + chosen->name +
                  " has no *DEPVAR: the material keeps 24 state variables per integration point; add *DEPVAR with 24");
  } else if (*chosen->depvar < STATE_VARIABLE_COUNT) {
    check.problem(at_line(report.deck, chosen->depvar_line) + ": *DEPVAR " + std::to_string(*chosen->depvar) +
                  " is fewer than the 24 state variables the material keeps per point; the history of one point "
                  "would overwrite the next one's: set *DEPVAR to 24");
  } else {
    check.ok("*DEPVAR " + std::to_string(*chosen->depvar) + " (line " + std::to_string(chosen->depvar_line) +
             "): room for the 24 state variables");
  }
  // Nothing in the deck can reveal this case, so the reminder is added whatever the other findings
  // are.
  check.note("a solver built without support for external material libraries ignores @ materials without a clear "
             "error: if results look wrong, check that the solver's log mentions loading " +
             (report.material.empty() ? std::string("the library") : report.material));
  return report;
}

// Prints the findings in the order they were made and closes with a verdict.
std::string format_setup_report(const SetupReport& report) {
  std::string out = "viscohyper doctor: " + report.deck;
  if (!report.material.empty()) out += ", material " + report.material;
  out += "\n";
  for (const auto& f : report.findings) {
    // The tags share one width so that the texts line up, and only a problem is in capitals, to
    // stand out in a long list.
    const char* tag = f.severity == Severity::ok        ? "ok      "
                      : f.severity == Severity::note    ? "note    "
                      : f.severity == Severity::warning ? "warning "
                                                        : "PROBLEM ";
    out += "  " + std::string(tag) + f.text + "\n";
  }
  const int problems = report.count(Severity::problem), warnings = report.count(Severity::warning);
  // Problems alone decide the verdict. Warnings are counted beside it, as in "The setup looks
  // right (1 warning above)."; notes are not counted.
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

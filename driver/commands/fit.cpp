// viscohyper fit INPUT... [--residual absolute|relative] [--bulk K | --poisson NU] [--joint] [--stable]
//                [--stress-unit UNIT] [--time-unit UNIT] [--columns A,B[,C]] [--allow-unstable] [--toml FILE] [--deck FILE]
//                [--plot FILE.png|.svg] [--json FILE|-] [--library PATH]
//                [--tref T] [--shift wlf|arrhenius] [--branches N|auto] [--tolerance SHARE] [--master-csv FILE]
#include <memory>
#include <string>

#include "commands/fit.hpp"

#include "commands/commands.hpp"
#include "fit/fit_command.hpp"

namespace viscohyper::driver {

// Parsing only fills the FitRequest; no file is opened and no library resolved until the callback
// runs, which CLI11 does only when the fit subcommand was given. An option left out leaves its
// field as FitRequest initialised it, so the defaults quoted in the help texts have to agree with
// that type and with run_fit.
void add_fit_command(CLI::App& app) {
  // The request as the options fill it; --library resolved when it runs.
  auto options = std::make_shared<FitRequest>();
  // The --library text as typed, kept apart from the request because options->library receives the
  // path that library_path makes of it. It is shared for the same reason as the request: CLI11
  // writes through the reference after this function has returned.
  auto library = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "fit", "Fit the constants to test data: w1_0..w2_0 to tension curves, g1..g3 and tau1..tau3 to relaxation, "
      "creep and dynamic (DMA) data");
  command
      ->add_option("inputs", options->inputs,
                   "A fit case (.toml) listing the data files, and/or CSV files that declare their test in a comment "
                   "line: '# test = uniaxial' (equibiaxial, planar: columns stretch, nominal stress); "
                   "'# test = relaxation' with '# stretch = 1.5' and '# ramp_time = 0.1' (columns time, nominal "
                   "stress); '# test = creep' with '# stress = 0.5' and '# ramp_time = 0.1' (columns time, stretch); "
                   "'# test = dma' with '# modulus = shear' or 'tensile' (columns frequency [Hz], storage, loss); "
                   "'# test = biaxial' (columns lambda1, lambda2, P1, P2, and a path column where the file holds "
                   "several paths); '# test = simple-shear' (columns gamma, shear stress); or the CSV of "
                   "viscohyper run --csv, whose steps tell the test. Commas, semicolons or tabs and decimal commas are "
                   "sniffed; columns are chosen by header name (a strain column is read as the stretch) or --columns")
      ->required()
      ->type_name("FILE");
  // IsMember turns away other spellings while parsing, so the request carries one of these two
  // words or its initial value.
  command->add_option("--residual", options->residual,
                      "Residual of each point: relative (default; error over the measured stress) or absolute "
                      "(error in nominal stress)")
      ->check(CLI::IsMember({"absolute", "relative"}));
  // The pointer is kept so that --poisson can exclude this option: K is either given directly or
  // derived from Poisson's ratio, and giving both is a parse error.
  auto* bulk = command->add_option("--bulk", options->bulk, "Bulk modulus K, in the stress unit of the data")
                   ->type_name("K")
                   ->check(positive_number());
  // Both ends of the interval are left out because K = 2G(1 + ν) / (3(1 - 2ν)) falls to zero at ν
  // = -1 and grows without bound at ν = 0.5. At the default 0.4999, K is 2 · 1.4999 / 0.0006,
  // about 5000 times the shear modulus G.
  command->add_option("--poisson", options->poisson,
                      "Poisson's ratio from which K follows with the fitted shear modulus (default 0.4999)")
      ->type_name("NU")
      ->check(open_interval(-1.0, 0.5))
      ->excludes(bulk);
  command->add_flag("--joint", options->joint,
                    "After the staged fit, refine all ten constants (K held) together on every curve, and report both");
  command->add_flag("--stable", options->stable,
                    "Hold the hyperelastic constants to ones stable (Drucker) in uniaxial, equibiaxial and planar "
                    "loading over the data's stretches and λ = 0.1–10, and report the misfit against the "
                    "unconstrained optimum");
  command->add_flag("--allow-unstable", options->allow_unstable,
                    "Write the constants even when they are unstable inside the stretch span of the data");
  command->add_option("--toml", options->toml, "Write the constants as a [material] block for viscohyper run")
      ->type_name("FILE");
  command->add_option("--deck", options->deck,
                      "Write a deck fragment: *MATERIAL, *USER MATERIAL, CONSTANTS=11 and *DEPVAR")
      ->type_name("FILE");
  command->add_option("--plot", options->plot, "Plot the data and the fitted material with gnuplot (.png or .svg)")
      ->type_name("FILE");
  command->add_option("--json", options->json,
                      "Write the facts of the report as JSON to FILE ('-': standard output, the report then goes to "
                      "standard error); fields in the README")
      ->type_name("FILE|-");
  command->add_option("--stress-unit", options->units.stress,
                      "The stress unit of the data and the constants (default: the fit case's [units], or what the "
                      "column headers name, e.g. nominal_stress_kPa)")
      ->type_name("UNIT")
      ->check(unit_name());
  command->add_option("--time-unit", options->units.time,
                      "The time unit of the data and the relaxation times (default: the fit case's [units], or what "
                      "the column headers name, e.g. time_s)")
      ->type_name("UNIT")
      ->check(unit_name());
  // The delimiter splits one argument into entries, so "time_s,stress" names two columns. Their
  // order carries the meaning: "3,1" takes the first quantity of the test from column 3 and the
  // second from column 1.
  command
      ->add_option("--columns", options->columns,
                   "The columns of the CSV files to read, by header name or number from 1, in the order of the test's "
                   "columns (stretch or strain, nominal stress; time, stress; frequency, storage, loss; lambda1, "
                   "lambda2, P1, P2; gamma, shear stress); default: chosen by their header names")
      ->delimiter(',')
      ->type_name("A,B[,C[,D]]");
  command->add_option("--tref", options->tref,
                      "Temperature sweeps: the reference temperature of the shift factors and the relaxation times "
                      "(default: the data's temperature nearest the middle of their range)")
      ->type_name("T");
  command->add_option("--shift", options->shift,
                      "Temperature sweeps: the shift law written with the material (default: the better of the two)")
      ->check(CLI::IsMember({"wlf", "arrhenius"}));
  // The limit in the help text, in the check and in its error message comes from MAX_BRANCHES, so
  // all three follow when the constant changes.
  command
      ->add_option("--branches", options->branches,
                   "Viscous branches: N (1 to " + std::to_string(MAX_BRANCHES) +
                       ") or auto, the fewest within 1 % of the best (default: auto for temperature sweeps and data "
                       "over more than four decades of time or frequency, else 3: the three-branch fit)")
      ->type_name("N|auto")
      ->check([](const std::string& value) -> std::string {
        // CLI11 takes an empty string from a check as acceptance and any other text as the error
        // message.
        if (value == "auto") return {};
        // std::stoi throws when the text does not begin with a number or the number overflows int.
        // Both exceptions derive from std::exception and fall through to the same message as a
        // number out of range.
        try {
          std::size_t used = 0;
          const int n = std::stoi(value, &used);
          // Comparing the characters used with the length rejects trailing text: "3x" and "3.5"
          // both parse as 3 but use one character only. "0" parses fully and fails the range
          // instead, while "+3" passes.
          if (used == value.size() && n >= 1 && n <= MAX_BRANCHES) return {};
        } catch (const std::exception&) {
        }
        return "expected auto or a whole number from 1 to " + std::to_string(MAX_BRANCHES) + ", got " + value;
      });
  // A share, not a percentage: 0.01 stands for the 1 % named under --branches, and the upper limit
  // of 10 for 1000 %. Both ends of the range are accepted, so 0 can be asked for.
  command
      ->add_option("--tolerance", options->tolerance,
                   "--branches auto: the fewest terms whose deviation stays within this share of the best "
                   "(default 0.01)")
      ->type_name("SHARE")
      ->check(CLI::Range(0.0, 10.0));
  command->add_option("--master-csv", options->master_csv,
                      "Temperature sweeps and spectra: write the master curve (reduced abscissa, moduli, temperature, "
                      "and the spectrum's moduli) as CSV")
      ->type_name("FILE");
  command->add_option("--library", *library,
                      "Material library exporting umat_ (default: libviscohyper beside this program)")
      ->type_name("PATH");
  // Both pointers are captured by value; a capture by reference would dangle, as the locals are
  // gone when the callback runs.
  command->callback([options, library] {
    // Resolved before run_fit, so a library that cannot be found ends the command before any
    // fitting starts, and the request is complete when it is handed over.
    options->library = library_path(*library);
    run_fit(*options);
  });
}

}  // namespace viscohyper::driver

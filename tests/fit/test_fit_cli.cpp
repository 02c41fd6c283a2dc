// viscohyper fit as a user runs it: the Treloar example with every output,
// CSV files that declare their own test, and a bad file that stops the fit
// with a one-line error and leaves no output behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "input/case_file.hpp"
#include "material/description.hpp"
#include "host/stability.hpp"
#include "fit_support.hpp"

namespace viscohyper::driver {
namespace {

using testing::read_file;
using testing::run_program;
using testing::ScratchDirectory;

// The source directory is compiled in as a string, so the examples are found whatever directory
// the tests are started from.
const std::string EXAMPLE = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/fit.toml";
// Passed to the fit and info runs as --library, so that they use the library under test without
// relying on a search path.
const std::string LIBRARY_OPTION = testing::library_file().string();

TEST(FitCli, TreloarExampleWritesTheMaterialBlockTheDeckAndThePlot) {
  const ScratchDirectory dir;
  // The three outputs are asked for in one run, since the test goes on to compare them with each
  // other.
  const auto toml = dir.path() / "material.toml", deck = dir.path() / "material.inp", png = dir.path() / "fit.png";
  const auto run = run_program(dir, {"fit", EXAMPLE, "--toml", toml.string(), "--deck", deck.string(), "--plot",
                                     png.string(), "--library", LIBRARY_OPTION});
  // Stops the test on failure and prints the program's error text; the files read below exist only
  // after a successful run.
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* expected : {"w1_0", "w1_1", "w1_2", "w2_0", "± ", "uniaxial", "equibiaxial", "planar",
                               "Stability of the long-term material"})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  const std::string image = read_file(png);
  ASSERT_GT(image.size(), 8u);
  // The first eight bytes of a PNG file are a fixed signature. Checking them shows that an image
  // was written, without tying the test to how the plot looks.
  EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The two outputs carry the same constants, and both read back: the
  // deck's as the solver's 20-character fields hold them.
  const Case c = parse_case(read_file(toml) + "[[step]]\nmode = \"uniaxial\"\nstretch = 2\ntime = 1\nincrements = 4\n",
                            toml.string());
  const Constants from_deck = testing::deck_constants(read_file(deck), deck.string());
  // The counts must agree before the loop indexes both lists with the same k.
  ASSERT_EQ(from_deck.size(), c.material.constants.size());
  // The TOML holds the constants at full precision, the deck in fields of limited width. Each TOML
  // value is therefore put through deck_number and read back before comparing, after which exact
  // equality is right and no tolerance is needed.
  for (std::size_t k = 0; k < from_deck.size(); ++k)
    EXPECT_EQ(from_deck[k], std::strtod(deck_number(c.material.constants[k]).c_str(), nullptr)) << "constant " << k + 1;
  // An exact listing also catches a temporary or extra file that the run might leave behind.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fit.png", "material.inp", "material.toml"}));
}

TEST(FitCli, ViscousExampleFitsThreeBranchesAndRefinesJointly) {
  const ScratchDirectory dir;
  const std::string example = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/viscous.toml";
  // The staged fit is run first without --joint, to show that the joint table is absent unless
  // asked for. The second run uses the same example, so the option is the one thing that differs.
  const auto staged = run_program(dir, {"fit", example, "--library", LIBRARY_OPTION});
  ASSERT_EQ(staged.status, 0) << staged.err;
  for (const char* expected : {"  1       g1 ", "  2       g2 ", "  3       g3 ", "ḡ_n", "instantaneous μ∞(1 + Σg)"})
    EXPECT_NE(staged.out.find(expected), std::string::npos) << expected << "\n" << staged.out;
  EXPECT_EQ(staged.out.find("Joint refinement"), std::string::npos);
  const auto joint = run_program(dir, {"fit", example, "--joint", "--library", LIBRARY_OPTION});
  ASSERT_EQ(joint.status, 0) << joint.err;
  for (const char* expected : {"Joint refinement of every constant on every curve (K held)", "staged fit",
                               "joint refinement", "Constants of the joint refinement"})
    EXPECT_NE(joint.out.find(expected), std::string::npos) << expected << "\n" << joint.out;
}

TEST(FitCli, CsvFilesDeclareTheirOwnTest) {
  const ScratchDirectory dir;
  const std::string treloar = std::string(VISCOHYPER_SOURCE_DIR) + "/data/treloar-1944/";
  // The test type is given nowhere on the command line, so it has to come from the comment put in
  // front of the data. In the planar file another comment stands before it: the declaration need
  // not be on the first line.
  const auto uniaxial = dir.write("uniaxial.csv", "# test = uniaxial\n" + read_file(treloar + "uniaxial.csv"));
  const auto planar = dir.write("planar.csv", "# Treloar, pure shear\n# test = planar\n" + read_file(treloar + "planar.csv"));
  // Both options override what the fit would choose itself, and the report must show the effect of
  // each. The bulk modulus is marked "(given)" to tell it from a derived one.
  const auto run = run_program(dir, {"fit", uniaxial.string(), planar.string(), "--residual", "absolute", "--bulk",
                                     "2000", "--library", LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("residuals absolute"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("bulk modulus K = 2000 MPa (K/μ0 = "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(") (given)"), std::string::npos) << run.out;
  // Pure shear alone cannot tell W1 from W2: the fit says so, and the
  // constants it lands on are unstable, so nothing is written.
  const auto alone = run_program(dir, {"fit", planar.string(), "--toml", (dir.path() / "out.toml").string(),
                                       "--library", LIBRARY_OPTION});
  // A fit that ends in unusable constants returns 1 but still prints its report on standard
  // output, which is where the reason is looked for. The directory must hold just the two input
  // files, although --toml was given.
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.out.find("planar (pure shear) tension alone does not tell w1_0 from w2_0"), std::string::npos)
      << alone.out;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"planar.csv", "uniaxial.csv"}));
}

TEST(FitCli, InfoAndFitNameTheStabilityCriterionAlike) {
  const ScratchDirectory dir;
  const auto info = run_program(dir, {"info", "--library", LIBRARY_OPTION});
  const auto fit = run_program(dir, {"fit", EXAMPLE, "--library", LIBRARY_OPTION});
  ASSERT_EQ(info.status, 0) << info.err;
  ASSERT_EQ(fit.status, 0) << fit.err;
  // Both outputs are compared with the one constant STABILITY_CRITERION, so rewording the
  // criterion in one command alone fails here. The last check keeps a different description of the
  // criterion out of the fit's report.
  EXPECT_NE(info.out.find(std::string("Stability (") + STABILITY_CRITERION), std::string::npos) << info.out;
  EXPECT_NE(fit.out.find(std::string("Stability of the long-term material (") + STABILITY_CRITERION),
            std::string::npos)
      << fit.out;
  EXPECT_EQ(fit.out.find("positive definite"), std::string::npos) << fit.out;
}

// Moduli from another tool, relative to the instantaneous modulus, held while
// the hyperelastic part is fitted: the report shows both forms, the outputs
// this material's.
TEST(FitCli, ViscousConstantsFromAnotherToolAreConvertedAndShownInBothForms) {
  const ScratchDirectory dir;
  const std::string treloar = std::string(VISCOHYPER_SOURCE_DIR) + "/data/treloar-1944/";
  // The moduli add up to 0.2 + 0.15 + 0.05 = 0.4, which leaves 0.6 of the instantaneous modulus in
  // the long term. Relative to the long-term modulus they become 0.2/0.6 = 0.333333, 0.25 and
  // 0.083333. The relaxation times 0.1, 1 and 10 are not changed by the conversion.
  const auto fit_case = dir.write(
      "fit.toml", "[material]\nviscous = [0.2, 0.15, 0.05, 0.1, 1, 10]\nprony = \"instantaneous\"\n"
                  "[[test]]\nmode = \"uniaxial\"\nfile = \"" + treloar + "uniaxial.csv\"\n"
                  "[[test]]\nmode = \"equibiaxial\"\nfile = \"" + treloar + "equibiaxial.csv\"\n");
  const auto toml = dir.path() / "material.toml";
  const auto run = run_program(dir, {"fit", fit_case.string(), "--toml", toml.string(), "--library", LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* expected :
       {"Viscous part, held as given (converted from ḡ_n relative to the instantaneous modulus)",
        "g1 0.333333    held", "0.2       tau1 0.1 ", "0.15      tau2 1 ", "0.05      tau3 10 "})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  const Case c = parse_case(read_file(toml) + "[[step]]\nmode = \"uniaxial\"\nstretch = 2\ntime = 1\nincrements = 4\n",
                            toml.string());
  // Compared almost to the last bit, which the six digits shown in the report could not satisfy:
  // the written block must carry the converted values in full.
  EXPECT_DOUBLE_EQ(c.material.constants[G1], 0.2 / 0.6);
  EXPECT_DOUBLE_EQ(c.material.constants[G2], 0.15 / 0.6);
  EXPECT_DOUBLE_EQ(c.material.constants[G3], 0.05 / 0.6);
}

// Creep and dynamic data from files, with every panel of the plot.
TEST(FitCli, CreepAndDynamicFilesFitAndPlot) {
  const ScratchDirectory dir;
  const std::string examples = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/";
  const auto png = dir.path() / "fit.png";
  // The fragments looked for below end in a space where a bare word could match elsewhere in the
  // report. They cover the creep curve's stretch and the storage, loss and tan δ of the dynamic
  // data.
  const auto run = run_program(dir, {"fit", examples + "creep-dma.toml", "--plot", png.string(), "--library",
                                     LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* expected : {"creep", "dma", "stretch ", "storage ", "loss ", "tan δ "})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  const std::string image = read_file(png);
  ASSERT_GT(image.size(), 8u);
  EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

bool has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// fit --json: the facts of the report, the same numbers at full precision.
TEST(FitCli, JsonCarriesTheFactsOfTheReport) {
  // JSON on standard output moves the report to standard error, so one run yields both forms and
  // the numbers can be compared without a second fit. Where the report rounds, the test rounds the
  // JSON number in the same way and looks for the result.
  const ScratchDirectory dir;
  const std::string example = std::string(VISCOHYPER_SOURCE_DIR) + "/examples/fit-treloar/viscous.toml";
  const auto run = run_program(dir, {"fit", example, "--joint", "--json", "-", "--library", LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& text = run.err;  // the report, with the JSON on standard output
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["schema_version"], 1);
  EXPECT_EQ(j["command"], "fit");
  EXPECT_EQ(j["case"], example);
  EXPECT_EQ(j["units"], (nlohmann::json{{"stress", "MPa"}, {"time", "s"}}));
  EXPECT_EQ(j["unit_origins"]["stress"], "[units] of " + example);
  EXPECT_EQ(j["residual"]["kind"], "relative");
  // The count is asserted because the next line takes the fourth entry, the relaxation curve held
  // at stretch 2.
  ASSERT_EQ(j["data"].size(), 4u);
  EXPECT_EQ(j["data"][3]["relaxation"]["stretch"], 2.0);
  EXPECT_TRUE(has(text, "wrote standard output")) << text;

  // The result's constants: the report's last line, to the last digit.
  std::string last = text.substr(0, text.rfind("\nwrote"));
  // The line before "wrote ..." holds the constants. Adding 3 to the position of its newline skips
  // the newline and the two spaces of indentation, so that the text starts at the first number.
  last = last.substr(last.rfind('\n') + 3);
  // Walks along the line, one constant at a time: the front must be the full-precision form of the
  // next value, which is then cut off with the two characters of the separator. This checks the
  // order as well as the values.
  for (int k = 0; k < CLASSIC_CONSTANT_COUNT; ++k) {
    const double value = j["constants"][CLASSIC_NAMES[k]];
    EXPECT_TRUE(last.starts_with(format_number(value))) << CLASSIC_NAMES[k] << ": " << last;
    // No separator follows the last number, so cutting its length plus two would go past the end,
    // where substr throws. The minimum leaves an empty string instead.
    last = last.substr(std::min(last.size(), format_number(value).size() + 2));
  }
  // Each joint estimate with its standard error, as the joint table prints them.
  for (int k = W1_0; k <= TAU3; ++k) {
    const std::string name(CLASSIC_NAMES[k]);
    const double value = j["joint"]["constants"][name], error = j["joint"]["standard_errors"][name];
    EXPECT_EQ(j["joint"]["origins"][name], "fitted");
    // The unit follows from the position of the constant, so the enumeration must stay in the
    // order of w, g and tau: those before G1 are stresses, those from TAU1 on are times, and the g
    // between them have no unit.
    const std::string unit = k < G1 ? " MPa" : k >= TAU1 ? " s" : "";
    EXPECT_TRUE(has(text, format_significant(value, 6) + unit)) << name;
    // The opening bracket after the error makes the match end at the full number; without it "±
    // 0.01" would also be found in "± 0.012".
    EXPECT_TRUE(has(text, "± " + format_significant(error, 2) + " (")) << name;
  }
  // The error on every curve, staged and joint.
  for (const char* stage : {"staged", "joint"})
    for (const auto& curve : j[stage]["curves"])
      EXPECT_TRUE(has(text, format_significant(curve["rms"], 3) + " MPa (" +
                                format_significant(100.0 * curve["rms_relative"].get<double>(), 3) + " %)"))
          << stage << " " << curve["file"];
  // Stability verdicts over the data's span.
  EXPECT_EQ(j["stability"]["checked"], (nlohmann::json{1.0, 7.6}));
  // The stretch span comes from the data, 1 to 7.6 here. A mode must be stable in the JSON and
  // also be named in the text.
  for (const auto& mode : j["stability"]["modes"]) {
    EXPECT_EQ(mode["stable"], true);
    EXPECT_TRUE(has(text, "  " + mode["mode"].get<std::string>())) << mode;
  }
  EXPECT_TRUE(j["findings"].empty());
}

// Findings carry the numbers they rest on; a fit whose constants are not fit
// to use writes nothing, the JSON included.
TEST(FitCli, JsonFindingsAndNoConstantsWrittenForUnstableOnes) {
  const ScratchDirectory dir;
  const std::string data = std::string(VISCOHYPER_SOURCE_DIR) + "/tests/fit/data/";
  const auto json = dir.path() / "fit.json";
  const auto timed = run_program(dir, {"fit", data + "relaxation-timed-from-hold.toml", "--json", json.string(),
                                       "--library", LIBRARY_OPTION});
  ASSERT_EQ(timed.status, 0) << timed.err;
  const auto j = nlohmann::json::parse(read_file(json));
  ASSERT_FALSE(j["findings"].empty());
  // The finding names the data file, not the case file, as its subject, and gives the ramp time
  // 0.1 as a number so that a script need not take it from the message. The message itself must
  // appear word for word as a bullet in the report.
  const auto& f = j["findings"][0];
  EXPECT_EQ(f["kind"], "ramp_time_base");
  EXPECT_EQ(f["subject"], data + "relaxation-timed-from-hold.csv");
  EXPECT_EQ(f["values"]["ramp_time"], 0.1);
  EXPECT_TRUE(has(timed.out, "  - " + f["message"].get<std::string>() + "\n")) << timed.out;
  // Constants held as given have no standard error.
  const auto held = run_program(dir, {"fit", data + "creep-beyond-tension.toml", "--json", "-", "--library",
                                      LIBRARY_OPTION});
  ASSERT_EQ(held.status, 0) << held.err;
  const auto h = nlohmann::json::parse(held.out);
  EXPECT_EQ(h["hyperelastic_source"], "held");
  EXPECT_EQ(h["staged"]["origins"]["w1_0"], "held");
  EXPECT_TRUE(h["staged"]["standard_errors"]["w1_0"].is_null());
  EXPECT_EQ(h["bulk"]["source"], "given");

  // The first run wrote a file of this name. It has to go, or its presence after the failing run
  // would prove nothing.
  std::filesystem::remove(json);
  const auto planar = dir.write("planar.csv", "# test = planar\n" + read_file(std::string(VISCOHYPER_SOURCE_DIR) +
                                                                          "/data/treloar-1944/planar.csv"));
  // Unstable constants are not written, but the report is: its JSON carries
  // the verdict that stopped the fit.
  const auto toml = dir.path() / "fit.toml";
  const auto unstable = run_program(
      dir, {"fit", planar.string(), "--json", json.string(), "--toml", toml.string(), "--library", LIBRARY_OPTION});
  EXPECT_EQ(unstable.status, 1);
  // Of the two outputs asked for, the report's JSON is there and the material block is not: a file
  // with constants could be used by mistake, while the JSON explains why there are none.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fit.json", "planar.csv"}));
  const auto u = nlohmann::json::parse(read_file(json));
  EXPECT_EQ(u["stability"]["unstable_inside_data"], true);
}

// Treloar's uniaxial curve as a spreadsheet saves it ("CSV UTF-8": a
// byte-order mark, CR-LF), the stresses in `unit` (scaled by `factor` from MPa).
std::string spreadsheet_csv(const std::string& header, double factor) {
  std::istringstream treloar(read_file(std::string(VISCOHYPER_SOURCE_DIR) + "/data/treloar-1944/uniaxial.csv"));
  // The three leading bytes are the UTF-8 byte-order mark. They stand right before "# test", so a
  // reader that does not skip them would miss the declaration of the test. The new header replaces
  // that of the source file, whose first line is dropped below.
  std::string line, text = "\xEF\xBB\xBF# test = uniaxial\r\n" + header + "\r\n";
  std::getline(treloar, line);
  while (std::getline(treloar, line)) {
    const auto comma = line.find(',');
    // Lines without a comma, such as an empty one at the end, carry no data point and are left
    // out.
    if (comma == std::string::npos) continue;
    // The stretch is copied as text and stays identical in both units, while the stress is scaled:
    // 0.5 with a factor of 1000 becomes 500. Differences between two fits thus come from the
    // stress alone.
    text += line.substr(0, comma) + "," + format_number(std::stod(line.substr(comma + 1)) * factor) + "\r\n";
  }
  return text;
}

// Fitted in kPa, the constants are the MPa fit's times 1000 (relative
// residuals and K from Poisson's ratio scale with the stress), and every
// output says kPa.
TEST(FitCli, SpreadsheetCsvInKilopascalsIsFittedInKilopascals) {
  const ScratchDirectory dir;
  const auto kpa = dir.write("kpa.csv", spreadsheet_csv("stretch,nominal_stress_kPa", 1000.0));
  const auto mpa = dir.write("mpa.csv", spreadsheet_csv("stretch,nominal_stress_MPa", 1.0));
  const auto toml = dir.path() / "m.toml", deck = dir.path() / "m.inp", svg = dir.path() / "fit.svg";
  const auto in_kpa = run_program(dir, {"fit", kpa.string(), "--toml", toml.string(), "--deck", deck.string(), "--plot",
                                        svg.string(), "--library", LIBRARY_OPTION});
  ASSERT_EQ(in_kpa.status, 0) << in_kpa.err;
  // With "--toml -" the material block is alone on standard output and can be parsed as it stands;
  // the report goes to standard error.
  const auto in_mpa = run_program(dir, {"fit", mpa.string(), "--toml", "-", "--library", LIBRARY_OPTION});
  ASSERT_EQ(in_mpa.status, 0) << in_mpa.err;
  // Turns a written block back into constants, so that the fits are compared through what they
  // give the user and not through rounded report figures.
  const auto constants_of = [](const std::string& block) {
    return parse_case(block + "[[step]]\nmode = \"uniaxial\"\nstretch = 2\ntime = 1\nincrements = 4\n", "m.toml")
        .material.constants;
  };
  const Constants k = constants_of(read_file(toml)), m = constants_of(in_mpa.out);
  // These five slots have the dimension of a stress and must scale by 1000. The tolerance is
  // relative to the value, since a fixed one would be too strict or too loose across constants of
  // different size.
  for (const int slot : {W1_0, W1_1, W1_2, W2_0, BULK}) EXPECT_NEAR(k[slot], 1000.0 * m[slot], 1e-6 * std::abs(k[slot])) << slot;
  for (const char* expected : {"units: stress in kPa (the data's column headers)", " kPa  ", "μ0 = 2(w1_0 + w2_0) = "})
    EXPECT_NE(in_kpa.out.find(expected), std::string::npos) << expected << "\n" << in_kpa.out;
  // One leftover label is enough to mislead, so the report, the TOML, the deck and the plot are
  // searched in full for the other unit. The fragments above show that kPa was printed; this shows
  // that nothing else was.
  for (const std::string& text : {in_kpa.out, read_file(toml), read_file(deck), read_file(svg)})
    EXPECT_EQ(text.find("MPa"), std::string::npos) << text;
  EXPECT_NE(read_file(toml).find("# stresses in kPa, times in the time unit of the data\n"), std::string::npos);
  EXPECT_NE(read_file(deck).find("** stresses in kPa, times in the time unit of the data\n"), std::string::npos);
  EXPECT_NE(read_file(svg).find("[kPa]"), std::string::npos);

  // Declared in MPa, the kPa data are converted: the MPa fit's constants,
  // and the report says so.
  const auto converted = run_program(dir, {"fit", kpa.string(), "--stress-unit", "MPa", "--toml", "-", "--library",
                                           LIBRARY_OPTION});
  ASSERT_EQ(converted.status, 0) << converted.err;
  const Constants c = constants_of(converted.out);
  for (const int slot : {W1_0, W1_1, W1_2, W2_0, BULK}) EXPECT_NEAR(c[slot], m[slot], 1e-6 * std::abs(m[slot])) << slot;
  EXPECT_NE(converted.err.find(kpa.string() + ": stresses converted from kPa to MPa (× 0.001)\n"), std::string::npos)
      << converted.err;
}

TEST(FitCli, NothingClaimsAUnitTheDataDoNotDeclare) {
  const ScratchDirectory dir;
  // The column is headed "stress" without a unit, and the numbers are those of the MPa file. A
  // guess at MPa would thus happen to be right, and must still not be printed.
  const auto bare = dir.write("bare.csv", spreadsheet_csv("stretch,stress", 1.0));
  const auto svg = dir.path() / "fit.svg";
  const auto run = run_program(dir, {"fit", bare.string(), "--plot", svg.string(), "--toml", "-", "--library",
                                     LIBRARY_OPTION});
  ASSERT_EQ(run.status, 0) << run.err;
  // Looks for a time unit too: " s)" would be seconds in brackets, which these data do not declare
  // either.
  for (const std::string& text : {run.out, run.err, read_file(svg)}) {
    EXPECT_EQ(text.find("MPa"), std::string::npos) << text;
    EXPECT_EQ(text.find(" s)"), std::string::npos) << text;
  }
  EXPECT_NE(run.err.find("units: stresses in the stress unit of the data; declare units"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("# stresses in the stress unit of the data, times in the time unit of the data\n"),
            std::string::npos) << run.out;
  EXPECT_NE(read_file(svg).find("[stress unit of the data]"), std::string::npos);
  // A declared unit the fitted modulus does not fit: the hint of run and info.
  const auto pa = run_program(dir, {"fit", bare.string(), "--stress-unit", "Pa", "--library", LIBRARY_OPTION});
  ASSERT_EQ(pa.status, 0) << pa.err;
  EXPECT_NE(pa.out.find("units: stress in Pa (--stress-unit)"), std::string::npos) << pa.out;
  EXPECT_NE(pa.out.find("  - μ0 = 0.4153 Pa (4.15e-07 MPa) is far below"), std::string::npos) << pa.out;
}

TEST(FitCli, BadDataStopsWithOneLineAndNoOutputs) {
  const ScratchDirectory dir;
  const auto bad = dir.write("bad.csv", "# test = uniaxial\n1.1,0.1\n1.2\n1.3,0.3\n1.4,0.4\n");
  const auto run = run_program(dir, {"fit", bad.string(), "--toml", (dir.path() / "out.toml").string(), "--deck",
                                     (dir.path() / "out.inp").string(), "--library", LIBRARY_OPTION});
  EXPECT_EQ(run.status, 1);
  // The whole of standard error is compared, not a fragment, so a second message or a trace after
  // the first would fail the test.
  EXPECT_EQ(run.err, "viscohyper: error: " + bad.string() + ":3: expected 2 columns (stretch, nominal stress), found 1 (fields separated by commas)\n");
  // Two outputs were asked for and neither may exist, not even empty: the data must be found bad
  // before an output file is opened or else the file be removed again.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"bad.csv"});
}

}  // namespace
}  // namespace viscohyper::driver

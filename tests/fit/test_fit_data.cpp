// Reading test curves: declarations in '#' comments or a fit case, and the
// one-line errors (file and line) for data that cannot be fitted.
#include <gtest/gtest.h>

#include <cmath>

#include "common/error.hpp"
#include "driver_support.hpp"
#include "input/measurements.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {

using testing::ScratchDirectory;

using testing::error_of;
// Pins that a header row is told from data by its text and that the stretches may fall from row to
// row, as they do in compression. Reading stays in file order, so the smallest stretch is the last
// point rather than being sorted to the front.
TEST(FitData, ReadsDeclarationHeaderRowAndDecreasingStretches) {
  const TestCurve c = parse_test_curve(
      "# Uniaxial compression, specimen 3\n# test = uniaxial\nstretch,nominal_stress_MPa\n0.9, -0.1\n0.8,-0.25\n\n0.7,-0.5\n",
      "c.csv");
  EXPECT_EQ(c.kind, TestKind::uniaxial);
  ASSERT_EQ(c.points.size(), 3u);
  EXPECT_EQ(c.points[2].x, 0.7);
  EXPECT_EQ(c.points[2].measured, -0.5);
  EXPECT_EQ(c.points[2].line, 7);
}

// "CSV UTF-8" as spreadsheet programs save it: a byte-order mark before the
// first line, CR-LF line ends.
TEST(FitData, ReadsSpreadsheetCsv) {
  // The byte-order mark stands directly before the '#', so it has to be dropped before the line is
  // tested for being a comment; otherwise the declaration would be lost. The last row also tries a
  // leading plus sign and a capital E in the exponent.
  const TestCurve c = parse_test_curve("\xEF\xBB\xBF# test = planar\r\nstretch,stress\r\n1.1,0.1\r\n1.2,+2.0E-1\r\n", "s.csv");
  EXPECT_EQ(c.kind, TestKind::planar);
  ASSERT_EQ(c.points.size(), 2u);
  EXPECT_EQ(c.points[1].measured, 0.2);
  EXPECT_EQ(c.points[1].line, 4);
}

// A relaxation curve takes its conditions from the comments, since its rows hold only time and
// stress. The declarations here mix '=' and ':' as separators, and both must be accepted.
TEST(FitData, RelaxationNeedsHeldStretchAndRampTime) {
  // There is no header row, so the columns are taken in their default order, time then stress. The
  // first time is 0, which is allowed: times count from the start of the ramp, and only negative
  // ones are refused.
  const TestCurve c = parse_test_curve(
      "# test = relaxation\n# stretch = 1.5\n# ramp_time: 0.2\n# loading = planar\n0,0\n0.2,1\n10,0.8\n", "r.csv");
  EXPECT_EQ(c.kind, TestKind::relaxation);
  EXPECT_EQ(c.relaxation.loading, TestKind::planar);
  EXPECT_EQ(c.relaxation.stretch, 1.5);
  EXPECT_EQ(c.relaxation.ramp_time, 0.2);
}

// Two tests whose points are laid out differently from a tension curve: creep measures a stretch
// under a held stress, and a dma row carries a second measured value.
TEST(FitData, CreepAndDynamicTestsDeclareTheirLoading) {
  const TestCurve creep = parse_test_curve(
      "# test = creep\n# stress = 0.5\n# ramp_time = 0.1\ntime_s,stretch\n0,1\n0.1,1.4\n10,1.6\n", "c.csv");
  EXPECT_EQ(creep.kind, TestKind::creep);
  EXPECT_EQ(creep.creep.stress, 0.5);
  // ramp_time() is asked of the curve rather than of its creep part, so this checks that the
  // shared accessor finds the value for a creep test as well.
  EXPECT_EQ(creep.ramp_time(), 0.1);
  ASSERT_EQ(creep.points.size(), 3u);
  // In creep the roles swap: the held stress is the declaration and the measured value is the
  // stretch, here 1.6 at 10 s. Code that takes measured for a stress must look at the kind first.
  EXPECT_EQ(creep.points[2].measured, 1.6);
  // Frequencies may run down as well as up; three columns.
  const TestCurve dma =
      parse_test_curve("# test = dma\n# modulus = tensile\nf_Hz,E1,E2\n100,3,0.4\n10,2.5,0.3\n", "d.csv");
  EXPECT_EQ(dma.kind, TestKind::dma);
  EXPECT_EQ(dma.modulus, DynamicModulus::tensile);
  ASSERT_EQ(dma.points.size(), 2u);
  // The row at 100 Hz comes first in the file and stays first, so falling frequencies are kept in
  // file order and not sorted. The storage modulus goes to measured and the loss modulus to loss.
  EXPECT_EQ(dma.points[0].x, 100.0);
  EXPECT_EQ(dma.points[0].measured, 3.0);
  EXPECT_EQ(dma.points[0].loss, 0.4);
}

// A declaration can come from outside the file, with origin saying where it was made. It fills in
// what the file leaves out, but it does not override the file: two different answers are an error,
// not a matter of precedence.
TEST(FitData, DeclarationFromAFitCaseMustAgreeWithTheFile) {
  TestDeclaration declared;
  declared.kind = TestKind::planar;
  declared.origin = "fit.toml:4";
  // With neither a comment nor a header in the text, the kind can come only from the declaration
  // passed in. The same text without one is the NoDeclaration error below.
  EXPECT_EQ(parse_test_curve("1.1,0.1\n", "p.csv", declared).kind, TestKind::planar);
  // The message names both places, the file's own line and the origin of the outside declaration,
  // so the user can see which of the two to correct.
  EXPECT_EQ(error_of([&] { parse_test_curve("# test = uniaxial\n1.1,0.1\n", "p.csv", declared); }),
            "p.csv:1: test = uniaxial here, but fit.toml:4 says planar");
}

// One row of the error table. The members are plain pointers to string literals, which live for
// the whole program, so the rows can be copied into the parameter generator without any ownership
// to look after.
struct BadFile {
  const char* name;
  const char* text;
  const char* message;  // the whole one-line error
};

// Empty on purpose: it only ties the parameter type to the suite, and the single test body below
// runs once for each row of the table.
class FitDataErrors : public ::testing::TestWithParam<BadFile> {};

TEST_P(FitDataErrors, NameFileAndLine) {
  const BadFile& bad = GetParam();
  // The whole text is compared, so the wording, the quoted value and the line number are all fixed
  // here; rewording a message in the parser means changing its row. If the text parses without an
  // error, error_of returns "(no error)" and the mismatch shows that.
  EXPECT_EQ(error_of([&] { parse_test_curve(bad.text, "data.csv"); }), bad.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitDataErrors,
    ::testing::Values(
        BadFile{"MissingColumn", "# test = uniaxial\nstretch,stress\n1.1,0.2\n1.2\n",
                "data.csv:4: expected 2 columns (stretch, nominal stress), found 1 (fields separated by commas)"},
        BadFile{"OneColumnFirst", "# test = dma\n# modulus = shear\n0\n0.1,1,0.1\n",
                "data.csv:3: expected 3 columns (frequency [Hz], storage modulus, loss modulus), found 1 (fields "
                "separated by commas)"},
        BadFile{"ExtraColumn", "# test = planar\n1.1,0.2,7\n",
                "data.csv:2: expected 2 columns (stretch, nominal stress), found 3 (fields separated by commas)"},
        BadFile{"NonMonotonicStretch", "# test = uniaxial\n1.1,0.1\n1.3,0.3\n1.2,0.2\n",
                "data.csv:4: stretch 1.2 after 1.3: the stretches must increase (or decrease) from row to row"},
        BadFile{"RepeatedStretch", "# test = equibiaxial\n1.1,0.1\n1.1,0.1\n",
                "data.csv:3: stretch 1.1 after 1.1: the stretches must increase (or decrease) from row to row"},
        BadFile{"NegativeTime", "# test = relaxation\n# stretch = 1.5\n# ramp_time = 0.1\n0.5,1\n-1,2\n",
                "data.csv:5: negative time -1: times start at the beginning of the ramp (t = 0)"},
        BadFile{"TimesOutOfOrder", "# test = relaxation\n# stretch = 1.5\n# ramp_time = 0.1\n1,1\n0.5,2\n",
                "data.csv:5: time 0.5 after 1: the times must increase"},
        BadFile{"NotANumber", "# test = uniaxial\n1.1,0.1\n1.2,abc\n",
                "data.csv:3: the nominal stress must be a number, got \"abc\""},
        BadFile{"NonPositiveStretch", "# test = uniaxial\n0,0.1\n",
                "data.csv:2: a stretch must be positive, got 0"},
        BadFile{"NoDeclaration", "1.1,0.1\n",
                "data.csv:1: the file does not say which test it holds: add a comment line \"# test = uniaxial\" "
                "(or uniaxial, equibiaxial, planar, relaxation, creep, dma, biaxial, simple-shear) before the data, or give its mode in a fit case"},
        BadFile{"UnknownTest", "# test = torsion\n1.1,0.1\n",
                "data.csv:1: test must be one of uniaxial, equibiaxial, planar, relaxation, creep, dma, biaxial, simple-shear, got \"torsion\""},
        BadFile{"RelaxationWithoutStretch", "# test = relaxation\n# ramp_time = 0.1\n1,1\n",
                "data.csv:1: a relaxation test needs its held stretch: add \"# stretch = 1.5\" (for example)"},
        BadFile{"RampTimeOnATensionCurve", "# test = uniaxial\n# ramp_time = 1\n1.1,0.1\n",
                "data.csv:2: ramp_time belongs to relaxation and creep tests, not to a uniaxial test"},
        BadFile{"HeldStretchOnACreepTest", "# test = creep\n# stress = 0.5\n# ramp_time = 1\n# stretch = 2\n1,1.5\n",
                "data.csv:4: stretch belongs to a relaxation test (the held stretch), not to a creep test"},
        BadFile{"CreepWithoutStress", "# test = creep\n# ramp_time = 0.1\n1,1.5\n",
                "data.csv:1: a creep test needs its held nominal stress: add \"# stress = 0.5\" (for example, in the "
                "data's stress unit)"},
        BadFile{"CreepWithoutRampTime", "# test = creep\n# stress = 0.5\n1,1.5\n",
                "data.csv:1: a creep test needs the loading time of its ramp, from t = 0: add \"# ramp_time = 0.1\" "
                "(for example)"},
        BadFile{"CreepStretchNotPositive", "# test = creep\n# stress = 0.5\n# ramp_time = 0.1\n1,-1.5\n",
                "data.csv:4: a stretch must be positive, got -1.5"},
        BadFile{"DmaWithoutModulus", "# test = dma\n1,2,0.1\n",
                "data.csv:1: a dma test must say which modulus it measures: add \"# modulus = shear\" (G', G'') or "
                "\"# modulus = tensile\" (E', E'')"},
        BadFile{"DmaUnknownModulus", "# test = dma\n# modulus = bending\n1,2,0.1\n",
                "data.csv:2: modulus must be shear or tensile, got \"bending\""},
        BadFile{"DmaTwoColumns", "# test = dma\n# modulus = shear\n1,2\n",
                "data.csv:3: expected 3 columns (frequency [Hz], storage modulus, loss modulus), found 2 (fields separated by commas)"},
        BadFile{"DmaNegativeLoss", "# test = dma\n# modulus = shear\n1,2,-0.1\n",
                "data.csv:3: the loss modulus must not be negative, got -0.1"},
        BadFile{"DmaZeroFrequency", "# test = dma\n# modulus = tensile\n1,2,0.1\n0,3,0.2\n",
                "data.csv:4: a frequency must be positive, got 0"},
        BadFile{"ModulusOnATensionCurve", "# test = planar\n# modulus = shear\n1.1,0.1\n",
                "data.csv:2: modulus belongs to a dma test, not to a planar test"},
        BadFile{"NoRows", "# test = uniaxial\nstretch,stress\n", "data.csv:3: no data rows (stretch, nominal stress)"},
        // Strain given as stretch: pulled where the stretch says compression, or beyond any rubber.
        BadFile{"StretchColumnPulledBelowOne", "# test = uniaxial\nstretch,stress\n0.5,0.1\n1.5,0.4\n3,1\n",
                "data.csv:3: stretch 0.5 in the column \"stretch\" under a tensile stress 0.1: looks like strain, not "
                "stretch: name the column strain or strain_percent"},
        BadFile{"StretchBeyondRubber", "# test = uniaxial\nlambda,stress\n2,0.1\n60,0.4\n",
                "data.csv:4: stretch 60 in the column \"lambda\" is no stretch of rubber (0.05 to 15): looks like "
                "strain, not stretch: name the column strain or strain_percent"},
        BadFile{"CreepStretchBelowOneUnderTension", "# test = creep\n# stress = 0.5\n# ramp_time = 0.1\n0.1,0.2\n1,0.3\n",
                "data.csv:4: stretch 0.2 in the stretch column under a tensile held stress 0.5: looks like strain, not "
                "stretch: name the column strain or strain_percent"},
        BadFile{"StrainColumnHoldingStretch", "# test = uniaxial\nstrain,stress\n1.02,0.02\n1.5,0.3\n3,1\n",
                "data.csv:3: strain 1.02 in the column \"strain\" at a stress of 0.02, nearly at rest: looks like "
                "stretch, not strain: name the column stretch"},
        BadFile{"CompressionWrittenAsTension", "# test = uniaxial\nstrain,stress\n0.1,-0.1\n0.5,-1.2\n",
                "data.csv:3: stretch 1.1 (from \"strain\") under a compressive stress -0.1: compression is a stretch "
                "below 1 (a negative strain); a column named compressive_strain or compressive_stress is read as a "
                "magnitude in compression"},
        BadFile{"StrainBelowMinusOne", "# test = uniaxial\nstrain,stress\n-1.2,-1\n",
                "data.csv:3: strain -1.2 in \"strain\" would make the stretch -0.2, which must be positive"},
        // Columns that cannot be told apart, units that disagree or are none.
        BadFile{"ColumnsNotTold", "# test = uniaxial\na,b,c\n1.1,0.1,3\n",
                "data.csv:2: cannot tell which of the columns \"a\", \"b\", \"c\" hold the stretch, nominal stress: name "
                "them (e.g. stretch or strain, nominal_stress, time, frequency, storage, loss) or choose them with "
                "--columns"},
        BadFile{"UnitsRowDisagreesWithHeader", "# test = uniaxial\nstretch,stress_kPa\n-,MPa\n1.1,0.1\n",
                "data.csv:3: the column \"stress_kPa\" says kPa, but the units row says MPa"},
        BadFile{"UnknownTimeUnitInUnitsRow", "# test = relaxation\n# stretch = 1.5\n# ramp_time = 0.1\nt;P\nfortnight;MPa\n1;1\n",
                "data.csv:5: unknown time unit \"fortnight\" under the column \"t\" (known: s, ms, min, h, d)"},
        BadFile{"RowWiderThanHeader", "# test = uniaxial\nstretch;stress\n1,1;0,1;7\n",
                "data.csv:3: found 3 columns, but the header row (line 2) names 2 (fields separated by semicolons)"},
        BadFile{"PointInADecimalCommaFile", "# test = uniaxial\nstretch;stress\n1,1;0,1\n1.2;0,2\n",
                "data.csv:4: the stretch must be a number, got \"1.2\" (the file writes decimal commas)"},
        BadFile{"RelaxationTimesBackWithoutSegments",
                "# test = relaxation\n# stretch = 1.5\n# ramp_time = 0.1\ntime,stress\n0.1,1\n1,0.9\n0.5,0.95\n",
                "data.csv:7: time 0.5 after 1: the times must increase"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a column's name and unit say it holds, read as the curve it gives.
TEST(FitData, ColumnsReadForWhatTheyHold) {
  // One file text and the curve expected from it, after columns are picked by name and strains
  // turned into stretches.
  struct Case {
    const char* name;
    const char* text;
    // Expected values in the curve's own terms: x is a stretch, time or frequency depending on the
    // test, never the strain as written in the file.
    std::vector<double> x, measured;
    // Defaults to false, so only the compression cases need to spell it out.
    bool compression = false;
  };
  // Strain becomes stretch as 1 + e: 0,5 % gives 1 + 0.005 = 1.005 and 200 % gives 3. True strain
  // goes through the exponential instead. Columns named compressive hold magnitudes, so 0.1
  // becomes the stretch 0.9 and its stress turns negative. An angular frequency is divided by 2π,
  // so 6.283 rad/s is 1 Hz. In the last case the set column lets time fall back from 10 to 5: the
  // segments are merged in time order, and the time 10 may then appear twice. Without that column
  // the same fall is an error.
  const std::vector<Case> cases{
      {"StrainFromRest", "# test = uniaxial\neng_strain,stress\n0.001,0.0005\n0.5,0.2\n", {1.001, 1.5}, {0.0005, 0.2}},
      {"PercentInUnitsRow", "# test = uniaxial\nε;P11\n%;MPa\n0,5;0,01\n100;0,5\n", {1.005, 2.0}, {0.01, 0.5}},
      {"ElongationInPercent", "# test = uniaxial\nElongation [%],Stress [MPa]\n10,0.1\n200,1\n", {1.1, 3.0}, {0.1, 1.0}},
      {"CompressionAsMagnitudes", "# test = uniaxial\ncompressive_strain,compressive_stress\n0.1,0.1\n0.5,1.2\n",
       {0.9, 0.5}, {-0.1, -1.2}, true},
      {"TrueStrain", "# test = uniaxial\ntrue_strain,stress\n0,0\n0.5,0.3\n", {1.0, std::exp(0.5)}, {0.0, 0.3}},
      {"Compression", "# test = uniaxial\nstretch,stress\n0.9,-0.1\n0.5,-1.2\n", {0.9, 0.5}, {-0.1, -1.2}, true},
      {"CompressionStrain", "# test = uniaxial\nstrain_percent,stress\n-10,-0.1\n-50,-1.2\n", {0.9, 0.5}, {-0.1, -1.2},
       true},
      {"CreepStrain", "# test = creep\n# stress = 0.5\n# ramp_time = 0.1\ntime_s,strain_%\n0,0\n1,25\n", {0.0, 1.0},
       {1.0, 1.25}},
      {"ColumnsByNameAnyOrder", "# test = uniaxial\nnominal_stress,temperature,stretch\n0.1,23,1.1\n0.2,23,1.2\n",
       {1.1, 1.2}, {0.1, 0.2}},
      {"CapitalTForTheTime", "# test = relaxation\n# stretch = 1.5\n# ramp_time = 0.1\nT,stress\n1,0.9\n10,0.8\n",
       {1.0, 10.0}, {0.9, 0.8}},
      {"UnitsRowWithOneForNoUnit", "# test = dma\n# modulus = shear\nf;G';G'';Set\nHz;kPa;kPa;1\n1;1;0,1;1\n", {1.0},
       {1.0}},
      {"RadiansPerSecond", "# test = dma\n# modulus = shear\nomega,G',G''\nrad/s,MPa,MPa\n6.283185307179586,1,0.1\n",
       {1.0}, {1.0}},
      {"RelaxationSegmentsSorted",
       "# test = relaxation\n# stretch = 1.5\n# ramp_time = 0.1\ntime,stress,set\n1,0.9,1\n10,0.8,1\n5,0.85,2\n10,0.8,2\n",
       {1.0, 5.0, 10.0, 10.0}, {0.9, 0.85, 0.8, 0.8}},
  };
  for (const Case& c : cases) {
    // Declared outside the try block so that the checks after it can still use the parsed curve.
    TestCurve curve;
    try {
      curve = parse_test_curve(c.text, "data.csv");
    } catch (const DriverError& e) {
      // A parse error is recorded under the case's name and the loop goes on, so one broken case
      // does not hide the results of the others.
      ADD_FAILURE() << c.name << ": " << e.what();
      continue;
    }
    // Fatal, unlike the checks below it, because the loop indexes the points by the expected
    // count. A mismatch therefore ends the whole test, and the later cases are not run.
    ASSERT_EQ(curve.points.size(), c.x.size()) << c.name;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      // A tolerance rather than equality, because the conversions from percent, strain and rad/s
      // round in the last bits.
      EXPECT_NEAR(curve.points[i].x, c.x[i], 1e-12) << c.name;
      EXPECT_NEAR(curve.points[i].measured, c.measured[i], 1e-12) << c.name;
    }
    EXPECT_EQ(curve.in_compression(), c.compression) << c.name;
  }
}

// The count is made over groups of curves, not file by file: tension-type curves share the four
// hyperelastic constants, and a relaxation curve is held against the six viscous ones.
TEST(FitData, FewerPointsThanConstantsNamesTheLastDataLine) {
  FitInput input;
  input.curves.push_back(parse_test_curve("# test = uniaxial\n1.1,0.1\n1.2,0.2\n1.3,0.3\n", "u.csv"));
  EXPECT_EQ(error_of([&] { check_point_counts(input); }),
            "u.csv:4: only 3 data points, fewer than the 4 constants fitted (w1_0, w1_1, w1_2, w2_0)");
  // A single planar point brings the shared total to 3 + 1 = 4, exactly the number of constants,
  // so the limit is inclusive and the curves are counted together.
  input.curves.push_back(parse_test_curve("# test = planar\n1.1,0.1\n", "p.csv"));
  EXPECT_EQ(error_of([&] { check_point_counts(input); }), "(no error)");
  input.curves.push_back(
      parse_test_curve("# test = relaxation\n# stretch = 1.5\n# ramp_time = 0.1\n0.1,1\n1,0.9\n10,0.8\n", "r.csv"));
  EXPECT_EQ(error_of([&] { check_point_counts(input); }),
            "r.csv:6: only 3 data points, fewer than the 6 constants fitted (g1, g2, g3, tau1, tau2, tau3)");
}

// Neither data file says which test it holds, so the mode, the held stretch and the ramp time must
// all come from the case. The file names are bare, so they resolve only if looked up beside
// fit.toml and not in the working directory.
TEST(FitData, FitCaseListsFilesRelativeToItself) {
  const ScratchDirectory dir;
  dir.write("u.csv", "stretch,stress\n1.1,0.1\n1.2,0.2\n");
  dir.write("r.csv", "0,0\n0.1,1\n");
  const auto path = dir.write("fit.toml",
                              "title = \"t\"\nresidual = \"absolute\"\n[units]\nstress = \"kPa\"\n[material]\n"
                              "poisson = 0.49\n[[test]]\nmode = \"uniaxial\"\nfile = \"u.csv\"\n[[test]]\n"
                              "mode = \"relaxation\"\nfile = \"r.csv\"\nstretch = 2\nramp_time = 0.1\n");
  const FitInput input = read_fit_case(path);
  EXPECT_EQ(input.title, "t");
  EXPECT_EQ(input.units.stress, "kPa");
  EXPECT_EQ(input.residual, "absolute");
  EXPECT_EQ(input.poisson, 0.49);
  ASSERT_EQ(input.curves.size(), 2u);
  EXPECT_EQ(input.curves[0].kind, TestKind::uniaxial);
  // The case writes stretch = 2, a TOML integer, and it must be accepted where a real number is
  // meant.
  EXPECT_EQ(input.curves[1].relaxation.stretch, 2.0);
}

// The unit at the end of a column name, where a spreadsheet puts it; a word
// that is no unit names none.
TEST(FitData, ColumnNamesCarryTheirUnits) {
  struct Name {
    const char* column;
    const char* stress;  // "" for none
    const char* time;
  };
  // Both lookups run on each name, so a time unit must not be taken for a stress unit or the
  // reverse. Lower-case mpa is read as MPa here, and an unknown ending such as furlongs simply
  // gives no unit, whereas an unknown unit in a units row is an error.
  for (const Name& n : {Name{"nominal_stress_kPa", "kPa", ""}, Name{"stress [MPa]", "MPa", ""},
                        Name{"P11 (N/mm²)", "N/mm²", ""}, Name{"storage_modulus_mpa", "MPa", ""},
                        Name{"nominal_stress", "", ""}, Name{"P11", "", ""}, Name{"time_s", "", "s"},
                        Name{"t [min]", "", "min"}, Name{"time", "", ""}, Name{"stretch [-]", "", ""},
                        Name{"time_furlongs", "", ""}}) {
    // An absent unit becomes the empty string, which lets the table write "" for none.
    EXPECT_EQ(stress_unit_in_name(n.column).value_or(""), n.stress) << n.column;
    EXPECT_EQ(time_unit_in_name(n.column).value_or(""), n.time) << n.column;
  }
}

// The units of a fit: declared on the command line or in the fit case, or
// named by the headers, which must agree with the declaration and with each
// other; dma frequencies in Hz make the times seconds.
TEST(FitData, UnitsFromDeclarationsAndHeadersMustAgree) {
  // The four files name their units in the headers, or leave them out, in different ways. The
  // stress at the second row of u.csv is 200 kPa and the second time in r.csv is 1 min; the checks
  // in the loop below rest on these two values.
  const ScratchDirectory dir;
  dir.write("u.csv", "# test = uniaxial\nstretch,nominal_stress_kPa\n1.1,100\n1.2,200\n");
  dir.write("p.csv", "# test = planar\nstretch,stress [MPa]\n1.1,0.1\n");
  dir.write("r.csv", "# test = relaxation\n# stretch = 2\n# ramp_time = 0.1\nt [min],stress\n0.1,1\n1,0.9\n");
  dir.write("d.csv", "# test = dma\n# modulus = shear\nfrequency_Hz,G1_kPa,G2_kPa\n1,100,10\n");
  // The errors and the unit's origin quote the full path of the case, so the expected texts have
  // to be built from the scratch directory at run time.
  const std::string base = (dir.path() / "fit.toml").string();
  auto fit_case = [&](const std::string& units, const std::vector<const char*>& files) {
    std::string text = units.empty() ? "" : "[units]\n" + units;
    for (const char* file : files) text += "[[test]]\nfile = \"" + std::string(file) + "\"\n";
    return dir.write("fit.toml", text);
  };
  // One combination of sources for the units. Either settled and origin describe the result, or
  // error holds the expected message; an empty error means that none is expected.
  struct Case {
    std::string units;
    std::vector<const char*> files;
    Units command_line;
    Units settled;
    std::string origin;  // of the stress unit
    std::string error;
  };
  const std::string u_csv = (dir.path() / "u.csv").string(), p_csv = (dir.path() / "p.csv").string(),
                    d_csv = (dir.path() / "d.csv").string();
  // The stress unit comes from the command line if given there, then from the case, then from the
  // first header that names one. The u.csv and p.csv pair settles on kPa for that last reason, and
  // the other file is converted. A unit that no source names stays empty. "Mpa" is accepted and
  // written back as MPa, but "mPa" is refused because its small first letter would mean milli.
  const std::vector<Case> cases{
      {"", {"u.csv"}, {}, {"kPa", ""}, "the data's column headers", ""},
      {"stress = \"kPa\"\n", {"u.csv"}, {}, {"kPa", ""}, "[units] of " + base, ""},
      {"", {"u.csv"}, {"kPa", "s"}, {"kPa", "s"}, "--stress-unit", ""},
      {"", {"r.csv"}, {}, {"", "min"}, "", ""},
      {"", {"d.csv"}, {}, {"kPa", "s"}, "the data's column headers", ""},
      // Known units are converted to the declared or first one.
      {"stress = \"MPa\"\n", {"u.csv"}, {}, {"MPa", ""}, "[units] of " + base, ""},
      {"", {"u.csv"}, {"MPa", ""}, {"MPa", ""}, "--stress-unit", ""},
      {"", {"u.csv", "p.csv"}, {}, {"kPa", ""}, "the data's column headers", ""},
      {"stress = \"Mpa\"\n", {"u.csv"}, {}, {"MPa", ""}, "[units] of " + base, ""},
      {"", {"u.csv"}, {"mPa", ""}, {}, "",
       "--stress-unit: unknown stress unit \"mPa\" (known: Pa, kPa, MPa, GPa, N/mm², N/mm^2, N/mm2, N/m², N/m^2, N/m2, "
       "psi, ksi, bar, mbar, kgf/cm², kgf/cm^2; the first letter's case tells milli from mega)"},
      {"time = \"fortnight\"\n", {"r.csv"}, {}, {}, "",
       base + ":2: unknown time unit \"fortnight\" (known: s, ms, min, h, d)"},
      {"time = \"s\"\n", {"r.csv"}, {}, {"", "s"}, "", ""},
      // dma frequencies in Hz fix the times in seconds: the minutes are converted, ...
      {"", {"r.csv", "d.csv"}, {}, {"kPa", "s"}, "the data's column headers", ""},
      // ... and declared minutes cannot be.
      {"time = \"min\"\n", {"r.csv", "d.csv"}, {}, {}, "",
       d_csv + ":4: the frequencies are in Hz, which makes the relaxation times seconds, but the time unit is min (" +
           base + ":2): a fit takes one time unit, so convert the data or correct the declaration"},
  };
  for (const Case& c : cases) {
    const auto path = fit_case(c.units, c.files);
    std::string error = "(no error)";
    // Reading the case and settling the units may both throw, so both are inside the try block
    // along with the checks that need their result. An expected error skips those checks and is
    // compared after the block.
    try {
      FitInput input = read_fit_case(path);
      // Changes input in place: it fixes the units and converts the points to them. Before this
      // call the curves may still be in different units.
      settle_units(input, c.command_line);
      EXPECT_EQ(input.units.stress, c.settled.stress) << c.units;
      EXPECT_EQ(input.units.time, c.settled.time) << c.units;
      EXPECT_EQ(input.stress_unit_origin, c.origin) << c.units;
      // The points are in the settled units, converted from the file's once.
      for (const TestCurve& curve : input.curves) {
        // Only u.csv is checked for its stresses, since the expected value below is worked out
        // from its row of 200 kPa.
        if (curve.source != u_csv) continue;
        // 200 kPa × 0.001 = 0.2 MPa. With kPa settled the value stays 200, and the conversion note
        // checked below must be empty, so a note appears only when something was converted. A
        // second conversion would give 0.0002.
        const double expected = c.settled.stress == "MPa" ? 0.2 : 200.0;
        EXPECT_DOUBLE_EQ(curve.points[1].measured, expected) << c.units;
        EXPECT_EQ(curve.conversion, c.settled.stress == "MPa" ? "stresses converted from kPa to MPa (× 0.001)" : "");
      }
      for (const TestCurve& curve : input.curves) {
        if (curve.kind == TestKind::relaxation) {
          // The second time is 1 min: 60 when seconds were settled, whether declared or implied by
          // frequencies in Hz, and still 1 when minutes were.
          EXPECT_DOUBLE_EQ(curve.points[1].x, c.settled.time == "s" ? 60.0 : 1.0);
        }
      }
    } catch (const DriverError& e) {
      error = e.what();
    }
    // If nothing was thrown, error still holds "(no error)", so a case that should fail but passes
    // is caught here as well.
    EXPECT_EQ(error, c.error.empty() ? "(no error)" : c.error) << c.units;
  }
  // Moduli in two units cannot be one curve.
  EXPECT_EQ(error_of([] { parse_test_curve("# test = dma\n# modulus = shear\nf,G1_MPa,G2_kPa\n1,1,0.1\n", "d.csv"); }),
            "d.csv:3: the columns \"G1_MPa\" and \"G2_kPa\" name different stress units: give both moduli in one unit");
}

// The shares g1 to g3 are held relative to the long-term modulus whichever way the case quotes
// them, so the rest of the fit needs to know only one convention.
TEST(FitData, FitCaseHoldsViscousConstantsInEitherPronyConvention) {
  const ScratchDirectory dir;
  dir.write("u.csv", "# test = uniaxial\n1.1,0.1\n1.2,0.2\n1.3,0.3\n1.4,0.4\n");
  const std::string tests = "[[test]]\nmode = \"uniaxial\"\nfile = \"u.csv\"\n";
  dir.write("fit.toml", "[material]\nviscous = [0.2, 0.1, 0.1, 1, 10, 100]\nprony = \"instantaneous\"\n" + tests);
  const FitInput input = read_fit_case(dir.path() / "fit.toml");
  // Must stop the test on failure, because the lines below dereference the optional.
  ASSERT_TRUE(input.viscous.has_value());
  EXPECT_EQ(input.prony, PronyConvention::instantaneous);
  // Shares of the instantaneous modulus add up to 0.2 + 0.1 + 0.1 = 0.4, which leaves 0.6 for the
  // long-term part. Dividing by it gives 0.2 / 0.6 = 0.333 relative to the long-term modulus.
  EXPECT_DOUBLE_EQ((*input.viscous)[0], 0.2 / 0.6);
  EXPECT_DOUBLE_EQ((*input.viscous)[1], 0.1 / 0.6);
  // The relaxation times pass through unchanged; only the three shares are rescaled.
  EXPECT_EQ((*input.viscous)[5], 100.0);
  dir.write("fit.toml", "[material]\nviscous = [0.2, 0.1, 0.1, 1, 10, 100]\n" + tests);
  // Without a prony key the values are taken as already relative to the long-term modulus, so 0.2
  // stays exactly 0.2.
  EXPECT_EQ((*read_fit_case(dir.path() / "fit.toml").viscous)[0], 0.2);
}

// These are mistakes in the case itself, reported at the line of the offending key, or at the
// [[test]] line when a key is missing.
TEST(FitData, FitCaseErrorsNameTheCaseLine) {
  const ScratchDirectory dir;
  const std::string base = (dir.path() / "fit.toml").string();
  struct Case {
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {"[[test]]\nmode = \"shear\"\nfile = \"x.csv\"\n",
       base + ":2: mode must be one of uniaxial, equibiaxial, planar, relaxation, creep, dma, biaxial, simple-shear, got \"shear\""},
      {"[material]\nbulk = 1\npoisson = 0.4\n[[test]]\nmode = \"planar\"\nfile = \"x.csv\"\n",
       base + ":3: give either bulk or poisson, not both: the bulk modulus follows from Poisson's ratio"},
      {"[material]\npoisson = 0.5\n", base + ":2: poisson must lie between -1 and 0.5 (exclusive) for a finite bulk "
                                             "modulus, got 0.5"},
      {"colour = 1\n", base + ":1: unknown key \"colour\" (expected one of: title, units, material, residual, stable, test)"},
      {"stable = \"yes\"\n", base + ":1: stable must be true or false (fit --stable)"},
      {"[[test]]\nmode = \"planar\"\n", base + ":1: [[test]] needs file = \"data.csv\""},
      {"[[test]]\nmode = \"planar\"\nfile = \"none.csv\"\n",
       base + ":3: cannot read test data " + (dir.path() / "none.csv").string() + ": No such file or directory"},
      // The parser's handling of such a character outside a string is
      // undefined behaviour; it must be rejected before it gets there.
      {"title = \"t\"\nresidual = λ\n", base + ":2: unexpected character \"λ\" outside a string or comment"},
      {"[material]\nviscous = [0.5, 0.3, 0.2, 1, 10, 100]\nprony = \"instantaneous\"\n",
       base + ":2: prony = \"instantaneous\": ḡ1 + ḡ2 + ḡ3 = 1 must be below 1, or nothing is left of the long-term "
              "modulus G∞ = G0 (1 − Σḡ)"},
      {"[material]\nprony = \"instantaneous\"\n",
       base + ":2: prony says how viscous = [g1, g2, g3, tau1, tau2, tau3] quotes g1..g3; give viscous too"},
      {"[material]\nviscous = [0.2, 0.1, 0.1, 1, 0, 100]\n", base + ":2: viscous: tau2 must be positive, got 0"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, so the path in base fits all the expected messages.
    dir.write("fit.toml", c.text);
    EXPECT_EQ(error_of([&] { read_fit_case(dir.path() / "fit.toml"); }), c.message) << c.text;
  }
}

}  // namespace
}  // namespace viscohyper::driver

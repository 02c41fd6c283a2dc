// Reading a solver job's .dat and .sta and `viscohyper results`: the files
// as the solver writes them (a cut-back, per-point tables beside the
// totals, two sets), and every way they can be missing, cut off or garbled,
// each named at its file and line.
#include <gtest/gtest.h>

#include <cmath>

#include "common/error.hpp"
#include "driver_support.hpp"
#include "input/solver_output.hpp"
#include "results/solver_results.hpp"

namespace viscohyper::driver {
namespace {

using testing::error_of;
using testing::read_file;
using testing::run_viscohyper;
using testing::ScratchDirectory;

// The tests write a small job to a scratch directory, read it back and compare the joined
// increments, CSV, plot and messages with values worked out by hand. DAT and STA describe one job
// of three converged increments, and variants come from appending status rows or from replacing
// and cutting text. JobFiles puts the pair on disk and its results() runs both readers and then
// the join; the command tests run the program on the same files and check exit status, streams and
// outputs. Expected messages quote line numbers, so adding or removing a line in DAT or STA shifts
// them. Text is matched by substring, which lets a directory precede the file name.
bool has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

// Two steps; the second increment of step 1 cut back once; step 2 prints a
// second set and the stresses of one element.
const std::string DAT = R"(
                        S T E P       1


                                INCREMENT     1


 total force (fx,fy,fz) for set TOP and time  0.1000000E+00

        2.225997E-14 -6.084022E-14 -5.685396E+02

                                INCREMENT     2


 total force (fx,fy,fz) for set TOP and time  0.1250000E+00

       -1.205702E-13 -2.442491E-13 -7.131880E+02

                        S T E P       2


                                INCREMENT     1


 total force (fx,fy,fz) for set TOP and time  0.1125000E+01

        1.0E-14 2.0E-14 -6.500000E+02

 total force (fx,fy,fz) for set BOTTOM and time  0.1125000E+01

        -1.0E-14 -2.0E-14 6.500000E+02

 stresses (elem, integ.pnt.,sxx,syy,szz,sxy,sxz,syz) for set EALL and time  0.1125000E+01

         1   1 -1.0E+00 -2.0E+00 -3.0E+00  0.0E+00  0.0E+00  0.0E+00
         1   2 -1.0E+00 -2.0E+00 -3.0E+00  0.0E+00  0.0E+00  0.0E+00
)";

const std::string STA = R"(SUMMARY OF JOB INFORMATION
  STEP      INC     ATT  ITRS     TOT TIME     STEP TIME      INC TIME
     1          1     1     3  0.100000E+00  0.100000E+00  0.100000E+00
     1          2     1U    4  0.100000E+00  0.100000E+00  0.100000E+00
     1          2     2     2  0.125000E+00  0.125000E+00  0.250000E-01
     2          1     1     3  0.112500E+01  0.100000E+01  0.100000E+01
)";

struct JobFiles {
  ScratchDirectory dir;
  // Declared after dir because members are initialised in declaration order and job is built from
  // dir.path().
  std::filesystem::path job;
  JobFiles(const std::string& dat, const std::string& sta) : job(dir.path() / "job") {
    dir.write("job.dat", dat);
    dir.write("job.sta", sta);
  }
  // Reads both files anew at each call, so a test can build the files first and catch only what
  // reading or joining throws. The .dat path goes to the join as well as the tables.
  JobResults results() const {
    return job_results("job", read_dat_tables(dir.path() / "job.dat"), dir.path() / "job.dat",
                       read_sta_attempts(dir.path() / "job.sta"));
  }
};

TEST(SolverResults, JoinsTheForcesOfEachSetToTheIncrementsThatConverged) {
  const JobFiles files(DAT, STA);
  const JobResults r = files.results();
  EXPECT_EQ(r.sets, (std::vector<std::string>{"TOP", "BOTTOM"}));
  // Two sets times three components: column 3 * set + component, so 2 is fz of TOP and 5 is fz of
  // BOTTOM. The assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(r.force_columns.size(), 6u);
  EXPECT_EQ(r.force_columns[2], "TOP_fz");
  EXPECT_EQ(r.force_columns[5], "BOTTOM_fz");
  // The .sta has four rows, but the cut-back attempt is folded into the increment it belongs to,
  // which leaves three.
  ASSERT_EQ(r.increments.size(), 3u);
  EXPECT_TRUE(r.stopped.empty());
  const JobIncrement& cut_back = r.increments[1];
  EXPECT_EQ(cut_back.attempts, 2);
  // Iterations of the converged attempt alone; the 4 spent on the failed one are kept apart in
  // cut_back_iterations.
  EXPECT_EQ(cut_back.iterations, 2);
  EXPECT_EQ(cut_back.cut_back_iterations, std::vector<int>{4});
  EXPECT_DOUBLE_EQ(cut_back.time, 0.125);
  EXPECT_DOUBLE_EQ(*cut_back.forces[2], -713.188);
  EXPECT_FALSE(cut_back.forces[5]) << "BOTTOM is printed only in step 2";
  // The .dat's 7 digits of the time, not the .sta's 6.
  EXPECT_DOUBLE_EQ(r.increments[2].time, 1.125);
  EXPECT_DOUBLE_EQ(*r.increments[2].forces[5], 650.0);

  std::ostringstream csv;
  write_job_csv(csv, r);
  EXPECT_TRUE(has(csv.str(), "time,step,increment,attempts,iterations,TOP_fx,TOP_fy,TOP_fz,BOTTOM_fx,BOTTOM_fy,BOTTOM_fz\n"));
  // A force that was not printed becomes an empty cell, not a zero, hence the three trailing
  // commas. The leading newline ties the match to the start of a row.
  EXPECT_TRUE(has(csv.str(), "\n0.125,1,2,2,2,-1.205702e-13,-2.442491e-13,-713.188,,,\n")) << csv.str();

  // Only the components that carry force are drawn: fz of each set.
  const Plot plot = job_plot(r);
  ASSERT_EQ(plot.panels.size(), 2u);
  std::vector<std::string> drawn;
  for (const auto& s : plot.panels[0].series) drawn.push_back(s.title);
  EXPECT_EQ(drawn, (std::vector<std::string>{"TOP fz", "BOTTOM fz"}));
  ASSERT_EQ(plot.panels[1].series.size(), 2u) << "converged iterations and the cut-back attempt";
  // One point at x = 2 for the second increment, at the 4 iterations its failed attempt took.
  EXPECT_EQ(plot.panels[1].series[1].points, (std::vector<std::pair<double, double>>{{2.0, 4.0}}));
  EXPECT_TRUE(has(plot.title, "3 increments, 1 cut-back")) << plot.title;
}

TEST(SolverResults, ReadsTablesPerPointWithTheirNumbers) {
  const JobFiles files(DAT, STA);
  const auto tables = read_dat_tables(files.dir.path() / "job.dat");
  // Three totals for TOP, one for BOTTOM and the stress table, which is printed last.
  ASSERT_EQ(tables.size(), 5u);
  const DatTable& stresses = tables.back();
  EXPECT_EQ(stresses.quantity, "stresses");
  EXPECT_EQ(stresses.set, "EALL");
  EXPECT_FALSE(stresses.is_total());
  EXPECT_EQ(stresses.step, 2);
  EXPECT_EQ(stresses.increment, 1);
  ASSERT_EQ(stresses.rows.size(), 2u);
  // The element and integration point numbers stay in the row as its first two values, ahead of
  // the six stresses.
  EXPECT_EQ(stresses.rows[1], (std::vector<double>{1, 2, -1, -2, -3, 0, 0, 0}));
}

TEST(SolverResults, AJobThatStoppedKeepsItsConvergedIncrementsAndSaysWhere) {
  // Both added rows are unconverged, so increment 2 of step 2 has no converged attempt and DAT
  // needs no table for it. The time in the message is the total time of the last row, 0.1375E+01.
  const JobFiles files(DAT, STA + "     2          2     1U    5  0.212500E+01  0.200000E+01  0.100000E+01\n"
                                  "     2          2     2U    5  0.137500E+01  0.250000E+00  0.250000E+00\n");
  const JobResults r = files.results();
  EXPECT_EQ(r.increments.size(), 3u);
  EXPECT_EQ(r.stopped, "step 2, increment 2 did not converge (2 attempts, the last at t = 1.375)");
}

struct BrokenJob {
  const char* name;
  std::string dat, sta;
  std::string error;  // the message, from the file and line on
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct, so it has to stay in the namespace of BrokenJob.
void PrintTo(const BrokenJob& c, std::ostream* out) { *out << c.name; }

// Changes the first occurrence only. The fragment must occur in the text: otherwise find gives
// npos and replace throws std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

class BrokenJobs : public ::testing::TestWithParam<BrokenJob> {};

TEST_P(BrokenJobs, AreRefusedAtTheirFileAndLine) {
  const BrokenJob& c = GetParam();
  const JobFiles files(c.dat, c.sta);
  // The files are written outside the lambda, so the caught message comes from reading or joining
  // them.
  const std::string error = error_of([&] { files.results(); });
  EXPECT_TRUE(has(error, c.error)) << error;
}

INSTANTIATE_TEST_SUITE_P(
    SolverResults, BrokenJobs,
    ::testing::Values(
        BrokenJob{"garbled_number", replaced(DAT, "-7.131880E+02", "-7.13l880E+02"), STA,
                  "job.dat:17: cannot read \"-7.13l880E+02\" as a number in the table \"total force\""},
        BrokenJob{"total_with_two_values", replaced(DAT, "-5.685396E+02", ""), STA,
                  "job.dat:10: a row of \"total force\" has 2 values, not the 3 its heading lists"},
        BrokenJob{"heading_without_time", replaced(DAT, "and time  0.1000000E+00", "and time  ?"), STA,
                  "job.dat:8: cannot read the table heading \"total force (fx,fy,fz) for set TOP and time  ?\""},
        BrokenJob{"cut_off_after_a_heading", DAT.substr(0, DAT.find("-6.084022E-14") - 18), STA,
                  "job.dat:8: the table \"total force\" has no rows (a cut-off file?)"},
        BrokenJob{"text_before_any_table", "\n  some words\n" + DAT, STA,
                  "job.dat:2: \"some words\" is neither a table heading nor a row of one"},
        BrokenJob{"no_total_force",
                  DAT.substr(0, DAT.find(" total force")) + DAT.substr(DAT.find(" stresses")), STA,
                  "job.dat: prints no total force: ask the deck for one per step (*NODE PRINT, NSET=..., "
                  "TOTALS=ONLY with RF)"},
        BrokenJob{"no_table_at_all", "\n\n", STA, "job.dat: holds no printed table"},
        BrokenJob{"garbled_status_line", DAT, replaced(STA, "     1          1     1     3", "     1          1     x     3"),
                  "job.sta:3: cannot read \"1          1     x     3  0.100000E+00  0.100000E+00  0.100000E+00\" as "
                  "step, increment, attempt, iterations, total time, step time, increment time"},
        BrokenJob{"status_without_increments", DAT, STA.substr(0, STA.find("     1          1")),
                  "job.sta: holds no increment: the job stopped before its first one"},
        BrokenJob{"files_of_two_runs", DAT, STA.substr(0, STA.find("     2          1")),
                  "job.dat:25: step 2, increment 1 is printed but the .sta has no converged increment of that "
                  "number: the two files are not of one run"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SolverResults, AMissingFileIsNamed) {
  // JobFiles would write both files, so the directory is filled by hand with the .sta alone.
  ScratchDirectory dir;
  dir.write("job.sta", STA);
  const std::string error = error_of([&] { read_dat_tables(dir.path() / "job.dat"); });
  EXPECT_TRUE(has(error, "cannot read solver results (.dat) " + (dir.path() / "job.dat").string())) << error;
}

// ------------------------------------------------------------ the command

TEST(ResultsCommand, WritesTheCsvAndThePlotBesideTheJob) {
  const JobFiles files(DAT, STA);
  // No job.inp is written here: the deck's path serves to name the job whose .dat and .sta are
  // read.
  const auto o = run_viscohyper({"results", (files.dir.path() / "job.inp").string()}, files.dir);
  ASSERT_EQ(o.status, 0) << o.err;
  // 3 + 2 + 3 iterations; the 4 of the cut-back attempt are left out.
  EXPECT_TRUE(has(o.out, "job: 3 converged increments, 1 cut-back, 8 iterations in the converged attempts")) << o.out;
  EXPECT_TRUE(has(o.out, "TOP_fz at the end of each step:  step 1 (t = 0.125): -713.188  step 2 (t = 1.125): -650"))
      << o.out;
  EXPECT_EQ(read_file(files.dir.path() / "job-results.csv").substr(0, 5), "time,");
  EXPECT_GT(std::filesystem::file_size(files.dir.path() / "job-results.png"), 1000u);
}

TEST(ResultsCommand, AStoppedJobWritesItsIncrementsAndFails) {
  const JobFiles files(DAT, STA + "     2          2     1U    5  0.212500E+01  0.200000E+01  0.100000E+01\n");
  const auto csv = files.dir.path() / "out.csv";
  const auto o = run_viscohyper({"results", files.job.string(), "--no-plot", "--csv", csv.string()}, files.dir);
  // The status reports the stop although the converged increments are still written.
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(has(o.err, "the job stopped: step 2, increment 2 did not converge")) << o.err;
  // The header and three converged increments; the stopped one gets no row.
  EXPECT_EQ(testing::line_count(read_file(csv)), 4u);
}

TEST(ResultsCommand, AGarbledFileLeavesNoOutput) {
  const JobFiles files(replaced(DAT, "-7.131880E+02", "-7.13l880E+02"), STA);
  const auto o = run_viscohyper({"results", files.job.string()}, files.dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(has(o.err, "job.dat:17: cannot read")) << o.err;
  // The exact listing fails on any extra file, such as a CSV begun before the .dat was fully read.
  EXPECT_EQ(files.dir.entries(), (std::vector<std::string>{"job.dat", "job.sta"}));
}

}  // namespace
}  // namespace viscohyper::driver

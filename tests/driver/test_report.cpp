// Outputs: files appear complete or not at all, and progress shows only on
// a terminal and only for runs longer than a second.
#include <gtest/gtest.h>

#include <sstream>

#include "common/error.hpp"
#include "driver_support.hpp"
#include "report/pending_file.hpp"
#include "report/progress.hpp"

namespace viscohyper::driver {
namespace {

using testing::read_file;
using testing::ScratchDirectory;

TEST(PendingFile, AppearsOnlyWhenCommitted) {
  const ScratchDirectory dir;
  const auto target = dir.path() / "out.csv";
  {
    PendingFile file(target);
    file.write([](std::ostream& out) { out << "a,b\n1,2\n"; });
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(dir.entries().size(), 1u);  // the temporary file, beside the target
    file.commit();
  }
  EXPECT_EQ(read_file(target), "a,b\n1,2\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.csv"}));
}

TEST(PendingFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const ScratchDirectory dir;
  const auto target = dir.write("out.csv", "old\n");
  try {
    PendingFile file(target);
    file.write([](std::ostream& out) {
      out << "half a ro";
      throw DriverError("the run failed");
    });
    file.commit();
  } catch (const DriverError&) {
  }
  EXPECT_EQ(read_file(target), "old\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.csv"}));
}

TEST(PendingFile, NamesTheTargetWhenItsDirectoryIsMissing) {
  const ScratchDirectory dir;
  const auto target = dir.path() / "missing" / "out.csv";
  try {
    PendingFile file(target);
    FAIL() << "created";
  } catch (const DriverError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("cannot write " + target.string() + ": ", 0), 0u) << error.what();
  }
}

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  ProgressReporter::Clock function() {
    return [this] { return now; };
  }
};

TEST(Progress, OnlyOnATerminalAndOnlyAfterTheDelay) {
  using std::chrono::milliseconds;
  FakeClock clock;
  std::ostringstream quiet_out;
  {
    ProgressReporter quiet(quiet_out, false, milliseconds(1000), clock.function());
    clock.now += milliseconds(5000);
    quiet.update(50, 100);
  }
  EXPECT_EQ(quiet_out.str(), "");

  std::ostringstream out;
  ProgressReporter progress(out, true, milliseconds(1000), clock.function());
  clock.now += milliseconds(500);
  progress.update(10, 100);
  EXPECT_EQ(out.str(), "") << "a short run shows nothing";
  clock.now += milliseconds(600);
  progress.update(25, 100);
  EXPECT_NE(out.str().find(" 25.0 %"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().front(), '\r');
  const std::size_t drawn = out.str().size();
  clock.now += milliseconds(10);
  progress.update(26, 100);
  EXPECT_EQ(out.str().size(), drawn) << "redrawn at most ten times a second";
  progress.finish();
  EXPECT_EQ(out.str().substr(drawn), "\r\x1b[K") << "the line is cleared at the end";
}

}  // namespace
}  // namespace viscohyper::driver

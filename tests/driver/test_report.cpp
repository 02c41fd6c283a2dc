// Outputs: files appear complete or not at all, links, pipes and devices
// are written through rather than replaced, and progress shows only on a
// terminal and only for runs longer than a second.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "common/error.hpp"
#include "driver_support.hpp"
#include "report/pending_file.hpp"
#include "report/progress.hpp"

#include <algorithm>
#include <tuple>

namespace viscohyper::driver {
namespace {

using testing::read_file;
using testing::ScratchDirectory;

// The inner block ends the PendingFile's life before the last two checks, so they see the
// directory after its destructor has run and would catch a temporary file left behind by either
// commit or destruction.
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

// The callback throws in the middle of a row, so the exception leaves write, skips commit and
// destroys the PendingFile before the handler is entered. If write swallowed the exception, commit
// would run and the target would read "half a ro" instead of "old".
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

// The constructor itself has to throw: FAIL follows it directly, so a failure delayed until write
// or commit would not pass. Searching with rfind from position 0 tests for a prefix, which leaves
// the system's own wording after the colon open.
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

// The PendingFile is destroyed on return, so callers inspect the file system only after
// construction, write, commit and cleanup are all over.
void write_and_commit(const std::filesystem::path& target, const std::string& text) {
  PendingFile file(target);
  file.write([&](std::ostream& out) { out << text; });
  file.commit();
}

#ifndef _WIN32
// The path runs chain.csv to link.csv to data.csv in the other directory. Renaming onto either
// link would turn it into a regular file and fail is_symlink, while listing both directories shows
// a temporary file left in either one.
TEST(PendingFile, ReplacesTheFinalTargetOfALinkInItsOwnDirectory) {
  const ScratchDirectory dir, elsewhere;
  const auto target = elsewhere.write("data.csv", "old\n");
  const auto link = dir.path() / "link.csv";
  const auto chain = dir.path() / "chain.csv";
  std::filesystem::create_symlink(target, link);
  // A relative link is resolved against the directory that holds it, not the process's working
  // directory, so this hop fails if the target is looked up from the wrong place.
  std::filesystem::create_symlink("link.csv", chain);  // relative, to another link
  write_and_commit(chain, "new\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(chain));
  EXPECT_EQ(std::filesystem::read_symlink(chain), "link.csv");
  EXPECT_EQ(read_file(target), "new\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"chain.csv", "link.csv"}));
  EXPECT_EQ(elsewhere.entries(), (std::vector<std::string>{"data.csv"}));

  // A dangling link creates its target, as a shell redirection would.
  const auto dangling = dir.path() / "dangling.csv";
  std::filesystem::create_symlink(elsewhere.path() / "new.csv", dangling);
  write_and_commit(dangling, "created\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(read_file(elsewhere.path() / "new.csv"), "created\n");
}

TEST(PendingFile, AReplacedFileKeepsItsPermissions) {
  const ScratchDirectory dir;
  const auto target = dir.write("out.csv", "old\n");
  // This is mode 0640. A replacement is a new file with a mode of its own, so the old mode has to
  // be carried over explicitly to survive the commit.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  write_and_commit(target, "new\n");
  EXPECT_EQ(std::filesystem::status(target).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

TEST(PendingFile, WritesANamedPipeInPlace) {
  const ScratchDirectory dir;
  const auto fifo = dir.path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe blocks until its other end is opened too, so the reader needs its own thread,
  // started before the PendingFile exists. The writing end must be closed by the end of the block
  // below, or the reader never sees end of file and join waits forever. Only after join may
  // received be read.
  std::thread reader([&] { received = read_file(fifo); });
  {
    PendingFile file(fifo);
    file.write([](std::ostream& out) {
      // Each row is its number plus five characters, so the 20000 rows come to 188890 bytes and
      // the writer has to wait for the reader to drain the pipe.
      for (int row = 0; row < 20000; ++row) out << row << ",1.5\n";  // more than a pipe buffer holds
    });
    file.commit();
  }
  reader.join();
  EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << "the pipe itself is left in place";
  // Twelve characters are exactly the first two rows of six. Together with the newline count this
  // shows that the stream arrived from its start and that no row was lost.
  EXPECT_EQ(received.substr(0, 12), "0,1.5\n1,1.5\n");
  EXPECT_EQ(std::count(received.begin(), received.end(), '\n'), 20000);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"pipe"})) << "no temporary file beside it";
}

TEST(PendingFile, ACharacterDeviceIsWrittenNotReplaced) {
  write_and_commit("/dev/null", "discarded\n");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  // The image of a program written by name reaches the device through a scratch copy.
  PendingFile file("/dev/null");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // scratch copy before commit reads it. A named stream still open could leave "image" in its
  // buffer.
  std::ofstream(file.temporary()) << "image";
  const auto scratch = file.temporary();
  file.commit();
  // The PendingFile is still alive here, so commit itself must have removed the scratch copy
  // rather than leaving it to the destructor.
  EXPECT_FALSE(std::filesystem::exists(scratch));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(PendingFile, RefusesDirectoriesAndSockets) {
  const ScratchDirectory dir;
  const auto socket_path = dir.path() / "socket";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  // Binding creates the socket's entry in the directory; nothing needs to listen, since only the
  // type of the entry matters.
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (const auto& [target, reason] : {std::pair<std::filesystem::path, std::string>{dir.path(), "it is a directory"},
                                       {socket_path, "it is a socket"}}) {
    try {
      PendingFile file(target);
      FAIL() << target;
    } catch (const DriverError& error) {
      // The whole message is compared. The directory's ends after "it is a directory", while the
      // socket's goes on to list the kinds of target that are accepted.
      EXPECT_EQ(std::string(error.what()), "cannot write " + target.string() + ": " + reason +
                                               (reason == "it is a socket" ? ", not a file, pipe or character device" : ""));
    }
  }
  // Closing the descriptor does not remove the entry, so the check that follows shows that the
  // refusal left the socket in place.
  close(fd);
  EXPECT_TRUE(std::filesystem::is_socket(socket_path));
}
#endif

// Destinations are compared by where they lead, not by spelling: joining "." keeps it in the
// string, so the two paths differ as text yet name one file. Two dashes clash as well, both being
// standard output. The call with distinct names guards against a check that refuses everything.
TEST(PendingFile, TwoOutputsOnOneDestinationAreRefused) {
  const ScratchDirectory dir;
  const auto csv = (dir.path() / "out.csv").string();
  EXPECT_NO_THROW(require_distinct_outputs({{"--csv", csv}, {"--plot", (dir.path() / "out.png").string()}}));
  for (const auto& [a, b, fragment] :
       {std::tuple<std::string, std::string, std::string>{csv, (dir.path() / "." / "out.csv").string(),
                                                         "--csv and --plot name the same file"},
        {"-", "-", "--csv and --plot both write to standard output"}}) {
    try {
      require_distinct_outputs({{"--csv", a}, {"--plot", b}});
      FAIL() << a << " " << b;
    } catch (const DriverError& error) {
      EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos) << error.what();
    }
  }
}

// The returned function holds a pointer to this object, so advancing now is seen at the reporter's
// next call. The clock must outlive the reporter and stay where it is; the tests declare it first
// for that reason.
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
    // Five seconds is well past the delay, so only the false terminal flag can keep this silent.
    // The block destroys the reporter before the check, which covers output from its destructor
    // too.
    ProgressReporter quiet(quiet_out, false, milliseconds(1000), clock.function());
    clock.now += milliseconds(5000);
    quiet.update(50, 100);
  }
  EXPECT_EQ(quiet_out.str(), "");

  std::ostringstream out;
  // The delay counts from construction, with the clock already at 5000 ms. The first update comes
  // 500 ms later and is silent, the second at 1100 ms and draws.
  ProgressReporter progress(out, true, milliseconds(1000), clock.function());
  clock.now += milliseconds(500);
  progress.update(10, 100);
  EXPECT_EQ(out.str(), "") << "a short run shows nothing";
  clock.now += milliseconds(600);
  progress.update(25, 100);
  EXPECT_NE(out.str().find(" 25.0 %"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().front(), '\r');
  // The length marks where the first drawing ends: an update 10 ms later must add nothing, and
  // whatever follows this mark is the work of finish alone.
  const std::size_t drawn = out.str().size();
  clock.now += milliseconds(10);
  progress.update(26, 100);
  EXPECT_EQ(out.str().size(), drawn) << "redrawn at most ten times a second";
  progress.finish();
  EXPECT_EQ(out.str().substr(drawn), "\r\x1b[K") << "the line is cleared at the end";
}

// Work without an end time known ahead (a fit) draws its own status line,
// under the same delay and rate as a run's.
TEST(Progress, AStatusLineUnderTheSameRules) {
  using std::chrono::milliseconds;
  // Updates fall at 0, 1200, 1210 and 1410 ms. The first is within the delay, the second draws,
  // the third comes too soon after it, and the last is 210 ms after the drawing. Text and
  // percentage go through the same delay and rate limit.
  FakeClock clock;
  std::ostringstream out;
  ProgressReporter progress(out, true, milliseconds(1000), clock.function());
  progress.update("fitting the viscous part: 3 simulations");
  EXPECT_EQ(out.str(), "");
  clock.now += milliseconds(1200);
  progress.update("fitting the viscous part: 40 simulations");
  EXPECT_EQ(out.str(), "\r  fitting the viscous part: 40 simulations\x1b[K");
  clock.now += milliseconds(10);
  progress.update("fitting the viscous part: 41 simulations");
  EXPECT_EQ(out.str().find("41"), std::string::npos) << "redrawn at most ten times a second";
  clock.now += milliseconds(200);
  progress.update(50, 100);
  EXPECT_NE(out.str().find("\r  running:  50.0 %"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace viscohyper::driver

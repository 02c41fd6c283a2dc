// @NAME → library, as a solver resolves it, and `viscohyper run --material`
// finding the library through LD_LIBRARY_PATH.
#include <gtest/gtest.h>

#include "common/error.hpp"
#include "fit_support.hpp"
#include "host/library_resolution.hpp"

namespace viscohyper::driver {
namespace {

using testing::ProgramRun;
using testing::run_program;
using testing::ScratchDirectory;

// The tests compare has_value() with the pointer being non-null, so a nullptr here asserts that
// the part is absent; it does not skip the check.
struct NameCase {
  const char* written;
  const char* base;
  const char* function;  // nullptr: none
  const char* id;        // nullptr: none
};

TEST(LibraryResolution, MaterialNamesSplitAsTheSolverReadsThem) {
  // The last case uses every rule at once: in "@Vh_fun@rubber" the second '@' cuts off the id
  // RUBBER, the underscore parts VH from FUN, and all three come out in upper case.
  const NameCase cases[] = {
      {"@VISCOHYPER", "VISCOHYPER", nullptr, nullptr},
      {"@viscohyper", "VISCOHYPER", nullptr, nullptr},  // upper-cased like a deck name
      {"@VISCOHYPER_UMAT", "VISCOHYPER", "UMAT", nullptr},
      {"@VISCOHYPER@2", "VISCOHYPER", nullptr, "2"},
      {"@Vh_fun@rubber", "VH", "FUN", "RUBBER"},
  };
  for (const auto& c : cases) {
    const HostMaterialName name = parse_host_material_name(c.written);
    EXPECT_EQ(name.library_base, c.base) << c.written;
    EXPECT_EQ(name.function.has_value(), c.function != nullptr) << c.written;
    // EXPECT_EQ does not stop the test, so both sides are tested before the dereference: a part
    // wrongly absent is reported above and not read from an empty optional.
    if (c.function && name.function) {
      EXPECT_EQ(*name.function, c.function) << c.written;
    }
    EXPECT_EQ(name.id.has_value(), c.id != nullptr) << c.written;
    if (c.id && name.id) {
      EXPECT_EQ(*name.id, c.id) << c.written;
    }
  }
#ifndef _WIN32
  // The file name is built from the upper-cased base, which matters where file names are
  // case-sensitive.
  EXPECT_EQ(parse_host_material_name("@viscohyper").library_file(), "libVISCOHYPER.so");
#endif
}

// The solver's Abaqus paths: the prefix chooses the argument list, and the
// rest of the name splits as any other.
TEST(LibraryResolution, AbaqusPrefixesChooseTheArgumentListBeforeTheNameSplits) {
  // The prefix has to go first: "@abaqusnl_mine_fun@2" leaves mine_fun@2, which gives MINE and
  // FUN. Split at the first underscore instead, the base would be ABAQUSNL.
  const struct {
    const char* written;
    HostInterface interface;
    const char* base;
    const char* function;  // nullptr: none
  } cases[] = {
      {"@ABAQUSNL_VISCOHYPERABAQUS", HostInterface::abaqus_finite_strain, "VISCOHYPERABAQUS", nullptr},
      {"@abaqusnl_mine_fun@2", HostInterface::abaqus_finite_strain, "MINE", "FUN"},
      {"@ABAQUS_MINE", HostInterface::abaqus_small_strain, "MINE", nullptr},
      {"@ABAQUSNL", HostInterface::calculix, "ABAQUSNL", nullptr},  // no prefix without its '_'
      {"@VISCOHYPER", HostInterface::calculix, "VISCOHYPER", nullptr},
  };
  for (const auto& c : cases) {
    const HostMaterialName name = parse_host_material_name(c.written);
    EXPECT_EQ(name.interface, c.interface) << c.written;
    // Both Abaqus interfaces, finite and small strain, share one convention; calculix must not
    // report it.
    EXPECT_EQ(name.convention() == Convention::abaqus, c.interface != HostInterface::calculix) << c.written;
    EXPECT_EQ(name.library_base, c.base) << c.written;
    EXPECT_EQ(name.function.has_value(), c.function != nullptr) << c.written;
    if (c.function && name.function) {
      EXPECT_EQ(*name.function, c.function) << c.written;
    }
  }
  // With its '_' the prefix is complete and nothing is left to name a library, unlike "@ABAQUSNL"
  // above, which is itself a library name.
  EXPECT_THROW(parse_host_material_name("@ABAQUSNL_"), DriverError);
}

TEST(LibraryResolution, MalformedNamesAreErrors) {
  // In order: no leading '@', nothing after it, an empty base before a function, an empty function
  // after the underscore, a path separator, and a space.
  for (const char* bad : {"VISCOHYPER", "@", "@_UMAT", "@VISCOHYPER_", "@a/b", "@A B"})
    EXPECT_THROW(parse_host_material_name(bad), DriverError) << bad;
}

#ifndef _WIN32
TEST(LibraryResolution, SearchPathEntriesComeFirstAndAnEmptyEntryIsTheCurrentDirectory) {
  const auto places = host_search_places(std::string("/a::/b"));
  // Three entries from the variable plus at least one system directory; an assertion, because the
  // lines below index up to 3.
  ASSERT_GE(places.size(), 4u);
  EXPECT_EQ(places[0].directory, "/a");
  EXPECT_EQ(places[1].directory, ".");
  EXPECT_EQ(places[2].directory, "/b");
  EXPECT_EQ(places[2].origin, "LD_LIBRARY_PATH");
  EXPECT_EQ(places[3].origin, "system library directory");
  EXPECT_EQ(places.back().directory, "/usr/lib");
  // nullopt stands for no search path at all, which adds no entry, not even the current directory
  // that an empty entry would give.
  EXPECT_EQ(host_search_places(std::nullopt).front().origin, "system library directory");
}

TEST(LibraryResolution, FirstDirectoryHoldingTheLibraryWinsAndAMissOneListsEveryPlace) {
  const ScratchDirectory empty, holder;
  // The link gives the built library the file name the resolver derives from @VISCOHYPER, whatever
  // the build calls it.
  std::filesystem::create_symlink(testing::library_file(), holder.path() / "libVISCOHYPER.so");
  const HostMaterialName name = parse_host_material_name("@VISCOHYPER@1");
  // The empty directory comes first, so the search must go on past a place without the library.
  const std::vector<SearchPlace> places{{empty.path(), "LD_LIBRARY_PATH"}, {holder.path(), "LD_LIBRARY_PATH"}};
  const ResolvedLibrary found = resolve_host_library(name, places);
  // The path returned is the link as found in the search directory, not the file it points to.
  EXPECT_EQ(found.path, holder.path() / "libVISCOHYPER.so");

  try {
    resolve_host_library(parse_host_material_name("@OTHER"), places);
    FAIL() << "no error";
  } catch (const DriverError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("libOTHER.so not found"), std::string::npos) << message;
    // The directories appear in search order, joined by a comma and a space.
    EXPECT_NE(message.find(empty.path().string() + ", " + holder.path().string()), std::string::npos) << message;
    EXPECT_NE(message.find("put the directory holding libOTHER.so on LD_LIBRARY_PATH"), std::string::npos) << message;
  }
}

TEST(LibraryResolution, RunWithMaterialLoadsTheLibraryOnTheSearchPath) {
  const ScratchDirectory dir, libraries;
  std::filesystem::create_symlink(testing::library_file(), libraries.path() / "libVISCOHYPER.so");
  const ProgramRun found = run_program(dir, {"run", "--material", "@VISCOHYPER"}, {{"LD_LIBRARY_PATH", libraries.path().string()}});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.out.find((libraries.path() / "libVISCOHYPER.so").string()), std::string::npos) << found.out;

  // The scratch directory holds no library, so the error must name it as a place searched. The
  // expected status also relies on no system library directory having a libVISCOHYPER.so.
  const ProgramRun missing = run_program(dir, {"run", "--material", "@VISCOHYPER"}, {{"LD_LIBRARY_PATH", dir.path().string()}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("libVISCOHYPER.so not found"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find(dir.path().string()), std::string::npos) << missing.err;

  // The search path is the good one again, so the library can be found; what fails is the function
  // part of the name, CREEP.
  const ProgramRun other_routine = run_program(dir, {"run", "--material", "@VISCOHYPER_CREEP"}, {{"LD_LIBRARY_PATH", libraries.path().string()}});
  EXPECT_EQ(other_routine.status, 1);
  EXPECT_NE(other_routine.err.find("asks the solver for the routine CREEP"), std::string::npos) << other_routine.err;
}
#endif

}  // namespace
}  // namespace viscohyper::driver

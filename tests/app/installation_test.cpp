// What `cmake --install` gives, as an application's build sees it.
#include "app/workspace.h"

namespace vrn::test {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

// The lines that printResult() in client.c writes for tones.raw: key, text, begin, end and score.
// MatchesRegex must match the whole text, so a third result fails it as well.
constexpr const char* kSpotted = "\\^result go on [^\n]*\n\\^result no [^\n]*\n";

class Installation : public Workspace {
 protected:
  // It is used from another place than it was installed to.
  Installation() {
    // After the rename, a path to "first" kept in an installed file leads nowhere.
    output(CMAKE_PROGRAM " --install " + buildPath("") + " --prefix $PWD/first; mv first sdk");
    output("cp " + sourcePath("tests/app/client.c") + " .");
  }

  // The definitions run in the same shell as the command, which can thus use $lib, $c99, $shared
  // and $static. For $static, sed names the archive itself, since the linker would otherwise
  // prefer the shared library beside it.
  std::string withSdk(const std::string& command) const {
    return output("lib=$PWD/sdk/" LIBRARY_DIR
                  "; export PKG_CONFIG_PATH=$lib/pkgconfig LD_LIBRARY_PATH=$lib\n"
                  "c99='" C_COMPILER
                  " -std=c99 -pedantic -Wall -Wextra -Werror -Wl,--gc-sections'\n"
                  "shared=$(pkg-config --cflags --libs orrivox)\n"
                  "static=$(pkg-config --static --cflags --libs orrivox | sed s/-lorrivox/-l:liborrivox.a/)\n" +
                  command);
  }
};

TEST_F(Installation, ServesAC99ProgramWhoseHeapTableSeesEveryBlock) {
  const std::string spotted = withSdk("$c99 client.c $shared; ./a.out tones.task tones.raw");
  EXPECT_THAT(spotted, MatchesRegex(kSpotted));
  // --wrap redirects only calls in what is linked here, hence the static library. The score has 17
  // digits, so equal text means an equal double.
  EXPECT_EQ(withSdk("$c99 -DWRAPPED -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=_Znwm,--wrap=_Znam "
                    "client.c $static; ./a.out tones.task tones.raw"),
            spotted);
  EXPECT_EQ(output("sdk/bin/orrivox -ll -t tones.task tones.raw"), "go on\nno\n");
}

TEST_F(Installation, RunsACompiledInModelWithOnlyItsOwnElements) {
  // This run writes model.c and subset.c; tones.task is then removed, so the programs built next
  // cannot read it.
  const std::string fromFile = withSdk("$c99 client.c $shared; ./a.out tones.task tones.raw; rm tones.task");
  EXPECT_THAT(fromFile, MatchesRegex(kSpotted));
  for (const std::string library : {"$shared", "$static"}) {
    // The client insists on two arguments but ignores the first when the model is compiled in, so
    // "-" fills its place.
    EXPECT_EQ(withSdk("$c99 -DVRN_USE_SUBSET client.c model.c subset.c " + library + "; ./a.out - tones.raw"),
              fromFile);
  }
  // The loop ends with $static, so a.out now contains the library code that the linker kept.
  const std::string linked = output("nm a.out | grep dataFlow_register_");
  EXPECT_THAT(linked, HasSubstr("dataFlow_register_decoderSpotter"));
  EXPECT_THAT(linked, Not(HasSubstr("dataFlow_register_spotfilterOverlap")));
}

TEST_F(Installation, ExportsWhatTheHeaderDeclaresAndNothingElse) {
  // The registration functions are exported too, but are filtered out before the comparison.
  EXPECT_EQ(
      withSdk("nm -D --defined-only --format=just-symbols $lib/liborrivox.so | grep -v ^dataFlow_register_ | sort"),
      output(R"(sed -nE 's/^VRN_API [^(]* (vrn\w+)\(.*/\1/p' sdk/include/vrn.h | sort)"));
}

TEST_F(Installation, IsACMakePackage) {
  writeFile(dir_ / "CMakeLists.txt", R"(
    cmake_minimum_required(VERSION 3.25)
    project(Client C)
    find_package(Orrivox 7.3 REQUIRED)
    foreach(kind static shared)
      add_executable(${kind} client.c)
      target_link_libraries(${kind} Orrivox::${kind})
    endforeach()
  )");
  output("CC=" C_COMPILER " " CMAKE_PROGRAM " -B build -DCMAKE_PREFIX_PATH=$PWD/sdk; " CMAKE_PROGRAM " --build build");
  for (const std::string kind : {"static", "shared"}) {
    EXPECT_THAT(output("build/" + kind + " tones.task tones.raw"), MatchesRegex(kSpotted));
  }
}

}  // namespace
}  // namespace vrn::test

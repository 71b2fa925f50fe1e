/*
 * Checks the path helpers on POSIX and Windows paths. Each case gives the folder part and base
 * name expected for a path and its separators, and FolderOf is checked against that folder part,
 * or "." where it is empty. The temporary names are checked for a bare name, a later attempt, a
 * folder and Windows separators.
 */
#include "platform/portable/path_names.h"

#include <gtest/gtest.h>

namespace vork {
namespace {

TEST(PathNames, TheLastComponentAndWhatComesBeforeIt) {
  const struct {
    std::string_view path;
    std::string_view separators;
    std::string_view folder;
    // The expected final component, empty where the path ends in a separator.
    std::string_view base;
  } cases[] = {
      {"main.sfx", kPosixSeparators, "", "main.sfx"},
      {"sounds/a.wav", kPosixSeparators, "sounds/", "a.wav"},
      {"/a.wav", kPosixSeparators, "/", "a.wav"},
      {"a/b/", kPosixSeparators, "a/b/", ""},
      {"C:\\game\\sound\\main.sfx", kPosixSeparators, "", "C:\\game\\sound\\main.sfx"},
      {"C:\\game\\sound\\main.sfx", kWindowsSeparators, "C:\\game\\sound\\", "main.sfx"},
      {"C:\\game/sound\\x.wav", kWindowsSeparators, "C:\\game/sound\\", "x.wav"},
      {"\\\\?\\C:\\long\\vork.exe", kWindowsSeparators, "\\\\?\\C:\\long\\", "vork.exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPartOf(c.path, c.separators), c.folder) << c.path;
    EXPECT_EQ(BaseNameOf(c.path, c.separators), c.base) << c.path;
    // The folder to open: a bare name's is the current one.
    EXPECT_EQ(FolderOf(c.path, c.separators), c.folder.empty() ? "." : c.folder) << c.path;
  }
}

TEST(PathNames, TheTemporaryNameIsBesideItsTargetHiddenAndTellsWhoseItIs) {
  EXPECT_EQ(TemporaryNameFor("main.sfx", 4242, 0, kPosixSeparators), ".main.sfx.4242.tmp");
  // From the second attempt on, the attempt number goes before ".tmp" after a dash.
  EXPECT_EQ(TemporaryNameFor("main.sfx", 4242, 2, kPosixSeparators), ".main.sfx.4242-2.tmp");
  EXPECT_EQ(TemporaryNameFor("/srv/game/main.sfx", 7, 0, kPosixSeparators),
            "/srv/game/.main.sfx.7.tmp");
  EXPECT_EQ(TemporaryNameFor("C:\\game\\main.sfx", 7, 1, kWindowsSeparators),
            "C:\\game\\.main.sfx.7-1.tmp");
}

}  // namespace
}  // namespace vork

// The two path functions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/LongPath.h"
#include "core/Path.h"

namespace vellum {
namespace {

// Checks how a path string is split into file name and folder, and that opening or querying a path
// with an embedded NUL fails. The splitting cases work on text alone and touch no disk; the NUL
// case needs a real file, made in a temporary folder and removed at the end.
TEST(PathFunctions, SplitAtTheLastSeparator) {
  struct Case {
    std::string path;
    char separator;
    std::string name, folder;
  };
  // The folder keeps its trailing separator, so folder plus name gives the path back. A path
  // ending in the separator yields two empty parts, and one without the separator is all name:
  // "C:/Parts/bolt.ipt" stays whole when split at a backslash.
  const std::vector<Case> cases{
      {"C:\\Parts\\bolt.ipt", '\\', "bolt.ipt", "C:\\Parts\\"},
      {"C:\\bolt.ipt", '\\', "bolt.ipt", "C:\\"},
      {"bolt.ipt", '\\', "bolt.ipt", ""},
      {"C:\\Parts\\", '\\', "", ""},
      {"\\", '\\', "", ""},
      {"\\\\server\\share\\bolt.ipt", '\\', "bolt.ipt", "\\\\server\\share\\"},
      {"C:/Parts/bolt.ipt", '\\', "C:/Parts/bolt.ipt", ""},
      {"", '\\', "", ""},
      {"/home/ann/Parts/bolt.ipt", '/', "bolt.ipt", "/home/ann/Parts/"},
      {"/bolt.ipt", '/', "bolt.ipt", "/"},
      {"/home/ann/", '/', "", ""},
      {"C:\\Parts\\bolt.ipt", '/', "C:\\Parts\\bolt.ipt", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameOf(c.path, c.separator), c.name) << c.path;
    EXPECT_EQ(FolderOf(c.path, c.separator), c.folder) << c.path;
  }
  EXPECT_EQ(FileNameOf("/a/b.ipt"), "b.ipt");  // the platform's separator by default
  EXPECT_EQ(FolderOf("/a/b.ipt"), "/a/");
  // No limit on the length of a path.
  const std::string longFolder = "/" + std::string(40000, 'x') + "/";
  EXPECT_EQ(FolderOf(longFolder + "bolt.ipt"), longFolder);
  EXPECT_EQ(FileNameOf(longFolder + "bolt.ipt"), "bolt.ipt");
}


// The system would take a path up to its first NUL, which names another file: such a path names
// none.
TEST(LongPathOpen, APathHoldingANulNamesNoFile) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/vellum-longpath-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string existing = std::string(folder) + "/a";
  std::ofstream(existing) << "x";
  // The explicit length of 2 keeps the NUL and the b; built from the bare literal, the string
  // would end before the NUL.
  const std::string withNul = existing + std::string("\0b", 2);
  struct stat info {};
  EXPECT_FALSE(LongPath(withNul).Stat(info));
  const int fd = LongPath(withNul).Open(O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(fd, -1);
  if (fd >= 0) ::close(fd);
  EXPECT_TRUE(LongPath(existing).Stat(info)) << "the same path without the NUL is there";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vellum

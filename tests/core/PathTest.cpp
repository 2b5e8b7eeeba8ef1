// The two path functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Path.h"

namespace vellum {
namespace {

TEST(PathFunctions, SplitAtTheLastSeparator) {
  struct Case {
    std::string path;
    char separator;
    std::string name, folder;
  };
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

}  // namespace
}  // namespace vellum

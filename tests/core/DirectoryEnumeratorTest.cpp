// Names as the folder enumeration delivers them.
#include <gtest/gtest.h>

#include "core/DirectoryEnumerator.h"

namespace vellum {
namespace {

TEST(TrimAtNul, TakesTheTextBeforeTheFirstNul) {
  using namespace std::string_literals;
  EXPECT_EQ(TrimAtNul("ab\0cd"s), "ab");
  EXPECT_EQ(TrimAtNul("\0abc"s), "");
  EXPECT_EQ(TrimAtNul("ab\0\0x\0"s), "ab");
  EXPECT_EQ(TrimAtNul(" a b \0"s), " a b ");
  EXPECT_EQ(TrimAtNul("no nul"s), "no nul");
  EXPECT_EQ(TrimAtNul(""s), "");
}

}  // namespace
}  // namespace vellum

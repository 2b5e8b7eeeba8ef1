// The throttle of the progress callback: one call per interval passes, the first at once.
#include <gtest/gtest.h>

#include "core/Events.h"

namespace vellum {
namespace {

TEST(Throttled, PassesTheFirstCallOfEachIntervalAndNothingWithoutAHook) {
  int calls = 0;
  const ProgressCallback hour = Throttled([&] { ++calls; }, std::chrono::hours(1));
  for (int i = 0; i < 5; ++i) hour();
  EXPECT_EQ(calls, 1);  // the first at once, so a stop is seen without waiting
  const ProgressCallback always = Throttled([&] { ++calls; }, std::chrono::milliseconds(0));
  for (int i = 0; i < 5; ++i) always();
  EXPECT_EQ(calls, 6);
  EXPECT_FALSE(Throttled({}, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace vellum

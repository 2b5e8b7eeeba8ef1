// The throttle of the event hook: one call per interval passes, and the old hook comes back.
#include <gtest/gtest.h>

#include "core/Events.h"

namespace vellum {
namespace {

TEST(EventThrottle, PassesTheFirstCallOfEachIntervalAndRestoresTheHook) {
  int calls = 0;
  ProcessEvents = [&] { ++calls; };
  {
    EventThrottle throttle(std::chrono::hours(1));
    for (int i = 0; i < 5; ++i) ProcessEvents();
    EXPECT_EQ(calls, 1);  // the first at once, so a stop is seen without waiting
  }
  {
    EventThrottle throttle(std::chrono::milliseconds(0));
    for (int i = 0; i < 5; ++i) ProcessEvents();
    EXPECT_EQ(calls, 6);
  }
  ProcessEvents();
  EXPECT_EQ(calls, 7);
  ProcessEvents = [] {};
}

}  // namespace
}  // namespace vellum

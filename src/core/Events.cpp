// The throttle of the progress callback.
#include "core/Events.h"

#include <optional>
#include <utility>

namespace vellum {

// Wraps hook in a closure that remembers when it last passed a call on; calls that come too early
// are dropped, not queued.
ProgressCallback Throttled(ProgressCallback hook, std::chrono::milliseconds interval) {
  if (!hook) return {};
  using Clock = std::chrono::steady_clock;
  return [hook = std::move(hook), interval, last = std::optional<Clock::time_point>()]() mutable {
    const Clock::time_point now = Clock::now();
    if (last && now - *last < interval) return;
    // Set before hook runs, so hook's own time counts towards the interval.
    last = now;
    hook();
  };
}

}  // namespace vellum

// The event-processing hook, doing nothing until a window installs its own, and its throttle.
#include "core/Events.h"

#include <optional>
#include <utility>

namespace vellum {

std::function<void()> ProcessEvents = [] {};

EventThrottle::EventThrottle(std::chrono::milliseconds interval) : replaced_(ProcessEvents) {
  using Clock = std::chrono::steady_clock;
  ProcessEvents = [hook = replaced_, interval,
                   last = std::optional<Clock::time_point>()]() mutable {
    const Clock::time_point now = Clock::now();
    if (last && now - *last < interval) return;
    last = now;
    if (hook) hook();
  };
}

EventThrottle::~EventThrottle() { ProcessEvents = std::move(replaced_); }

}  // namespace vellum

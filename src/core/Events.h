// The event-processing hook: long runs call it so the window stays responsive; the window installs
// Qt's.
#pragma once

#include <chrono>
#include <functional>

namespace vellum {

extern std::function<void()> ProcessEvents;

// While it lives, ProcessEvents passes at most one call per interval on to the hook it replaced:
// handling events after every entry would cost a scan most of its time.
class EventThrottle {
 public:
  explicit EventThrottle(std::chrono::milliseconds interval);
  ~EventThrottle();  // puts the replaced hook back
  EventThrottle(const EventThrottle&) = delete;
  EventThrottle& operator=(const EventThrottle&) = delete;

 private:
  std::function<void()> replaced_;
};

// The interval of the gathering's event handling.
inline constexpr std::chrono::milliseconds EventInterval{50};

}  // namespace vellum

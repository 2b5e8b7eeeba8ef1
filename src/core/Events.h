// The progress callback of long runs: the front end passes one down with the run (the window
// handles its events there, vellum-report draws its progress line); nothing below calls up.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace vellum {

using ProgressCallback = std::function<void()>;

// The Stop command's flag: set on the window's thread, read by a run's reading threads.
using StopFlag = std::atomic<bool>;

// A callback that passes at most one call per interval on to hook, the first at once (so a stop
// is seen without waiting): handling events after every entry would cost a scan most of its
// time. Empty when hook is.
ProgressCallback Throttled(ProgressCallback hook, std::chrono::milliseconds interval);

// The interval of the gathering's event handling.
inline constexpr std::chrono::milliseconds EventInterval{50};

}  // namespace vellum

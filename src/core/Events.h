// The event-processing hook: long runs call it so the window stays responsive; the window installs
// Qt's.
#pragma once

#include <functional>

namespace vellum {

extern std::function<void()> ProcessEvents;

}  // namespace vellum

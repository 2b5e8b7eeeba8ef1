// The event-processing hook, doing nothing until a window installs its own.
#include "core/Events.h"

namespace vellum {

std::function<void()> ProcessEvents = [] {};

}  // namespace vellum

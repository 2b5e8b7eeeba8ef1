// The reader of Inventor files as the options of a run take it, so that a front end passes a run's
// options on without the reader's headers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vellum {

struct InventorFacts;

// As the reader declares them (inventor/): the compiler holds both declarations to one type
// wherever the two meet.
using PropertyStreams = std::uint8_t;
using InventorReader =
    std::function<InventorFacts(const std::string& path, PropertyStreams properties)>;

}  // namespace vellum

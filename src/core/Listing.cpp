// Placeholder until the folder scan lands.
#include "core/Listing.h"

#include "records/Files.h"

namespace vellum {

ListingResult RunGathering(const std::string&, const std::string&, const ListingOptions&) {
  ResetFiles();
  return {};
}

}  // namespace vellum

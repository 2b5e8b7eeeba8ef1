// Fuzz target: a listing report read back (CSV or JSON Lines), and its changes to itself and to
// a listing of one document.
#include <string_view>

#include "FuzzTargets.h"
#include "core/Error.h"
#include "reports/ReportDiff.h"

namespace vellum::test {

int FuzzListingReport(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const ListingTexts listing = ParseListingReport(bytes, "fuzz");
    if (!DiffListings(listing, listing).empty()) __builtin_trap();  // no change to itself
    const ListingTexts one = ParseListingReport(
        "Browsername,Filename,Path,VersionLastSaved,InternalName\r\na,a.ipt,/p/,2016,{1}\r\n",
        "one");
    DiffListings(listing, one);
    DiffListings(one, listing);
  } catch (const Error&) {
    // A report that is none ends in a clear error.
  }
  return 0;
}

}  // namespace vellum::test

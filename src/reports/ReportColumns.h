// A listing as a table of its own, after columns of the table's own.
#pragma once

#include <string>
#include <vector>

#include "records/Table.h"

namespace vellum {

class Files;

// The listing's rows (ListingRows) after leading columns: leading[i] are the first cells of row
// i (record i + 1). Numbers stay numbers, every other value is its text.
ReportTable ListingTable(const Files& files, std::vector<std::string> leadingCaptions,
                         const std::vector<std::vector<ReportCell>>& leading);

}  // namespace vellum

// A listing as a table of its own.
#include "reports/ReportColumns.h"

#include "records/Columns.h"
#include "records/Files.h"

namespace vellum {

// Stops at the shorter of the listing and leading, so leading needs an entry, even an empty one,
// for each record to be kept.
ReportTable ListingTable(const Files& files, std::vector<std::string> leadingCaptions,
                         const std::vector<std::vector<ReportCell>>& leading) {
  ListingRows rows(files);
  ReportTable table{std::move(leadingCaptions), {}};
  for (const std::string& caption : rows.Captions()) table.captions.push_back(caption);
  for (std::size_t i = 0; i < rows.Count() && i < leading.size(); ++i) {
    // Each leading row needs as many cells as leadingCaptions, or the listing's cells appended
    // here fall under the wrong captions.
    std::vector<ReportCell> row = leading[i];
    for (const CellView& cell : rows.Row(i)) {
      if (cell.kind == CellView::Kind::Number) {
        row.emplace_back(cell.number);
      } else if (cell.kind == CellView::Kind::None) {
        row.emplace_back();
      } else {
        // An owned copy, as the table outlives rows.
        row.emplace_back(std::string(cell.text));
      }
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace vellum

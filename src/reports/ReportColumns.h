// The columns of the CSV and JSON Lines reports: a caption and the cell each record shows.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "records/File.h"
#include "records/Table.h"

namespace vellum {

class Files;

struct ReportColumn {
  std::string caption;  // the CSV header and the JSON key; distinct within one table
  std::function<ReportCell(const File&)> cell;
};

using ReportColumns = std::vector<ReportColumn>;

// A number as the reports write it: whole numbers as plain digits (no "-0", no exponent) while a
// double holds them exactly, else the shortest round-trip form; nothing when not finite.
std::string NumberText(double value);

// The nine record fields in record order, captioned as the workbook's header row.
const ReportColumns& RecordColumns();

// The columns of a listing in ColumnOrder: the nine and its extra columns (Files::PropertyColumns)
// headed by their names; numbers as numbers, every other value as its text, no value as none.
ReportColumns ListingColumns(const Files& files);

// The listing as a table after leading columns of its own: leading[i] are the first cells of
// row i (record i + 1).
ReportTable ListingTable(const Files& files, std::vector<std::string> leadingCaptions,
                         const std::vector<std::vector<ReportCell>>& leading);

}  // namespace vellum

// The report formats: their names, the file endings that choose them, their entries in the save
// dialogs and their writers. The command line and the window's saves read this one table.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "records/Table.h"
#include "reports/ByteSink.h"
#include "reports/ExcelReport.h"
#include "reports/HtmlReport.h"

namespace vellum {

class Files;

// Where a report goes and what its writer is given besides the rows.
struct ReportOutput {
  std::string fileName;       // the report file, replaced only once the report is complete
  ByteSink* sink = nullptr;   // set: the bytes go here instead (never for a format that needsFile)
  ReportNotice notice;        // unset: not told
  RowPictureSource pictures;  // the HTML page's; unset: it has none
};

// The save dialogs that offer formats: the main window's listing and the table windows'.
enum class SaveDialog { Listing, Table };

struct ReportFormat {
  std::string_view name;   // --format's value
  std::string_view alias;  // another value --format takes; empty: none
  // Endings (any case) that choose the format; the first is the one a save dialog appends.
  std::array<std::string_view, 2> endings;
  std::string_view listingCaption;  // the main window's save dialog entry; empty: not offered
  std::string_view tableCaption;    // the table windows' save dialog entry; empty: not offered
  bool needsFile;                   // written into a named file only, never a stream
  bool pictures;                    // the page shows each row's picture
  void (*listing)(const Files& files, const ReportOutput& output);
  void (*table)(const ReportTable& table, const ReportOutput& output);  // none: listings only
};

std::span<const ReportFormat> ReportFormats();
const ReportFormat& VellumFormat();

// The format of that name or alias; none when there is none.
const ReportFormat* FormatNamed(std::string_view name);
// The format the ending of fileName chooses, any case; none when it chooses none.
const ReportFormat* FormatOfFileName(std::string_view fileName);

// The formats the dialog offers, in its order: its 1-based filter index picks one.
std::span<const ReportFormat* const> SaveFormats(SaveDialog dialog);
// The format of a 1-based filter index of the dialog; none outside it.
const ReportFormat* SaveFormat(SaveDialog dialog, int filterIndex);
// The dialog's filter: caption and pattern alternating, separated by "|".
std::string SaveFilter(SaveDialog dialog);

}  // namespace vellum

// Save and Save As: asking for the report file, choosing the writer, reporting the outcome.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "reports/ExcelReport.h"
#include "reports/HtmlReport.h"

namespace vellum {

class Dialogs;

// What the save flow reads and writes of the window.
class ReportHost {
 public:
  virtual ~ReportHost() = default;

  // The caption doubles as the current report file: "Vellum - Unnamed" or "Vellum - " + name.
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;

  // The 1-based filter index of the save dialog: 1 spreadsheet, 2 Vellum format, 3 HTML.
  virtual int SaveFilterIndex() const = 0;

  // Where the save dialog opens.
  virtual std::string SaveFolder() const = 0;

  // Told of every report written without error, so the next dialog can open beside it.
  virtual void ReportWritten(const std::string& fileName) = 0;
};

// The writers the dispatch chooses from, each given the file and whom to tell what the written
// report could not hold; tests replace them.
struct ReportWriters {
  using Writer = std::function<void(const std::string& fileName, const ReportNotice& notice)>;
  Writer excel;
  Writer text;
  Writer html;
};

// WriteExcelReport, WriteTextReport and WriteHtmlReport of the listing that listing gives when
// the report is written (none: an empty one); the page's pictures from pictures(notice) (unset:
// none).
ReportWriters DefaultReportWriters(
    std::function<std::shared_ptr<const Files>()> listing,
    std::function<RowPictureSource(const ReportNotice&)> pictures = {});

inline constexpr const char* UnnamedCaption = "Vellum - Unnamed";

// The report kind of a save: a name ending in ".xls", ".vlm", ".html" or ".htm" (any case)
// decides, else the save dialog's filter does (1 spreadsheet, 2 Vellum format, 3 HTML, any other
// none).
enum class ReportKind { None, Spreadsheet, Text, Html };
ReportKind ReportKindOf(const std::string& fileName, int filterIndex);

// The file chosen in the save dialog, or empty when it was cancelled. A name without an extension
// gets the one of the filter picked.
std::string AskSaveFileName(Dialogs& dialogs, const ReportHost& host,
                            const std::string& defaultName);

// Writes to the report file of the caption, or asks for one while the listing is unnamed.
// True when the report was written; false after a cancel or a failure (already shown).
bool SaveListing(Dialogs& dialogs, ReportHost& host, const std::string& defaultName,
                 const ReportWriters& writers);

// Writes the report of the kind ReportKindOf chooses; a failure is shown and gives false, else the
// caption names the file.
bool WriteReport(Dialogs& dialogs, ReportHost& host, const std::string& fileName,
                 const ReportWriters& writers);

// The file name a caption holds: everything after its first "-" and the character behind it.
std::string FileNameFromCaption(const std::string& caption);

}  // namespace vellum

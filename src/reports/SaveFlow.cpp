// The save flow over the dialogs seam and the window's caption.
#include "reports/SaveFlow.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "core/CaseFold.h"
#include "core/Dialogs.h"
#include "core/Error.h"
#include "records/Files.h"
#include "reports/ByteSink.h"
#include "reports/ExcelReport.h"
#include "reports/Formats.h"
#include "reports/HtmlReport.h"
#include "reports/TextReport.h"

namespace vellum {

// The returned writers hold their own copies of listing and pictures, so they stay usable after
// this call has ended. WriteReport later runs one of them for a save.
ReportWriters DefaultReportWriters(std::function<std::shared_ptr<const Files>()> listing,
                                   std::function<RowPictureSource(const ReportNotice&)> pictures) {
  // Gives a listing that is never null, so the writers can dereference the result directly. The
  // shared pointer it returns lives until the end of the statement that uses it, which keeps the
  // listing alive for the whole write.
  const auto files = [listing] {
    std::shared_ptr<const Files> files = listing ? listing() : nullptr;
    return files ? files : std::make_shared<const Files>();
  };
  return {[files](const std::string& name, const ReportNotice& notice) {
            WriteExcelReport(*files(), name, notice);
          },
          [files](const std::string& name, const ReportNotice&) {
            AtomicFileSink sink(name);
            WriteTextReport(*files(), sink);
            // Commit follows the last write; when WriteTextReport throws, it is not reached and
            // WriteReport shows the failure.
            sink.Commit();
          },
          [files, pictures](const std::string& name, const ReportNotice& notice) {
            AtomicFileSink sink(name);
            WriteHtmlReport(*files(), pictures ? pictures(notice) : RowPictureSource(), sink);
            sink.Commit();
          }};
}

namespace {

bool EndsWithNoCase(const std::string& text, std::string_view suffix) {
  return AsciiEndsWithFolded(text, suffix);
}

// Looks only at the last path component: "a.d/list" has no extension, since its last dot lies
// before the slash, and neither has "list.", whose dot ends the name.
bool HasExtension(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  const std::size_t slash = fileName.rfind('/');
  // A leading dot names a hidden file, not an extension.
  return dot != std::string::npos && dot + 1 < fileName.size() &&
         (slash == std::string::npos ? dot > 0 : dot > slash + 1);
}

}  // namespace

// The endings are tested first, so "list.HTM" saved under filter 1 is still Html; the index
// decides only for names such as "list" or "list.txt".
ReportKind ReportKindOf(const std::string& fileName, int filterIndex) {
  if (EndsWithNoCase(fileName, ".xls")) return ReportKind::Spreadsheet;
  if (EndsWithNoCase(fileName, ".vlm")) return ReportKind::Text;
  if (EndsWithNoCase(fileName, ".html") || EndsWithNoCase(fileName, ".htm"))
    return ReportKind::Html;
  switch (filterIndex) {
    case 1:
      return ReportKind::Spreadsheet;
    case 2:
      return ReportKind::Text;
    case 3:
      return ReportKind::Html;
    default:
      return ReportKind::None;
  }
}

std::string AskSaveFileName(Dialogs& dialogs, const ReportHost& host,
                            const std::string& defaultName) {
  // A cancelled dialog and an empty answer become the same empty string, which SaveListing takes
  // as the sign to write nothing.
  std::string name =
      dialogs.AskSaveFileName(host.SaveFolder(), defaultName).value_or(std::string());
  if (name.empty() || HasExtension(name)) return name;
  // Read after the dialog has returned, because the user picks the filter in it. An index without
  // a format leaves the name as typed.
  const ReportFormat* picked = SaveFormat(SaveDialog::Listing, host.SaveFilterIndex());
  return picked ? name + std::string(picked->endings[0]) : name;
}

// In "Vellum - list.vlm" the hyphen is at 7, so the copy starts at 9 and gives "list.vlm". Only
// the first hyphen counts, which keeps those of the name itself: "Vellum - a-b.vlm" gives
// "a-b.vlm".
std::string FileNameFromCaption(const std::string& caption) {
  const std::size_t hyphen = caption.find('-');
  // Without a hyphen the position counts as 0, so one character is dropped.
  const std::size_t skip = hyphen == std::string::npos ? 1 : hyphen + 2;
  return skip >= caption.size() ? std::string() : caption.substr(skip);
}

bool SaveListing(Dialogs& dialogs, ReportHost& host, const std::string& defaultName,
                 const ReportWriters& writers) {
  const std::string caption = host.Caption();
  const std::string name = caption == UnnamedCaption ? AskSaveFileName(dialogs, host, defaultName)
                                                     : FileNameFromCaption(caption);
  if (name.empty()) return false;
  return WriteReport(dialogs, host, name, writers);
}

bool WriteReport(Dialogs& dialogs, ReportHost& host, const std::string& fileName,
                 const ReportWriters& writers) {
  std::optional<std::string> failure;
  std::vector<std::string> notices;  // a written report's, such as texts cut to fit a cell
  // Notices are collected while the writer runs and shown after a successful write; a failed one
  // drops them and shows only its error.
  const ReportNotice notice = [&notices](const std::string& told) { notices.push_back(told); };
  dialogs.SetWaitCursor(true);
  try {
    switch (ReportKindOf(fileName, host.SaveFilterIndex())) {
      case ReportKind::Spreadsheet:
        writers.excel(fileName, notice);
        break;
      case ReportKind::Text:
        writers.text(fileName, notice);
        break;
      case ReportKind::Html:
        if (writers.html) writers.html(fileName, notice);
        break;
      case ReportKind::None:
        break;
    }
  } catch (const Error& error) {
    failure = error.Description();
  } catch (const std::exception& error) {
    // Anything else a writer lets through (out of memory, say) is reported the same way.
    failure = error.what();
  }
  // Reached after success and after either handler, so the wait cursor is gone before a message
  // waits for the user.
  dialogs.SetWaitCursor(false);
  if (failure) {
    dialogs.ShowMessage(*failure, MessageIcon::Exclamation);
    return false;
  }
  // SaveListing reads the file name back out of this caption, so the text before the name must
  // stay in step with FileNameFromCaption.
  host.SetCaption("Vellum - " + fileName);
  host.ReportWritten(fileName);
  for (const std::string& notice : notices) dialogs.ShowMessage(notice, MessageIcon::Exclamation);
  return true;
}

}  // namespace vellum

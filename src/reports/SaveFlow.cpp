// The save flow over the dialogs seam and the window's caption.
#include "reports/SaveFlow.h"

#include <exception>
#include <optional>

#include "core/Dialogs.h"
#include "core/Error.h"
#include "reports/ExcelReport.h"
#include "reports/TextReport.h"

namespace vellum {

ReportWriters DefaultReportWriters() {
  return {[](const std::string& name) { WriteExcelReport(name); },
          [](const std::string& name) { WriteTextReport(name); }};
}

std::string AskSaveFileName(Dialogs& dialogs, const ReportHost& host,
                            const std::string& defaultName) {
  return dialogs.AskSaveFileName(host.ProgramFolder(), defaultName).value_or(std::string());
}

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
  WriteReport(dialogs, host, name, writers);
  return true;
}

void WriteReport(Dialogs& dialogs, ReportHost& host, const std::string& fileName,
                 const ReportWriters& writers) {
  std::optional<std::string> failure;
  dialogs.SetWaitCursor(true);
  try {
    switch (host.SaveFilterIndex()) {
      case 1:
        writers.excel(fileName);
        break;
      case 2:
        writers.text(fileName);
        break;
      default:
        break;
    }
  } catch (const Error& error) {
    failure = error.Description();
  } catch (const std::exception& error) {
    // Anything else a writer lets through (out of memory, say) is reported the same way.
    failure = error.what();
  }
  dialogs.SetWaitCursor(false);
  if (failure) {
    dialogs.ShowMessage(*failure, MessageIcon::Exclamation);
    return;
  }
  host.SetCaption("Vellum - " + fileName);
}

}  // namespace vellum

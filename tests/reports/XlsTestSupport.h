// Helpers of the workbook tests: records, temporary folders, running the independent readers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TempTree.h"
#include "records/File.h"
#include "records/Files.h"

namespace vellum::test {

namespace fs = std::filesystem;

using Rows = std::vector<std::vector<std::string>>;

File Record(const std::vector<std::string>& fields);
std::shared_ptr<Files> Collection(const Rows& rows);

// The header row followed by the records' fields: what the report sheet must hold.
Rows ExpectedSheet(const Rows& records);

using test::ReadAll;
using test::WriteAll;

using test::TempTree;

struct CommandResult {
  int status = -1;
  std::string output;  // stdout and stderr
};
CommandResult RunCommand(const std::string& command);
std::string Quote(const std::string& text);  // for the shell

// Empty when the reader is there, else why it is not.
std::string XlrdMissing();
std::string SofficeMissing();

// What xlrd read from a file: "key value" lines of the check script, by key.
struct XlrdReport {
  std::string raw;
  std::string Value(const std::string& key) const;  // "" when absent
};
// Reads `xls` with xlrd and compares its report sheet (index `sheet`) with `expected`.
XlrdReport ReadWithXlrd(const fs::path& xls, const Rows& expected, int sheet = 1);

// Converts the files with LibreOffice into `outDir` (one profile per call).
CommandResult ConvertWithSoffice(const std::vector<fs::path>& files, const std::string& filter,
                                 const fs::path& outDir);

// The active tab and the AutoFilter ranges of an .xlsx file, one "key value" line each.
std::string XlsxFacts(const fs::path& xlsx);

// RFC 4180 rows.
Rows ParseCsv(const std::string& text);

}  // namespace vellum::test

// The table of report formats: the dialogs' filters, the endings and names that choose a format.
#include <gtest/gtest.h>

#include <string>

#include "reports/Formats.h"

namespace vellum {
namespace {

// Checks the table of report formats from two directions: by position in a save dialog and by file
// ending or name. Both lookups give a pointer into the table, or null when nothing matches. The
// last test walks the whole table and ties each format's file need and writers to its name.
TEST(FormatsTest, SaveDialogsOfferTheirFormatsInOrder) {
  EXPECT_EQ(SaveFilter(SaveDialog::Listing),
            "Excel 2002 Format (*.xls)|*.xls|Vellum Format (*.vlm)|*.vlm|"
            "HTML Report (*.html)|*.html");
  EXPECT_EQ(SaveFilter(SaveDialog::Table),
            "Excel Workbook (*.xls)|*.xls|Vellum Report (*.vlm)|*.vlm|CSV (*.csv)|*.csv|"
            "JSON Lines (*.jsonl)|*.jsonl");
  struct Case {
    SaveDialog dialog;
    int filterIndex;
    const char* name;  // null: none
  };
  // The index counts from 1 and means a place in that dialog's own filter. So 3 is html for
  // Listing but csv for Table, and one past the end (4 or 5), 0 and -1 give null.
  for (const Case& c : {Case{SaveDialog::Listing, 0, nullptr}, Case{SaveDialog::Listing, 1, "xls"},
                        Case{SaveDialog::Listing, 3, "html"}, Case{SaveDialog::Listing, 4, nullptr},
                        Case{SaveDialog::Table, 3, "csv"}, Case{SaveDialog::Table, 4, "json"},
                        Case{SaveDialog::Table, 5, nullptr}, Case{SaveDialog::Table, -1, nullptr}}) {
    const ReportFormat* format = SaveFormat(c.dialog, c.filterIndex);
    SCOPED_TRACE(c.filterIndex);
    if (!c.name) {
      EXPECT_EQ(format, nullptr);
    } else {
      ASSERT_NE(format, nullptr);
      EXPECT_EQ(format->name, c.name);
    }
  }
}

TEST(FormatsTest, EndingsAndNamesChooseTheFormat) {
  struct Case {
    const char* fileName;
    const char* name;  // null: none
  };
  // Case is ignored and the whole ending must match, so "a.xlsx" is not taken for xls. The dot in
  // "/dir.vlm/report" belongs to the folder, which leaves the file without an ending.
  for (const Case& c : {Case{"a.xls", "xls"}, Case{"A.VLM", "vlm"}, Case{"page.HTM", "html"},
                        Case{"page.html", "html"}, Case{"rows.csv", "csv"},
                        Case{"rows.jsonl", "json"}, Case{"rows.Json", "json"},
                        Case{"/dir.vlm/report", nullptr}, Case{"report", nullptr},
                        Case{"", nullptr}, Case{"a.xlsx", nullptr}}) {
    SCOPED_TRACE(c.fileName);
    const ReportFormat* format = FormatOfFileName(c.fileName);
    if (!c.name) {
      EXPECT_EQ(format, nullptr);
    } else {
      // ASSERT leaves the test here, before the next line would read through a null pointer.
      ASSERT_NE(format, nullptr);
      EXPECT_EQ(format->name, c.name);
    }
  }
  // --format takes the names and "htm", not the other endings.
  ASSERT_NE(FormatNamed("htm"), nullptr);
  EXPECT_EQ(FormatNamed("htm")->name, "html");
  EXPECT_EQ(FormatNamed("jsonl"), nullptr);
  EXPECT_EQ(FormatNamed(".vlm"), nullptr);
  EXPECT_EQ(FormatNamed(""), nullptr);
  EXPECT_EQ(VellumFormat().name, "vlm");
}

TEST(FormatsTest, OnlyTheWorkbookNeedsAFileAndOnlyThePageHasNoTable) {
  for (const ReportFormat& format : ReportFormats()) {
    SCOPED_TRACE(std::string(format.name));
    EXPECT_EQ(format.needsFile, format.name == "xls");
    EXPECT_EQ(format.table == nullptr, format.name == "html");
    EXPECT_NE(format.listing, nullptr);
  }
}

}  // namespace
}  // namespace vellum

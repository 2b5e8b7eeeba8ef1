// Listing reports read back, and the changes between two listings.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/Error.h"
#include "reports/ReportDiff.h"

namespace vellum {
namespace {

using Change = std::tuple<std::string, std::string, std::string, std::string>;

// Parses both listings, compares them and flattens each change into a tuple, so a test can check
// the whole list at once, order included. "old" and "new" are the names handed to the parser for
// the two reports.
std::vector<Change> Changes(const std::string& before, const std::string& after) {
  std::vector<Change> changes;
  for (const ListingChange& c :
       DiffListings(ParseListingReport(before, "old"), ParseListingReport(after, "new"))) {
    changes.emplace_back(c.change, c.document, c.before, c.after);
  }
  return changes;
}

// The nine column names of a full listing. Used alone, it is the report of a search that found
// nothing.
constexpr const char* Header =
    "Browsername,Filename,Path,Dirty,HealthStatus,Compacted,VersionCreated,VersionLastSaved,"
    "InternalName\r\n";

// One JSON Lines row as the search writes it.
std::string Json(const std::string& browser, const std::string& file, const std::string& path,
                 const std::string& saved, const std::string& id,
                 const std::string& compacted = "False") {
  // The arguments go in unescaped, so callers must pass texts without quotes or backslashes.
  // Dirty, HealthStatus and VersionCreated are fixed and cannot cause a difference between two
  // such rows.
  return "{\"Browsername\":\"" + browser + "\",\"Filename\":\"" + file + "\",\"Path\":\"" + path +
         "\",\"Dirty\":\"False\",\"HealthStatus\":\"UpToDateHealth\",\"Compacted\":\"" + compacted +
         "\",\"VersionCreated\":\"2016\",\"VersionLastSaved\":\"" + saved +
         "\",\"InternalName\":\"" + id + "\"}\n";
}

TEST(ReportDiff, EachKindOfChangeBetweenACsvAndAJsonLinesReport) {
  // The versions are quoted because they contain a comma. The number in braces identifies the
  // design: {4} is missing afterwards, {5} is new, and {6} keeps its names but changes folder.
  const std::string before =
      std::string(Header) +
      "same.ipt,same.ipt,/p/,False,UpToDateHealth,False,2016,\"2016 (Build 1, 1)\",{1}\r\n"
      "saved.ipt,saved.ipt,/p/,False,UpToDateHealth,False,2016,\"2016 (Build 1, 1)\",{2}\r\n"
      "flag.ipt,flag.ipt,/p/,False,UpToDateHealth,False,2016,\"2016 (Build 1, 1)\",{3}\r\n"
      "gone.ipt,gone.ipt,/p/,False,UpToDateHealth,False,2016,\"2016 (Build 1, 1)\",{4}\r\n"
      "moving.ipt,moving.ipt,/p/,False,UpToDateHealth,False,2016,\"2016 (Build 1, 1)\",{6}\r\n"
      "old name.ipt,old name.ipt,/p/,False,UpToDateHealth,False,2016,\"2016 (Build 1, 1)\",{7}\r\n";
  const std::string after =
      Json("same.ipt", "same.ipt", "/p/", "2016 (Build 1, 1)", "{1}") +
      Json("saved.ipt", "saved.ipt", "/p/", "2024 (Build 2, 2)", "{2}") +
      Json("flag.ipt", "flag.ipt", "/p/", "2016 (Build 1, 1)", "{3}", "True") +
      Json("new.ipt", "new.ipt", "/p/", "2016 (Build 1, 1)", "{5}") +
      Json("moving.ipt", "moving.ipt", "/q/", "2016 (Build 1, 1)", "{6}") +
      // Renamed and re-saved: its browser name went with the file name.
      Json("new name.ipt", "new name.ipt", "/p/", "2024 (Build 2, 2)", "{7}");
  // Changes come sorted by document path, and a moved one stands under its new path with the old
  // one in the before field. "new name.ipt" precedes "new.ipt" because a blank sorts before a dot.
  // {7} kept its internal name but lost its browser name, so it counts as removed and added, not
  // moved.
  EXPECT_EQ(Changes(before, after),
            (std::vector<Change>{
                {"changed", "/p/flag.ipt", "Compacted: False", "Compacted: True"},
                {"removed", "/p/gone.ipt", "", ""},
                {"added", "/p/new name.ipt", "", ""},
                {"added", "/p/new.ipt", "", ""},
                {"removed", "/p/old name.ipt", "", ""},
                {"re-saved", "/p/saved.ipt", "2016 (Build 1, 1)", "2024 (Build 2, 2)"},
                {"moved", "/q/moving.ipt", "/p/moving.ipt", ""},
            }));
  EXPECT_TRUE(Changes(before, before).empty());
}

TEST(ReportDiff, AMovedDocumentIsComparedAtItsNewPlace) {
  const std::string before = Json("Shaft", "a.ipt", "/p/", "2016", "{1}") +
                             Json("Shaft", "b.ipt", "/p/", "2016", "{9}");  // another design
  // A display name kept through a rename, and a new release: moved and re-saved. The other
  // file of the same browser name but another internal name is no move.
  const std::string after =
      Json("Shaft", "c.ipt", "/q/", "2024", "{1}") + Json("Shaft", "d.ipt", "/q/", "2016", "{8}");
  // Both the browser name and the internal name must agree for a move: {1} passes, while {9} and
  // {8} share just "Shaft" and stay a removal and an addition. The moved file gives two entries,
  // first the move and then the new release, both under /q/c.ipt.
  EXPECT_EQ(Changes(before, after), (std::vector<Change>{
                                        {"removed", "/p/b.ipt", "", ""},
                                        {"moved", "/q/c.ipt", "/p/a.ipt", ""},
                                        {"re-saved", "/q/c.ipt", "2016", "2024"},
                                        {"added", "/q/d.ipt", "", ""},
                                    }));
}

TEST(ReportDiff, OnlyTheColumnsBothListingsHaveAreCompared) {
  // The doubled quotes of the CSV and the backslashes of the JSON decode to the same text, P-1,
  // "rev", so a.ipt has no change. Its bare JSON number 12.5 equals the CSV text 12.5. Vendor
  // exists on one side and is ignored, and the blank Mass of b.ipt equals the key left out in the
  // JSON row.
  const std::string before = std::string("Filename,Path,Part Number,Mass\r\n") +
                             "a.ipt,/p/,\"P-1, \"\"rev\"\"\",12.5\r\n" + "b.ipt,/p/,P-2,\r\n";
  const std::string after =
      "{\"Filename\":\"a.ipt\",\"Path\":\"/p/\",\"Part Number\":\"P-1, \\\"rev\\\"\",\"Mass\":12.5,"
      "\"Vendor\":\"x\"}\n"
      "{\"Filename\":\"b.ipt\",\"Path\":\"/p/\",\"Part Number\":\"P-3\"}\n";
  EXPECT_EQ(Changes(before, after),
            (std::vector<Change>{{"changed", "/p/b.ipt", "Part Number: P-2", "Part Number: P-3"}}));
}

TEST(ReportDiff, WhatIsNoListingReportIsRefused) {
  // Malformed input must throw as a whole: in the fourth case the first line is a good row, yet
  // the array after it still refuses the report.
  for (const std::string& bytes : {
           std::string("Filename,Path\r\na.ipt,\"/p/\r\n"),            // a quote never closed
           std::string("Browsername,Filename\r\na,a.ipt\r\n"),         // no Path
           std::string("Filename,Path\r\na.ipt\r\n"),                  // a row too short
           std::string("{\"Filename\":\"a\",\"Path\":\"/\"}\n[1]\n"),  // a line no object
           std::string("a.ipt|a.ipt|/p/|False\r\n"),                   // the vlm report
       }) {
    EXPECT_THROW(ParseListingReport(bytes, "r"), Error) << bytes;
  }
  // A search that found nothing: a header alone, or no line at all.
  EXPECT_TRUE(ParseListingReport(Header, "r").rows.empty());
  EXPECT_TRUE(ParseListingReport("", "r").rows.empty());
  // A UTF-8 byte order mark before the header must not stop it from being recognised.
  EXPECT_TRUE(ParseListingReport("\xEF\xBB\xBF" + std::string(Header), "r").rows.empty());
  // A file that cannot be read is an error, not an empty listing. Taken as empty, it would make
  // the comparison report every document of the other listing as added or removed.
  EXPECT_THROW(ReadListingReport("/nonexistent/report.csv"), Error);
}

}  // namespace
}  // namespace vellum

// Listing reports read back, and the changes between two listings.
#include "reports/ReportDiff.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "core/Error.h"
#include "core/Text.h"
#include "records/Columns.h"
#include "records/Files.h"

namespace vellum {
namespace {

// The UTF-8 byte order mark. Left in place it would hide the opening brace of a JSON report or
// become part of the first CSV caption.
constexpr std::string_view Bom = "\xEF\xBB\xBF";

[[noreturn]] void Refuse(const std::string& what, const std::string& why) {
  throw Error(ErrorNumber::InvalidFileFormat, what + ": " + why);
}

[[noreturn]] void NoListing(const std::string& what) {
  Refuse(what, "no CSV or JSON Lines listing with the columns " +
                   std::string(CaptionOf(Field::Path)) + " and " +
                   std::string(CaptionOf(Field::Name)));
}

// RFC 4180 records: fields split at commas, records at CR LF or LF, quoted fields may hold both.
std::vector<std::vector<std::string>> CsvRecords(std::string_view bytes, const std::string& what) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  // fieldStarted tells an empty field from no field at the end of the input. "a," without a line
  // end leaves it true, so the empty second field is kept; after a line end it is false, and no
  // extra record appears.
  bool quoted = false, fieldStarted = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // Inside quotes, commas and line ends are text. A doubled quote gives one quote and skips its
    // twin, and a single one ends the quoting.
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    // A quote opens quoting only while the field is empty; further on it is kept as an ordinary
    // character.
    if (c == '"' && field.empty()) {
      quoted = fieldStarted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
      fieldStarted = true;
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one line end; taken as two, it would add a record of one empty field after
      // each row. A lone CR ends a record too.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      record.push_back(std::move(field));
      // A moved-from string has no specified content, so it is cleared before the next field.
      field.clear();
      records.push_back(std::move(record));
      record.clear();
      fieldStarted = false;
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  if (quoted) Refuse(what, "a quoted field of the CSV report does not end");
  if (fieldStarted || !field.empty()) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return records;
}

// Brings a JSON value to the text form that listings are compared in. Fractions go through
// NumberText, as in ListingTextsOf, so one value gives one text from either source; null becomes
// empty, arrays and objects their JSON text.
std::string JsonText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number()) return NumberText(value.get<double>());
  if (value.is_null()) return {};
  return value.dump();
}

// Works in two passes, because a later line may bring a new key and the row width is known only at
// the end. Lines {"A":1} and {"A":2,"B":3} give the captions A and B and the rows "1", "" and "2",
// "3".
ListingTexts JsonLinesListing(std::string_view bytes, const std::string& what) {
  ListingTexts listing;
  std::map<std::string, std::size_t> column;
  std::vector<std::vector<std::pair<std::size_t, std::string>>> cells;
  std::size_t lineNumber = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    // Without a further line end find gives npos, which min turns into the end of the input; start
    // then lies past it and the loop ends.
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines are skipped but already counted, so the number in a refusal matches the line in
    // the file.
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    // With exceptions switched off, malformed text gives a discarded value, which is no object
    // either, so both cases end in the same refusal.
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object()) {
      Refuse(what, "line " + std::to_string(lineNumber) + " is no JSON object");
    }
    auto& row = cells.emplace_back();
    for (const auto& [key, value] : object.items()) {
      // emplace leaves a known key's column as it is and says whether the key is new; the size of
      // captions is the next free column.
      const auto [at, added] = column.emplace(key, listing.captions.size());
      if (added) listing.captions.push_back(key);
      row.emplace_back(at->second, JsonText(value));
    }
  }
  for (auto& row : cells) {
    // Starts as that many empty texts, so a key the line did not have reads as empty.
    auto& texts = listing.rows.emplace_back(listing.captions.size());
    for (auto& [k, text] : row) texts[k] = std::move(text);
  }
  return listing;
}

// Finds the first column of that caption, which DiffListings relies on to pass over repeated
// captions.
std::optional<std::size_t> ColumnOf(const ListingTexts& listing, std::string_view caption) {
  const auto at = std::find(listing.captions.begin(), listing.captions.end(), caption);
  if (at == listing.captions.end()) return std::nullopt;
  return static_cast<std::size_t>(at - listing.captions.begin());
}

std::optional<std::size_t> ColumnOf(const ListingTexts& listing, Field field) {
  return ColumnOf(listing, CaptionOf(field));
}

// A missing column reads as empty text, so callers can pass on what ColumnOf found without a
// check. The row itself must exist.
std::string Cell(const ListingTexts& listing, std::size_t row, std::optional<std::size_t> k) {
  if (!k || *k >= listing.rows[row].size()) return {};
  return listing.rows[row][*k];
}

// The rows of a listing by document (Path and Filename), the first of each kept.
std::map<std::string, std::size_t> ByDocument(const ListingTexts& listing) {
  const auto path = ColumnOf(listing, Field::Path), name = ColumnOf(listing, Field::Name);
  std::map<std::string, std::size_t> rows;
  for (std::size_t i = 0; i < listing.rows.size(); ++i) {
    // emplace does not overwrite, which is what keeps the first row of a document.
    rows.emplace(Cell(listing, i, path) + Cell(listing, i, name), i);
  }
  return rows;
}

// The place in the list is the sort order within a document; a word not listed would come after
// them all.
int Rank(const std::string& change) {
  static const std::vector<std::string> order = {"removed", "added", "moved", "re-saved",
                                                 "changed"};
  return static_cast<int>(std::find(order.begin(), order.end(), change) - order.begin());
}

}  // namespace

ListingTexts ParseListingReport(std::string_view bytes, const std::string& what) {
  if (bytes.substr(0, Bom.size()) == Bom) bytes.remove_prefix(Bom.size());
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  ListingTexts listing;
  // The first character that is not blank decides: an opening brace means JSON Lines, anything
  // else CSV.
  if (first != std::string_view::npos && bytes[first] == '{') {
    listing = JsonLinesListing(bytes, what);
  } else if (first != std::string_view::npos) {
    auto records = CsvRecords(bytes, what);
    // There is a first record, since the input holds at least one character that is not blank. The
    // loop below starts at 1 and so does not touch the moved-out header.
    listing.captions = std::move(records.front());
    if (!ColumnOf(listing, Field::Path) || !ColumnOf(listing, Field::Name)) NoListing(what);
    for (std::size_t i = 1; i < records.size(); ++i) {
      if (records[i].size() != listing.captions.size()) {
        // The header is row 1. Rows are records, not lines of the file, as a quoted field may span
        // several lines.
        Refuse(what, "row " + std::to_string(i + 1) + " of the CSV report has " +
                         std::to_string(records[i].size()) + " fields, its header " +
                         std::to_string(listing.captions.size()));
      }
      listing.rows.push_back(std::move(records[i]));
    }
  }
  // No line at all is a JSON Lines report of no document.
  if (!listing.rows.empty() &&
      (!ColumnOf(listing, Field::Path) || !ColumnOf(listing, Field::Name))) {
    // Only a JSON Lines listing gets here; a CSV header was checked before its rows were read.
    NoListing(what);
  }
  return listing;
}

// Opened as binary so that line ends arrive unchanged for the parser. An empty file gives a
// listing without captions or rows, not an error.
ListingTexts ReadListingReport(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ErrorFromErrno(errno, "Cannot read " + LocaleToUtf8(path));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw ErrorFromErrno(errno, "Cannot read " + LocaleToUtf8(path));
  return ParseListingReport(bytes.str(), LocaleToUtf8(path));
}

ListingTexts ListingTextsOf(const Files& files) {
  ListingTexts listing;
  ListingRows rows(files);
  listing.captions = rows.Captions();
  for (std::size_t i = 0; i < rows.Count(); ++i) {
    auto& row = listing.rows.emplace_back();
    for (const CellView& cell : rows.Row(i)) {
      // Numbers take the NumberText form, so that a listing of the present files can be compared
      // with a report read back.
      row.push_back(cell.kind == CellView::Kind::Number ? NumberText(cell.number)
                                                        : std::string(cell.text));
    }
  }
  return listing;
}

// Matches rows by document and compares the pairs, then joins leftover removed and added documents
// into moves; what still has no partner is reported as removed or added. The result is sorted by
// document.
std::vector<ListingChange> DiffListings(const ListingTexts& before, const ListingTexts& after) {
  // The columns both have, by their index on each side; the document's place is its key.
  std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> common;
  for (std::size_t k = 0; k < before.captions.size(); ++k) {
    const std::string& caption = before.captions[k];
    // A caption given twice counts once, as its first column, on both sides.
    if (caption == CaptionOf(Field::Path) || caption == CaptionOf(Field::Name) ||
        ColumnOf(before, caption) != k)
      continue;
    // A column that only one side has is left out, so a report with other columns does not show
    // every row as changed. The two indexes may differ.
    if (const auto other = ColumnOf(after, caption)) common.push_back({caption, {k, *other}});
  }
  std::vector<ListingChange> changes;
  // Takes the row in before first, then the row in after. The document is only the name to report
  // under, which for a move is the new place.
  auto compare = [&](const std::string& document, std::size_t b, std::size_t a) {
    for (const auto& [caption, at] : common) {
      const std::string old = Cell(before, b, at.first), now = Cell(after, a, at.second);
      if (old == now) continue;
      if (caption == CaptionOf(Field::VersionLastSaved)) {
        changes.push_back({"re-saved", document, old, now});
      } else {
        // The caption goes into both texts: a column C going from x to y gives "C: x" and "C: y".
        // A re-saved entry has the bare values instead.
        changes.push_back({"changed", document, caption + ": " + old, caption + ": " + now});
      }
    }
  };

  const auto oldRows = ByDocument(before), newRows = ByDocument(after);
  std::vector<std::pair<std::string, std::size_t>> removed, added;
  for (const auto& [document, b] : oldRows) {
    if (const auto found = newRows.find(document); found != newRows.end()) {
      compare(document, b, found->second);
    } else {
      removed.emplace_back(document, b);
    }
  }
  for (const auto& [document, a] : newRows) {
    if (!oldRows.count(document)) added.emplace_back(document, a);
  }

  // A removed and an added document of one internal name and browser name moved.
  const auto oldId = ColumnOf(before, Field::InternalName),
             newId = ColumnOf(after, Field::InternalName);
  const auto oldName = ColumnOf(before, Field::BrowserName),
             newName = ColumnOf(after, Field::BrowserName);
  // A multimap, because several added documents can share both names, and each must remain
  // available for a move of its own.
  std::multimap<std::pair<std::string, std::string>, std::size_t> arrivals;  // into added
  for (std::size_t i = 0; i < added.size(); ++i) {
    const std::string id = Cell(after, added[i].second, newId);
    // Documents without an internal name stay out, or unrelated ones would pair up merely because
    // both lack it.
    if (!id.empty()) arrivals.emplace(std::pair{id, Cell(after, added[i].second, newName)}, i);
  }
  std::vector<bool> arrived(added.size(), false);
  for (const auto& [document, b] : removed) {
    const auto found = arrivals.find({Cell(before, b, oldId), Cell(before, b, oldName)});
    if (oldId && !Cell(before, b, oldId).empty() && found != arrivals.end()) {
      const auto& [place, a] = added[found->second];
      // Each arrival serves one move: the mark keeps it from being reported as added as well, and
      // the erase keeps a second removed document from claiming it. The mark comes first, since
      // erasing ends the use of found.
      arrived[found->second] = true;
      arrivals.erase(found);
      // Reported under the new place, with the old one as the earlier value. The comparison after
      // it adds whatever else changed in the document on the way.
      changes.push_back({"moved", place, document, ""});
      compare(place, b, a);
    } else {
      changes.push_back({"removed", document, "", ""});
    }
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (!arrived[i]) changes.push_back({"added", added[i].first, "", ""});
  }
  // Stable, so several "changed" entries of one document keep the column order of before. A
  // document that moved, was saved again and has a new value is listed as moved, re-saved,
  // changed.
  std::stable_sort(changes.begin(), changes.end(), [](const auto& x, const auto& y) {
    if (x.document != y.document) return x.document < y.document;
    return Rank(x.change) < Rank(y.change);
  });
  return changes;
}

}  // namespace vellum

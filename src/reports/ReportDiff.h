// What changed between two listings: reports read back (CSV or JSON Lines) or a listing now.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellum {

class Files;

// A listing as texts: the column captions, and per row one text per caption (empty: no value).
struct ListingTexts {
  std::vector<std::string> captions;
  std::vector<std::vector<std::string>> rows;
};

// Reads a listing report written as CSV or JSON Lines (told apart by its first byte); raises the
// error type when the file cannot be read or is neither, or lacks the Path and Filename columns.
ListingTexts ReadListingReport(const std::string& path);
// The same from the bytes of a report; what names it in messages.
ListingTexts ParseListingReport(std::string_view bytes, const std::string& what);
// A listing held now, with its property columns.
ListingTexts ListingTextsOf(const Files& files);

struct ListingChange {
  std::string change;    // "added", "removed", "moved", "re-saved" or "changed"
  std::string document;  // Path and Filename; for a move the new place
  std::string before;
  std::string after;
};

// The changes from before to after, sorted by document. A document is its Path and Filename;
// only the columns both listings have are compared.
std::vector<ListingChange> DiffListings(const ListingTexts& before, const ListingTexts& after);

}  // namespace vellum

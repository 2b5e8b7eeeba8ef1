// The ordered collection of records of a listing; positions count from 1.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "records/File.h"

namespace vellum {

class Files {
 public:
  Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;
  Files(Files&&) noexcept;
  Files& operator=(Files&&) noexcept;
  ~Files();

  std::size_t Count() const { return items_.size(); }

  // Appends a copy of record, its texts kept in the collection's own storage, and returns it. The
  // records of a collection stay where they are until they are taken out.
  File* Add(const File& record);
  File* Add(File&& record);

  // A collection of the records of source at positions (1..Count, any order, each as often as
  // given), in that order, with its property columns: the records' texts stay where source keeps
  // them (source lives as long as the new collection), only their property cells are copied.
  static std::shared_ptr<Files> Arranged(std::shared_ptr<const Files> source,
                                         const std::vector<std::size_t>& positions);

  // 0-based position of the first record whose Name equals `name` exactly; -1 when none.
  long Search(std::string_view name) const;

  // The record at position 1..Count; any other position raises the error type.
  File* Item(std::size_t index);
  const File* Item(std::size_t index) const;

  // The record at position 1..Count, unchecked and not shared: for a caller that visits many
  // (the window's list sorting a million rows) and keeps none.
  const File& At(std::size_t index) const { return items_[index - 1]; }

  // Takes out the record at position 1..Count; later records move down one position.
  void Remove(std::size_t index);

  // Takes out every record at the given positions (1-based, any order) in one pass.
  void RemovePositions(std::vector<std::size_t> positions);

  void Clear();

  // The columns beyond the nine of this listing: the document properties chosen, named as the
  // user gave them, and the counts a listing adds (Quantity, Item). Their values are each
  // record's File::Properties, in this order; the first `leading` of them come before the nine
  // in the list and in every report, the others after.
  const std::vector<std::string>& PropertyColumns() const { return propertyColumns_; }
  std::size_t LeadingColumns() const { return leading_; }
  void SetPropertyColumns(std::vector<std::string> names, std::size_t leading = 0) {
    propertyColumns_ = std::move(names);
    leading_ = std::min(leading, propertyColumns_.size());
  }

 private:
  class TextStore;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
  };
  struct FactsHash {
    std::size_t operator()(const FileFacts& facts) const;
  };

  File& Store(const File& record);
  const std::string* ShareFolder(const std::string& folder);
  const FileFacts* ShareFacts(const FileFacts& facts);

  std::deque<File> items_;
  std::shared_ptr<const Files> shared_;  // whose storage records of Arranged point into
  std::unique_ptr<TextStore> texts_;  // every record's own texts
  // One copy of each folder and of each combination of the five facts; node sets, so the
  // records' pointers stay good as they grow.
  std::unordered_set<std::string, TextHash, std::equal_to<>> folders_;
  std::unordered_set<FileFacts, FactsHash> facts_;
  const std::string* lastFolder_ = nullptr;  // records come folder by folder
  std::array<const FileFacts*, 4> recentFacts_{};  // the last used first: few make most records
  std::vector<std::string> propertyColumns_;
  std::size_t leading_ = 0;
};

// One column of a listing as shown and written: a field of the nine, or a column of
// PropertyColumns.
struct ColumnRef {
  bool field;
  std::size_t index;
};

// The listing's columns in order: the leading ones, the nine, the rest.
std::vector<ColumnRef> ColumnOrder(const Files& files);

}  // namespace vellum

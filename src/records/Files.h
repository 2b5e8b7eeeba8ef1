// The ordered collection of records of a listing; positions count from 1.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "records/File.h"

namespace vellum {

class Files {
 public:
  std::size_t Count() const { return items_.size(); }

  // Appends the record itself (not a copy) and returns it.
  std::shared_ptr<File> Add(std::shared_ptr<File> itemName);

  // 0-based position of the first record whose Name equals `name` exactly; -1 when none.
  long Search(const std::string& name) const;

  // The record at position 1..Count; any other position raises the error type.
  std::shared_ptr<File> Item(std::size_t index) const;

  // Takes out the record at position 1..Count; later records move down one position.
  void Remove(std::size_t index);

  // Takes out every record at the given positions (1-based, any order) in one pass.
  void RemovePositions(std::vector<std::size_t> positions);

  void Clear();

  // The document-property columns chosen for this listing, named as the user gave them; they
  // follow the nine fields in every record (File::Properties), the list and every report.
  const std::vector<std::string>& PropertyColumns() const { return propertyColumns_; }
  void SetPropertyColumns(std::vector<std::string> names) { propertyColumns_ = std::move(names); }

 private:
  std::vector<std::shared_ptr<File>> items_;
  std::vector<std::string> propertyColumns_;
};

// The records of the current listing.
extern std::shared_ptr<Files> AllFiles;

// Gives the program a new, empty AllFiles.
void ResetFiles();

}  // namespace vellum

// One document record: nine texts, in the fixed order of the list, the reports and the workbook.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum {

// The value of a document-property column of a record, kept with its kind so that reports can
// write numbers and dates as such.
struct PropertyCell {
  enum class Kind : std::uint8_t { Text, Number, Date, Integer, Bool };
  Kind kind = Kind::Text;
  std::string text;   // as a user reads it: text as stored, 2014-01-17T10:22:05Z, 82.5, True
  double number = 0;  // Number, Integer and Bool (0 or 1): the value; Date: seconds since 1970 UTC
  friend bool operator==(const PropertyCell&, const PropertyCell&) = default;
};
// No value: the document stores none for that property.
using PropertyCells = std::vector<std::optional<PropertyCell>>;

// The five texts of a record that take few distinct values in a listing: kept once each.
struct FileFacts {
  std::string dirty, health, compacted, created, lastSaved;
  friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

// A record is either a record of its own (made, then filled through the setters) or one of a
// collection (Files::Add), whose texts live in the collection's storage: its own texts packed in
// one place, the folder and the five facts shared with the collection's other records. Copying
// any record gives one of its own.
class File {
 public:
  static constexpr int FieldCount = 9;

  File() noexcept;
  File(const File& other);
  File& operator=(const File& other);
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  std::string_view BrowserName() const;
  std::string_view Name() const;
  const std::string& Path() const { return *folder_; }
  const std::string& Dirty() const { return facts_->dirty; }
  const std::string& HealthStatus() const { return facts_->health; }
  const std::string& Compacted() const { return facts_->compacted; }
  const std::string& VersionCreated() const { return facts_->created; }
  const std::string& VersionLastSaved() const { return facts_->lastSaved; }
  std::string_view InternalName() const;
  // The folder and the name: where the document is.
  std::string FullName() const;

  void SetBrowserName(std::string value);
  void SetName(std::string value);
  void SetPath(std::string value);
  void SetDirty(std::string value);
  void SetHealthStatus(std::string value);
  void SetCompacted(std::string value);
  void SetVersionCreated(std::string value);
  void SetVersionLastSaved(std::string value);
  void SetInternalName(std::string value);

  // The field at index 0..8 in record order (BrowserName first, InternalName last).
  std::string_view Field(int index) const;

  // The values of the property columns of the listing (Files::PropertyColumns), in their order;
  // empty when none was chosen.
  const PropertyCells& Properties() const;
  void SetProperties(PropertyCells values);

 private:
  friend class Files;
  struct Own;    // the texts of a record of its own
  struct Extra;  // what only some records have: texts of their own, property cells

  Own& MakeOwn();
  PropertyCells TakeProperties();
  // The record's own texts packed as a collection keeps them: their size, and the bytes.
  std::size_t PackedSize() const;
  void PackTo(char* out) const;

  // The record's own texts packed in its collection's storage (see File.cpp); null for a record
  // of its own, whose Extra holds them.
  const char* texts_;
  const std::string* folder_;
  const FileFacts* facts_;
  std::unique_ptr<Extra> extra_;
};

}  // namespace vellum

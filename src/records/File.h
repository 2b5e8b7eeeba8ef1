// One document record: nine texts, in the fixed order of the list, the reports and the workbook.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

class File {
 public:
  static constexpr int FieldCount = 9;

  const std::string& BrowserName() const { return own_[0]; }
  const std::string& Name() const { return own_[1]; }
  const std::string& Path() const { return Shared(Folder); }
  const std::string& Dirty() const { return Shared(DirtyFlag); }
  const std::string& HealthStatus() const { return Shared(Health); }
  const std::string& Compacted() const { return Shared(CompactedFlag); }
  const std::string& VersionCreated() const { return Shared(Created); }
  const std::string& VersionLastSaved() const { return Shared(LastSaved); }
  const std::string& InternalName() const { return own_[2]; }

  void SetBrowserName(std::string value) { own_[0] = std::move(value); }
  void SetName(std::string value) { own_[1] = std::move(value); }
  void SetPath(std::string value) { Share(Folder, std::move(value)); }
  void SetDirty(std::string value) { Share(DirtyFlag, std::move(value)); }
  void SetHealthStatus(std::string value) { Share(Health, std::move(value)); }
  void SetCompacted(std::string value) { Share(CompactedFlag, std::move(value)); }
  void SetVersionCreated(std::string value) { Share(Created, std::move(value)); }
  void SetVersionLastSaved(std::string value) { Share(LastSaved, std::move(value)); }
  void SetInternalName(std::string value) { own_[2] = std::move(value); }

  // The field at index 0..8 in record order (BrowserName first, InternalName last).
  const std::string& Field(int index) const;

  // The values of the property columns of the listing (Files::PropertyColumns), in their order;
  // empty when none was chosen.
  const PropertyCells& Properties() const { return properties_; }
  void SetProperties(PropertyCells values) { properties_ = std::move(values); }

  // The texts that many records hold alike (the folder of all the files in it, the few distinct
  // versions, health and flags): each record points at one shared, unchanging copy.
  enum SharedField { Folder, DirtyFlag, Health, CompactedFlag, Created, LastSaved, SharedCount };
  using Text = std::shared_ptr<const std::string>;

 private:
  const std::string& Shared(SharedField field) const;
  void Share(SharedField field, std::string value);

  std::array<std::string, 3> own_;        // browser name, name, internal name: mostly distinct
  std::array<Text, SharedCount> shared_;  // empty text when null
  PropertyCells properties_;
};

}  // namespace vellum

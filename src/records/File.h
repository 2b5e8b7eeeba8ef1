// One document record: nine texts, in the fixed order of the list, the reports and the workbook.
#pragma once

#include <array>
#include <string>

namespace vellum {

class File {
 public:
  static constexpr int FieldCount = 9;

  const std::string& BrowserName() const { return fields_[0]; }
  const std::string& Name() const { return fields_[1]; }
  const std::string& Path() const { return fields_[2]; }
  const std::string& Dirty() const { return fields_[3]; }
  const std::string& HealthStatus() const { return fields_[4]; }
  const std::string& Compacted() const { return fields_[5]; }
  const std::string& VersionCreated() const { return fields_[6]; }
  const std::string& VersionLastSaved() const { return fields_[7]; }
  const std::string& InternalName() const { return fields_[8]; }

  void SetBrowserName(std::string value) { fields_[0] = std::move(value); }
  void SetName(std::string value) { fields_[1] = std::move(value); }
  void SetPath(std::string value) { fields_[2] = std::move(value); }
  void SetDirty(std::string value) { fields_[3] = std::move(value); }
  void SetHealthStatus(std::string value) { fields_[4] = std::move(value); }
  void SetCompacted(std::string value) { fields_[5] = std::move(value); }
  void SetVersionCreated(std::string value) { fields_[6] = std::move(value); }
  void SetVersionLastSaved(std::string value) { fields_[7] = std::move(value); }
  void SetInternalName(std::string value) { fields_[8] = std::move(value); }

  // The field at index 0..8 in record order (BrowserName first, InternalName last).
  const std::string& Field(int index) const { return fields_.at(index); }

 private:
  std::array<std::string, FieldCount> fields_;
};

}  // namespace vellum

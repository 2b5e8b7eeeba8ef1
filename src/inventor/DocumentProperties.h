// The properties a user fills in (part number, material, mass, custom ones), chosen by name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ErrorName.h"

namespace vellum {

class CompoundFile;
class PropertySet;

// What a value is, so writers can emit numbers and dates as such.
enum class PropertyKind : std::uint8_t { Text, Number, Date, Integer, Bool };

struct PropertyValue {
  PropertyKind kind = PropertyKind::Text;
  std::string text;          // Text: as stored
  double number = 0;         // Number (finite; Mass in grams)
  std::int64_t integer = 0;  // Integer; Bool as 0 or 1; Date as whole seconds since 1970 UTC

  static PropertyValue Text(std::string text);
  static PropertyValue Number(double number);
  static PropertyValue Date(std::int64_t unixSeconds);
  static PropertyValue Integer(std::int64_t integer);
  static PropertyValue Bool(bool value);
  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

// The value as a user reads it: text as stored, dates as 2014-01-17T10:22:05Z, numbers as the
// shortest decimal that reads back the same, booleans as True / False.
std::string FormatValue(const PropertyValue& value);

// The predefined properties, in the order of the table below.
enum class PredefinedProperty : std::uint8_t {
  Title,
  Author,
  Keywords,
  Comments,
  RevisionNumber,
  Category,
  Company,
  CreationDate,
  PartNumber,
  Project,
  CostCenter,
  CheckedBy,
  Material,
  Description,
  Vendor,
  Designer,
  Engineer,
  StockNumber,
  Mass,
};
constexpr std::size_t PredefinedCount = static_cast<std::size_t>(PredefinedProperty::Mass) + 1;

// The property-set streams a document keeps its properties in.
enum class PropertyStream : std::uint8_t { Summary, DocumentSummary, Design, Custom };
// The name of that stream at the root of a document.
std::u16string_view PropertyStreamName(PropertyStream stream);

struct PredefinedInfo {
  PredefinedProperty property;
  std::string_view name;  // "Part Number"
  PropertyStream stream;
  std::uint32_t pid;
  PropertyKind kind;  // Text, Date or Number
};
// Indexed by PredefinedProperty.
extern const std::array<PredefinedInfo, PredefinedCount> PredefinedProperties;

struct CustomProperty {
  std::string name;
  PropertyValue value;
};

struct DocumentProperties {
  // Empty where the document stores no value.
  std::array<std::optional<PropertyValue>, PredefinedCount> predefined;
  std::vector<CustomProperty> custom;  // in the set's stored order
  // Set when a property stream could not be read; everything above is then empty.
  std::optional<std::string> problem;
};

// Adds what one property set stream of that kind holds; raises the error type when it is
// damaged.
void ReadPropertyStream(std::string_view stream, PropertyStream kind,
                        const std::string& nameForErrors, DocumentProperties& into);

// A property set stream of an open document, its values read on demand; file and nameForErrors
// must outlive the set.
PropertySet OpenPropertySet(CompoundFile& file, std::uint32_t streamId, ErrorName nameForErrors);

// A set of PropertyStreams: bit 1 << stream.
using PropertyStreams = std::uint8_t;
constexpr PropertyStreams AllPropertyStreams = 0xF;

// Reads the root-level property sets of an open document, only those of streams. Never raises
// for a damaged stream or compound file: that ends in problem.
DocumentProperties ReadDocumentProperties(CompoundFile& file, ErrorName nameForErrors,
                                          PropertyStreams streams = AllPropertyStreams);

// A property chosen by name.
struct PropertyColumn {
  std::optional<PredefinedProperty> predefined;
  std::string customName;  // when not predefined

  // "Part Number" for a predefined one; "custom:Title" where a custom name equals a predefined
  // one; else the custom name.
  std::string Name() const;
};

// A name of the table (ignoring ASCII case) selects the predefined property, "custom:NAME" or any
// other name a custom one; empty for an empty name.
std::optional<PropertyColumn> ParsePropertyColumn(std::string_view name);

// The streams the columns' values are in.
PropertyStreams StreamsFor(const std::vector<PropertyColumn>& columns);

// Only the values the columns select (custom ones in stored order), and the problem: a listing
// keeps no more of a document's properties than it shows. Lookup finds in it what it found in
// properties.
DocumentProperties SelectedProperties(DocumentProperties properties,
                                      const std::vector<PropertyColumn>& columns);

// The value the column selects; nullptr when the document stores none. Custom names match
// exactly first, then ignoring case the way compound-file names do.
const PropertyValue* Lookup(const DocumentProperties& properties, const PropertyColumn& column);

}  // namespace vellum

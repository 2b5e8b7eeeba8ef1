// Reading the document properties from the root-level property sets, and choosing them by name.
#include "inventor/DocumentProperties.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/CaseFold.h"
#include "core/Error.h"
#include "core/Text.h"
#include "inventor/CompoundFile.h"
#include "inventor/PropertySet.h"

namespace vellum {

namespace {

using P = PredefinedProperty;
using S = PropertyStream;
using K = PropertyKind;

// Indexed by the numeric value of PropertyStream, in PropertyStreamName and in the loop of
// ReadDocumentProperties, so the order must stay that of the enum: Summary, DocumentSummary,
// Design, Custom.
constexpr std::u16string_view StreamNames[] = {
    u"\u0005Zrxrt4arFafyu34gYa3l3ohgHg",
    u"\u0005Aaalpg0m0wzvuhc41dwauxbwJc",
    u"\u0005PypkizqiUjudbposAayal4qdGf",
    u"\u0005Ynltsm4aEtpcuzs1Lwgf30tmXf",
};

// Every set of these documents keeps its own name ("Inventor User Defined Properties") at this
// PID, named "Property Set Name" in its dictionary: the set's name, not a property.
constexpr std::uint32_t PidSetName = 255;

// FILETIME counts 100 ns units from 1601-01-01.
constexpr std::int64_t SecondsFrom1601To1970 = 11644473600;

// Linear search of the table, ignoring ASCII case: "part number" finds PartNumber.
// ParsePropertyColumn and PropertyColumn::Name both rely on it, so they agree on which names are
// taken.
std::optional<PredefinedProperty> PredefinedNamed(std::string_view name) {
  for (const PredefinedInfo& info : PredefinedProperties) {
    if (AsciiEqualFolded(info.name, name)) return info.property;
  }
  return std::nullopt;
}

// A FILETIME as a date; 0 means none.
std::optional<PropertyValue> DateOf(std::optional<std::uint64_t> fileTime) {
  if (!fileTime || *fileTime == 0) return std::nullopt;
  // Dividing while still unsigned drops the fraction of a second downwards, for dates before 1970
  // too, and makes the cast fit. 116444736000000000 / 10000000 is 11644473600, which gives 0:
  // 1970-01-01T00:00:00Z.
  return PropertyValue::Date(static_cast<std::int64_t>(*fileTime / 10000000) -
                             SecondsFrom1601To1970);
}

// Keeps a value of kind Number finite. The result can therefore have kind Text even for a property
// the table lists as Number.
std::optional<PropertyValue> NumberOf(std::optional<double> number) {
  if (!number) return std::nullopt;
  // Writers emit numbers as numbers; a stored NaN or infinity stays readable as text.
  if (!std::isfinite(*number))
    return PropertyValue::Text(FormatValue(PropertyValue::Number(*number)));
  return PropertyValue::Number(*number);
}

// Only an absent text gives none; an empty stored text is still a value.
std::optional<PropertyValue> TextOf(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return PropertyValue::Text(std::move(*text));
}

// A custom value of any of the types the CAD system writes; other types give none.
std::optional<PropertyValue> CustomValue(const PropertySet& set, std::uint32_t pid) {
  const std::optional<std::uint16_t> type = set.Type(pid);
  if (!type) return std::nullopt;
  switch (*type) {
    case PropertySet::VT_LPSTR:
    case PropertySet::VT_LPWSTR:
      return TextOf(set.Text(pid));
    case PropertySet::VT_FILETIME:
      return DateOf(set.FileTime(pid));
    case PropertySet::VT_R8:
      return NumberOf(set.Real(pid));
    case PropertySet::VT_I2:
    case PropertySet::VT_I4:
      return PropertyValue::Integer(*set.Integer(pid));
    case PropertySet::VT_BOOL:
      return PropertyValue::Bool(*set.Bool(pid));
    // ReadCustom leaves out a property without a value, so one of another type does not show up at
    // all.
    default:
      return std::nullopt;
  }
}

// Fills only the slots whose table row belongs to this stream, so calls for different streams add
// up in the same out. A value the set lacks leaves its slot empty.
void ReadPredefined(const PropertySet& set, PropertyStream stream, DocumentProperties& out) {
  for (const PredefinedInfo& info : PredefinedProperties) {
    if (info.stream != stream) continue;
    std::optional<PropertyValue>& value = out.predefined[static_cast<std::size_t>(info.property)];
    switch (info.kind) {
      case K::Date:
        value = DateOf(set.FileTime(info.pid));
        break;
      case K::Number:
        value = NumberOf(set.Real(info.pid));
        break;
      // The table holds only Text, Date and Number, so this is Text.
      default:
        value = TextOf(set.Text(info.pid));
        break;
    }
  }
}

// Custom properties in the set's stored order, named by its dictionary.
void ReadCustom(const PropertySet& set, DocumentProperties& out) {
  std::vector<PropertySet::Name> names = set.Dictionary();
  // Sorted by PID for the binary search below. The sort is stable, so if the dictionary names a
  // PID twice, lower_bound lands on the name that came first.
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.pid < b.pid; });
  // Walking the set's PIDs, not the sorted names, is what keeps the stored order.
  for (const std::uint32_t pid : set.Pids()) {
    // PIDs 0 and 1 are the dictionary and the code page; the top half is reserved.
    if (pid < 2 || pid == PidSetName || pid >= 0x80000000u) continue;
    auto name = std::lower_bound(names.begin(), names.end(), pid,
                                 [](const auto& n, std::uint32_t id) { return n.pid < id; });
    if (name == names.end() || name->pid != pid) continue;  // a value without a name
    if (std::optional<PropertyValue> value = CustomValue(set, pid)) {
      out.custom.push_back({std::move(name->name), std::move(*value)});
    }
  }
}

}  // namespace

// Rows must stand in the order of PredefinedProperty, because they are looked up by its numeric
// value. A PID means something only within its stream: 2 is Title in Summary but Category in
// DocumentSummary. A new property needs its enum value and its row at the same position, and
// PredefinedCount counts up to Mass, so Mass has to stay last.
const std::array<PredefinedInfo, PredefinedCount> PredefinedProperties = {{
    {P::Title, "Title", S::Summary, 2, K::Text},
    {P::Author, "Author", S::Summary, 4, K::Text},
    {P::Keywords, "Keywords", S::Summary, 5, K::Text},
    {P::Comments, "Comments", S::Summary, 6, K::Text},
    {P::RevisionNumber, "Revision Number", S::Summary, 9, K::Text},
    {P::Category, "Category", S::DocumentSummary, 2, K::Text},
    {P::Company, "Company", S::DocumentSummary, 15, K::Text},
    {P::CreationDate, "Creation Date", S::Design, 4, K::Date},
    {P::PartNumber, "Part Number", S::Design, 5, K::Text},
    {P::Project, "Project", S::Design, 7, K::Text},
    {P::CostCenter, "Cost Center", S::Design, 9, K::Text},
    {P::CheckedBy, "Checked By", S::Design, 10, K::Text},
    {P::Material, "Material", S::Design, 20, K::Text},
    {P::Description, "Description", S::Design, 29, K::Text},
    {P::Vendor, "Vendor", S::Design, 30, K::Text},
    {P::Designer, "Designer", S::Design, 41, K::Text},
    {P::Engineer, "Engineer", S::Design, 42, K::Text},
    {P::StockNumber, "Stock Number", S::Design, 55, K::Text},
    {P::Mass, "Mass", S::Design, 58, K::Number},
}};

// The kind is Text by default. Here and in the factories below, the fields a kind does not use
// keep their defaults, so the defaulted comparison sees no stray differences.
PropertyValue PropertyValue::Text(std::string text) {
  PropertyValue v;
  v.text = std::move(text);
  return v;
}

PropertyValue PropertyValue::Number(double number) {
  PropertyValue v;
  v.kind = K::Number;
  v.number = number;
  return v;
}

PropertyValue PropertyValue::Date(std::int64_t unixSeconds) {
  PropertyValue v;
  v.kind = K::Date;
  v.integer = unixSeconds;
  return v;
}

PropertyValue PropertyValue::Integer(std::int64_t integer) {
  PropertyValue v;
  v.kind = K::Integer;
  v.integer = integer;
  return v;
}

// Stored as exactly 0 or 1, so equal booleans compare equal.
PropertyValue PropertyValue::Bool(bool value) {
  PropertyValue v;
  v.kind = K::Bool;
  v.integer = value ? 1 : 0;
  return v;
}

std::string FormatValue(const PropertyValue& value) {
  switch (value.kind) {
    case K::Text:
      return value.text;
    case K::Number: {
      char buffer[32];
      // Without a precision, to_chars writes the shortest form that reads back the same, at most
      // 24 characters for a double. It adds no NUL, hence the end pointer.
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.number);
      return std::string(buffer, result.ptr);
    }
    case K::Integer:
      return std::to_string(value.integer);
    case K::Bool:
      return value.integer != 0 ? "True" : "False";
    case K::Date: {
      // Days to the civil calendar (proleptic Gregorian), after H. Hinnant's algorithm.
      const std::int64_t seconds = value.integer;
      std::int64_t days = seconds / 86400;
      std::int64_t rest = seconds % 86400;
      // Division truncates towards zero, so a time before 1970 leaves a negative rest. For -1,
      // days 0 and rest -1 become days -1 and rest 86399: 1969-12-31T23:59:59Z.
      if (rest < 0) {
        rest += 86400;
        --days;
      }
      // Counts days from 0000-03-01 instead. With years starting in March, the leap day is the
      // last of its year and needs no special case. For 2014-01-17, days is 16087 and z is 735555.
      const std::int64_t z = days + 719468;
      // An era is 400 years, always 146097 days. Subtracting 146096 first makes the division round
      // down for negative z. The example gives era 5 and doe 5070.
      const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
      const std::int64_t doe = z - era * 146097;
      // Year of the era, 0 to 399, with the leap days taken out before dividing by 365: (5070 - 3)
      // / 365 is 13. The day of that March-based year is then 5070 - 4748 = 322.
      const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
      // Months count from March as 0; 153 is the number of days in five months from March. Here mp
      // is 10 and day is 322 - 306 + 1 = 17.
      const std::int64_t mp = (5 * doy + 2) / 153;
      const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
      // Turns 10 and 11 back into January and February, which belong to the next calendar year:
      // month 1, year 13 + 2000 + 1 = 2014.
      const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
      const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                    static_cast<long long>(year), static_cast<long long>(month),
                    static_cast<long long>(day), static_cast<long long>(rest / 3600),
                    static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
      return buffer;
    }
  }
  return {};
}

namespace {

// Custom values are found through the set's own dictionary, the others through the fixed PIDs of
// the table.
void ReadSet(const PropertySet& set, PropertyStream kind, DocumentProperties& into) {
  if (kind == S::Custom) {
    ReadCustom(set, into);
  } else {
    ReadPredefined(set, kind, into);
  }
}

}  // namespace

// For a stream already in memory. An Error goes on to the caller here, while
// ReadDocumentProperties turns it into problem.
void ReadPropertyStream(std::string_view stream, PropertyStream kind,
                        const std::string& nameForErrors, DocumentProperties& into) {
  ReadSet(PropertySet(stream, nameForErrors), kind, into);
}

PropertySet OpenPropertySet(CompoundFile& file, std::uint32_t streamId, ErrorName nameForErrors) {
  // The summary set ends in the thumbnail, most of its bytes: only the values asked for are read.
  return PropertySet(
      [&file, streamId](std::uint64_t offset, std::uint64_t n) {
        return file.ReadStreamAt(streamId, offset, n);
      },
      file.StreamSize(streamId), nameForErrors);
}

DocumentProperties ReadDocumentProperties(CompoundFile& file, ErrorName nameForErrors,
                                          PropertyStreams streams) {
  DocumentProperties properties;
  try {
    for (int s = 0; s < 4; ++s) {
      if ((streams & (1u << s)) == 0) continue;
      const auto kind = static_cast<PropertyStream>(s);
      const std::optional<std::uint32_t> id = file.FindChild(CompoundFile::RootId, StreamNames[s]);
      // A missing stream, or an entry of that name that is no stream, is not damage: its values
      // just stay empty.
      if (!id || !file.Entry(*id).IsStream()) continue;
      ReadSet(OpenPropertySet(file, *id, nameForErrors), kind, properties);
    }
  } catch (const Error& e) {
    // Starts afresh because properties may already hold values from sets read before the damaged
    // one, and a result with a problem must carry no values.
    DocumentProperties damaged;
    damaged.problem = e.Description();
    return damaged;
  }
  return properties;
}

std::u16string_view PropertyStreamName(PropertyStream stream) {
  return StreamNames[static_cast<std::size_t>(stream)];
}

std::string PropertyColumn::Name() const {
  if (predefined)
    return std::string(PredefinedProperties[static_cast<std::size_t>(*predefined)].name);
  // A bare "Title" would parse as the predefined property, so the prefix is needed to get the
  // custom one back.
  if (PredefinedNamed(customName)) return "custom:" + customName;
  return customName;
}

std::optional<PropertyColumn> ParsePropertyColumn(std::string_view name) {
  constexpr std::string_view CustomPrefix = "custom:";
  PropertyColumn column;
  if (name.size() >= CustomPrefix.size() &&
      AsciiEqualFolded(name.substr(0, CustomPrefix.size()), CustomPrefix)) {
    name.remove_prefix(CustomPrefix.size());
    // The prefix alone names no property.
    if (name.empty()) return std::nullopt;
    column.customName = name;
    return column;
  }
  if (name.empty()) return std::nullopt;
  column.predefined = PredefinedNamed(name);
  // Keeps the spelling given, since FindCustom tries an exact match first.
  if (!column.predefined) column.customName = name;
  return column;
}

// Part Number (Design, bit 2) with a custom column gives 4 | 8 = 12, so ReadDocumentProperties
// opens just those two streams. No columns give 0, and nothing is read.
PropertyStreams StreamsFor(const std::vector<PropertyColumn>& columns) {
  PropertyStreams streams = 0;
  for (const PropertyColumn& column : columns) {
    const PropertyStream stream =
        column.predefined
            ? PredefinedProperties[static_cast<std::size_t>(*column.predefined)].stream
            : S::Custom;
    streams |= static_cast<PropertyStreams>(1u << static_cast<unsigned>(stream));
  }
  return streams;
}

namespace {

// The custom property a name selects: exactly first, then ignoring case the way compound-file
// names do.
const CustomProperty* FindCustom(const DocumentProperties& properties, const std::string& name) {
  // A full exact pass comes first, so that of two names differing only in case each can still be
  // selected. It also spares the UTF-16 conversions when it succeeds.
  for (const CustomProperty& p : properties.custom) {
    if (p.name == name) return &p;
  }
  const std::u16string wanted = Utf8ToUtf16(name);
  // Among names equal but for case, the first in stored order wins. The pointer returned points
  // into properties.custom and is valid only while that vector is unchanged.
  for (const CustomProperty& p : properties.custom) {
    if (CompoundFile::NamesEqual(Utf8ToUtf16(p.name), wanted)) return &p;
  }
  return nullptr;
}

}  // namespace

DocumentProperties SelectedProperties(DocumentProperties properties,
                                      const std::vector<PropertyColumn>& columns) {
  DocumentProperties selected;
  selected.problem = std::move(properties.problem);
  // Marks first and moves afterwards: the names must stay intact while FindCustom still searches
  // them, and a property selected by two columns must appear once.
  std::vector<bool> keep(properties.custom.size());
  for (const PropertyColumn& column : columns) {
    if (column.predefined) {
      const auto k = static_cast<std::size_t>(*column.predefined);
      selected.predefined[k] = properties.predefined[k];
    } else if (const CustomProperty* found = FindCustom(properties, column.customName)) {
      // The distance from the start of the vector is the property's index.
      keep[static_cast<std::size_t>(found - properties.custom.data())] = true;
    }
  }
  // Moving in index order keeps the stored order, so where case is ignored Lookup still meets the
  // same property first.
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (keep[i]) selected.custom.push_back(std::move(properties.custom[i]));
  }
  return selected;
}

// The result points into properties, so it must not be used after that object is changed or
// destroyed.
const PropertyValue* Lookup(const DocumentProperties& properties, const PropertyColumn& column) {
  if (column.predefined) {
    const auto& value = properties.predefined[static_cast<std::size_t>(*column.predefined)];
    return value ? &*value : nullptr;
  }
  const CustomProperty* found = FindCustom(properties, column.customName);
  return found ? &found->value : nullptr;
}

}  // namespace vellum

// The property names, as the reader's property columns parse them.
#include "listing/PropertyNames.h"

#include "inventor/DocumentProperties.h"

namespace vellum {
namespace {

PropertyName NameOf(const PropertyColumn& column) {
  // An empty optional equals no enumerator, so a custom column called Mass still gets mass false.
  return {column.Name(), column.predefined.has_value(),
          column.predefined == PredefinedProperty::Mass};
}

}  // namespace

const std::vector<std::string>& PredefinedPropertyNames() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const PredefinedInfo& info : PredefinedProperties) all.emplace_back(info.name);
    return all;
  }();
  return names;
}

std::optional<PropertyName> ParsePropertyName(std::string_view name) {
  const std::optional<PropertyColumn> column = ParsePropertyColumn(name);
  if (!column) return std::nullopt;
  return NameOf(*column);
}

std::optional<PropertyName> CustomPropertyName(std::string_view typed) {
  std::optional<PropertyColumn> column = ParsePropertyColumn(typed);
  if (!column) return std::nullopt;
  // "mass" parses as the predefined Mass; clearing that and keeping the text as typed gives a
  // custom column, predefined and mass both false. "custom:Mass" is custom already and skips this.
  if (column->predefined) {
    column->predefined.reset();
    column->customName = std::string(typed);
  }
  return NameOf(*column);
}

}  // namespace vellum

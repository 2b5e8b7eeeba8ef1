// The names a user chooses document-property columns by, for the front ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum {

// The predefined properties' names, in their order: "Title" ... "Mass".
const std::vector<std::string>& PredefinedPropertyNames();

// A name as a column takes it.
struct PropertyName {
  std::string column;       // "Part Number"; "custom:Title" for a custom Title; a custom name
  bool predefined = false;  // one of the predefined properties
  bool mass = false;        // the predefined Mass (in grams)
};

// A name of the table (ignoring ASCII case) selects the predefined property, "custom:NAME" or any
// other name a custom one; none for an empty name.
std::optional<PropertyName> ParsePropertyName(std::string_view name);

// The custom property named typed, also where typed names a predefined one; none for an empty
// name.
std::optional<PropertyName> CustomPropertyName(std::string_view typed);

}  // namespace vellum

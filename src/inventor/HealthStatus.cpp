// Names of health status codes.
#include "inventor/HealthStatus.h"

namespace vellum {

std::string HealthStatusName(std::int32_t code) {
  for (const auto& [value, name] : HealthStatusNames) {
    if (value == code) return name;
  }
  return "NOT DEFINED";
}

}  // namespace vellum

// The health status codes a document reports, with their names: the one table of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace vellum {

namespace HealthCode {
constexpr std::int32_t Unknown = 11777;
constexpr std::int32_t UpToDate = 11778;
constexpr std::int32_t OutOfDate = 11779;
constexpr std::int32_t DriverLost = 11780;
constexpr std::int32_t InError = 11781;
constexpr std::int32_t Deleted = 11782;
constexpr std::int32_t CannotCompute = 11783;
constexpr std::int32_t Suppressed = 11784;
constexpr std::int32_t BeyondStopNode = 11785;
constexpr std::int32_t Inconsistent = 11786;
constexpr std::int32_t Redundant = 11787;
}  // namespace HealthCode

constexpr std::array<std::pair<std::int32_t, const char*>, 11> HealthStatusNames{{
    {HealthCode::Unknown, "UnknownHealth"},
    {HealthCode::UpToDate, "UpToDateHealth"},
    {HealthCode::OutOfDate, "OutOfDateHealth"},
    {HealthCode::DriverLost, "DriverLostHealth"},
    {HealthCode::InError, "InErrorHealth"},
    {HealthCode::Deleted, "DeletedHealth"},
    {HealthCode::CannotCompute, "CannotComputeHealth"},
    {HealthCode::Suppressed, "SuppressedHealth"},
    {HealthCode::BeyondStopNode, "BeyondStopNodeHealth"},
    {HealthCode::Inconsistent, "InconsistentHealth"},
    {HealthCode::Redundant, "RedundantHealth"},
}};

// The name of a health status code, or "NOT DEFINED".
std::string HealthStatusName(std::int32_t code);

}  // namespace vellum

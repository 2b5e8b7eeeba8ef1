// The table of health status codes and their names.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "inventor/HealthStatus.h"

namespace vellum {
namespace {

// Checks the code-to-name lookup over the whole contiguous run 11777 to 11787 and on values around
// it, which must yield "NOT DEFINED" instead of a neighbouring name.
TEST(HealthStatusName, NamesTheElevenCodesAndNothingElse) {
  // The values just outside the run, 11776 and 11788, catch an off-by-one bound, and -11778
  // catches a lookup that drops the sign.
  const std::vector<std::pair<std::int32_t, std::string>> cases{
      {11777, "UnknownHealth"},       {11778, "UpToDateHealth"},   {11779, "OutOfDateHealth"},
      {11780, "DriverLostHealth"},    {11781, "InErrorHealth"},    {11782, "DeletedHealth"},
      {11783, "CannotComputeHealth"}, {11784, "SuppressedHealth"}, {11785, "BeyondStopNodeHealth"},
      {11786, "InconsistentHealth"},  {11787, "RedundantHealth"},  {11776, "NOT DEFINED"},
      {11788, "NOT DEFINED"},         {0, "NOT DEFINED"},          {-1, "NOT DEFINED"},
      {-11778, "NOT DEFINED"},        {INT32_MIN, "NOT DEFINED"},  {INT32_MAX, "NOT DEFINED"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(HealthStatusName(code), name) << code;
}

}  // namespace
}  // namespace vellum

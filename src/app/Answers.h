// The window's answers beyond its listing runs, as listings: where a part is used at every level
// (for the main list), and the parts-only bill of materials of an assembly.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ListingRun.h"
#include "listing/Bom.h"
#include "listing/Project.h"

namespace vellum {

class Files;

struct AnswerOutcome {
  // The rows: for where-used Level and Via before the nine, then the property columns; for a
  // bill of materials Item and Quantity before the nine.
  std::shared_ptr<Files> files;
  // Why nothing could be answered (the part, the assembly or the folder); no rows then.
  std::optional<std::string> problem;
  // What went wrong on the way, for the message after the run; as a listing run counts it.
  ListingOutcome problems;
  float elapsedSeconds = 0;
};

// Every document below folder that uses part, directly or through assemblies, each at its
// lowest level; options carry the property columns, the stop flag and the progress callbacks.
AnswerOutcome ListUsers(const std::string& part, const std::string& folder,
                        ProjectOptions options);

// The parts-only bill of materials of the assembly at path.
AnswerOutcome ListBillOfMaterials(const std::string& path, BomOptions options);

}  // namespace vellum

// A bill of materials: what an assembly places, and how many, through its sub-assembly files.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Events.h"
#include "core/ThreadPool.h"
#include "listing/Reader.h"

namespace vellum {

class Files;

enum class BomView {
  // One row per entry placed, in stored order; sub-assemblies expanded below their rows.
  Structured,
  // One row per distinct file that is no assembly, with its total through every level.
  PartsOnly,
};

struct BomOptions {
  BomView view = BomView::Structured;
  // Structured: the levels listed, 1 the assembly's own entries only.
  std::size_t levels = 1;
  static constexpr std::size_t AllLevels = std::numeric_limits<std::size_t>::max();
  // Document-property columns after the nine, as ListingOptions has them.
  std::vector<std::string> propertyColumns;
  // A property name: rows with the same non-empty value of it become one, their quantities
  // summed. Empty: no merging.
  std::string mergeProperty;
  std::size_t readThreads = DefaultReadThreads();
  // Reads a document's facts; empty means ReadInventorFile. Called on several threads at once.
  InventorReader reader;
  // The Stop command's flag, looked at before each assembly's files are read; null: never stopped.
  // A stopped run lists what it had counted.
  const StopFlag* stop = nullptr;
  // Called with each document once it was read.
  std::function<void(const std::string& path)> onDocument;
  // Called once per document for what the listing could not follow or count: an occurrence list
  // not found, an assembly that places itself, properties that could not be read.
  std::function<void(const std::string& path, const std::string& problem)> onProblem;
};

struct BomResult {
  std::shared_ptr<Files> files;    // the rows
  std::optional<Error> openError;  // the assembly itself could not be read; nothing listed
  std::size_t documentsRead = 0;   // distinct files read
  std::size_t unreadable = 0;      // distinct referenced files missing or not readable
  std::size_t problems = 0;        // what onProblem was told
  float elapsedSeconds = 0;
};

// Most rows a structured listing of every level may hold; a deeper expansion stops there.
constexpr std::size_t MaxBomRows = 1000000;

// The rows of the bill of materials of the assembly at path, in result.files: the
// columns Item and Quantity before the nine, then the property columns. Every file is read
// once; a missing or unreadable one is a row as it stands (DeletedHealth, InErrorHealth).
BomResult GatherBom(const std::string& path, const BomOptions& options);

}  // namespace vellum

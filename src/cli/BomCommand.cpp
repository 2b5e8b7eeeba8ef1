// vellum-report bom: the bill of materials of an assembly, and the options it and open share.
#include <string>

#include "cli/Commands.h"
#include "core/Text.h"
#include "listing/Bom.h"
#include "listing/Globals.h"

namespace vellum::cli {

// Returns the message for the first rule broken, or nullopt when the options fit together; it
// prints nothing itself.
std::optional<std::string> QuantityOptionsProblem(const Options& options) {
  const bool bom = options.command == "bom";
  if (options.quantities && options.command != "open") return "--quantities is an option of open";
  if (!bom && options.partsOnly) return "--parts-only is an option of bom";
  if (!bom && !options.merge.empty()) return "--merge is an option of bom";
  if (bom && options.partsOnly && options.levels) {
    return "--parts-only counts through every level; --levels is for the structured list";
  }
  // The columns the listing adds cannot also be property columns of the same name.
  for (const std::string& name : options.properties) {
    // Item is taken only in bom, Quantity in bom and in open with --quantities, so `open -p Item`
    // passes. The match is exact, so custom:Quantity passes too.
    if ((bom && name == "Item") || ((bom || options.quantities) && name == "Quantity")) {
      return "the property \"" + name +
             "\" is named like a column of the listing; give it as custom:" + name;
    }
  }
  return std::nullopt;
}

// Hands the gathered rows to WriteListing through the global AllFiles, which must therefore be set
// before that call.
int RunBomCommand(const Options& options) {
  BomOptions bom;
  bom.view = options.partsOnly ? BomView::PartsOnly : BomView::Structured;
  // A given 0 becomes AllLevels and 2 stays 2; without --levels the default of BomOptions stands.
  if (options.levels) bom.levels = *options.levels == 0 ? BomOptions::AllLevels : *options.levels;
  bom.propertyColumns = options.properties;
  bom.mergeProperty = options.merge;
  if (options.jobs != 0) bom.readThreads = options.jobs;
  bom.onProblem = SayPropertyProblem;
  const BomResult result = GatherBom(options.operands[0], bom);
  AllFiles = result.files;
  // When the assembly itself does not open, no report is written.
  if (result.openError) {
    Say(result.openError->Description());
    return ExitUsage;
  }
  if (!WriteListing(options)) return ExitUsage;
  const std::size_t rows = AllFiles ? AllFiles->Count() : 0;
  Summary(options,
          Counted(rows, "row") + ", " + Counted(result.documentsRead, "document") + " read, " +
              Grouped(result.unreadable) + " missing or unreadable",
          result.elapsedSeconds);
  // Failures further down still leave a written report and end in 1. Problems are not in the
  // summary, so 1 can follow "0 missing or unreadable".
  return result.unreadable == 0 && result.problems == 0 ? ExitOk : ExitSomeFailed;
}

}  // namespace vellum::cli

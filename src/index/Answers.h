// The answers of the listing and the project runs from the index, as the runs on the disk give
// them: the same records in the same order, the same failures told.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "index/IndexStore.h"
#include "inventor/InventorServer.h"
#include "listing/Listing.h"
#include "listing/Project.h"

namespace vellum {

// Records every part file of the root's walk, in walk order, as the search
// of RunGathering does; failures go to onFailure. Writes no error log.
ListingResult SearchIndexed(IndexStore& store, const IndexRoot& root,
                            const ListingOptions& options);

// The broken references of the root's documents, as CheckReferences finds them.
CheckResult CheckIndexed(IndexStore& store, const IndexRoot& root, const ProjectOptions& options);

// Records the root's documents that reference the file part, as
// GatherWhereUsed does; the part is read only when the index does not hold it as it is.
WhereUsedResult WhereUsedIndexed(IndexStore& store, const IndexRoot& root, const std::string& part,
                                 const ProjectOptions& options);

// GatherWhereUsedLevels from the root's rows: the users through the assemblies that use them.
WhereUsedLevelsResult WhereUsedLevelsIndexed(IndexStore& store, const IndexRoot& root,
                                             const std::string& part, std::size_t maxLevel,
                                             bool top, const ProjectOptions& options);

// The root that holds document: the one named, else the indexed folder it lies in (the
// deepest), else one named by its own folder, made when create is true.
std::optional<IndexRoot> RootForDocument(IndexStore& store, const std::string& document,
                                         const std::string& rootName, bool create);

// Brings the index's view of one document up to date: itself and the files its references lead
// to are read when their identity changed, and its references are resolved again.
void RefreshDocument(IndexStore& store, const IndexRoot& root, const std::string& document);

// The root's walk as the index holds it, for ProjectOptions::held: the documents the walk came
// to, in its order, with their references as they resolved; the folder's problem and the
// folders below it that could not be listed, as the refresh found them.
std::shared_ptr<HeldWalk> IndexedWalk(IndexStore& store, const IndexRoot& root,
                                      std::optional<std::string> folderProblem,
                                      std::size_t unlistedFolders);

// RunGathering's Open of document, answered from the root's rows: the document, its references
// as resolved and the documents they lead to.
ListingResult OpenIndexed(IndexStore& store, const IndexRoot& root, const std::string& document,
                          const ListingOptions& options);

}  // namespace vellum

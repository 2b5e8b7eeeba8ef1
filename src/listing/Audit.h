// Answers about a whole project from one walk: what an audit finds, and which releases saved it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "listing/Project.h"
#include "records/Table.h"

namespace vellum {

// A release as a target or a census row tells it: the year (or the release before 12) and the
// minor number, so that 11 < 2016 < 2023 < 2023.2.
struct Release {
  int year = 0;
  int minor = 0;
  auto operator<=>(const Release&) const = default;
};

// "2024", "2023.2", "11"; none for anything else.
std::optional<Release> ParseRelease(std::string_view label);
// The label of a version text without service pack and build: "2016 SP1 (Build 200210100, 210)"
// is "2016"; "2023.2 (Build …)" is "2023.2".
std::string ReleaseLabel(std::string_view versionText);

// The files the project answers read: parts, assemblies, drawings and presentations.
bool IsProjectDocumentPath(std::string_view path);

struct AuditFinding {
  std::string finding;   // "broken reference", "same design", ...
  std::string document;  // UTF-8, as the walk reached it
  std::string detail;
};

struct AuditResult : ProjectResult {
  // Walk order; the rows of one group of documents together, where its first member lies.
  std::vector<AuditFinding> findings;
};

// Reads every document below folder once and lists what may keep the project from moving as
// it is. With a target, documents saved by another release are findings too.
AuditResult AuditProject(const std::string& folder, const std::optional<Release>& target,
                         const ProjectOptions& options);

struct CensusRow {
  std::string release;  // the label; "unreadable" for the last row
  std::size_t documents = 0, parts = 0, assemblies = 0, drawings = 0, presentations = 0;
};

// A document in migration order.
struct OrderedDocument {
  std::string document;  // UTF-8
  std::string release;
};

// A reference not followed to keep the order: document references target, yet comes first.
struct CycleBreak {
  std::string document;
  std::string target;
};

struct CensusResult : ProjectResult {
  std::vector<CensusRow> rows;          // oldest release first; unreadable last, when any
  std::vector<OrderedDocument> order;   // when asked for: every document after its references
  std::vector<CycleBreak> cycleBreaks;  // the references dropped to break cycles
};

// Counts the documents below folder by the release that last saved them. With order, also lists
// them so that each comes after the documents it references: parts, then assemblies from the
// bottom up, then presentations and drawings.
CensusResult TakeCensus(const std::string& folder, bool order, const ProjectOptions& options);

// The tables of the two: Finding, Document, Detail; Release and the counts, or with order
// Order, Document, Release.
ReportTable AuditTable(const AuditResult& result);
ReportTable CensusTable(const CensusResult& result, bool order);

}  // namespace vellum

// The audit and the census of a project: one walk, then the findings from what it read.
#include "listing/Audit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <queue>
#include <set>
#include <tuple>
#include <unordered_map>

#include "core/CaseFold.h"
#include "core/Text.h"
#include "inventor/ReferenceResolver.h"
#include "listing/ProjectWalk.h"

namespace vellum {
namespace {

std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Lower(std::string_view text) { return AsciiLowered(text); }

// The kind a file's name announces, for documents that could not be read.
std::optional<DocumentKind> KindOfName(std::string_view path) {
  if (path.size() < 4 || path[path.size() - 4] != '.') return std::nullopt;
  const std::string ending = Lower(path.substr(path.size() - 3));
  if (ending == "ipt") return DocumentKind::Part;
  if (ending == "iam") return DocumentKind::Assembly;
  if (ending == "idw") return DocumentKind::Drawing;
  if (ending == "ipn") return DocumentKind::Presentation;
  return std::nullopt;
}

// iPart factory entries store no internal name.
bool IsNoInternalName(const std::string& name) {
  return name.empty() || name == "{00000000-0000-0000-0000-000000000000}";
}

std::string AbsoluteNormal(const std::string& path) {
  std::filesystem::path p(path);
  std::error_code ignored;
  if (p.is_relative()) p = std::filesystem::current_path(ignored) / p;
  std::string normal = p.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool Below(const std::string& path, const std::string& root) {
  return root == "/" || path.rfind(root + "/", 0) == 0;
}

// InsideOldVersions asks of a path's folder alone (the text before its last "/"): each folder's
// answer is kept, as the walk's documents and their references come a folder at a time.
class OldVersionsFolders {
 public:
  bool Inside(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? path : path.substr(0, slash == 0 ? 1 : slash);
    if (const auto known = answers_.find(folder); known != answers_.end()) return known->second;
    const bool inside = InsideOldVersions(path);
    answers_.emplace(std::move(folder), inside);
    return inside;
  }

 private:
  std::unordered_map<std::string, bool> answers_;
};

// One document of the walk, as the findings need it.
struct Walked {
  std::string path;  // as reached, locale bytes
  std::optional<FileId> id;
  bool readable = false;
  bool oldVersion = false;  // inside an OldVersions folder
  DocumentKind kind = DocumentKind::Part;
  std::string internalName;
  std::string versionLastSaved;
};

Walked Remember(const WalkedDocument& document) {
  Walked walked;
  walked.path = document.path;
  walked.id = document.id;
  walked.readable = document.failure == nullptr;
  walked.kind = walked.readable ? document.facts.kind
                                : KindOfName(document.path).value_or(DocumentKind::Part);
  // The walk is done with the facts once it visits: they move, not copy.
  walked.internalName = std::move(document.facts.internalName);
  walked.versionLastSaved = std::move(document.facts.versionLastSaved);
  return walked;
}

struct Row {
  std::size_t anchor;  // the walk index it is listed at
  AuditFinding finding;
};

// Adds a row for each member of every group of two or more that groupOf puts together and
// isGroup accepts; group keys that are empty put a document in no group.
template <typename Key, typename IsGroup, typename Detail>
void AddGroups(const std::vector<Walked>& documents, const char* finding,
               const std::function<Key(const Walked&)>& groupOf, const IsGroup& isGroup,
               const Detail& detail, std::vector<Row>& rows) {
  std::map<Key, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (documents[i].oldVersion) continue;
    Key key = groupOf(documents[i]);
    if (key == Key()) continue;
    groups[std::move(key)].push_back(i);
  }
  for (const auto& [key, members] : groups) {
    if (members.size() < 2 || !isGroup(members)) continue;
    for (const std::size_t i : members) {
      rows.push_back({members.front(),
                      {finding, LocaleToUtf8(documents[i].path), detail(documents[i], members)}});
    }
  }
}

std::size_t DistinctBy(const std::vector<Walked>& documents,
                       const std::vector<std::size_t>& members,
                       std::string (*of)(const std::string&)) {
  std::set<std::string> values;
  for (const std::size_t i : members) values.insert(of(documents[i].path));
  return values.size();
}

std::string FoldedFileName(const std::string& path) {
  return FoldCase(LocaleToUtf8(FileNameOf(path)));
}

}  // namespace

std::optional<Release> ParseRelease(std::string_view label) {
  Release release;
  const char* end = label.data() + label.size();
  if (label.empty() || !std::isdigit(static_cast<unsigned char>(label.front())))
    return std::nullopt;
  auto [next, ec] = std::from_chars(label.data(), end, release.year);
  if (ec != std::errc() || next == label.data() || release.year <= 0) return std::nullopt;
  if (next != end) {
    if (*next != '.' || next + 1 == end || !std::isdigit(static_cast<unsigned char>(next[1]))) {
      return std::nullopt;
    }
    auto [last, minorEc] = std::from_chars(next + 1, end, release.minor);
    if (minorEc != std::errc() || last != end || release.minor < 0) return std::nullopt;
  }
  return release;
}

std::string ReleaseLabel(std::string_view versionText) {
  std::string_view label = versionText.substr(0, versionText.find(" ("));
  label = label.substr(0, label.find(" SP"));
  return std::string(label);
}

bool IsProjectDocumentPath(std::string_view path) { return KindOfName(path).has_value(); }

AuditResult AuditProject(const std::string& folder, const std::optional<Release>& target,
                         const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  AuditResult result;
  ProjectOptions settings = options;
  settings.fileRule = IsProjectDocumentPath;
  ProjectWalk walk(settings);
  const std::string root = AbsoluteNormal(folder);

  std::vector<Walked> documents;
  std::vector<Row> rows;
  // References judged after the walk, which has read most of the files they lead to by then.
  struct Pending {
    std::size_t document;
    StoredReference reference;
    ResolvedReference resolved;
  };
  std::vector<Pending> pending;
  OldVersionsFolders oldVersions;
  walk.Run(folder, result, [&](const WalkedDocument& document) {
    const std::size_t index = documents.size();
    documents.push_back(Remember(document));
    documents.back().oldVersion = oldVersions.Inside(document.path);
    if (document.failure) {
      rows.push_back({index, {"unreadable", LocaleToUtf8(document.path), *document.failure}});
      return;
    }
    if (target) {
      const std::optional<Release> saved =
          ParseRelease(ReleaseLabel(documents.back().versionLastSaved));
      if (saved && *saved > *target) {
        rows.push_back({index,
                        {"newer than target", LocaleToUtf8(document.path),
                         documents.back().versionLastSaved}});
      } else if (saved && *saved < *target) {
        rows.push_back({index,
                        {"needs migration", LocaleToUtf8(document.path),
                         documents.back().versionLastSaved}});
      }
    }
    // The walk is done with the stored references once it visits: they move, not copy.
    for (std::size_t i = 0; i < document.resolved.size(); ++i) {
      pending.push_back({index, std::move(document.facts.references[i]), document.resolved[i]});
    }
  });

  std::set<FileId> walked;
  for (const Walked& document : documents) {
    if (document.id) walked.insert(*document.id);
  }
  for (const Pending& p : pending) {
    const Walked& document = documents[p.document];
    // Most references give no finding: the texts of a row are made only for a row.
    const auto add = [&](const char* finding, std::string detail) {
      rows.push_back({p.document, {finding, LocaleToUtf8(document.path), std::move(detail)}});
    };
    const std::string& stored = p.reference.path;
    if (!p.resolved.found) {
      add("broken reference", stored + ": missing");
      continue;
    }
    const FileOutcome& found = walk.Outcome(p.resolved.path);
    if (!found.error.empty()) {
      add("broken reference", stored + ": " + found.error);
      continue;
    }
    if (!IsNoInternalName(p.reference.internalName) &&
        found.internalName != p.reference.internalName) {
      add("other design",
          stored + ": " + p.reference.internalName + ", found " + found.internalName);
    }
    if (!document.oldVersion && oldVersions.Inside(p.resolved.path)) {
      add("resolved into OldVersions", stored + " -> " + LocaleToUtf8(p.resolved.path));
    }
    // A file reached by the walk is inside, also through a link out of the folder and back.
    const bool inside = Below(p.resolved.path, root) || (found.id && walked.count(*found.id)) ||
                        Below(AbsoluteNormal(p.resolved.path), root);
    if (!inside) add("resolved outside FOLDER", stored + " -> " + LocaleToUtf8(p.resolved.path));
  }

  AddGroups<std::string>(
      documents, "same design",
      [](const Walked& d) { return d.readable ? d.internalName : std::string(); },
      [&](const std::vector<std::size_t>& members) {
        return DistinctBy(documents, members, FoldedFileName) > 1;
      },
      [](const Walked& d, const std::vector<std::size_t>& members) {
        return d.internalName + ", " + std::to_string(members.size()) + " documents";
      },
      rows);
  AddGroups<std::string>(
      documents, "same file name", [](const Walked& d) { return FoldedFileName(d.path); },
      [&](const std::vector<std::size_t>& members) {
        return DistinctBy(documents, members, FolderOf) > 1;
      },
      [](const Walked& d, const std::vector<std::size_t>&) {
        return LocaleToUtf8(FileNameOf(d.path));
      },
      rows);

  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.anchor < b.anchor; });
  for (Row& row : rows) result.findings.push_back(std::move(row.finding));
  result.elapsedSeconds =
      std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  return result;
}

CensusResult TakeCensus(const std::string& folder, bool order, const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  CensusResult result;
  ProjectOptions settings = options;
  settings.fileRule = IsProjectDocumentPath;
  // The order needs to know where references lead; the counts alone read nothing beyond.
  ProjectWalk walk(settings, 0, order);

  std::vector<Walked> documents;
  std::vector<std::vector<FileId>> uses;  // per document: the files its references resolve to
  std::map<std::string, CensusRow> byLabel;
  CensusRow unreadable{"unreadable"};
  walk.Run(folder, result, [&](const WalkedDocument& document) {
    Walked walked = Remember(document);
    const std::string label = ReleaseLabel(walked.versionLastSaved);
    CensusRow& row = walked.readable ? byLabel[label] : unreadable;
    row.release = walked.readable ? label : row.release;
    ++row.documents;
    switch (walked.kind) {
      case DocumentKind::Part:
        ++row.parts;
        break;
      case DocumentKind::Assembly:
        ++row.assemblies;
        break;
      case DocumentKind::Drawing:
        ++row.drawings;
        break;
      case DocumentKind::Presentation:
        ++row.presentations;
        break;
    }
    if (!order || !walked.readable) return;
    std::vector<FileId> used;
    for (const ResolvedReference& reference : document.resolved) {
      if (!reference.found) continue;
      if (const std::optional<FileId> id = ProjectWalk::IdOf(reference.path)) {
        used.push_back(*id);
      }
    }
    documents.push_back(std::move(walked));
    uses.push_back(std::move(used));
  });

  for (auto& [label, row] : byLabel) result.rows.push_back(row);
  // Labels that are no release (none stored) go last, before the unreadable ones.
  std::stable_sort(result.rows.begin(), result.rows.end(),
                   [](const CensusRow& a, const CensusRow& b) {
                     const auto ra = ParseRelease(a.release), rb = ParseRelease(b.release);
                     if (ra && rb) return *ra < *rb;
                     return ra.has_value() && !rb.has_value();
                   });
  if (unreadable.documents > 0) result.rows.push_back(unreadable);

  if (order) {
    // Kahn's order over the references among the documents walked, the next one taken by kind
    // (parts, assemblies, presentations, drawings), then by walk order.
    const std::size_t n = documents.size();
    std::map<FileId, std::size_t> indexOf;
    for (std::size_t i = 0; i < n; ++i) {
      if (documents[i].id) indexOf.emplace(*documents[i].id, i);
    }
    std::vector<std::set<std::size_t>> waitsFor(n);  // documents not yet placed it references
    std::vector<std::vector<std::size_t>> usedBy(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (const FileId& id : uses[i]) {
        const auto found = indexOf.find(id);
        if (found == indexOf.end()) continue;
        if (waitsFor[i].insert(found->second).second) usedBy[found->second].push_back(i);
      }
    }
    auto rank = [&](std::size_t i) {
      static constexpr int KindRank[] = {0, 1, 3, 2};  // part, assembly, drawing, presentation
      return std::pair{KindRank[static_cast<int>(documents[i].kind)], i};
    };
    using Ranked = std::pair<std::pair<int, std::size_t>, std::size_t>;
    std::priority_queue<Ranked, std::vector<Ranked>, std::greater<>> ready;
    std::vector<bool> placed(n, false);
    for (std::size_t i = 0; i < n; ++i) {
      if (waitsFor[i].empty()) ready.push({rank(i), i});
    }
    std::set<std::pair<std::pair<int, std::size_t>, std::size_t>> waiting;
    for (std::size_t i = 0; i < n; ++i) {
      if (!waitsFor[i].empty()) waiting.insert({rank(i), i});
    }
    std::size_t count = 0;
    while (count < n) {
      if (ready.empty()) {
        // Every document left waits for another: follow what they wait for from the first one
        // until a document comes again, and drop the reference that closes that cycle.
        std::size_t at = waiting.begin()->second;
        std::vector<bool> seen(n, false);
        while (!seen[at]) {
          seen[at] = true;
          const std::size_t next = *waitsFor[at].begin();
          if (seen[next]) {
            result.cycleBreaks.push_back(
                {LocaleToUtf8(documents[at].path), LocaleToUtf8(documents[next].path)});
            waitsFor[at].erase(next);
            if (waitsFor[at].empty()) {
              waiting.erase({rank(at), at});
              ready.push({rank(at), at});
            }
            break;
          }
          at = next;
        }
        continue;
      }
      const std::size_t i = ready.top().second;
      ready.pop();
      placed[i] = true;
      ++count;
      result.order.push_back(
          {LocaleToUtf8(documents[i].path), ReleaseLabel(documents[i].versionLastSaved)});
      for (const std::size_t user : usedBy[i]) {
        if (placed[user] || waitsFor[user].erase(i) == 0 || !waitsFor[user].empty()) continue;
        waiting.erase({rank(user), user});
        ready.push({rank(user), user});
      }
    }
  }
  result.elapsedSeconds =
      std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  return result;
}

ReportTable AuditTable(const AuditResult& result) {
  ReportTable table{{"Finding", "Document", "Detail"}, {}};
  for (const AuditFinding& finding : result.findings) {
    table.rows.push_back({finding.finding, finding.document, finding.detail});
  }
  return table;
}

ReportTable CensusTable(const CensusResult& result, bool order) {
  ReportTable table;
  if (order) {
    table.captions = {"Order", "Document", "Release"};
    for (const OrderedDocument& document : result.order) {
      table.rows.push_back(
          {static_cast<double>(table.rows.size() + 1), document.document, document.release});
    }
    return table;
  }
  table.captions = {"Release", "Documents", "Parts", "Assemblies", "Drawings", "Presentations"};
  for (const CensusRow& row : result.rows) {
    table.rows.push_back({row.release, static_cast<double>(row.documents),
                          static_cast<double>(row.parts), static_cast<double>(row.assemblies),
                          static_cast<double>(row.drawings),
                          static_cast<double>(row.presentations)});
  }
  return table;
}

}  // namespace vellum

// The audit and the census of a project: one walk, then the findings from what it read.
#include "listing/Audit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <queue>
#include <set>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "core/CaseFold.h"
#include "core/Text.h"
#include "inventor/ReferenceResolver.h"
#include "listing/ProjectWalk.h"

namespace vellum {
namespace {

std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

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
  return root == "/" || (path.size() > root.size() && path[root.size()] == '/' &&
                         path.compare(0, root.size(), root) == 0);
}

// InsideOldVersions asks of a path's folder alone (the text before its last "/"): each folder's
// answer is kept, as the walk's documents and their references come a folder at a time.
class OldVersionsFolders {
 public:
  bool Inside(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = slash == std::string::npos
                                        ? path
                                        : std::string_view(path).substr(0, slash == 0 ? 1 : slash);
    if (last_ && last_->first == folder) return last_->second;
    auto known = answers_.find(std::string(folder));
    if (known == answers_.end()) known = answers_.emplace(folder, InsideOldVersions(path)).first;
    last_ = &*known;
    return known->second;
  }

 private:
  std::unordered_map<std::string, bool> answers_;
  const std::pair<const std::string, bool>* last_ = nullptr;  // the folder asked of last
};

// One document of the walk, as the findings need it.
struct Walked {
  std::string path;  // as reached, locale bytes
  std::string utf8;  // the path as UTF-8 when that differs from path
  std::optional<FileId> id;
  bool readable = false;
  bool oldVersion = false;  // inside an OldVersions folder
  DocumentKind kind = DocumentKind::Part;
  std::string internalName;
  std::string versionLastSaved;
  std::string foldedName;  // the file name, case folded

  const std::string& Utf8Path() const { return utf8.empty() ? path : utf8; }
  // The text before the last "/"; empty when there is none.
  std::string_view Folder() const {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view()
                                      : std::string_view(path).substr(0, slash);
  }
};

Walked Remember(const WalkedDocument& document, std::string path) {
  Walked walked;
  walked.path = std::move(path);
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
// isGroup accepts; an empty key puts a document in no group. Each group's rows are listed at its
// first member, so the order the groups are met in does not show.
template <typename GroupOf, typename IsGroup, typename Detail>
void AddGroups(const std::vector<Walked>& documents, const char* finding, const GroupOf& groupOf,
               const IsGroup& isGroup, const Detail& detail, std::vector<Row>& rows) {
  std::unordered_map<std::string_view, std::vector<std::size_t>> groups;
  groups.reserve(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (documents[i].oldVersion) continue;
    const std::string_view key = groupOf(documents[i]);
    if (!key.empty()) groups[key].push_back(i);
  }
  for (const auto& [key, members] : groups) {
    if (members.size() < 2 || !isGroup(members)) continue;
    for (const std::size_t i : members) {
      rows.push_back(
          {members.front(), {finding, documents[i].Utf8Path(), detail(documents[i], members)}});
    }
  }
}

// Whether the members differ in what of gives: two values are enough.
template <typename Of>
bool Differ(const std::vector<Walked>& documents, const std::vector<std::size_t>& members,
            const Of& of) {
  const auto first = of(documents[members.front()]);
  return std::any_of(members.begin() + 1, members.end(),
                     [&](std::size_t i) { return of(documents[i]) != first; });
}

std::string FoldedFileName(const std::string& path) {
  return FoldCase(LocaleToUtf8(FileNameOf(path)));
}

// The findings in walk order of their anchors; the rows of one anchor in the order of the lists,
// then of each list.
std::vector<AuditFinding> InAnchorOrder(std::initializer_list<std::vector<Row>*> lists,
                                        std::size_t documents) {
  std::vector<std::size_t> next(documents + 1, 0);
  std::size_t count = 0;
  for (const std::vector<Row>* rows : lists) {
    for (const Row& row : *rows) ++next[row.anchor + 1];
    count += rows->size();
  }
  for (std::size_t i = 1; i <= documents; ++i) next[i] += next[i - 1];
  std::vector<AuditFinding> findings(count);
  for (std::vector<Row>* rows : lists) {
    for (Row& row : *rows) findings[next[row.anchor]++] = std::move(row.finding);
  }
  return findings;
}

// The label of a version text, as ReleaseLabel gives it, within the text.
std::string_view LabelOf(std::string_view versionText) {
  std::string_view label = versionText.substr(0, versionText.find(" ("));
  return label.substr(0, label.find(" SP"));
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

std::string ReleaseLabel(std::string_view versionText) { return std::string(LabelOf(versionText)); }

bool IsProjectDocumentPath(std::string_view path) { return KindOfName(path).has_value(); }

AuditResult AuditProject(const std::string& folder, const std::optional<Release>& target,
                         const ProjectOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  AuditResult result;
  ProjectOptions settings = options;
  settings.fileRule = IsProjectDocumentPath;
  ProjectWalk walk(settings);
  const std::string root = AbsoluteNormal(folder);

  // What the reading threads make of each document: the texts of what is kept of it, and its
  // row for the target.
  struct Prepared {
    std::string path;
    std::string utf8;  // empty when the path is UTF-8 already
    std::string foldedName;
    std::optional<AuditFinding> release;
  };
  std::vector<Prepared> prepared(walk.Slots());
  const auto prepare = [&](std::size_t slot, const std::string& path, const InventorFacts* facts) {
    Prepared& p = prepared[slot];
    p.path = path;
    p.utf8 = LocaleToUtf8(path);
    p.foldedName = FoldedFileName(path);
    p.release.reset();
    if (facts && target) {
      if (const auto saved = ParseRelease(LabelOf(facts->versionLastSaved));
          saved && *saved != *target) {
        p.release = AuditFinding{*saved > *target ? "newer than target" : "needs migration", p.utf8,
                                 facts->versionLastSaved};
      }
    }
    if (p.utf8 == path) p.utf8.clear();
  };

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
  walk.Run(
      folder, result,
      [&](const WalkedDocument& document) {
        const std::size_t index = documents.size();
        Prepared& p = prepared[document.slot];
        Walked& walked = documents.emplace_back(Remember(document, std::move(p.path)));
        walked.utf8 = std::move(p.utf8);
        walked.foldedName = std::move(p.foldedName);
        walked.oldVersion = oldVersions.Inside(walked.path);
        if (document.failure) {
          rows.push_back({index, {"unreadable", walked.Utf8Path(), *document.failure}});
          return;
        }
        if (p.release) rows.push_back({index, std::move(*p.release)});
        // The walk is done with the stored references once it visits: they move, not copy.
        for (std::size_t i = 0; i < document.resolved.size(); ++i) {
          pending.push_back({index, std::move(document.facts.references[i]), document.resolved[i]});
        }
      },
      prepare);

  const auto judge = [&] {
    std::vector<FileId> walked;
    walked.reserve(documents.size());
    for (const Walked& document : documents) {
      if (document.id) walked.push_back(*document.id);
    }
    std::sort(walked.begin(), walked.end());
    for (const Pending& p : pending) {
      const Walked& document = documents[p.document];
      // Most references give no finding: the texts of a row are made only for a row.
      const auto add = [&](const char* finding, std::string detail) {
        rows.push_back({p.document, {finding, document.Utf8Path(), std::move(detail)}});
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
      const bool inside =
          Below(p.resolved.path, root) ||
          (found.id && std::binary_search(walked.begin(), walked.end(), *found.id)) ||
          Below(AbsoluteNormal(p.resolved.path), root);
      if (!inside) add("resolved outside FOLDER", stored + " -> " + LocaleToUtf8(p.resolved.path));
    }
  };
  // The groups need no file and no row of the walk: they are found beside the judging of the
  // references, when there are threads to spare.
  std::vector<Row> designRows, nameRows;
  const auto designs = [&] {
    AddGroups(
        documents, "same design",
        [](const Walked& d) { return d.readable ? std::string_view(d.internalName) : ""; },
        [&](const std::vector<std::size_t>& members) {
          return Differ(documents, members,
                        [](const Walked& d) { return std::string_view(d.foldedName); });
        },
        [](const Walked& d, const std::vector<std::size_t>& members) {
          // One allocation a row: there is a row for every member.
          const std::string count = std::to_string(members.size());
          std::string text;
          text.reserve(d.internalName.size() + count.size() + 12);
          text.append(d.internalName).append(", ").append(count).append(" documents");
          return text;
        },
        designRows);
  };
  const auto names = [&] {
    AddGroups(
        documents, "same file name", [](const Walked& d) { return std::string_view(d.foldedName); },
        [&](const std::vector<std::size_t>& members) {
          return Differ(documents, members, [](const Walked& d) { return d.Folder(); });
        },
        [](const Walked& d, const std::vector<std::size_t>&) {
          return LocaleToUtf8(FileNameOf(d.path));
        },
        nameRows);
  };

  std::future<void> designsFound, namesFound;
  if (options.readThreads > 1) {
    try {
      designsFound = std::async(std::launch::async, designs);
      namesFound = std::async(std::launch::async, names);
    } catch (const std::system_error&) {
      // No thread to be had: what was not handed out is found here.
    }
  }
  judge();
  const auto finish = [](std::future<void>& found, const auto& find) {
    if (found.valid()) {
      found.get();
    } else {
      find();
    }
  };
  finish(designsFound, designs);
  finish(namesFound, names);
  result.findings = InAnchorOrder({&rows, &designRows, &nameRows}, documents.size());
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
  std::map<std::string, CensusRow, std::less<>> byLabel;
  CensusRow unreadable{"unreadable"};
  CensusRow* last = nullptr;  // the row of the last label: most documents share a few
  walk.Run(folder, result, [&](const WalkedDocument& document) {
    const bool readable = document.failure == nullptr;
    CensusRow* row = &unreadable;
    if (readable) {
      const std::string_view label = LabelOf(document.facts.versionLastSaved);
      if (!last || last->release != label) {
        auto known = byLabel.find(label);
        if (known == byLabel.end()) {
          known = byLabel.emplace(std::string(label), CensusRow{std::string(label)}).first;
        }
        last = &known->second;
      }
      row = last;
    }
    ++row->documents;
    const DocumentKind kind =
        readable ? document.facts.kind : KindOfName(document.path).value_or(DocumentKind::Part);
    switch (kind) {
      case DocumentKind::Part:
        ++row->parts;
        break;
      case DocumentKind::Assembly:
        ++row->assemblies;
        break;
      case DocumentKind::Drawing:
        ++row->drawings;
        break;
      case DocumentKind::Presentation:
        ++row->presentations;
        break;
    }
    if (!order || !readable) return;
    std::vector<FileId> used;
    for (const ResolvedReference& reference : document.resolved) {
      if (!reference.found) continue;
      if (const std::optional<FileId> id = walk.TargetId(reference.path)) {
        used.push_back(*id);
      }
    }
    documents.push_back(Remember(document, document.path));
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
